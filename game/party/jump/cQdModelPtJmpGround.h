// The turning ground of a station's party jump stage. So far it stands
// in for the model: the station it belongs to.
#pragma once
#include "engine/model/uModel.h"

#include <cstdint>

class cQdModelPtJmpGround : public uModel {
    KX_DECLARE_CLASS(cQdModelPtJmpGround, uModel)
public:
    explicit cQdModelPtJmpGround(int32_t station = 0) : mStation(station) {}

    int32_t mStation = 0;
};
