// The station manager's record operations: JP and party registrations,
// gauge, JP steps, stock and payout show, the pools, and the meters,
// histories and hand payments.
#include "CabinetRig.h"

#include "engine/collision/KxRandom.h"

namespace {

// Every test starts with the JP and party queues of all four stations empty and the centre's
// totals in step with them. One frame is run before the clearing, because the centre's start reads
// the queues and would otherwise count entries that are removed later.
struct Records : testing::Test {
    cabrig::Cabinet cab{false};
    void SetUp() override {
        cab.frame();
        for (uint32_t s = 0; s < 4; ++s) {
            // Setting the count to zero is not enough, as the tests also look at places beyond it.
            // Unused JP places hold the empty registration and unused party places hold -1.
            cab.sat().mJpQueue[s].count = 0;
            for (QdJpRegistration& e : cab.sat().mJpQueue[s].entry) e = cQdUnitSatelliteManager::emptyJpRegistration();
            cab.sat().mPartyQueue[s].count = 0;
            for (int8_t& w : cab.sat().mPartyQueue[s].wait) w = -1;
        }
        // The centre's start gathered the reset image's queues: the totals follow the cleared ones.
        cab.sys->mpCenterManager->gatherJpRegistrations();
        cab.sys->mpCenterManager->gatherPartyRegistrations();
    }
    cQdUnitSatelliteManager& m(uint32_t s = 0) { return cab.mgr(s); }
    QdJpQueue& jq(uint32_t s = 0) { return cab.sat().mJpQueue[s]; }
    QdPartyQueue& pq(uint32_t s = 0) { return cab.sat().mPartyQueue[s]; }
    // An empty registration is not all zeros: its wait is 255 and each of its bonuses is 2, while
    // the other fields are zero.
    static bool isEmpty(const QdJpRegistration& e) {
        if (e.wait != 255 || e.kind || e.roulette || e.result || e.action) return false;
        for (int32_t b : e.bonus)
            if (b != 2) return false;
        return true;
    }
};

TEST_F(Records, JpRegistrationsTakeTheirPlacesAndLeaveWhenDue) {
    // A new registration's wait is its place in the line, 0 for the first and 1 for the second.
    // The centre's total grows along with the station's own count.
    ASSERT_TRUE(m().registerJp(0));
    ASSERT_TRUE(m().registerJp(1));
    EXPECT_EQ(jq().count, 2);
    EXPECT_EQ(jq().entry[0].wait, 0);
    EXPECT_EQ(jq().entry[1].wait, 1);
    EXPECT_EQ(cab.centreData().mJpTotal, 2);
    // A head with wait 0 is due, so it is removed. The next one moves up and waits one less, going
    // from 1 to 0, which makes it due for the pop that follows.
    QdJpRegistration first = m().popJpRegistration();
    EXPECT_EQ(first.wait, 0);
    EXPECT_EQ(first.kind, 0);
    EXPECT_EQ(jq().count, 1);
    EXPECT_EQ(jq().entry[0].wait, 0);
    EXPECT_EQ(m().popJpRegistration().kind, 1);
    EXPECT_EQ(jq().count, 0);
    for (const QdJpRegistration& e : jq().entry) EXPECT_TRUE(isEmpty(e));
    // Popping from an empty queue does not fail but returns the empty registration, so a caller
    // can recognise it by its wait of 255.
    EXPECT_TRUE(isEmpty(m().popJpRegistration()));
}

TEST_F(Records, AHeadNotYetDueStaysAndWaitsOneLess) {
    QdJpRegistration r = cQdUnitSatelliteManager::emptyJpRegistration();
    r.wait = 2;
    ASSERT_TRUE(m().pushJpRegistration(r));
    // The pop returns the head as it was, with wait 2, while the entry left in the queue goes down
    // to 1. A caller must therefore look at the returned wait to know whether the registration was
    // really taken.
    EXPECT_EQ(m().popJpRegistration().wait, 2);
    EXPECT_EQ(jq().count, 1);
    EXPECT_EQ(jq().entry[0].wait, 1);
    r.wait = 0;
    // Pushing to the front moves the others back by one place but leaves their waits as they are.
    // Only the delay below makes the head wait longer, from 0 to 1.
    ASSERT_TRUE(m().pushJpRegistrationFront(r));
    EXPECT_EQ(jq().entry[0].wait, 0);
    EXPECT_EQ(jq().entry[1].wait, 1);
    ASSERT_TRUE(m().delayJpRegistrations());
    EXPECT_EQ(jq().entry[0].wait, 1);
    // Two entries are in the queue already, so two more fill its four places. After that both
    // kinds of push and the delay are refused.
    EXPECT_TRUE(m().pushJpRegistration(r));
    EXPECT_TRUE(m().pushJpRegistration(r));
    EXPECT_FALSE(m().pushJpRegistration(r));
    EXPECT_FALSE(m().pushJpRegistrationFront(r));
    EXPECT_FALSE(m().delayJpRegistrations());
}

TEST_F(Records, TheCentreRefusesTheSeventeenthJpAndAFullQueueDropsSilently) {
    // Sixteen registrations spread over four stations put four in each queue, so the centre's
    // limit and the queues' own limits are reached together.
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(m(i % 4).registerJp(0)) << i;
    EXPECT_FALSE(m(1).registerJp(0));
    EXPECT_EQ(cab.centreData().mJpTotal, 16);
    // Clearing only the total separates the two limits: the centre accepts again while queue 0 is
    // still full. The call then returns true and raises the total to 1, although the registration
    // is not stored.
    cab.centreData().mJpTotal = 0;
    EXPECT_TRUE(m(0).registerJp(1));   // queue 0 already holds 4: counted, not stored
    EXPECT_EQ(jq(0).count, 4);
    EXPECT_EQ(cab.centreData().mJpTotal, 1);
}

TEST_F(Records, KindOneLotteriesNeverGiveResultThreeNorBonusTwoOrSix) {
    gRandom.setSeed(3);
    for (int i = 0; i < 400; ++i) {
        // Without this reset the centre would refuse after 16 rounds and the queue would be full
        // after four. It also makes entry 0 the registration just drawn.
        cab.centreData().mJpTotal = 0;
        jq().count = 0;
        ASSERT_TRUE(m().registerJp(1));
        const QdJpRegistration& e = jq().entry[0];
        EXPECT_NE(e.result, 3);
        EXPECT_GE(e.action, 0);
        EXPECT_LT(e.action, 12);
        // The draws depend on each other: result 2 comes only with action 2 or 4, while the other
        // results may have any action from 0 to 11. The bonuses left for kind 1 are 0, 1, 3, 4 and
        // 5.
        if (e.result == 2) { EXPECT_TRUE(e.action == 2 || e.action == 4); }
        for (int32_t b : e.bonus) EXPECT_TRUE(b != 2 && b != 6 && b >= 0 && b < 6) << b;
    }
}

TEST_F(Records, QueueCountsOutsideTheirRangeAreBroughtBackBeforeUse) {
    // The values lie below zero, one above the capacities of 4 and 10, and at both ends of the
    // signed byte. A count used as it stands would index outside the arrays.
    struct Case {
        int8_t jp, party;
    } cases[] = {{-3, -7}, {5, 11}, {127, 127}, {-128, -128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.jp) << "/" << int(c.party));
        jq().count = c.jp;
        pq().count = c.party;
        // This pop is the first call to meet the raw JP count, and popPartyRegistration the first
        // to meet the raw party count. The calls after them work on what these have left.
        m().popJpRegistration();
        m().pushJpRegistration(cQdUnitSatelliteManager::emptyJpRegistration());
        m().delayJpRegistrations();
        m().popPartyRegistration();
        // The party total is cleared so that the centre's limit cannot refuse the registration
        // before the queue is touched.
        cab.centreData().mPartyTotal = 0;
        m().registerParty();
        EXPECT_GE(jq().count, 0);
        EXPECT_LE(jq().count, 4);
        EXPECT_GE(pq().count, 0);
        EXPECT_LE(pq().count, 10);
    }
}

