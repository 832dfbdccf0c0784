/*
 * Decides games by weighted draws and keeps medal pools in balance around them. decideGameResult
 * starts from the station's stored result, turns payout rate, steering and boosts into one factor,
 * moves the bet's shares into the pools, draws, and writes the result back. The pools are floats
 * in the backup records and are changed in place; mWaveStock and mShootingStock belong to a
 * station, while the centre's pools are shared by the stations. drawPayoutShow reads the stored
 * result, so the game must be decided first. The pool operations need all three records and do
 * nothing otherwise.
 */
#include "game/cabinet/cQdUnitPayoutSatellite.h"

#include "engine/collision/KxRandom.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/cQdSysSystem.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cQdUnitPayoutSatellite, cUnit)

using namespace qdpayout;

namespace {

// Weights are parts of 100000. A row that sums to less leaves the rest to the index n, which pick
// returns when nothing was hit.
constexpr uint32_t kDrawRange = 100000;
// Stored setting bytes outside their tables read as the reset values.
constexpr int32_t kBoostLengthReset[2] = {0, 0};     // centre, station
constexpr int32_t kBoostStrengthReset[2] = {0, 1};   // centre, station

int32_t inRange(int32_t v, int32_t n, int32_t reset) { return v >= 0 && v < n ? v : reset; }

// True only with all three records present, so a caller tests once and may then use each pointer.
struct Records {
    cQdBackupDataSatellite* sat = nullptr;
    cQdBackupDataCenter* centre = nullptr;
    cQdBackupDataSystem* system = nullptr;
    explicit operator bool() const { return sat && centre && system; }
};

Records records() {
    Records r;
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (sys && sys->mpBackup) {
        r.sat = sys->mpBackup->mpSatellite;
        r.centre = sys->mpBackup->mpCenter;
        r.system = sys->mpBackup->mpSystem;
    }
    return r;
}

// A stored code of 7 for kind 0 lies outside the six levels and reads as level 1.
int32_t jpLevel(const cQdBackupDataSystem* s, uint32_t kind) {
    return inRange(kind == 0 ? s->mRenzilJpInitialCode : s->mVesnaJpInitialCode, 6, kJpLevelReset[kind & 1]);
}

float jpCap(const cQdBackupDataSystem* s, uint32_t kind) {
    return kJpCaps[inRange(kind == 0 ? s->mRenzilJpMaxCode : s->mVesnaJpMaxCode, 5, kJpCapReset)];
}

// A pool above its cap keeps the cap and its excess goes on.
void capInto(float& pool, float cap, float& next) {
    // A pool of 105 with a cap of 100 stays at 100 and next gains 5.
    if (pool >= cap) {
        next += pool - cap;
        pool = cap;
    }
}

} // namespace

// Weights 10, 0, 20 have running sums 10, 10, 30: r = 9 gives 0, r = 10 gives 2 and r = 30 gives
// 3, meaning none. An entry of weight 0 cannot be chosen.
uint32_t qdpayout::pick(const uint32_t* weights, uint32_t n, uint32_t r) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        sum += weights[i];
        if (sum > r) return i;
    }
    return n;
}

uint32_t cQdUnitPayoutSatellite::draw(const uint32_t* weights, uint32_t n) {
    return pick(weights, n, gRandom.next() % kDrawRange);
}

cQdUnitPayoutSatellite::cQdUnitPayoutSatellite(int32_t station) : mStation(station) {
    setBits(FLAG_DRAW | FLAG_VIEW_MASK, false);
}

uint32_t cQdUnitPayoutSatellite::drawLosePresentation() { return draw(kLosePresentation, 11); }

// With weights that fill the draw range, a set flag gives 9-12 and a clear one 5-8. Step 12 of
// decideGameResult starts a forced run on 9-12, so the closing draw with flag 0 does not start
// another.
uint32_t cQdUnitPayoutSatellite::drawForcedKind(uint32_t flag, uint32_t) {
    // Every row of the table is the same four weights.
    const uint32_t i = draw(kForcedKind, 4);
    return flag ? i + 9 : i + 5;
}

