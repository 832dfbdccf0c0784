// The names of the game event codes that the stations record in their
// game and medal WIN histories, and which of them pay medals.
#pragma once
#include <cstdint>

// The event's name; "未定義" for a code outside 1-115 (0 included).
const char* getGameEventName(uint32_t code);
// True for the events that pay medals.
bool isMedalGameEvent(uint32_t code);
