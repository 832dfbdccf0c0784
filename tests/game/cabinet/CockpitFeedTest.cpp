// The station manager feeding its cockpit and telop: the credit total
// against the ceiling and its prompt, the amount above the ceiling, gauge
// and JP steps, the JP wait list in the main and the jackpot areas, and
// the telop message the station's place in the JP and party queues calls
// for, in turn with the station's own message.
#include "ScreenRig.h"

#include "content/StationCockpitLayouts.h"
#include "content/StationNoticeLayouts.h"
#include "game/cabinet/cQdUnitStCockpit.h"
#include "game/cabinet/cQdUnitStFrame.h"

#include <cctype>
#include <tuple>

namespace {

using screenrig::Play;

screenrig::Layouts feedLayouts() {
    screenrig::Layouts l = content::stationCockpitLayouts();
    for (auto& e : content::stationNoticeLayouts()) l.push_back(e);
    return l;
}

struct FeedCabinet : testing::Test {
    screenrig::ScreenCabinet sc{feedLayouts()};
    cabrig::Cabinet& cab = sc.cab;
    cabrig::FakeMainArea area;

    ~FeedCabinet() override { cab.sys->mpMainArea = nullptr; }

    // The managers start and their feed reaches its running state.
    void boot() {
        cab.frames(3);
        ASSERT_EQ(cab.mgr(0).mFeedState, 2);
    }
    cQdUnitStCockpit& cockpit(uint32_t s) { return *cab.mgr(s).mCockpit; }
    cQdUnitStTelop& telop(uint32_t s) { return *cab.mgr(s).mTelop; }
    uint16_t ceiling() { return cab.mgr(0).getCreditCeiling(); }
    void enterMainArea() { cab.sys->mpMainArea = &area; }