// Rows 0-25 are for normal games and 26-51 for forced ones: forced with presentation 14 reads row
// 40.
uint32_t cQdUnitPayoutSatellite::drawPresentationValue(bool forced, uint32_t presentation) {
    if (presentation > 25) presentation = 25;
    return draw(kPresentationValueRows[26 * (forced ? 1 : 0) + presentation], 33);
}

// Can return 37 when no weight is hit; kHoldCount has 38 entries to take that index.
uint32_t cQdUnitPayoutSatellite::drawHoldIndex(bool forced, uint32_t presentation) {
    if (presentation > 25) presentation = 25;
    return draw(kHoldIndexRows[26 * (forced ? 1 : 0) + presentation], 37);
}

// A draw that hits no weight gives length 0, so no forced run follows.
uint16_t cQdUnitPayoutSatellite::drawForcedLength() {
    const uint32_t i = draw(kForcedLengthWeights, 5);
    return i < 5 ? kForcedLengths[i] : 0;
}

// Compares what the station should have paid with what it did. With 10000 in, a rate of 95 and
// 10100 out, d is 9500 - 10100 = -600, which steers down for 5000 medals bet. From -500 to 300
// nothing is done.
void cQdUnitPayoutSatellite::updateSteering() {
    Records r = records();
    if (!r) return;
    const uint32_t s = si();
    // A steering still running is left to finish; the books are compared again once its count is
    // used up.
    if ((r.sat->mSteeringCount[s] & 0xFFFF) != 0) return;
    const uint32_t* m = r.sat->mRateIncome[s].income;
    const uint32_t in = m[0] + m[2];
    const uint32_t out = m[1] + m[3];
    const double d = static_cast<double>(static_cast<int64_t>(double(in) * r.centre->mPayoutRate[s] * 0.01 - double(out)));
    float& balance = r.sat->mWaveStock[s];
    if (d < -500.0) {
        // takeStationBoost starts a boost on a positive balance, so clearing it here stops one
        // from working against the downward steering straight away.
        if (balance > 0.0f) balance = 0.0f;
        r.sat->mSteeringUp[s] = 0;
        r.sat->mSteeringCount[s] = 5000;
    } else if (d > 300.0) {
        if (balance < 0.0f) balance = 0.0f;
        r.sat->mSteeringUp[s] = 1;
        r.sat->mSteeringCount[s] = 3000;
    }
}

// The count is in medals bet, not games: 5000 at bet 5 lasts 1000 games.
float cQdUnitPayoutSatellite::takeSteeringTerm(uint32_t bet) {
    Records r = records();
    if (!r) return 0.0f;
    const uint32_t s = si();
    uint32_t count = r.sat->mSteeringCount[s] & 0xFFFF;
    if (count == 0) return 0.0f;
    if (count > bet) {
        count -= bet;
    } else {
        count = 0;
        r.sat->mSteeringUp[s] = 0;
    }
    r.sat->mSteeringCount[s] = count;
    return r.sat->mSteeringUp[s] == 1 ? 0.1f : -0.1f;
}

// The whole boost is paid from the balance when it starts, so the balance may go negative; it then
// runs until its count of medals bet is spent. The strength is read again for each bet, so a
// changed setting alters a running boost but not the price already paid.
float cQdUnitPayoutSatellite::takeStationBoost(uint32_t bet) {
    Records r = records();
    if (!r) return 0.0f;
    const uint32_t s = si();
    const int32_t len = inRange(r.system->mWaveValidBetsCode, 4, kBoostLengthReset[1]);
    const int32_t str = inRange(r.system->mWaveRateCode, 4, kBoostStrengthReset[1]);
    uint32_t count = r.sat->mBoostCount[s] & 0xFFFF;
    if (count == 0) {
        if (r.sat->mWaveStock[s] <= 0.0f) return 0.0f;
        r.sat->mWaveStock[s] -= kBoostLength[len] * kBoostStrength[str];
        count = uint32_t(kBoostLength[len]);
    }
    count = count > bet ? count - bet : 0;
    r.sat->mBoostCount[s] = count;
    return kBoostStrength[str];
}

