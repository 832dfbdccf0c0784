// The centre manager: holds the centre data and shares the game manager's
// statistics. The centre's frame (registrations, counters, tower lamp,
// centre errors) grows on this class.
#pragma once
#include "engine/app/cUnit.h"
#include "game/cabinet/QdSharedRef.h"
#include "game/cabinet/cQdCenterData.h"

class cQdUnitCenterManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitCenterManager, cUnit)
public:
    cQdUnitCenterManager();
    ~cQdUnitCenterManager() override;

    cQdCenterData* getData() const { return mData.as<cQdCenterData>(); }

    QdSharedRef mData;
    QdSharedRef mStatistics;
};