TEST_F(Records, PartyRegistrationsTurnTheRotationAtTheSeventhAndFourteenth) {
    cab.centre().mPartyRotation = 0;
    cab.centre().mPartyKind = 0;
    uint8_t rotation[21] = {};
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(m(i % 4).registerParty()) << i;
        // Each element holds the rotation after registration i + 1, so index 6 belongs to the
        // seventh and index 13 to the fourteenth.
        rotation[i] = cab.centre().mPartyRotation;
    }
    EXPECT_EQ(rotation[5], 0);
    EXPECT_EQ(rotation[6], 1);
    EXPECT_EQ(cab.centre().mPartyKind, 1);
    EXPECT_EQ(rotation[13], 2);
    EXPECT_EQ(rotation[19], 2);   // the twentieth does not turn it
    // The centre takes 20 parties in all, which gives each station five. The twenty-first is
    // refused although queue 0 has room for ten.
    EXPECT_FALSE(m(0).registerParty());
    EXPECT_EQ(pq(0).count, 5);
    EXPECT_EQ(pq(0).wait[0], 0);
    // The wait is the place in the line of all stations together: station 1 registered second, so
    // its first entry waits 1 although it heads its own queue.
    EXPECT_EQ(pq(1).wait[0], 1);
    // As with the JP queue, the value returned is the wait before the pop. Here 1 means that the
    // entry stayed, 0 that it was removed, and -1 that the queue was empty.
    EXPECT_EQ(m(1).popPartyRegistration(), 1);   // not due: stays, one less
    EXPECT_EQ(pq(1).wait[0], 0);
    EXPECT_EQ(m(1).popPartyRegistration(), 0);
    EXPECT_EQ(pq(1).count, 4);
    EXPECT_EQ(pq(1).wait[4], -1);
    pq(2).count = 0;
    EXPECT_EQ(m(2).popPartyRegistration(), -1);
}