// The count was set and paid for by startCentreBoost. It is shared, so bets at each station
// shorten it for the others.
float cQdUnitPayoutSatellite::takeCentreBoost(uint32_t bet) {
    Records r = records();
    if (!r) return 0.0f;
    uint16_t& count = r.centre->mCenterBoostCount;
    if (count == 0) return 0.0f;
    count = uint16_t(count > bet ? count - bet : 0);
    return kBoostStrength[inRange(r.system->mMorningRateCode, 4, kBoostStrengthReset[0])];
}

void cQdUnitPayoutSatellite::decideGameResult(uint8_t betIn) {
    Records r = records();
    if (!r || mStation < 0 || mStation > 3) return;
    const uint32_t s = si();
    // A bet outside 1-5 (a corrupt resume record) would index past the tables.
    const uint32_t b = betIn < 1 ? 1 : betIn > 5 ? 5 : betIn;
    float& balance = r.sat->mWaveStock[s];
    float& reserve = r.sat->mShootingStock[s];
    float& overflow = r.centre->mMainStock;
    float& centreReserve = r.centre->mJpInitialStock;
    float* jpPool[2] = {&r.centre->mRenzilJpAmount, &r.centre->mVesnaJpAmount};

    // 1, 2.
    updateSteering();
    // Moves at most 50 per game to the station that is playing: 260 becomes 210.
    if (overflow > 250.0f) {
        overflow -= 50.0f;
        balance += 50.0f;
    }
    // 3.
    mResult = r.sat->mGameResult[s];
    QdGameResult& g = mResult;
    // Latched here because step 11 counts forcedLeft down; the table rows and refunds of this game
    // must all follow the same mode.
    const bool forced = g.forcedLeft != 0;
    // 4. Weight factor.
    float F = 1.0f;
    // Forced games keep F at 1 and leave steering and boost counts untouched, so those resume
    // after the run.
    if (!forced) {
        const float rate = float(r.centre->mPayoutRate[s]) * 0.01f;
        float sum = takeSteeringTerm(b);
        sum += rate;
        sum += takeStationBoost(b);
        sum += takeCentreBoost(b);
        // The factor table covers 60 to 150 percent: a sum of 0.5 gives 50, is raised to 60 and
        // reads kRate[0]; 1.75 gives 175, is lowered to 150 and reads kRate[90].
        int32_t P = static_cast<int32_t>(sum * 100.0f);
        P = P < 60 ? 60 : P > 150 ? 150 : P;
        F = kRate[P - 60];
    }
    // 5. Bet shares.
    const float* share = kBetShare[b - 1];
    *jpPool[0] += float(b) * share[0];
    // Both pools are held to their caps in forced games too, though only the first receives a
    // share of the bet here.
    capInto(*jpPool[0], jpCap(r.system, 0), overflow);
    capInto(*jpPool[1], jpCap(r.system, 1), overflow);
    // Each share put into a pool is also taken off F, so the draw does not pay it out a second
    // time. A share of 0.02 at bet 3, for example, adds 0.06 medals to its pool and lowers F by
    // 0.02.
    if (!forced) {
        F -= share[0];
        reserve += float(b) * share[1];
        F -= share[1];
        if (reserve >= 130.0f) {
            balance += reserve - 130.0f;
            reserve = 130.0f;
        }
        overflow += float(b) * share[2];
        F -= share[2];
        const float c = kCentreShare[b - 1][jpLevel(r.system, 0)];
        F -= c;
        centreReserve += float(b) * c;
        if (centreReserve >= 1000.0f) {
            overflow += centreReserve - 1000.0f;
            centreReserve = 1000.0f;
        }
    }
    // 6. Kind draw over the scaled row.
    const uint32_t k = b + 5 * (forced ? 1 : 0);
    // Scaling the row makes wins rarer or more frequent: a weight of 1000 with F = 0.75 becomes
    // 750, and the 250 freed fall to index 15, the lost game. Results that are not positive become
    // 0, since a negative value must not be converted to unsigned.
    uint32_t scaled[15];
    for (uint32_t i = 0; i < 15; ++i) {
        const long double w = static_cast<long double>(kKindRows[k - 1][i]) * static_cast<long double>(F);
        scaled[i] = w > 0 ? static_cast<uint32_t>(w) : 0;
    }
    int32_t kind = int32_t(draw(scaled, 15));
    // 7. Balance rescue.
    if (!forced && kind == 15 && balance >= 100.0f) {
        // Turns a lost game into kind 11 and charges 120 for it, although the test asks for 100: a
        // balance of exactly 100 ends at -20.
        balance -= 120.0f;
        kind = 11;
    }
    // 8. Sub-draws.
    g.kind = kind;
    // g still holds the previous game's fields, so those this kind does not draw must be reset.
    g.symbolA = g.symbolB = g.symbolC = 1;
    g.sub3 = g.sub4 = g.sub14 = 0;
    if (kind <= 2) {
        g.symbolA = int32_t(draw(kSymbolRows[k - 1], 13));
        if (kind >= 1) g.symbolB = int32_t(draw(kSymbolRows[k - 1], 13));
        if (kind == 2) g.symbolC = int32_t(draw(kSymbolRows[k - 1], 13));
    } else if (kind == 3) {
        g.sub3 = int32_t(draw(kKind3Rows[k - 1], 10));
    } else if (kind == 4) {
        g.sub4 = int32_t(draw(kKind4Rows[k - 1], 14));
    } else if (kind == 14) {
        g.sub14 = int32_t(draw(kKind14Rows[k - 1], 2));
    }
    // 9. Presentation.
    g.presentation = kind == 15 ? int32_t(drawLosePresentation()) : kind + 11;
    // Lost games take their presentation from an 11-entry draw, others use kind + 11, so kind 14
    // gives 25, the last row of the tables. Presentation 0 has no value to draw.
    g.presentationValue = g.presentation == 0 ? 0 : int32_t(drawPresentationValue(forced, uint32_t(g.presentation)));
    // 10. Hold.
    auto heldKind = [&] { return g.heldFields[0] >= 0 && g.heldFields[0] <= 15 ? g.heldFields[0] : 15; };
    // A held result is delivered late while the games between show as lost. With a hold count of
    // 2, the game that drew it and the next one show kind 15, and the third delivers it. What the
    // waiting games drew themselves is dropped and its refund goes to the balance.
    if (g.holdLeft > 0) {
        --g.holdLeft;
        balance += kRefund[forced ? 1 : 0][g.kind >= 0 && g.kind <= 15 ? g.kind : 15];
        if (g.holdLeft > 0) {
            g.presentationValue = 0;
            g.kind = 15;
        } else {
            if (g.kind != 15) ++g.holdDiscarded;
            // Copies the block of fields that begins at kind, so QdGameResult must keep them
            // together, in the order of heldFields; heldKind relies on the kind being first.
            // Presentation and its value are kept separately.
            std::memcpy(&g.kind, g.heldFields, sizeof g.heldFields);
            g.presentation = g.heldPresentation;
            g.presentationValue = g.heldPresentationValue;
        }
    } else {
        // Values of 30 and above skip the hold draw and use index 0.
        g.holdIndex = g.presentationValue < 30 ? int32_t(drawHoldIndex(forced, uint32_t(g.presentation))) : 0;
        g.holdLeft = kHoldCount[g.holdIndex >= 0 && g.holdIndex <= 37 ? g.holdIndex : 37];
        if (g.holdLeft > 0) {
            std::memcpy(g.heldFields, &g.kind, sizeof g.heldFields);
            g.heldPresentation = g.presentation;
            g.heldPresentationValue = g.presentationValue;
            g.presentationValue = 0;
            g.kind = 15;
        }
    }
    // 11. Forced mode bookkeeping.
    if (forced) {
        // The first game of a run raises forcedPlayed but not forcedCounted: after seven games the
        // latter is 6.
        ++g.forcedPlayed;
        --g.forcedLeft;
        if (g.forcedPlayed > 1) ++g.forcedCounted;
        bool drawn = false;
        // A run of 15 draws with flag 1 when 10 and 5 games are left, and with flag 0 at its end.
        if (g.forcedLeft == 0) g.kind = int32_t(drawForcedKind(0, b)), drawn = true;
        else if (g.forcedLeft % 5 == 0) g.kind = int32_t(drawForcedKind(1, b)), drawn = true;
        if (drawn) {
            g.presentation = g.kind + 11;
            g.presentationValue = g.presentation == 0 ? 0 : int32_t(drawPresentationValue(true, uint32_t(g.presentation)));
            // The forced draw replaces a result still on hold, so the hold ends and the held
            // kind's refund returns to the balance.
            if (g.holdLeft > 0) {
                g.holdLeft = 0;
                balance += kRefund[1][heldKind()];
            }
        }
    } else {
        g.forcedPlayed = 0;
        g.forcedCounted = 0;
    }
    // 12. Forced mode start.
    if (g.kind >= 9 && g.kind <= 12 && g.forcedLeft == 0) {
        // The game that starts the run is not part of it; the next call counts the first one down.
        // While games are left, a further kind 9-12 does not lengthen the run.
        g.forcedLeft = drawForcedLength();
        g.forcedPlayed = 0;
        g.forcedCounted = 0;
    }
    // 13.
    r.sat->mGameResult[s] = g;
}

