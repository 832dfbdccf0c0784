/*
 * Spawns a station's enemies from fixed timetables, one row per second of play. Each frame sync
 * turns the centre's clock into a row index, and spawnRow acts only when that index changes. The
 * spawn methods draw a place by weight, skip places marked as taken in the sub-area's spawn marks,
 * and mark and count only what was really added. The marks are shared by all spawns of a row and
 * wiped at its end, so the order of spawns within a row decides who gets a place.
 */
#include "game/party/shooting/cQdUnitPtStgEnemyCtrl.h"

#include "game/party/cQdUnitPtStgCenterCtrl.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdModelPtStgBolter.h"
#include "game/party/shooting/cQdModelPtStgDekagrumb.h"
#include "game/party/shooting/cQdModelPtStgFuzebo.h"
#include "game/party/shooting/cQdModelPtStgGrumb.h"
#include "game/party/shooting/cQdModelPtStgMurla.h"
#include "game/party/shooting/cQdModelPtStgPlotto.h"
#include "game/party/shooting/cQdModelPtStgTarpo.h"
#include "game/party/shooting/cQdModelPtStgVellu.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

#include <cstring>
#include <initializer_list>
#include <utility>

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtStgEnemyCtrl, cUnit)

namespace {

using Ctrl = cQdUnitPtStgEnemyCtrl;
using Sub = cQdUnitSubAreaPtStg;

constexpr uint32_t kRowLength[3] = {60, 54, 40};
// The timetable repeats after one second less than its row length, so the last entry of a row can
// be reached only while the repeat flag is off.
constexpr uint32_t kPeriod[3] = {59, 53, 39};

// The seconds of one column of a pattern that hold a 1.
struct ColumnSeconds {
    uint32_t column;
    std::initializer_list<uint8_t> seconds[2];
};

// Expands the lists of seconds into 0 or 1 flags by mode, pattern, column and second. The writes
// are not range-checked: a second must be below kMaxSeconds, and tableEntry gives 0 for one at or
// beyond the mode's row length. Listing a second twice still yields a single spawn.
struct SpawnTables {
    uint8_t row[3][2][Ctrl::kColumns][Ctrl::kMaxSeconds] = {};
    SpawnTables() {
        const std::initializer_list<ColumnSeconds> party = {
            {Ctrl::COL_WIZARD, {{4}, {4}}},
            {Ctrl::COL_GRUMB, {{1, 8, 12, 18, 25, 32, 36, 40, 47, 50}, {1, 6, 12, 18, 22, 33, 35, 43, 47, 51}}},
            {Ctrl::COL_GRUMB_ON_BOMB, {{34}, {54}}},
            {Ctrl::COL_TARPO, {{1, 6, 12, 23, 27, 32, 45, 54}, {1, 8, 14, 22, 27, 33, 43, 56}}},
            {Ctrl::COL_TARPO_ON_BOMB, {{52}, {31}}},
            {Ctrl::COL_PLOTTO, {{14, 43, 56}, {12, 47, 54}}},
            {Ctrl::COL_BOMB, {{29, 47}, {26, 49}}},
            {Ctrl::COL_BOLTER_L, {{24}, {10}}},
            {Ctrl::COL_BOLTER_R, {{9}, {23}}},
            {Ctrl::COL_BIG_BOLTER_L, {{}, {38}}},
            {Ctrl::COL_BIG_BOLTER_R, {{37}, {}}},
            {Ctrl::COL_PLANT_L, {{18}, {}}},
            {Ctrl::COL_PLANT_R, {{44}, {16, 45}}},
        };
        const std::initializer_list<ColumnSeconds> jackpot = {
            {Ctrl::COL_GRUMB, {{1, 7, 11, 15, 27, 32, 36, 46}, {1, 7, 11, 15, 27, 32, 36, 46}}},
            {Ctrl::COL_GRUMB_ON_BOMB, {{22}, {22}}},
            {Ctrl::COL_TARPO, {{1, 4, 32, 43, 50}, {1, 4, 32, 43, 50}}},
            {Ctrl::COL_TARPO_ON_BOMB, {{48}, {48}}},
            {Ctrl::COL_PLOTTO, {{11, 29, 39}, {11, 29, 39}}},
            {Ctrl::COL_BOMB, {{17, 43}, {17, 43}}},
            {Ctrl::COL_BOLTER_L, {{24}, {24}}},
            {Ctrl::COL_BOLTER_R, {{9, 47}, {9, 47}}},
            {Ctrl::COL_BIG_BOLTER_L, {{37}, {37}}},
            {Ctrl::COL_PLANT_L, {{21}, {21}}},
            {Ctrl::COL_PLANT_R, {{46}, {46}}},
        };
        const std::initializer_list<ColumnSeconds> bonus = {
            {Ctrl::COL_WIZARD, {{4}, {4}}},
            {Ctrl::COL_GRUMB, {{1, 8, 11, 16, 25, 35}, {1, 6, 11, 17, 23, 31}}},
            {Ctrl::COL_TARPO, {{1, 6, 11, 16, 23, 30}, {1, 8, 17, 26, 31, 35}}},
            {Ctrl::COL_TARPO_ON_BOMB, {{19}, {25}}},
            {Ctrl::COL_PLOTTO, {{9, 26, 34}, {11, 29, 34}}},
            {Ctrl::COL_BOMB, {{14}, {20}}},
            {Ctrl::COL_BOLTER_L, {{30}, {}}},
            {Ctrl::COL_BOLTER_R, {{}, {33}}},
            {Ctrl::COL_BIG_BOLTER_L, {{22}, {}}},
            {Ctrl::COL_BIG_BOLTER_R, {{}, {14}}},
        };
        const std::initializer_list<ColumnSeconds>* modes[3] = {&party, &jackpot, &bonus};
        for (uint32_t m = 0; m < 3; ++m)
            for (const ColumnSeconds& c : *modes[m])
                for (uint32_t p = 0; p < 2; ++p)
                    for (uint8_t s : c.seconds[p]) row[m][p][c.column][s] = 1;
    }
};

const SpawnTables& tables() {
    static const SpawnTables t;
    return t;
}

// Ground places 0 and 1 lie on the negative x side, 2 and 3 on the positive; even ones are the
// upper, at 178. The tests for p < 2 rely on this order.
constexpr float kGroundX[4] = {-172.0f, -172.0f, 172.0f, 172.0f};
constexpr float kGroundY[4] = {178.0f, 98.0f, 178.0f, 98.0f};
constexpr float kSpawnWiden = 19.5f;
constexpr float kGroupY[3] = {187.0f, 137.0f, 102.0f};
// A giant bolt takes four lanes from its group's first: 0 to 3, 3 to 6 or 5 to 8. Neighbouring
// groups overlap, so one giant can also block the next group.
constexpr uint32_t kGroupFirstLane[3] = {0, 3, 5};

} // namespace

