// Areas are told apart by the class ids of their names, so that a check
// needs no area class linked in.
#pragma once
#include <cstdint>

// The current area (the top of the area stack) is of the class or derives
// from it; false without an area.
bool qdCurrentAreaDerivesFrom(uint32_t classId);