// ---- payout show ----

void cQdUnitPayoutSatellite::loadPayoutShow() {
    Records r = records();
    if (!r) return;
    // The record packs the kind into bytes 0-3 and flag, row and column into bytes 4-6;
    // savePayoutShow must keep the same layout.
    const uint8_t* p = r.sat->mPayoutShow[si()];
    std::memcpy(&mPayoutShow.kind, p, 4);
    mPayoutShow.flag = p[4];
    mPayoutShow.row = p[5];
    mPayoutShow.column = p[6];
}

void cQdUnitPayoutSatellite::savePayoutShow() {
    Records r = records();
    if (!r) return;
    uint8_t* p = r.sat->mPayoutShow[si()];
    std::memcpy(p, &mPayoutShow.kind, 4);
    p[4] = mPayoutShow.flag;
    p[5] = mPayoutShow.row;
    p[6] = mPayoutShow.column;
}

// Changes only mPayoutShow in memory; savePayoutShow has to follow for it to persist.
void cQdUnitPayoutSatellite::drawPayoutShow() {
    Records r = records();
    if (!r) return;
    loadPayoutShow();
    const QdGameResult& g = r.sat->mGameResult[si()];
    const bool longRun = g.forcedLeft > 5;
    const uint32_t kind = draw(longRun ? kPayoutShowLong : kPayoutShowShort, 15);
    mPayoutShow.kind = kind;
    const bool special = kind == 3 || kind == 4 || kind == 8 || kind == 9 || kind == 13 || kind == 14;
    mPayoutShow.flag = longRun && special ? 1 : 0;
    // Rows count from 1 and hold five games: forcedCounted = 7 gives row 2, column 2.
    mPayoutShow.row = uint8_t(g.forcedCounted / 5 + 1);
    mPayoutShow.column = uint8_t(g.forcedCounted % 5);
}