    // Registrations at their global positions, each station's in order;
    // the centre gathers them in its next frame.
    void setJp(const std::vector<std::tuple<uint32_t, int, int32_t>>& entries) {
        for (uint32_t s = 0; s < 4; ++s) {
            QdJpQueue& q = cab.sat().mJpQueue[s];
            q.count = 0;
            for (QdJpRegistration& e : q.entry) e = cQdUnitSatelliteManager::emptyJpRegistration();
        }
        for (const auto& [s, pos, kind] : entries) {
            QdJpQueue& q = cab.sat().mJpQueue[s];
            QdJpRegistration e = cQdUnitSatelliteManager::emptyJpRegistration();
            e.wait = uint8_t(pos);
            e.kind = kind;
            q.entry[q.count++] = e;
        }
    }
    // Twelve registrations with the station's first at the position.
    void jpFirstAt(uint32_t station, int pos) {
        std::vector<std::tuple<uint32_t, int, int32_t>> e;
        int next[4] = {};
        for (int p = 0; p < 12; ++p) {
            const uint32_t s = p == pos ? station : (p < pos ? (station + 1 + p % 3) % 4 : station);
            if (next[s]++ < 4) e.emplace_back(s, p, 0);
        }
        setJp(e);
    }
    void setParty(int count) {
        for (uint32_t s = 0; s < 4; ++s) {
            QdPartyQueue& q = cab.sat().mPartyQueue[s];
            q.count = 0;
            for (int8_t& w : q.wait) w = -1;
        }
        for (int p = 0; p < count; ++p) {
            QdPartyQueue& q = cab.sat().mPartyQueue[p % 4];
            q.wait[q.count++] = int8_t(p);
        }
    }
    // Frames in which the credit-ceiling prompt started.
    int maxPromptStarts(uint32_t s, int frames) {
        int starts = 0;
        for (int i = 0; i < frames; ++i) {
            const int32_t before = cockpit(s).m_nNaviCount[cQdUnitStCockpit::NAVI_CREDIT_MAX];
            cab.frame();
            const int32_t after = cockpit(s).m_nNaviCount[cQdUnitStCockpit::NAVI_CREDIT_MAX];
            if (after == 9 && before != 9) {
                ++starts;
                EXPECT_EQ(screenrig::playing(cockpit(s).mpNaviGui, 0), "credit_max_begin");
                EXPECT_EQ(cockpit(s).m_bCreditMax, 1);
            }
        }
        return starts;
    }
    // The message names the telop of the station starts over the frames.
    std::vector<std::string> telopShows(uint32_t s, int frames) {
        std::vector<std::string> shown;
        cUnitGuiEx* last = telop(s).mpContent;
        for (int i = 0; i < frames; ++i) {
            cab.frame();
            cUnitGuiEx* now = telop(s).mpContent;
            if (now && now != last) {
                std::string name = screenrig::playing(now, 0);
                if (name.empty()) name = screenrig::pending(now, 0);
                shown.push_back(name);
            }
            last = now;
        }
        return shown;
    }
};

// ---- credit ----

TEST_F(FeedCabinet, ACreditAtTheCeilingAtBootStartsTheCeilingPrompt) {
    for (uint32_t s = 0; s < 4; ++s) cab.sat().mCredit[s] = s == 1 ? ceiling() - 1 : s == 2 ? 0 : ceiling();
    cab.sat().mUncredited[3] = 0;
    cab.sat().mCredit[3] = ceiling() - 2;
    cab.sat().mUncredited[3] = 2;   // uncredited inserts count toward it
    cab.frames(2);
    for (uint32_t s = 0; s < 4; ++s) {
        const bool atCeiling = s == 0 || s == 3;
        EXPECT_EQ(cockpit(s).m_nNaviCount[cQdUnitStCockpit::NAVI_CREDIT_MAX] > 0, atCeiling) << s;
        EXPECT_EQ(cockpit(s).m_bCreditMax, atCeiling ? 1 : 0) << s;
    }
}

TEST_F(FeedCabinet, ATotalReachingTheCeilingStartsThePromptOnlyWithoutAPendingPayout) {
    boot();
    struct Case {
        const char* what;
        int32_t credit, pending, ceilingOffset;   // the new total is ceiling + offset
        int starts;
    } cases[] = {
        {"credit reaches the ceiling", -10, 0, 0, 1},
        {"credit passes the ceiling", -10, 0, 25, 1},
        {"a pending payout takes it over", -10, 20, 10, 0},
        {"already at the ceiling", 0, 0, 5, 0},
        {"stays below", -10, 0, -3, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        cab.sat().mCredit[1] = uint16_t(ceiling() + k.credit);
        cab.sat().mPendingPayout[1] = 0;
        cab.frames(2);
        cockpit(1).m_nNaviCount[cQdUnitStCockpit::NAVI_CREDIT_MAX] = 0;
        cab.sat().mPendingPayout[1] = uint16_t(k.pending);
        cab.sat().mCredit[1] = uint16_t(ceiling() + k.ceilingOffset - k.pending);
        EXPECT_EQ(maxPromptStarts(1, 1), k.starts);
        const int32_t total = ceiling() + k.ceilingOffset;
        EXPECT_EQ(cab.data(1).mCreditShown, total);
        EXPECT_EQ(cockpit(1).m_nCreditReq, std::min<int32_t>(total, ceiling()));
        EXPECT_EQ(cab.data(1).mPayoutShown, uint16_t(k.ceilingOffset));
        if (k.ceilingOffset > 0) {
            EXPECT_EQ(screenrig::playing(cockpit(1).mpPayingGui, 0), "loop");
            EXPECT_EQ(cockpit(1).mpPayingGui->getSlot(0)->mCounter[0], k.ceilingOffset);
        }
    }
    // Back below the ceiling the paying count goes.
    cab.sat().mPendingPayout[1] = 0;
    cab.sat().mCredit[1] = uint16_t(ceiling() - 1);
    cab.frame();
    EXPECT_EQ(screenrig::playing(cockpit(1).mpPayingGui, 0), "");
    EXPECT_EQ(cab.data(1).mPayoutShown, uint16_t(-1));
}

TEST_F(FeedCabinet, TheCreditIsShownAtOnceWhileTheHopperPaysOrAGameIsBet) {
    boot();
    enum { COUNTS, AT_ONCE_BET, AT_ONCE_HOPPER };
    for (int how : {COUNTS, AT_ONCE_BET, AT_ONCE_HOPPER}) {
        SCOPED_TRACE(how);
        cab.sat().mCredit[2] = 0;
        cab.frames(150);   // the shown credit falls one a frame
        ASSERT_EQ(cockpit(2).m_nCredit, 0);
        enterMainArea();
        area.bets[2] = how == AT_ONCE_BET ? 3 : 0;
        cab.node(2).mPayoutRemaining = how == AT_ONCE_HOPPER ? 5 : 0;
        const uint16_t below = uint16_t(ceiling() - 1);
        cab.sat().mCredit[2] = below;
        cab.frame();
        EXPECT_EQ(cockpit(2).m_nCreditReq, below);
        if (how == COUNTS) {
            EXPECT_GT(cockpit(2).m_nCredit, 0);
            EXPECT_LT(cockpit(2).m_nCredit, below);
        } else {
            EXPECT_EQ(cockpit(2).m_nCredit, below);
        }
        cab.node(2).mPayoutRemaining = 0;
        area.bets[2] = 0;
        cab.sys->mpMainArea = nullptr;
    }
}

TEST_F(FeedCabinet, GaugeAndStepsAreClampedAndTheClampedValuesWrittenBack) {
    boot();
    cab.sat().mJpStepGauge[3] = 200;
    cab.sat().mKeys[3][0] = 17;
    cab.sat().mKeys[3][1] = 9;
    cab.frame();
    EXPECT_EQ(cockpit(3).m_nJpGaugeReq, 150);
    EXPECT_EQ(cockpit(3).m_nKeyMReq, 16);
    EXPECT_EQ(cockpit(3).m_nKeyPReq, 9);
    EXPECT_EQ(cab.sat().mJpStepGauge[3], 150);
    EXPECT_EQ(cab.sat().mKeys[3][0], 16);
    EXPECT_EQ(cab.sat().mKeys[3][1], 9);
}

// ---- JP wait list ----

TEST_F(FeedCabinet, TheWaitListFollowsTheRegistrationsAndMovesUpForTheStationsOwnRunningJp) {
    setJp({{1, 0, 0}, {0, 1, 1}, {1, 2, 1}, {1, 3, 0}});
    boot();
    cab.frames(2);   // gathered, then fed
    cQdUnitStCockpit& c = cockpit(1);
    EXPECT_EQ(cab.data(1).mJpShownCount, 3);
    EXPECT_FALSE(cab.data(1).mJpShownChanged);
    EXPECT_EQ(c.m_nJpWaitCount, 3);
    auto req = [&] {
        std::vector<std::pair<int32_t, int32_t>> v;
        for (const JpWaitPair& p : c.m_aJpWaitReq) v.emplace_back(p.kind, p.value);
        return v;
    };
    using V = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(req(), (V{{0, 0}, {1, 2}, {0, 3}, {-1, -1}}));

    // The centre takes the head for the station's JP; every station is held.
    enterMainArea();
    area.allBlocked = true;
    cab.centre().mRunningJp[0] = 1;
    setJp({{0, 0, 1}, {1, 1, 1}, {1, 2, 0}});
    cab.frames(2);
    EXPECT_EQ(cab.data(1).mJpShownCount, 2);
    EXPECT_TRUE(cab.data(1).mJpShownChanged);
    EXPECT_EQ(req(), (V{{1, 2}, {0, 3}, {-1, -1}, {-1, -1}}));

    // While another station's JP runs the list stands still.
    cab.centre().mRunningJp[0] = 0;
    setJp({{1, 0, 1}});
    cab.frames(2);
    EXPECT_EQ(cab.data(1).mJpShownCount, 1);
    EXPECT_EQ(req(), (V{{1, 2}, {0, 3}, {-1, -1}, {-1, -1}}));

    // Play resumes: the positions as the centre has them.
    area.allBlocked = false;
    cab.frame();
    EXPECT_EQ(req(), (V{{1, 0}, {-1, -1}, {-1, -1}, {-1, -1}}));
}

TEST_F(FeedCabinet, InTheJackpotAreasTheWaitListIsEmpty) {
    KxDTI jackpot = screenrig::areaRecord("cQdAreaJackpot", &cArea::DTI);
    KxDTI bonus = screenrig::areaRecord("cQdAreaJackpotBonus", &cArea::DTI);
    KxDTI title = screenrig::areaRecord("cQdAreaTitle", &cArea::DTI);
    sArea areas;
    setJp({{2, 0, 1}, {2, 1, 0}});
    boot();
    for (KxDTI* a : {&jackpot, &bonus, &title}) {
        SCOPED_TRACE(a->getName());
        screenrig::enterArea(areas, a);
        cab.frames(2);
        const bool empty = a != &title;
        EXPECT_EQ(cockpit(2).m_aJpWaitReq[0].kind, empty ? -1 : 1);
        EXPECT_EQ(cockpit(2).m_aJpWaitReq[1].kind, empty ? -1 : 0);
    }
    areas.reset();
}

// ---- telop ----

struct TelopCase {
    const char* what;
    bool mainArea, blocked;
    int firstJpAt;   // this station's first registration, -1 for none
    int32_t runningJp;
    int party;
    bool partyFirst;   // the party list filled before the JP registrations came
    int32_t wonPhaseStation;   // the station in the JP-won announcement, -1 for none
    int otherFirst;            // another station's registration before this one's, -1 for none
    int32_t firstKind;
    int32_t message;
};

void PrintTo(const TelopCase& k, std::ostream* o) { *o << k.what; }

class TelopChoice : public FeedCabinet, public testing::WithParamInterface<TelopCase> {};

TEST_P(TelopChoice, TheDueMessageIsShown) {
    const TelopCase& k = GetParam();
    const uint32_t s = 1;
    auto registerJp = [&] {
        if (k.firstJpAt >= 0) jpFirstAt(s, k.firstJpAt);
        else if (k.otherFirst >= 0) setJp({{3, 0, 0}});
        if (k.firstJpAt == 0 && k.firstKind) cab.sat().mJpQueue[s].entry[0].kind = k.firstKind;
    };
    // The centre notes how many JP registrations wait when the party list fills.
    (k.partyFirst ? setParty(k.party) : registerJp());
    cab.centre().mRunningJp[0] = k.runningJp;
    if (k.mainArea) enterMainArea();
    area.allBlocked = k.blocked;
    if (k.wonPhaseStation >= 0) area.phase[k.wonPhaseStation] = 6;
    boot();
    (k.partyFirst ? registerJp() : setParty(k.party));
    cab.frames(2);
    cab.data(s).mTelopEnable = true;
    const std::vector<std::string> shown = telopShows(s, 10);
    const char* name = cQdUnitStTelop::messageName(k.message);
    EXPECT_EQ(shown, name ? std::vector<std::string>{name} : std::vector<std::string>{});
}

// Station 1's telop; positions are global, counted from 0.
const TelopCase kTelops[] = {
    // what                              main   blocked first run party first1st won other kind message
    {"no registration",                  false, false, -1,   0,  0,    false,   -1,  -1,   0,   0},
    {"first in line",                    false, false, 0,    0,  0,    false,   -1,  -1,   0,   20},
    {"position 10",                      false, false, 10,   0,  0,    false,   -1,  -1,   0,   30},
    {"position 11 skips 31",             false, false, 11,   0,  0,    false,   -1,  -1,   0,   32},
    {"its own JP runs",                  false, false, 3,    1,  0,    false,   -1,  -1,   0,   0},
    {"all blocked",                      true,  true,  0,    0,  0,    false,   -1,  -1,   0,   0},
    {"party full, no JP was waiting",    true,  false, 0,    0,  7,    true,    -1,  -1,   0,   44},
    {"party full, JPs were waiting",     true,  false, 0,    0,  7,    false,   -1,  -1,   0,   33},
    {"its JP next, kind 0",              true,  false, 0,    0,  0,    false,   -1,  -1,   0,   33},
    {"its JP next, kind 1",              true,  false, 0,    0,  0,    false,   -1,  -1,   1,   34},
    {"another's JP next",                true,  false, -1,   0,  0,    false,   -1,  0,    0,   35},
    {"party full, no JP",                true,  false, -1,   0,  8,    false,   -1,  -1,   0,   44},
    {"station 0 won",                    true,  false, -1,   0,  0,    false,   0,   -1,   0,   15},
    {"station 2 won",                    true,  false, -1,   0,  0,    false,   2,   -1,   0,   16},
    {"station 3 won",                    true,  false, -1,   0,  0,    false,   3,   -1,   0,   18},
    {"itself won",                       true,  false, -1,   0,  0,    false,   1,   -1,   0,   0},
    {"nothing due in the main area",     true,  false, -1,   0,  3,    false,   -1,  -1,   0,   0},
};
INSTANTIATE_TEST_SUITE_P(Feed, TelopChoice, testing::ValuesIn(kTelops), [](const auto& info) {
    std::string n;
    for (const char* c = info.param.what; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) n += *c;
    return n;
});

TEST_F(FeedCabinet, ADueMessageTakesTurnsWithTheStationsOwnAndClearsWhenNoLongerDue) {
    jpFirstAt(1, 2);   // message 22
    boot();
    cQdSatelliteData& d = cab.data(1);
    d.mTelopEnable = true;
    // Without a message of its own the station shows the due one once and
    // nothing new while it stays due.
    std::vector<std::string> shown = telopShows(1, 600);
    EXPECT_EQ(shown, std::vector<std::string>{"info_wait_jp_03"});

    d.mTelopMessage = 1;
    shown = telopShows(1, 800);
    ASSERT_GE(shown.size(), 4u);
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_NE(shown[i], shown[i - 1]) << i;
    for (const std::string& n : shown) EXPECT_TRUE(n == "info_wait_jp_03" || n == "info_star") << n;

    // No longer due: the shown message goes at once, then only its own follows.
    auto dueShowing = [&] { return screenrig::playing(telop(1).mpContent, 0) == "info_wait_jp_03"; };
    ASSERT_TRUE(cab.until(dueShowing, 400));
    setJp({});
    cab.frames(2);
    EXPECT_EQ(d.mTelopState, 0);
    EXPECT_FALSE(dueShowing());
    shown = telopShows(1, 600);
    ASSERT_FALSE(shown.empty());
    for (const std::string& n : shown) EXPECT_EQ(n, "info_star");
}

TEST_F(FeedCabinet, ADisabledTelopDropsItsMessageAndShowsNoMore) {
    boot();
    cQdSatelliteData& d = cab.data(2);
    d.mTelopEnable = true;
    d.mTelopMessage = 12;
    ASSERT_EQ(telopShows(2, 5), std::vector<std::string>{"info_key"});
    cab.mgr(2).disableTelop();
    EXPECT_FALSE(d.mTelopEnable);
    EXPECT_EQ(telop(2).mpContent, nullptr);
    EXPECT_EQ(telop(2).mState, cQdUnitStTelop::STATE_DONE);
    EXPECT_TRUE(telopShows(2, 300).empty());
    EXPECT_EQ(telop(2).mState, cQdUnitStTelop::STATE_IDLE);   // the window closed after its hold
}

} // namespace
