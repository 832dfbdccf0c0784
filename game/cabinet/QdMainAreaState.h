// What the station managers ask of the main area while it is the current
// area: each station's play phase (1 and 8 the betting phases, 1 and 3
// keep bets closed while the hopper pays), the bet count of its current
// game, the sub-area it runs, which station pays out a JP and whether
// every station is held from play. The main area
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
    // The lowest station running the JP pay-out; -1 when none does.
    virtual int32_t getJpPayStation() const = 0;
    // Every station is excluded by the area or blocked from play.
    virtual bool isAllStationsBlocked() const = 0;
};