// ---- JP lottery ----

uint32_t cQdUnitPayoutSatellite::drawJpResult(int32_t kind) { return draw(kJpResult[kind != 0 ? 1 : 0], 4); }

// A result draw that hit no weight arrives as 4 and is treated as 3, the last row.
uint32_t cQdUnitPayoutSatellite::drawJpAction(uint32_t result, int32_t kind) {
    if (result > 3) result = 3;
    if (result == 2 && kind != 0) return draw(kJpActionResult2Kind1, 12);
    return draw(kJpAction[result], 12);
}

uint32_t cQdUnitPayoutSatellite::drawJpBonusResult() { return draw(kJpBonus, 7); }

// ---- pools ----

void cQdUnitPayoutSatellite::chargeJpGame(uint32_t mSteps, uint32_t pSteps, uint32_t medals, int32_t type) {
    Records r = records();
    if (!r) return;
    // k is a credit against the cost. For type 1 with one step of each sort and 10 medals, the
    // balance drops by 24.616 + 23.368 + 10 - 35 = 22.984. An unknown type charges nothing.
    float k;
    switch (type) {
    case 1: k = 35.0f; break;
    case 2: k = 47.6f; break;
    case 3: k = 64.75f; break;
    default: return;
    }
    r.sat->mWaveStock[si()] -= float(mSteps) * 24.616f + float(pSteps) * 23.368f + float(medals) - k;
}