TEST_F(Records, APartyIsAllowedWithFewBetsOrALowReserve) {
    for (uint8_t& v : cab.sat().mBetsPerMinute[0]) v = 0;
    cab.sat().mBetsPerMinute[0][3] = 49;
    cab.sat().mShootingStock[0] = 100;
    EXPECT_TRUE(m().isPartyAllowed());
    // The bets are summed over the minutes: 49 in one and 1 in another make 50, which is no longer
    // few. With that sum unchanged, lowering the reserve from 100 to 29.9 is enough to allow a
    // party again.
    cab.sat().mBetsPerMinute[0][14] = 1;
    EXPECT_FALSE(m().isPartyAllowed());
    cab.sat().mShootingStock[0] = 29.9f;
    EXPECT_TRUE(m().isPartyAllowed());
}

TEST_F(Records, GaugeStepsAndStock) {
    uint16_t& gauge = cab.sat().mJpStepGauge[0];
    // The gauge stops at 150, so 130 + 30 loses 10 and the call returns false. From 20 the full 30
    // fits and it returns true.
    gauge = 130;
    EXPECT_FALSE(m().addGauge(30));
    EXPECT_EQ(gauge, 150);
    gauge = 20;
    EXPECT_TRUE(m().addGauge(30));
    EXPECT_EQ(gauge, 50);
    // Taking needs 100. A gauge of 50 fails and is still emptied, whereas 120 succeeds and keeps
    // the remaining 20.
    EXPECT_FALSE(m().takeGauge());
    EXPECT_EQ(gauge, 0);
    gauge = 120;
    EXPECT_TRUE(m().takeGauge());
    EXPECT_EQ(gauge, 20);

    uint8_t* steps = cab.sat().mKeys[0];
    steps[0] = 1;
    EXPECT_TRUE(m().addJpStep(0, 3, true));
    EXPECT_EQ(steps[0], 4);
    steps[1] = 2;
    // The arguments are in the opposite order to addJpStep: here the amount comes first and the
    // step's index second. Asking for 3 when only 2 are there fails, and the 2 are lost all the
    // same.
    EXPECT_FALSE(m().consumeJpStep(3, 1));
    EXPECT_EQ(steps[1], 0);
    EXPECT_TRUE(m().consumeJpStep(4, 0));
    EXPECT_EQ(steps[0], 0);
    steps[1] = 14;
    EXPECT_FALSE(m().addJpStep(1, 3, false));
    EXPECT_EQ(steps[1], 16);
    steps[0] = 20;
    // Reading also repairs the record: a stored 20 is returned as 16 and written back as 16, the
    // same limit at which 14 + 3 stopped above.
    EXPECT_EQ(m().getJpStep(0), 16);
    EXPECT_EQ(steps[0], 16);

    cab.sat().mStock[0] = 2;
    EXPECT_TRUE(m().takeStock());
    EXPECT_TRUE(m().takeStock());
    EXPECT_FALSE(m().takeStock());
    EXPECT_EQ(cab.sat().mStock[0], 0);
}

