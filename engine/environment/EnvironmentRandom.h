// The random fraction in [0, 1) the winds' gusts and speed noise draw: on
// the update thread from the program's shared generator, on any other
// thread from that thread's own, so the game's draws are never stepped off
// the update thread.
#pragma once
#include "engine/collision/KxRandom.h"

float environmentRandomFraction();
// The generator environmentRandomFraction draws from on this thread: a
// loop may step a copy and store it back, drawing the same fractions.
KxRandom& environmentRandomSource();
inline float environmentFractionOf(KxRandom& r) { return float(double(r.next()) * 0x1p-32); }
