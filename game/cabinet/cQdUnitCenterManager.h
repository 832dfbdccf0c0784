// The centre manager: holds the centre data and shares the game manager's
// statistics. The centre's frame (registrations, counters, tower lamp,
// centre errors) grows on this class.
#pragma once
#include "engine/app/cUnit.h"
#include "game/cabinet/QdSharedRef.h"
#include "game/cabinet/cQdCenterData.h"

class cQdUnitErrorCenter;

class cQdUnitCenterManager : public cUnit {
    KX_DECLARE_CLASS(cQdUnitCenterManager, cUnit)
public:
    cQdUnitCenterManager();
    ~cQdUnitCenterManager() override;

    cQdCenterData* getData() const { return mData.as<cQdCenterData>(); }
    // The operator's cancel of a centre error (code, level): the pair
    // leaves the error unit's list and the code's cancel flag is set.
    void cancelCentreError(uint32_t level, uint32_t code);

    QdSharedRef mData;
    cQdUnitErrorCenter* mErrorUnit = nullptr;
    QdSharedRef mStatistics;
};
