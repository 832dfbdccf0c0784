// The random fraction in [0, 1) the winds' gusts and speed noise draw: on
// the update thread from the program's shared generator, on any other
// thread from that thread's own, so the game's draws are never stepped off
// the update thread.
#pragma once

float environmentRandomFraction();