// The reserve may stay above the per-game cap of 130 up to 200.
void cQdUnitPayoutSatellite::settleReserve(uint32_t medalsIn, uint32_t medalsOut) {
    Records r = records();
    if (!r) return;
    const uint32_t s = si();
    float& reserve = r.sat->mShootingStock[s];
    float& balance = r.sat->mWaveStock[s];
    const float rate = float(r.centre->mPayoutRate[s]);
    // The reserve bears what was paid beyond the rate's share of the intake. With reserve 100,
    // rate 90 and 100 in, paying 150 leaves 100 - (150 - 90) = 40; paying 250 gives -60, so the
    // reserve becomes 0 and the balance loses 60. A result of 220 leaves 130 and moves 90 to the
    // balance.
    const float x = reserve - (float(medalsOut) - rate * 0.01f * float(medalsIn));
    if (x < 0.0f) {
        reserve = 0.0f;
        balance += x;
    } else if (x > 200.0f) {
        reserve = 130.0f;
        balance += x - 130.0f;
    } else {
        reserve = x;
    }
}

void cQdUnitPayoutSatellite::startCentreBoost() {
    Records r = records();
    if (!r || r.system->mMorningService != 1 || r.centre->mMainStock < 200.0f) return;
    const int32_t len = inRange(r.system->mMorningValidBetsCode, 4, kBoostLengthReset[0]);
    const int32_t str = inRange(r.system->mMorningRateCode, 4, kBoostStrengthReset[0]);
    // The full price is taken now, as takeCentreBoost only counts down. The count is set rather
    // than added, so a boost still running is replaced.
    r.centre->mMainStock -= kBoostLength[len] * kBoostStrength[str];
    r.centre->mCenterBoostCount = uint16_t(kBoostLength[len]);
}

// The pool is charged once per call, with the cost of the last gift.
void cQdUnitPayoutSatellite::giftJpSteps() {
    Records r = records();
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!r || !sys || r.centre->mMainStock < 200.0f) return;
    const float entry = r.centre->mMainStock;
    for (uint32_t s = 0; s < 4; ++s) {
        // A count above 16 is cut to 16 and gets no gift; only a station whose first count is 0
        // receives one.
        uint8_t& m = r.sat->mKeys[s][0];
        if (m > 16) {
            m = 16;
            continue;
        }
        if (m != 0) continue;
        const uint32_t kind = (gRandom.next() & 1) ? 0 : 1;
        // Goes through the station's manager when there is one; without it the count in the record
        // is raised directly.
        if (cQdUnitSatelliteManager* mgr = sys->mpSatelliteManager[s]) mgr->addJpStep(kind, 1, false);
        else r.sat->mKeys[s][kind] = uint8_t(r.sat->mKeys[s][kind] + 1);
        r.centre->mMainStock = entry - (kind == 0 ? 24.616f : 23.368f);
    }
}