TEST_F(Records, ThePayoutShowKeepsItsSlotInTheRecord) {
    QdGameResult& g = cab.sat().mGameResult[2];
    const uint8_t* show = cab.sat().mPayoutShow[2];
    gRandom.setSeed(11);
    for (int i = 0; i < 200; ++i) {
        // forcedLeft runs from 0 to 11 and so falls on both sides of 5, where the choice of table
        // changes. The fixed seed makes the 200 draws the same in every run.
        g.forcedLeft = uint16_t(i % 12);
        g.forcedCounted = uint16_t(i % 23);
        m(2).newPayoutShow();
        uint32_t kind;
        // The kind fills the first four bytes of a plain byte record, so it is copied out rather
        // than read through a cast pointer.
        std::memcpy(&kind, show, 4);
        ASSERT_LT(kind, 15u);
        const bool special = kind == 3 || kind == 4 || kind == 8 || kind == 9 || kind == 13 || kind == 14;
        if (g.forcedLeft <= 5) { EXPECT_TRUE(special) << kind; }   // the short table has only these
        EXPECT_EQ(show[4], g.forcedLeft > 5 && special ? 1 : 0);
        // With forcedCounted at 13, byte 5 becomes 13 / 5 + 1 = 3 and byte 6 becomes 13 % 5 = 3.
        // Setting the slot then raises byte 6 to 4.
        EXPECT_EQ(show[5], g.forcedCounted / 5 + 1);
        EXPECT_EQ(show[6], g.forcedCounted % 5);
        m(2).setPayoutShowSlot();
        EXPECT_EQ(show[6], g.forcedCounted % 5 + 1);
        std::memcpy(&kind, show, 4);
        EXPECT_LT(kind, 15u);   // the slot keeps the kind
    }
    m(2).setPayoutShowA(7);
    m(2).setPayoutShowB(9);
    EXPECT_EQ(show[5], 7);
    EXPECT_EQ(show[6], 9);
}

