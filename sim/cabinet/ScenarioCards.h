// The scenarios' cards (make run SCENARIO=name), one program for them all:
//   scenario_card NAME [the card's options]
// Each writes its card at --card PATH, or QD7_CARD, or card.sram; argv[0]
// names the card for its messages. The variants of one card take what
// tells them apart as the last argument.
#pragma once
#include <cstdint>

namespace sim::cards {

// One JP registration in a station's JP queue; result and action default
// to defaultResult ("0" won, "2" lost).
int jackpot(int argc, char** argv, const char* defaultResult);
// The jackpot bonus area over the main area, as a lost lottery leaves it.
int jackpotBonus(int argc, char** argv);
// A JP step panel game at one station.
int jpStep(int argc, char** argv);
// Five JP steps of one kind at one station.
int shockwave(int argc, char** argv);
// A fresh chance game of the sub-area code at one station.
int chanceGame(int argc, char** argv, uint32_t chanceCode);
// Decided reel games at every station, with chances or with notices.
int reelChances(int argc, char** argv, bool notices);
// Reel games with awards; defaultSet is "awards" or "keys".
int reelAwards(int argc, char** argv, const char* defaultSet);

} // namespace sim::cards
