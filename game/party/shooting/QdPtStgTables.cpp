// The shooting game's medal tables: for each enemy kind (kinds 1 and 6
// with a second table), level 0-3 and game mode 0-2, the cumulative
// percentages a draw 0-99 is compared with.
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

#include <initializer_list>

namespace {

// kMurlaLast uses all 14 steps. A longer table needs this raised, as each row is stored at this
// size.
constexpr uint32_t kMaxSteps = 14;

// One row of rising limits. The result is the first step whose value lies above the draw, so a
// value equal to the one before it gives its step no share, and a leading 0 rules out result 0.
struct Row {
    uint8_t v[kMaxSteps] = {};
};

// The listed values, then the fill value up to the table's length.
constexpr Row row(std::initializer_list<uint8_t> head, uint8_t fill) {
    // row({0, 65, 85}, 100) becomes 0, 65, 85 and then eleven 100s. A head of more than 14 values
    // would write past the array, which the compiler rejects because the tables are constexpr.
    Row r;
    uint32_t i = 0;
    for (uint8_t v : head) r.v[i++] = v;
    for (; i < kMaxSteps; ++i) r.v[i] = fill;
    return r;
}

// n is how many steps are searched, not how many are stored, so no result exceeds n - 1.
struct Table {
    uint8_t n;
    Row level[4][3];   // by level, then game mode
};

// At level 1, mode 0, draws 0-64 give 1, 65-84 give 2 and 85-99 give 3. At level 0 the first step
// is already 100, so each draw gives 0.
constexpr Table kGrumb = {6,
                          {{row({}, 100), row({}, 100), row({}, 100)},
                           {row({0, 65, 85}, 100), row({0, 70, 90}, 100), row({0, 70, 90}, 100)},
                           {row({0, 60, 75, 90}, 100), row({0, 59, 74, 89}, 100), row({0, 45, 65, 85}, 100)},
                           {row({75}, 100), row({90}, 100), row({50}, 100)}}};
// At level 2, mode 0, the results 1 to 5 have shares of 50, 15, 15, 15 and 5 in 100.
constexpr Table kDekaHits = {6,
                             {{row({}, 100), row({}, 100), row({}, 100)},
                              {row({0, 59, 85}, 100), row({0, 59, 85}, 100), row({0, 62, 88}, 100)},
                              {row({0, 50, 65, 80, 95}, 100), row({0, 50, 65, 80, 95}, 100),
                               row({0, 40, 60, 80}, 100)},
                              {row({65}, 100), row({78}, 100), row({40}, 100)}}};
// Level 0 gives 1 for each draw and level 3 gives 0. The highest result is 8, at level 2 for draws
// 95-99, although 11 steps are searched.
constexpr Table kDekaLast = {11,
                             {{row({0}, 100), row({0}, 100), row({0}, 100)},
                              {row({0, 50, 70}, 100), row({0, 50, 70}, 100), row({0, 50, 70}, 100)},
                              {row({0, 30, 50, 70, 80, 85, 90, 95}, 100), row({0, 20, 45, 70, 80, 85, 90, 95}, 100),
                               row({0, 20, 45, 70, 80, 85, 90, 95}, 100)},
                              {row({}, 100), row({}, 100), row({}, 100)}}};
// Level 2, mode 2 starts with two zeros, so its results begin at 2: draws 0-9 give 2 and 80-99
// give 5.
constexpr Table kPlotto = {6,
                           {{row({75, 85, 95}, 100), row({75, 85, 95}, 100), row({75, 85, 95}, 100)},
                            {row({0, 5, 45}, 100), row({0, 10, 50}, 100), row({0, 5, 45}, 100)},
                            {row({0, 15, 35, 60, 90}, 100), row({0, 15, 35, 60, 90}, 100),
                             row({0, 0, 10, 45, 80}, 100)},
                            {row({32, 82}, 100), row({40}, 100), row({0}, 100)}}};
constexpr Table kTarpo = {6,
                          {{row({95}, 100), row({95}, 100), row({95}, 100)},
                           {row({0, 54, 80}, 100), row({0, 59, 85}, 100), row({0, 59, 85}, 100)},
                           {row({0, 60, 75, 90, 95}, 100), row({0, 50, 70, 85}, 100), row({0, 40, 60, 80}, 100)},
                           {row({65}, 100), row({78}, 100), row({40}, 100)}}};
// Level 3, mode 2 is filled with 50 instead of 100: draws 0-49 give 1, while 50-99 match no step
// and give 0.
constexpr Table kFuzebo = {9,
                           {{row({}, 100), row({}, 100), row({}, 100)},
                            {row({0, 70, 90}, 100), row({0, 70, 90}, 100), row({0, 70, 90}, 100)},
                            {row({0, 51, 71, 81, 91, 94, 97, 99}, 100), row({0, 51, 71, 81, 91, 94, 97, 99}, 100),
                             row({0, 40, 60, 75, 85, 93, 96, 98}, 100)},
                            {row({70}, 100), row({80}, 100), row({0}, 50)}}};
// Mode 2 has five zeros before the 100 at each level, so its result is fixed at 5 whatever the
// draw.
constexpr Table kVellu = {6,
                          {{row({56, 86, 96}, 100), row({56, 86, 96}, 100), row({0, 0, 0, 0, 0}, 100)},
                           {row({0, 10, 40, 70, 90}, 100), row({0, 20, 50, 80, 90}, 100), row({0, 0, 0, 0, 0}, 100)},
                           {row({0, 20, 40, 60, 80}, 100), row({0, 15, 35, 60, 90}, 100), row({0, 0, 0, 0, 0}, 100)},
                           {row({45, 75}, 100), row({40}, 100), row({0, 0, 0, 0, 0}, 100)}}};
// Here mode 1 is the fixed one, giving 5 at each level; at level 0 the other two modes give a
// fixed 1.
constexpr Table kMurla = {6,
                          {{row({0}, 100), row({0, 0, 0, 0, 0}, 100), row({0}, 100)},
                           {row({0, 50, 70, 80, 90}, 100), row({0, 0, 0, 0, 0}, 100), row({0, 35, 55, 70, 85}, 100)},
                           {row({0, 20, 40, 60, 80}, 100), row({0, 0, 0, 0, 0}, 100), row({0, 10, 30, 50, 70}, 100)},
                           {row({35}, 100), row({0, 0, 0, 0, 0}, 100), row({0}, 100)}}};
// Mode 0 is all zeros, which no draw is below, so it gives 0. Mode 1 gives a fixed 10. Mode 2
// varies: at level 1, draws 0-4 give 5, 5-14 give 6 and 15-99 give 7.
constexpr Table kMurlaLast = {14,
                              {{row({}, 0), row({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 100), row({0, 0, 10, 30, 60}, 100)},
                               {row({}, 0), row({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 100), row({0, 0, 0, 0, 0, 5, 15}, 100)},
                               {row({}, 0), row({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 100),
                                row({0, 0, 0, 0, 0, 0, 0, 0, 10, 80}, 100)},
                               {row({}, 0), row({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 100), row({0, 32, 65, 85}, 100)}}};
// At level 0, draws 0-94 give -1 and 95-99 give 0. The share of 0 grows to 10 and 15 in 100 at
// levels 1 and 2, and level 3 gives -1 for each draw.
constexpr Table kBolter = {2,
                           {{row({95}, 100), row({95}, 100), row({95}, 100)},
                            {row({90}, 100), row({90}, 100), row({90}, 100)},
                            {row({85}, 100), row({85}, 100), row({85}, 100)},
                            {row({}, 100), row({}, 100), row({}, 100)}}};

// The flag matters for kinds 1 and 6 alone, and only the value 1 picks their second table. Kinds 7
// and 8 share one table.
const Table* tableOf(uint32_t kind, uint32_t flag) {
    switch (kind) {
    case 0: return &kGrumb;
    case 1: return flag == 1 ? &kDekaLast : &kDekaHits;
    case 2: return &kPlotto;
    case 3: return &kTarpo;
    case 4: return &kFuzebo;
    case 5: return &kVellu;
    case 6: return flag == 1 ? &kMurlaLast : &kMurla;
    case 7:
    case 8: return &kBolter;
    default: return nullptr;
    }
}

} // namespace

int32_t cQdUnitSubAreaPtStg::tableValue(uint32_t kind, uint32_t flag, uint32_t level, uint32_t mode, uint32_t draw) {
    const Table* t = tableOf(kind, flag);
    // Level and mode index the table directly, so they are checked before the row is taken.
    if (!t || level > 3 || mode > 2) return 0;
    const Row& r = t->level[level][mode];
    int32_t index = -1;
    // The search must stop at the first match: later steps are at least as high, so without the
    // break a matching draw would end on the last step. The comparison is strict, so a draw of 65
    // is past a limit of 65.
    for (uint32_t i = 0; i < t->n; ++i)
        if (draw < r.v[i]) {
            index = int32_t(i);
            break;
        }
    // The bolter's tables give 0 or -1: the first step is "no medal".
    if (kind == 7 || kind == 8) return index < 0 ? -1 : index - 1;
    // A draw that no step exceeds counts as 0, which rows ending below 100 rely on.
    return index < 0 ? 0 : index;
}
