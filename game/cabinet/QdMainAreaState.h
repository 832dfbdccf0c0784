// What the station managers ask of the main area while it is the current
// area: each station's play phase (1 and 8 the betting phases, 6 the
// JP-won announcement), the bet count of its current game, the sub-area it
// runs and whether every station is held from play. The main area
// registers itself with the game system while it runs; without it every
// station reads as not in the main area.
#pragma once
#include <cstdint>

class cUnit;

class QdMainAreaState {
public:
    virtual ~QdMainAreaState() = default;
    virtual int32_t getPlayPhase(uint32_t station) const = 0;
    virtual int32_t getBetCount(uint32_t station) const = 0;
    virtual cUnit* getSubArea(uint32_t station) const = 0;
    // Every station is excluded by the area or blocked from play.
    virtual bool isAllStationsBlocked() const = 0;
};