uint8_t cQdUnitPtStgEnemyCtrl::tableEntry(uint32_t mode, uint32_t pattern, uint32_t column, uint32_t second) {
    if (mode > 2 || pattern > 1 || column >= kColumns || second >= kRowLength[mode]) return 0;
    return tables().row[mode][pattern][column][second];
}

uint32_t cQdUnitPtStgEnemyCtrl::rowLength(uint32_t mode) { return kRowLength[mode <= 2 ? mode : 0]; }

uint32_t cQdUnitPtStgEnemyCtrl::period(uint32_t mode) { return kPeriod[mode <= 2 ? mode : 0]; }

// A station forced out before the repeat flag, or a clock that runs past
// the table in the last frames, would read past the row: an index at or
// beyond the row is taken modulo the period, as the repeat flag would.
uint32_t cQdUnitPtStgEnemyCtrl::rowIndex(float elapsed, bool repeat, uint32_t m) {
    uint32_t second = elapsed > 0.0f ? uint32_t(elapsed) : 0u;
    // In mode 0, 59.5 seconds gives row 59 without the repeat flag and row 0 with it; 60 seconds
    // gives row 1 either way.
    if ((repeat && second >= period(m)) || second >= rowLength(m)) second %= period(m);
    return second;
}

cQdUnitPtStgEnemyCtrl::cQdUnitPtStgEnemyCtrl(int32_t station, int32_t pattern)
    : mStation(station), mSubArea(nQdPtStg::subArea(station)), mPattern(int8_t(pattern & 1)) {
    // The start value lies outside the mode's rows (0 to 59 for party, at most 0 to 53 otherwise),
    // so the first row seen always counts as new.
    mLastSecond = mSubArea && mSubArea->mGameMode != Sub::MODE_PARTY ? 54 : 60;
}

