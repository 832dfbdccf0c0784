// The card a scenario starts on (make run SCENARIO=name):
//   scenario_card NAME [the card's options]   writes NAME's card
//   scenario_card --has NAME                  exit 0 if NAME has a card, 1 if not
//   scenario_card --list                      the names, one a line
// A scenario not in the table starts on a blank card.
#include "sim/cabinet/ScenarioCards.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Card {
    const char* name;
    int (*write)(int argc, char** argv);
};

// A card is added by a function in its own file of sim/cabinet (declared
// in ScenarioCards.h, listed in sim/CMakeLists.txt) and a row here;
// variants of one card are rows passing their difference.
using namespace sim::cards;
constexpr Card kCards[] = {
    {"jackpot", [](int c, char** v) { return jackpot(c, v, "2"); }},
    {"jackpot-won", [](int c, char** v) { return jackpot(c, v, "0"); }},
    {"jackpot-lost", [](int c, char** v) { return jackpot(c, v, "2"); }},
    {"jackpot-bonus", jackpotBonus},
    {"jpstep", jpStep},
    {"shockwave", shockwave},
    {"speed", [](int c, char** v) { return chanceGame(c, v, 10); }},
    {"roulette", [](int c, char** v) { return chanceGame(c, v, 11); }},
    {"propeller", [](int c, char** v) { return chanceGame(c, v, 8); }},
    {"balloon", [](int c, char** v) { return chanceGame(c, v, 7); }},
    {"doubleup", [](int c, char** v) { return chanceGame(c, v, 12); }},
    {"stamp", [](int c, char** v) { return chanceGame(c, v, 9); }},
    {"bonus", [](int c, char** v) { return chanceGame(c, v, 5); }},
    {"reel-chances", [](int c, char** v) { return reelChances(c, v, false); }},
    {"reel-notices", [](int c, char** v) { return reelChances(c, v, true); }},
    {"reel-awards", [](int c, char** v) { return reelAwards(c, v, "awards"); }},
    {"reel-keys", [](int c, char** v) { return reelAwards(c, v, "keys"); }},
};

const Card* find(const char* name) {
    for (const Card& c : kCards)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

int usage() {
    std::fprintf(stderr, "usage: scenario_card NAME [options] | --has NAME | --list\n  NAME:");
    for (const Card& c : kCards) std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (std::strcmp(argv[1], "--list") == 0) {
        if (argc != 2) return usage();
        for (const Card& c : kCards) std::printf("%s\n", c.name);
        return 0;
    }
    if (std::strcmp(argv[1], "--has") == 0) {
        if (argc != 3) return usage();
        return find(argv[2]) ? 0 : 1;
    }
    const Card* card = find(argv[1]);
    if (!card) {
        std::fprintf(stderr, "scenario_card: no card named %s\n", argv[1]);
        return usage();
    }
    // The card sees "scenario_card NAME" as its program name and its own options.
    std::string self = "scenario_card ";
    self += card->name;
    std::vector<char*> args(argv + 1, argv + argc);
    args[0] = self.data();
    args.push_back(nullptr);
    return card->write(int(args.size()) - 1, args.data());
}
