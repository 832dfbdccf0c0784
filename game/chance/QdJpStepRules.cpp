/*
 * Draws the wall of a new step panel game, packs and unpacks its resume block, and turns a
 * finished game's counters into medals, history entries, statistics and a pool charge. drawLayout
 * picks a weighted row, shuffles its cells and chooses the panels open at the start, storing all
 * of it in a Resume. settle needs just the mode, the per-kind cell counters and the ending; two
 * cells make a pair. Mode 1 has its own tables and amounts, and any other mode is treated as mode
 * 0.
 */
#include "game/chance/QdJpStepRules.h"

#include "engine/collision/KxRandom.h"

#include <algorithm>
#include <cstring>

namespace jpstep {

namespace {

// Table A: 2 bosses and 2 minions in every row; kinds 4, 5, 6, 7, 8, 11, 12.
constexpr LayoutRow rowA(uint8_t k4, uint8_t k5, uint8_t k6, uint8_t k7, uint8_t k8, uint8_t k11, uint8_t k12,
                         float w) {
    // The array index is the kind. The seven arguments have to add up to 12, so that with the
    // bosses and minions a row fills the 16 cells.
    return {{0, 0, 2, 2, k4, k5, k6, k7, k8, 0, 0, k11, k12}, w};
}
// Table B: 2 bosses, 2 minions and 2 of 30 medals; kinds 4, 5, 7, 9, 11, 12.
constexpr LayoutRow rowB(uint8_t k4, uint8_t k5, uint8_t k7, uint8_t k9, uint8_t k11, uint8_t k12, float w) {
    // Here the six arguments have to add up to 10, as the bosses, minions and 30-medal cells take
    // the other six.
    return {{0, 0, 2, 2, k4, k5, 0, k7, 0, k9, 2, k11, k12}, w};
}

// The weights add up to 1 and are matched against a fraction as a running sum, so changing one row
// means rebalancing others.
const LayoutRow kTableA[57] = {
    rowA(0, 0, 6, 4, 0, 2, 0, 0.001f),  rowA(0, 0, 4, 6, 0, 2, 0, 0.0f),    rowA(0, 0, 4, 4, 2, 2, 0, 0.005f),
    rowA(0, 0, 4, 2, 4, 2, 0, 0.001f),  rowA(0, 0, 2, 4, 4, 2, 0, 0.001f),  rowA(0, 0, 6, 2, 0, 4, 0, 0.0025f),
    rowA(0, 0, 4, 4, 0, 4, 0, 0.01f),   rowA(0, 0, 2, 6, 0, 4, 0, 0.0f),    rowA(0, 0, 2, 4, 2, 4, 0, 0.015f),
    rowA(0, 0, 2, 2, 4, 4, 0, 0.0025f), rowA(0, 0, 6, 0, 0, 6, 0, 0.001f),  rowA(0, 0, 4, 2, 0, 6, 0, 0.004f),
    rowA(0, 0, 2, 4, 0, 6, 0, 0.001f),  rowA(0, 0, 2, 2, 2, 6, 0, 0.004f),  rowA(0, 0, 6, 4, 0, 0, 2, 0.001f),
    rowA(0, 0, 4, 6, 0, 0, 2, 0.0f),    rowA(0, 0, 4, 4, 2, 0, 2, 0.005f),  rowA(0, 0, 4, 2, 4, 0, 2, 0.001f),
    rowA(0, 0, 2, 4, 4, 0, 2, 0.001f),  rowA(0, 0, 6, 2, 0, 0, 4, 0.0025f), rowA(0, 0, 4, 4, 0, 0, 4, 0.01f),
    rowA(0, 0, 2, 6, 0, 0, 4, 0.0f),    rowA(0, 0, 2, 4, 2, 0, 4, 0.015f),  rowA(0, 0, 2, 2, 4, 0, 4, 0.0025f),
    rowA(0, 0, 6, 0, 0, 0, 6, 0.001f),  rowA(0, 0, 4, 2, 0, 0, 6, 0.004f),  rowA(0, 0, 2, 4, 0, 0, 6, 0.001f),
    rowA(0, 0, 2, 2, 2, 0, 6, 0.004f),  rowA(0, 0, 6, 2, 0, 2, 2, 0.218f),  rowA(0, 0, 4, 4, 0, 2, 2, 0.08f),
    rowA(0, 0, 2, 6, 0, 2, 2, 0.01f),   rowA(0, 0, 2, 4, 2, 2, 2, 0.15f),   rowA(0, 0, 2, 2, 4, 2, 2, 0.03f),
    rowA(0, 0, 6, 0, 0, 4, 2, 0.01f),   rowA(0, 0, 4, 2, 0, 4, 2, 0.06f),   rowA(0, 0, 2, 4, 0, 4, 2, 0.012f),
    rowA(0, 0, 2, 2, 2, 4, 2, 0.08f),   rowA(0, 0, 6, 0, 0, 2, 4, 0.01f),   rowA(0, 0, 4, 2, 0, 2, 4, 0.06f),
    rowA(0, 0, 2, 4, 0, 2, 4, 0.012f),  rowA(0, 0, 2, 2, 2, 2, 4, 0.08f),   rowA(2, 0, 6, 2, 0, 2, 0, 0.006f),
    rowA(2, 0, 4, 4, 0, 2, 0, 0.004f),  rowA(2, 0, 4, 2, 2, 2, 0, 0.008f),  rowA(2, 0, 2, 4, 2, 2, 0, 0.004f),
    rowA(0, 2, 6, 2, 0, 2, 0, 0.006f),  rowA(0, 2, 4, 4, 0, 2, 0, 0.004f),  rowA(0, 2, 4, 2, 2, 2, 0, 0.01f),
    rowA(0, 2, 2, 4, 2, 2, 0, 0.004f),  rowA(2, 0, 6, 2, 0, 0, 2, 0.006f),  rowA(2, 0, 4, 4, 0, 0, 2, 0.004f),
    rowA(2, 0, 4, 2, 2, 0, 2, 0.01f),   rowA(2, 0, 2, 4, 2, 0, 2, 0.004f),  rowA(0, 2, 6, 2, 0, 0, 2, 0.006f),
    rowA(0, 2, 4, 4, 0, 0, 2, 0.004f),  rowA(0, 2, 4, 2, 2, 0, 2, 0.008f),  rowA(0, 2, 2, 4, 2, 0, 2, 0.004f),
};

const LayoutRow kTableB[28] = {
    rowB(0, 0, 6, 2, 2, 0, 0.0f),   rowB(0, 0, 4, 4, 2, 0, 0.0f),   rowB(0, 0, 4, 2, 4, 0, 0.03f),
    rowB(0, 0, 2, 4, 4, 0, 0.005f), rowB(0, 0, 2, 2, 6, 0, 0.005f), rowB(0, 0, 6, 2, 0, 2, 0.0f),
    rowB(0, 0, 4, 4, 0, 2, 0.0f),   rowB(0, 0, 4, 2, 0, 4, 0.03f),  rowB(0, 0, 2, 4, 0, 4, 0.005f),
    rowB(0, 0, 2, 2, 0, 6, 0.005f), rowB(0, 0, 4, 2, 2, 2, 0.2f),   rowB(0, 0, 2, 4, 2, 2, 0.052f),
    rowB(0, 0, 2, 2, 4, 2, 0.2f),   rowB(0, 0, 2, 2, 2, 4, 0.2f),   rowB(2, 0, 4, 2, 2, 0, 0.001f),
    rowB(2, 0, 2, 4, 2, 0, 0.0f),   rowB(2, 0, 2, 2, 4, 0, 0.001f), rowB(0, 2, 4, 2, 2, 0, 0.001f),
    rowB(0, 2, 2, 4, 2, 0, 0.0f),   rowB(0, 2, 2, 2, 4, 0, 0.001f), rowB(2, 0, 4, 2, 0, 2, 0.001f),
    rowB(2, 0, 2, 4, 0, 2, 0.0f),   rowB(2, 0, 2, 2, 0, 4, 0.001f), rowB(0, 2, 4, 2, 0, 2, 0.001f),
    rowB(0, 2, 2, 4, 0, 2, 0.0f),   rowB(0, 2, 2, 2, 0, 4, 0.001f), rowB(2, 0, 2, 2, 2, 2, 0.13f),
    rowB(0, 2, 2, 2, 2, 2, 0.13f),
};

const float kOpeningA[4] = {0.97f, 0.015f, 0.015f, 0.0f};
const float kOpeningB[4] = {0.0f, 0.0f, 0.5f, 0.5f};

// The first of seven consecutive codes per mode, 58-64 and 66-72; settle adds the offset.
constexpr uint8_t kHistoryBase[2] = {58, 66};
constexpr float kBase[2] = {35.4f, 54.2f};

// Integer halving drops an unmatched cell: 3 cells are 1 pair.
int32_t pairsOf(const int32_t c[kKinds], int32_t k) { return c[k] / 2; }

} // namespace

int32_t medalValue(int32_t kind) {
    static constexpr int32_t v[5] = {5, 10, 15, 20, 30};
    return kind >= KIND_MEDAL5 && kind <= KIND_MEDAL30 ? v[kind - KIND_MEDAL5] : 0;
}

bool isMedalKind(int32_t kind) { return kind >= KIND_MEDAL5 && kind <= KIND_MEDAL30; }

const LayoutRow* layoutTable(int32_t mode, int32_t* rows) {
    *rows = mode == 1 ? 28 : 57;
    return mode == 1 ? kTableB : kTableA;
}

const float* openingWeights(int32_t mode) { return mode == 1 ? kOpeningB : kOpeningA; }

int32_t consolationOf(int32_t mode) { return mode == 1 ? 10 : 5; }

int32_t counterMedals(const int32_t c[kKinds]) {
    int32_t m = 0;
    for (int32_t k = KIND_MEDAL5; k <= KIND_MEDAL30; ++k) m += medalValue(k) * pairsOf(c, k);
    return m;
}

// ---- the block ----

Resume::Resume() { std::memset(kinds, KIND_BOSS, sizeof kinds); }

// Byte layout: phase at 0, kinds at 4, the opening count at 0x14 and its cells at 0x15, opened at
// 0x18, matched at 0x1a, counters at 0x1c and pairs at 0x29. write uses the same offsets, so both
// must change together, along with kSize.
Resume Resume::read(const uint8_t* b) {
    Resume r;
    std::memcpy(&r.phase, b, 4);
    if (r.phase < 0 || r.phase > PHASE_DONE) r.phase = PHASE_DONE;
    int32_t cells[kKinds] = {};
    for (int32_t i = 0; i < kCells; ++i) {
        const int8_t k = int8_t(b[4 + i]);
        r.kinds[i] = k >= 0 && k < kKinds ? k : 0;
        // Tallied after the repair, since the counters are limited by these totals further down: a
        // stored 4 for a kind with 2 cells becomes 2.
        ++cells[r.kinds[i]];
    }
    r.openCount = int8_t(std::clamp<int32_t>(int8_t(b[0x14]), 0, 3));
    for (int32_t i = 0; i < 3; ++i) {
        const int8_t c = int8_t(b[0x15 + i]);
        r.openCells[i] = c >= 0 && c < kCells ? c : -1;
    }
    std::memcpy(&r.opened, b + 0x18, 2);
    std::memcpy(&r.matched, b + 0x1a, 2);
    for (int32_t k = 0; k < kKinds; ++k) r.counters[k] = int8_t(std::clamp<int32_t>(int8_t(b[0x1c + k]), 0, cells[k]));
    r.pairs = int8_t(std::clamp<int32_t>(int8_t(b[0x29]), 0, kCells / 2));
    return r;
}

void Resume::write(uint8_t* b) const {
    std::memcpy(b, &phase, 4);
    for (int32_t i = 0; i < kCells; ++i) b[4 + i] = uint8_t(kinds[i]);
    b[0x14] = uint8_t(openCount);
    for (int32_t i = 0; i < 3; ++i) b[0x15 + i] = uint8_t(openCells[i]);
    std::memcpy(b + 0x18, &opened, 2);
    std::memcpy(b + 0x1a, &matched, 2);
    for (int32_t k = 0; k < kKinds; ++k) b[0x1c + k] = uint8_t(counters[k]);
    b[0x29] = uint8_t(pairs);
}

// ---- the draw ----

int32_t drawLayout(KxRandom& random, int32_t mode, Resume& block) {
    int32_t rows = 0;
    const LayoutRow* table = layoutTable(mode, &rows);
    // The draws come in a fixed order: row, shuffle, opening count, opening cells. Reordering them
    // gives other walls from the same generator state.
    const float r = random.nextFloat();
    int32_t row = 0;
    float sum = 0.0f;
    for (int32_t i = 0; i < rows; ++i) {
        sum += table[i].weight;
        // With weights 0.001, 0 and 0.005 a fraction of 0.004 passes the first two rows and stops
        // at the third, where the sum is 0.006.
        if (sum >= r) {
            row = i;
            break;
        }
    }
    int32_t cell = 0;
    // Cells are filled in kind order, so like kinds lie side by side until the shuffle.
    for (int32_t k = 0; k < kKinds; ++k)
        for (int32_t n = 0; n < table[row].counts[k] && cell < kCells; ++n) block.kinds[cell++] = int8_t(k);
    for (int32_t i = 0; i < 200; ++i) {
        const uint32_t a = random.next() & 15, b = random.next() & 15;
        std::swap(block.kinds[a], block.kinds[b]);
    }
    const float* w = openingWeights(mode);
    const float f = random.nextFloat();
    sum = 0.0f;
    for (int32_t i = 0; i < 4; ++i) {
        sum += w[i];
        if (sum >= f) {
            block.openCount = int8_t(i);
            break;
        }
    }
    // Never more than the wall's kinds besides the bosses can give.
    uint32_t eligible = 0;
    for (int32_t i = 0; i < kCells; ++i)
        if (block.kinds[i] != KIND_BOSS && block.kinds[i] != KIND_MINION) eligible |= 1u << block.kinds[i];
    // The loop below needs a different kind for each opened panel and would spin forever with a
    // count above the number of kinds. The clamp covers the case where no sum reached the fraction
    // and the block's former count was kept.
    block.openCount = int8_t(std::min<int32_t>(std::clamp<int32_t>(block.openCount, 0, 3), __builtin_popcount(eligible)));
    int32_t chosen = 0;
    uint32_t takenCells = 0, takenKinds = 0;
    block.openCells[0] = block.openCells[1] = block.openCells[2] = -1;
    while (chosen < block.openCount) {
        const uint32_t c = random.next() & 15;
        const int32_t k = block.kinds[c];
        // One panel per kind means that no pair is lying open at the start. A rejected cell still
        // uses up a number.
        if (takenCells >> c & 1 || takenKinds >> k & 1 || k == KIND_BOSS || k == KIND_MINION) continue;
        takenCells |= 1u << c;
        takenKinds |= 1u << k;
        block.openCells[chosen++] = int8_t(c);
    }
    return row;
}

// ---- the worth of a game ----

Settlement settle(int32_t mode, const int32_t c[kKinds], int32_t ending) {
    Settlement s;
    mode = mode == 1 ? 1 : 0;
    const uint8_t base = kHistoryBase[mode];
    s.medals = counterMedals(c);
    s.stepsM = pairsOf(c, KIND_STEP_M);
    s.stepsP = pairsOf(c, KIND_STEP_P);
    s.directM = pairsOf(c, KIND_DIRECT_M);
    s.directP = pairsOf(c, KIND_DIRECT_P);
    bool medalPair = false;
    for (int32_t k = KIND_MEDAL5; k <= KIND_MEDAL30; ++k) medalPair |= pairsOf(c, k) > 0;
    // Boss and minion pairs pay nothing, so a game with only those gets the consolation. In mode 1
    // a lone boss pair gives 10 medals, the history entries 66 with 10 and 71 with 0, and a pool
    // charge of 10 - 54.2 = -44.2.
    const bool paying = medalPair || s.stepsM || s.stepsP || s.directM || s.directP;
    if (!paying) s.consolation = consolationOf(mode);
    const auto add = [&s](uint8_t code, uint16_t value) {
        if (s.historyCount < Settlement::kMaxHistory) {
            s.historyCode[s.historyCount] = code;
            s.historyValue[s.historyCount++] = value;
        }
    };
    // At most one entry carries the base code: the medal sum, or the consolation below. A game
    // paid only in steps or directs has none.
    if (medalPair) add(base, uint16_t(s.medals));
    if (!paying) add(base, uint16_t(s.consolation));
    for (int32_t i = 0; i < s.stepsM; ++i) add(base + 1, 0);
    for (int32_t i = 0; i < s.stepsP; ++i) add(base + 2, 0);
    for (int32_t i = 0; i < s.directM; ++i) add(base + 3, 0);
    for (int32_t i = 0; i < s.directP; ++i) add(base + 4, 0);
    if (pairsOf(c, KIND_BOSS) > 0) add(base + 5, 0);
    if (pairsOf(c, KIND_MINION) > 0) add(base + 6, 0);

    s.stats[ending == 2 ? 2 : ending == 1 ? 1 : 0] = 1;
    for (int32_t k = 0; k < kKinds; ++k) s.stats[3] += uint32_t(c[k]);
    s.stats[4] = uint32_t(pairsOf(c, KIND_BOSS));
    s.stats[5] = uint32_t(pairsOf(c, KIND_MINION));
    // Only the three medal kinds in the mode's layout table are recorded and charged, while
    // s.medals sums all five; the two agree as long as the counters come from a wall of that mode.
    static constexpr int32_t kMedalKinds[2][3] = {{KIND_MEDAL5, KIND_MEDAL10, KIND_MEDAL15},
                                                  {KIND_MEDAL10, KIND_MEDAL20, KIND_MEDAL30}};
    int32_t poolMedals = 0;
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t k = kMedalKinds[mode][i];
        s.stats[6 + i] = uint32_t(pairsOf(c, k));
        poolMedals += medalValue(k) * pairsOf(c, k);
    }
    s.stats[9] = uint32_t(s.stepsM);
    s.stats[10] = uint32_t(s.stepsP);
    s.stats[11] = uint32_t(s.directM);
    s.stats[12] = uint32_t(s.directP);
    const float medals = float(paying ? poolMedals : s.consolation);
    // In mode 0, 4 cells of 10 medals and 2 of KIND_STEP_M give 24.616 + 20 - 35.4 = 9.216. The
    // result is negative when the game is worth less than the mode's base.
    s.poolCharge = 24.616f * float(uint16_t(s.stepsM)) + 23.368f * float(uint16_t(s.stepsP)) +
                   123.08f * float(uint16_t(s.directM)) + 116.84f * float(uint16_t(s.directP)) + medals - kBase[mode];
    return s;
}

} // namespace jpstep
