// What the happy show's units share: the area they belong to and the sound
// they play on every station.
#pragma once
#include <cstdint>

class cUnit;

// Into the current area's tracked (or owned) units and onto the move line;
// deleted when it cannot go.
bool addToHappyArea(cUnit* unit, uint32_t line, bool owned);
void happyStationsSe(uint32_t bank, int32_t request);