TEST_F(Records, PoolOperations) {
    cQdBackupDataCenter& c = cab.centre();
    // bookJpWin at JP level 3 with the reserve at 250.
    cab.settings().mRenzilJpInitialCode = 3;
    c.mRunningJp[0] = 2;   // won station
    c.mRunningJp[1] = 0;   // won kind
    c.mJpInitialStock = 250;
    c.mMainStock = 100;
    cab.centreData().mJpPool[0] = 1234;
    // The win is booked through station 1 but won by station 2. The won mark goes to the winner,
    // while the last kind and the meter value are kept at the station that made the call.
    m(1).bookJpWin();
    EXPECT_EQ(c.mJpInitialStock, 0.0f);
    EXPECT_FLOAT_EQ(c.mMainStock, 50.0f);
    EXPECT_EQ(c.mRenzilJpAmount, 500.0f);
    EXPECT_EQ(cab.sat().mJpWon[2], 1);
    EXPECT_EQ(cab.sat().mLastJpKind[1], 0);
    EXPECT_EQ(cab.sat().mLastJpMeter[1], 1234);
    // Any non-zero kind is kind 1; a won station outside 0-3 is skipped.
    cab.settings().mVesnaJpInitialCode = 9;   // outside its table: the reset level, 200
    c.mRunningJp[0] = 7;
    c.mRunningJp[1] = -5;
    c.mJpInitialStock = 10;
    m(1).bookJpWin();
    EXPECT_EQ(cab.sat().mLastJpKind[1], 1);
    EXPECT_EQ(c.mVesnaJpAmount, 200.0f);
    EXPECT_EQ(c.mJpInitialStock, 10.0f);

    cQdUnitPayoutSatellite& u = *m(0).mPayoutUnit;
    float& reserve = cab.sat().mShootingStock[0];
    float& balance = cab.sat().mWaveStock[0];
    // At a rate of 100 the whole intake counts, so reserve and balance together change by in minus
    // out. In the second case 100 + 110 = 210 is split into 130 and 80. In the third, 10 - 30
    // leaves the reserve at 0 and the missing 20 goes to the balance.
    c.mPayoutRate[0] = 100;
    struct Case {
        float reserve;
        uint32_t in, out;
        float reserveAfter, balanceMove;
    } settle[] = {{100, 50, 0, 150, 0}, {100, 110, 0, 130, 80}, {10, 0, 30, 0, -20}, {0, 0, 0, 0, 0}};
    for (const Case& s : settle) {
        reserve = s.reserve;
        balance = 0;
        u.settleReserve(s.in, s.out);
        EXPECT_FLOAT_EQ(reserve, s.reserveAfter) << s.in << "/" << s.out;
        EXPECT_FLOAT_EQ(balance, s.balanceMove) << s.in << "/" << s.out;
    }
    balance = 0;
    u.chargeJpGame(1, 1, 100, 0);
    EXPECT_EQ(balance, 0.0f);
    u.chargeJpGame(1, 0, 100, 1);
    EXPECT_FLOAT_EQ(balance, -(24.616f + 100.0f - 35.0f));
    balance = 0;
    // The charge can turn into a gain: 2 * 23.368 + 10 is 56.736, less than the 62.2944 set
    // against it, so the balance rises by 5.5584.
    m(0).chargeChanceGameB(10, 0, 2);
    EXPECT_FLOAT_EQ(balance, -(2 * 23.368f + 10.0f - 62.2944f));

    // Gifts: two stations without M steps, the pool charged once.
    uint8_t (&keys)[4][2] = cab.sat().mKeys;
    keys[0][0] = 0, keys[1][0] = 3, keys[2][0] = 0, keys[3][0] = 40;
    keys[0][1] = keys[2][1] = 2;
    c.mMainStock = 250;
    gRandom.setSeed(8);
    // A copy of the generator foretells the gifts without using up its numbers. One number is
    // drawn for each station that gets a gift, in station order, and its lowest bit chooses step 0
    // when set and step 1 otherwise.
    KxRandom copy = gRandom;
    const bool firstM = copy.next() & 1, secondM = copy.next() & 1;
    u.giftJpSteps();
    // Station 3 gets no gift, but its count of 40 is brought down to the limit of 16 on the way.
    EXPECT_EQ(keys[3][0], 16);
    EXPECT_EQ(keys[0][0], firstM ? 1 : 0);
    EXPECT_EQ(keys[0][1], firstM ? 2 : 3);
    EXPECT_EQ(keys[2][0], secondM ? 1 : 0);
    EXPECT_EQ(keys[2][1], secondM ? 2 : 3);
    EXPECT_EQ(keys[1][0], 3);
    // Although two stations received a step, the pool pays for one, at the price of the second
    // station's draw.
    EXPECT_FLOAT_EQ(c.mMainStock, 250.0f - (secondM ? 24.616f : 23.368f));
    // Station 0 would qualify again with no step 0, so it is the pool of 199 that prevents the
    // gift.
    c.mMainStock = 199;
    keys[0][0] = 0;
    const uint8_t before = keys[0][1];
    u.giftJpSteps();
    EXPECT_EQ(keys[0][1], before);
    EXPECT_EQ(keys[0][0], 0);

    cab.settings().mMorningService = 1;
    cab.settings().mMorningValidBetsCode = 2;
    cab.settings().mMorningRateCode = 1;
    c.mMainStock = 300;
    u.startCentreBoost();
    // With these two codes the boost takes 75 from the pool and sets a count of ten times that.
    EXPECT_FLOAT_EQ(c.mMainStock, 300.0f - 75.0f);
    EXPECT_EQ(c.mCenterBoostCount, 750);
}

