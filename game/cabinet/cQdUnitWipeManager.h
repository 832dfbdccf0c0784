// The wipe managers of the centre screen and of each station screen, which
// choose the wipe by the kind the area framework writes, and the station
// wipe that follows the centre's, so that all five screens change together.
#pragma once
#include "game/shell/cHvtUnitWipeBase.h"

#include <cstdint>

class cQdUnitWipeManagerCenter : public cHvtUnitWipeManagerBase {
    KX_DECLARE_CLASS(cQdUnitWipeManagerCenter, cHvtUnitWipeManagerBase)
public:
    // The centre's view value is 1.
    explicit cQdUnitWipeManagerCenter(uint32_t view = 1);
    bool startWipe() override;

    // The pair the wipe-pattern tables give for a change: the kind chooses
    // the wipe; the second kind is kept for the area framework.
    int32_t mKind = 0;
    int32_t mSecondKind = 0;
};

class cQdUnitWipeManagerSatellite : public cHvtUnitWipeManagerBase {
    KX_DECLARE_CLASS(cQdUnitWipeManagerSatellite, cHvtUnitWipeManagerBase)
public:
    // The station's view value (4, 8, 16, 32; 512 outside the stations).
    explicit cQdUnitWipeManagerSatellite(uint32_t view = 512);
    bool startWipe() override;

    int32_t mKind = 0;
    int32_t mSecondKind = 0;
};

// A station wipe that draws nothing: it is covered once the centre's
// manager has passed its one covered frame and open once it is idle again.
class cQdUnitWipeSatelliteSync : public cHvtUnitWipeBase {
    KX_DECLARE_CLASS(cQdUnitWipeSatelliteSync, cHvtUnitWipeBase)
public:
    cQdUnitWipeSatelliteSync();
    void move() override;
    bool isReady() override { return true; }
    bool startOpening() override { return true; }
    bool startClosing() override { return true; }
    void hideNow() override {}
};

// The centre's wipe manager, reached through the game system; null without one.
cQdUnitWipeManagerCenter* qdCentreWipeManager();
