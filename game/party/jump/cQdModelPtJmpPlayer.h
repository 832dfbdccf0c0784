// A station's player of the party jump game. So far it stands in for the
// character: it carries only the players' side of the medal road (a press
// of A or B while the station's game runs pays one medal for one jump,
// counted as the station's bet; with no credit the station is told), and
// the lamps that say a jump can be paid. The jump itself, the stage and
// the medals it wins come with the game's models.
#pragma once
#include "game/party/jump/cQdModelPtJmpCharacterBase.h"

#include <cstdint>

class cQdModelPtJmpPlayer : public cQdModelPtJmpCharacterBase {
    KX_DECLARE_CLASS(cQdModelPtJmpPlayer, cQdModelPtJmpCharacterBase)
public:
    explicit cQdModelPtJmpPlayer(int32_t station = 0) : cQdModelPtJmpCharacterBase(station) {}
    void move() override;

    uint32_t mJumps = 0;
    int32_t mLamp = -1;
};