TEST_F(Records, HandPaymentsAndCreditClears) {
    cQdUnitSatelliteManager& mg = m(3);
    QdHandPayQueue& q = cab.sat().mHandPay[3];
    // The first argument is the kind. Kinds 6 and 4 become pending with the newest in front,
    // whereas kind 5 is not among them, so two remain of the three calls.
    mg.recordCreditClear(5, 100);
    mg.recordCreditClear(6, 200);
    mg.recordCreditClear(4, 300);
    EXPECT_EQ(mg.countPendingCreditClear(), 2u);
    EXPECT_EQ(q.amount[0], 300);
    EXPECT_EQ(q.amount[1], 200);
    cab.sat().mCredit[3] = 200;
    mg.completeHandPayment();   // kind 4: taken from the credit
    // The payment of 300 is larger than the credit of 200, and the credit stops at 0 instead of
    // wrapping round. The history still records the full 300.
    EXPECT_EQ(cab.sat().mCredit[3], 0);
    EXPECT_EQ(cab.sat().mCreditClearHistory[3].amount[0], 300);
    EXPECT_EQ(cab.sat().mCreditClearHistory[3].kind[0], 4);
    EXPECT_EQ(q.amount[0], 200);
    // The second entry has moved to the front, and the place it left is marked with kind 1 and
    // time 0.
    EXPECT_EQ(q.kind[1], 1);
    EXPECT_EQ(q.time[1], 0);
    cab.data(3).mSoftWin = 9990;
    mg.completeHandPayment();   // kind 6: a win for the meters
    // 9990 + 200 would be 10190, but the meter stops at 9999.
    EXPECT_EQ(cab.data(3).mSoftWin, 9999);
    EXPECT_EQ(mg.countPendingCreditClear(), 0u);
    EXPECT_EQ(mg.countCreditClearHistory(), 2u);
    // With a hand payment pending the payout button is not served.
    for (int i = 0; i < 12; ++i) mg.addCreditClearHistory(3, uint16_t(i));
    // Two entries were there and twelve more arrive, but the history keeps ten. The newest stands
    // first, so amount 11 is at index 0.
    EXPECT_EQ(mg.countCreditClearHistory(), 10u);
    EXPECT_EQ(cab.sat().mCreditClearHistory[3].amount[0], 11);
    cab.sat().mCredit[3] = 77;
    mg.clearCredit();
    EXPECT_EQ(cab.sat().mCredit[3], 0);
    EXPECT_EQ(cab.sat().mCreditClearHistory[3].kind[0], 3);
    EXPECT_EQ(cab.sat().mCreditClearHistory[3].amount[0], 77);
}

