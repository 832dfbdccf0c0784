// A station's player of the shooting game. So far it stands in for the
// character: it carries only the players' side of the medal road (a press
// of A or B while the station's game runs pays one medal for one shot,
// counted through the sub-area; with no credit the station is told) and
// the lamps that say a shot can be paid. Its shots, their hits and the
// times it is hit come with the game's models.
#pragma once
#include "game/party/shooting/cQdModelPtStgCharacterBase.h"

#include <cstdint>

class cQdModelPtStgPlayer : public cQdModelPtStgCharacterBase {
    KX_DECLARE_CLASS(cQdModelPtStgPlayer, cQdModelPtStgCharacterBase)
public:
    explicit cQdModelPtStgPlayer(int32_t station = 0) : cQdModelPtStgCharacterBase(station) {}
    void move() override;

    uint16_t mHits = 0;   // times the player was hit
    uint32_t mShots = 0;
    int32_t mLamp = -1;
};