uint32_t cQdUnitPtStgEnemyCtrl::mode() const { return mSubArea && mSubArea->mGameMode <= 2 ? mSubArea->mGameMode : 0; }

void cQdUnitPtStgEnemyCtrl::start() {
    const bool party = mode() == Sub::MODE_PARTY;
    static constexpr float kJackpot[5][4] = {
        {20, 40, 0, 40}, {20, 40, 0, 40}, {5, 47.5f, 0, 47.5f}, {10, 45, 0, 45}, {20, 40, 0, 40}};
    float scratch[9];
    for (uint32_t k = 0; k < 5; ++k) {
        float* w = mGroundWeights[k];
        for (uint32_t i = 0; i < 4; ++i) w[i] = party ? 25.0f : kJackpot[k][i];
        // Stations 1 and 3 are mirrored: the weights 20, 40, 0, 40 become 0, 40, 20, 40. The swap
        // must come before the thresholds are built from them. In party mode all weights are equal
        // and it changes nothing.
        if (mStation == 1 || mStation == 3) {
            std::swap(w[0], w[2]);
            std::swap(w[1], w[3]);
        }
        Sub::buildWeightThresholds(4, w, mGroundThresholds[k], scratch);
    }
    // Lanes 0 and 1 have no weight for single bolts and are left to the giant's first group. The
    // other seven add up to 100.
    static constexpr float kLanes[9] = {0, 0, 14.2f, 14.2f, 14.2f, 14.8f, 14.2f, 14.2f, 14.2f};
    static constexpr float kGroups[3] = {10, 45, 45};
    for (uint32_t side = 0; side < 2; ++side) {
        std::memcpy(mLaneWeights[side], kLanes, sizeof kLanes);
        std::memcpy(mGroupWeights[side], kGroups, sizeof kGroups);
        Sub::buildWeightThresholds(9, mLaneWeights[side], mLaneThresholds[side], scratch);
        Sub::buildWeightThresholds(3, mGroupWeights[side], mGroupThresholds[side], scratch);
    }
    if (mSubArea) std::memset(mSubArea->mSpawnMarks, 0, sizeof mSubArea->mSpawnMarks);
}

// A wizard that has ended is forgotten here, every frame: its line comes
// after this one, so it is still there to be asked until this move; a
// second later, when the pass would ask, it may be gone.
void cQdUnitPtStgEnemyCtrl::move() { nQdParty::forgetDead(mMurla); }

// The sub-area of its construction kills it before it ends itself.
void cQdUnitPtStgEnemyCtrl::sync() {
    const cQdUnitPtStgCenterCtrl* c = nQdPtStg::centre();
    // Nothing spawns before the centre's clock has started or once this station's game has ended.
    if (!c || !(c->mElapsed > 0.0f) || !mSubArea || mSubArea->mGameEnd) return;
    const uint32_t m = mode();
    const uint32_t second = rowIndex(c->mElapsed, mSubArea->mRepeat != 0, m);
    if (m == Sub::MODE_PARTY) spawnRowParty(second);
    else if (m == Sub::MODE_JACKPOT) spawnRowJackpot(second);
    else spawnRowJackpotBonus(second);
}