TEST_F(Records, PhaseAndJpHistories) {
    cQdUnitSatelliteManager& mg = m(1);
    cab.sat().mPhaseHistory[1] = {};   // without the centre start's marks
    mg.recordPhaseHistory(3, 0);
    mg.recordPhaseHistory(4, 12);
    EXPECT_EQ(mg.countPhaseHistory(), 2u);
    // Both calls enter the phase history, but the one with amount 0 leaves no medal entry.
    EXPECT_EQ(mg.countMedalHistory(), 1u);
    EXPECT_EQ(cab.sat().mMedalHistory[1].amount[0], 12);
    for (int i = 0; i < 20; ++i) mg.recordPhaseHistory(1, 1);
    EXPECT_EQ(mg.countPhaseHistory(), 15u);

    const uint8_t* days = cab.sat().mJpDays[1];
    struct Case {
        uint16_t amount;
        uint32_t bucket;
    } buckets[] = {{499, 0}, {500, 1}, {999, 2}, {1500, 4}, {2000, 5}, {65535, 5}};
    for (const Case& c : buckets) {
        // The record is one byte array: ten day counts for kind 0, ten for kind 1, then six amount
        // buckets for each day, 60 bytes per kind. A bucket is therefore at 20 + 60 * kind + 6 *
        // day + bucket. An amount equal to a limit belongs to the upper bucket, as 499 and 500
        // show.
        const uint8_t before = days[20 + 6 * 0 + c.bucket];
        mg.recordJpHistory(0, 0, c.amount);
        EXPECT_EQ(days[20 + c.bucket], before + 1) << c.amount;
    }
    mg.recordJpHistory(1, 1, 700);   // flagged: totals and day count only
    EXPECT_EQ(cab.sat().mJpCount[1].count[1], 1u);
    EXPECT_EQ(cab.sat().mJpCount[1].countWithoutFlag[1], 0);
    EXPECT_EQ(days[10], 1);
    for (int b = 0; b < 6; ++b) EXPECT_EQ(days[20 + 60 + b], 0);
    EXPECT_EQ(cab.sat().mJpCount[1].count[0], 6u);
    EXPECT_EQ(days[0], 6);
    // The flagged win is part of the history, which makes seven with the six unflagged ones, even
    // though it was left out of the buckets.
    EXPECT_EQ(mg.countJpHistory(), 7u);
    // The shift moves day counts and buckets back by one day. The last line finds 2 in bucket 5 of
    // day 1, from the amounts 2000 and 65535.
    mg.shiftJpDays();
    EXPECT_EQ(days[0], 0);
    EXPECT_EQ(days[1], 6);
    EXPECT_EQ(days[11], 1);
    EXPECT_EQ(days[20 + 6 + 5], 2);
}

TEST_F(Records, MetersAndTheirDays) {
    cQdUnitSatelliteManager& mg = m(2);
    mg.addMetersIn(0, 10);
    mg.addMetersOut(1, 4);
    // One call feeds several meters at once: the section, the payout rate's period, the current
    // day and the system total. They are cleared by different operations, which the rest of the
    // test tells apart.
    EXPECT_EQ(cab.sat().mSectionIncome[2][0], 10u);
    EXPECT_EQ(cab.sat().mSectionIncome[2][3], 4u);
    EXPECT_EQ(cab.sat().mRateIncome[2].income[0], 10u);
    EXPECT_EQ(cab.sat().mDailyIncome[2].in[0], 10u);
    EXPECT_EQ(cab.sat().mDailyIncome[2].outDoubleUp[0], 4u);
    EXPECT_EQ(cab.settings().mTotalIncome[2][0], 10u);
    int64_t stamps[10];
    for (int i = 0; i < 10; ++i) {
        // The clock moves on before each shift so that the days can be told apart by their stamps.
        // Ten shifts push the first day's income out of the ten rows, leaving the newest stamp at
        // day 0 and the oldest at day 9.
        cab.clock.advanceMs(1000);
        mg.shiftMeterDays();
        stamps[i] = cab.sat().mDailyIncome[2].stamp[0];
    }
    for (int d = 0; d < 10; ++d) {
        EXPECT_EQ(cab.sat().mDailyIncome[2].in[d], 0u);
        EXPECT_EQ(cab.sat().mDailyIncome[2].stamp[d], stamps[9 - d]);
    }
    // A new rate starts a new period, so the income gathered under the old rate is cleared and the
    // reason is set to 2.
    mg.setPayoutRate(90);
    EXPECT_EQ(cab.centre().mPayoutRate[2], 90);
    EXPECT_EQ(cab.sat().mRateIncome[2].income[0], 0u);
    EXPECT_EQ(cab.sat().mRateIncome[2].reason, 2);
    mg.resetStationMeters();
    EXPECT_EQ(cab.sat().mSectionIncome[2][3], 0u);
    EXPECT_EQ(cab.sat().mSection.reason, 1);
    EXPECT_EQ(cab.settings().mTotalIncome[2][0], 10u);   // the system meters stay
}

} // namespace
