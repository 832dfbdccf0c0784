// The princess of the happy show. So far it is only there.
#pragma once
#include "engine/app/cUnit.h"

class cQdModelJpHappyVesna : public cUnit {
    KX_DECLARE_CLASS(cQdModelJpHappyVesna, cUnit)
public:
    cQdModelJpHappyVesna() = default;
};