void cQdUnitPtStgEnemyCtrl::spawnRow(uint32_t m, uint32_t second) {
    // This runs every frame but acts once per second. A second that a long frame jumps over is not
    // made up for.
    if (int32_t(second) == mLastSecond || !mSubArea) return;
    mLastSecond = int32_t(second);
    const uint32_t p = uint32_t(mPattern & 1);
    auto n = [&](uint32_t column) { return uint32_t(tableEntry(m, p, column, second)); };
    for (uint32_t i = 0; i < n(COL_GRUMB); ++i) spawnGrumb();
    for (uint32_t i = 0; i < n(COL_GRUMB_ON_BOMB); ++i) spawnGrumbOnFuzebo();
    for (uint32_t i = 0; i < n(COL_TARPO); ++i) spawnTarpo();
    for (uint32_t i = 0; i < n(COL_TARPO_ON_BOMB); ++i) spawnTarpoOnFuzebo();
    for (uint32_t i = 0; i < n(COL_PLOTTO); ++i) spawnPlotto();
    // One running number covers all four bolt columns, so bolts of the same row get different
    // sound delays. It advances even when a bolt finds no free lane.
    uint8_t serial = 0;
    for (uint32_t i = 0; i < n(COL_BOLTER_L); ++i) spawnBolter(false, serial++);
    for (uint32_t i = 0; i < n(COL_BOLTER_R); ++i) spawnBolter(true, serial++);
    for (uint32_t i = 0; i < n(COL_BIG_BOLTER_L); ++i) spawnBigBolter(false, serial++);
    for (uint32_t i = 0; i < n(COL_BIG_BOLTER_R); ++i) spawnBigBolter(true, serial++);
    if (n(COL_PLANT_L)) spawnVellu(2);
    if (n(COL_PLANT_R)) spawnVellu(1);
    // One big enemy is due for every four defeats: at 4 the quotient 1 exceeds a count of 0, at 8
    // it is 2 against 1. The count grows only on success, so a failed spawn is tried again on the
    // next row.
    if (mSubArea->mEventCounters[Sub::CNT_DEFEAT_GRUMB] / 4u > mBigGrumbCount) spawnDekagrumb();
    for (uint32_t i = 0; i < n(COL_BOMB); ++i) spawnFuzebo();
    if (m != Sub::MODE_JACKPOT) {
        // Once the table has called for the wizard, the request stays set and every later row
        // tries again; spawnMurla itself turns down the rows that do not fit.
        if (n(COL_WIZARD) || mMurlaRequested == 1) {
            spawnMurla(mMurlaRequested);
            mMurlaRequested = 1;
        }
    }
    // Wiped only after the whole row has spawned, as the marks gathered until now had to steer it.
    std::memset(mSubArea->mSpawnMarks, 0, sizeof mSubArea->mSpawnMarks);
}

// Makes four weighted draws and returns -1 if each hits a taken place. The same place can be drawn
// twice, so a spawn may be dropped although another place is free. A bomb ignores the bomb mark
// but still respects the other two.
int32_t cQdUnitPtStgEnemyCtrl::pickGround(GroundKind kind) {
    const uint8_t* marks = mSubArea->mSpawnMarks;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t p = Sub::pickWeighted(mGroundThresholds[kind], 4);
        if (marks[Sub::MARK_GROUND + p] || marks[Sub::MARK_BIG_GRUMB + p]) continue;
        if (kind != G_BOMB && marks[Sub::MARK_BOMB + p]) continue;
        return int32_t(p);
    }
    return -1;
}

void cQdUnitPtStgEnemyCtrl::spawnGroundAt(GroundKind kind, int32_t p) {
    const int32_t dir = p < 2 ? 1 : 2;
    cQdModelPtStgEnemy* e = nullptr;
    uint32_t counter = Sub::CNT_SPAWN_GRUMB;
    switch (kind) {
    case G_GRUMB: e = new cQdModelPtStgGrumb(mStation, dir); break;
    case G_TARPO:
        e = new cQdModelPtStgTarpo(mStation, dir);
        counter = Sub::CNT_SPAWN_TARPO;
        break;
    case G_PLOTTO:
        e = new cQdModelPtStgPlotto(mStation, dir);
        counter = Sub::CNT_SPAWN_PLOTTO;
        break;
    case G_BOMB:
        e = new cQdModelPtStgFuzebo(mStation, dir);
        counter = Sub::CNT_SPAWN_FUZEBO;
        break;
    case G_BIG_GRUMB:
        e = new cQdModelPtStgDekagrumb(mStation, dir);
        counter = Sub::CNT_SPAWN_DEKAGRUMB;
        break;
    }
    if (!e) return;
    float x = kGroundX[p];
    if (mode() == Sub::MODE_PARTY) x += p < 2 ? -kSpawnWiden : kSpawnWiden;
    e->mPos = {mCentreX + x, kGroundY[p], 300.0f, 0.0f};
    // If the add fails, neither marks nor counters change, so the place stays open to later spawns
    // of this row.
    if (!nQdPtStg::addTo(mSubArea, e, Sub::kFlashLine, true)) return;
    uint8_t* marks = mSubArea->mSpawnMarks;
    if (kind == G_BIG_GRUMB) {
        marks[Sub::MARK_BIG_GRUMB + p] = 1;
        ++mBigGrumbCount;
    } else {
        marks[Sub::MARK_GROUND + p] = 1;
        // A new bomb sets the ground mark as well, which keeps spawnOnBomb from treating it as a
        // standing one.
        if (kind == G_BOMB) marks[Sub::MARK_BOMB + p] = 1;
    }
    mSubArea->addCounter(counter);
}

void cQdUnitPtStgEnemyCtrl::spawnGround(GroundKind kind) {
    const int32_t p = pickGround(kind);
    if (p >= 0) spawnGroundAt(kind, p);
}

// On a standing bomb (bomb mark alone), else a plain spawn.
void cQdUnitPtStgEnemyCtrl::spawnOnBomb(GroundKind kind) {
    const uint8_t* marks = mSubArea->mSpawnMarks;
    for (int32_t p = 0; p < 4; ++p)
        if (marks[Sub::MARK_BOMB + p] && !marks[Sub::MARK_GROUND + p] && !marks[Sub::MARK_BIG_GRUMB + p])
            return spawnGroundAt(kind, p);
    spawnGround(kind);
}

void cQdUnitPtStgEnemyCtrl::spawnGrumb() { spawnGround(G_GRUMB); }
void cQdUnitPtStgEnemyCtrl::spawnGrumbOnFuzebo() { spawnOnBomb(G_GRUMB); }
void cQdUnitPtStgEnemyCtrl::spawnTarpo() { spawnGround(G_TARPO); }
void cQdUnitPtStgEnemyCtrl::spawnTarpoOnFuzebo() { spawnOnBomb(G_TARPO); }
void cQdUnitPtStgEnemyCtrl::spawnPlotto() { spawnGround(G_PLOTTO); }
void cQdUnitPtStgEnemyCtrl::spawnFuzebo() { spawnGround(G_BOMB); }
void cQdUnitPtStgEnemyCtrl::spawnDekagrumb() { spawnGround(G_BIG_GRUMB); }

// Draws up to nine times for a free lane, then gives up. Both sides share the lane marks, so bolts
// of one row never meet in a lane. Lane 2 lies at y 172 and lane 8 at 70.
void cQdUnitPtStgEnemyCtrl::spawnBolter(bool fromRight, uint8_t serial) {
    uint8_t* marks = mSubArea->mSpawnMarks;
    for (uint32_t i = 0; i < 9; ++i) {
        const uint32_t lane = Sub::pickWeighted(mLaneThresholds[fromRight ? 1 : 0], 9);
        if (marks[Sub::MARK_LANE + lane]) continue;
        auto* b = new cQdModelPtStgBolter(mStation, fromRight ? 2 : 1);
        b->mSoundDelay = serial;
        b->mPos = {mCentreX + (fromRight ? 172.0f : -172.0f), float(206 - 17 * int32_t(lane)), 560.0f, 0.0f};
        if (!nQdPtStg::addTo(mSubArea, b, Sub::kFlashLine, true)) return;
        marks[Sub::MARK_LANE + lane] = 1;
        mSubArea->addCounter(Sub::CNT_SPAWN_BOLTER);
        return;
    }
}

void cQdUnitPtStgEnemyCtrl::spawnBigBolter(bool fromRight, uint8_t serial) {
    uint8_t* marks = mSubArea->mSpawnMarks;
    for (uint32_t i = 0; i < 10; ++i) {
        const uint32_t g = Sub::pickWeighted(mGroupThresholds[fromRight ? 1 : 0], 3);
        const uint32_t first = Sub::MARK_LANE + kGroupFirstLane[g];
        // All four lanes must be free. Single bolts spawn earlier in the row, so one of them can
        // push the giant to another group or out of the row.
        if (marks[first] || marks[first + 1] || marks[first + 2] || marks[first + 3]) continue;
        auto* b = new cQdModelPtStgBolter(mStation, fromRight ? 2 : 1);
        b->makeGiant();
        b->mSoundDelay = serial;
        b->mPos = {mCentreX + (fromRight ? 252.0f : -252.0f), kGroupY[g], 560.0f, 0.0f};
        if (!nQdPtStg::addTo(mSubArea, b, Sub::kCharacterLine, true)) return;
        for (uint32_t k = 0; k < 4; ++k) marks[first + k] = 1;
        mSubArea->addCounter(Sub::CNT_SPAWN_BIG_BOLTER);
        return;
    }
}

// Position 2 is the pipe on the negative x side, with direction 1 and the first plant mark; any
// other value means the opposite pipe. A marked pipe drops the spawn, with no second try.
void cQdUnitPtStgEnemyCtrl::spawnVellu(uint32_t position) {
    uint8_t* mark = &mSubArea->mSpawnMarks[Sub::MARK_PLANT + (position == 2 ? 0 : 1)];
    if (*mark) return;
    auto* v = new cQdModelPtStgVellu(mStation, position == 2 ? 1 : 2);
    v->mPos = {mCentreX + (position == 2 ? -138.0f : 138.0f), 30.0f, 660.0f, 0.0f};
    if (!nQdPtStg::addTo(mSubArea, v, Sub::kFlashLine, true)) return;
    *mark = 1;
    mSubArea->addCounter(Sub::CNT_SPAWN_VELLU);
}

void cQdUnitPtStgEnemyCtrl::spawnMurla(uint8_t again) {
    const cQdUnitPtStgCenterCtrl* c = nQdPtStg::centre();
    // The turn is numbered from 1, so station 0 waits for turn 1. A wizard still held in mMurla
    // blocks another until move forgets it.
    if (!c || c->mWizardCount == 0 || c->mTurnStation != uint32_t(mStation + 1) || mMurla) return;
    auto* w = new cQdModelPtStgMurla(mStation, mStation == 0 || mStation == 2 ? 1 : 2, again);
    w->mPos = {mCentreX, 0.0f, 0.0f, 0.0f};
    // A failed add leaves mMurla null, so a later row can try again.
    mMurla = nQdPtStg::addTo(mSubArea, w, nQdPtStg::kEffectLine, true);
    if (mMurla) mSubArea->addCounter(Sub::CNT_SPAWN_WIZARD);
}
