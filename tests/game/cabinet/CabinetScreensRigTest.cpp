// The cabinet on the simulated board with every screen layout loaded,
// recorded frame by frame as its five screens show it: the four cockpits
// counting credit up after medals go in at the board, a control-panel
// prompt, a notice, an error dialog raised by the board's hopper, and the
// five-screen wipe closing and opening together.
#include "ScreenRig.h"

#include "content/CabinetGuiLayouts.h"
#include "content/StationCockpitLayouts.h"
#include "content/StationNoticeLayouts.h"
#include "content/WipeLayouts.h"
#include "game/cabinet/cQdUnitDialog.h"
#include "game/cabinet/cQdUnitStCockpit.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/cabinet/cQdUnitWipeLooks.h"

#include <algorithm>

namespace {

using screenrig::playing;
using screenrig::shown;
using Manager = cHvtUnitWipeManagerBase;
using Wipe = cHvtUnitWipeBase;

screenrig::Layouts screenLayouts() {
    screenrig::Layouts l = content::stationCockpitLayouts();
    for (auto* more : {content::controlPanelLayouts, content::centreCockpitLayouts, content::stationNoticeLayouts,
                       content::wipeLayouts})
        for (auto& e : more()) l.push_back(e);
    l.emplace_back("QD/error/gui/error", content::errorDialogLayout());
    l.emplace_back("QD/atd/gui/atd", content::attendantLayout());
    return l;
}

// What the five screens show in one frame: an animation only while its
// layout is displayed.
struct Shot {
    int32_t credit[4];        // the cockpit's credit counter
    std::string prompt[4];    // the control panel's prompt
    std::string notice[4];    // the current notice
    std::string dialog[4];    // the error dialog's picture
    std::string centreWipe;   // the centre wipe's layout
    uint32_t centreWipeState;
    uint32_t stationWipeState[4];
};

std::string seen(cUnitGuiEx* g, int32_t slot = 0) { return shown(g) ? playing(g, slot) : std::string(); }

struct ScreensRig : testing::Test {
    screenrig::ScreenCabinet sc{screenLayouts(), true};
    cabrig::Cabinet& cab = sc.cab;
    sim::IoBoardPeer& board = *cab.board;
    std::vector<Shot> shots;

    void SetUp() override {
        cab.sys->createDialog();
        ASSERT_TRUE(cab.connect());
        ASSERT_NE(cab.sys->mpDialog, nullptr);
    }
    Shot take() {
        Shot s{};
        for (uint32_t k = 0; k < 4; ++k) {
            cQdUnitSatelliteManager& m = cab.mgr(k);
            s.credit[k] = m.mCockpit->mpCreditGui->getSlot(1)->mCounter[0];
            s.prompt[k] = seen(m.mControlPanel->mpPromptGui);
            s.notice[k] = m.mNotice->mpCurrent ? seen(m.mNotice->mpCurrent->mpLayout) : "";
            cQdGuiDialogSatellite* d = cab.sys->mpDialog->mpSatellite[k];
            s.dialog[k] = d->mShowing ? seen(d) : "";
            const Wipe* w = m.mWipeManager->mpWipe;
            s.stationWipeState[k] = w ? w->mWipeState : Wipe::WIPE_OPEN;
        }
        const Wipe* w = cab.sys->mpCenterManager->mWipeManager->mpWipe;
        s.centreWipeState = w ? w->mWipeState : Wipe::WIPE_OPEN;
        if (auto* look = kxCast<cQdUnitWipeCnSilhouette>(const_cast<Wipe*>(w))) s.centreWipe = seen(look->m_pUnitGui);
        return s;
    }
    // Frames run and recorded.
    void record(int frames) {
        for (int i = 0; i < frames; ++i) {
            cab.frame();
            shots.push_back(take());
        }
    }
    // The first recorded frame from `from` on that satisfies the condition, or -1.
    template <class F>
    int first(F pred, int from = 0) const {
        for (int i = from; i < int(shots.size()); ++i)
            if (pred(shots[size_t(i)])) return i;
        return -1;
    }
};

TEST_F(ScreensRig, TheFiveScreensShowCreditPromptNoticeErrorAndTheWipe) {
    const int inserted[4] = {12, 20, 28, 36};   // below the ceiling of 50
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(cab.until([&] { return board.stats().station[k].selectorCommand == 'R'; }));
    for (int k = 0; k < 4; ++k) board.insertMedals(k, inserted[k]);
    record(240);
    for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // Each cockpit counts up frame by frame, never down, to what went in.
        std::vector<int32_t> shown;
        for (const Shot& s : shots)
            if (shown.empty() || s.credit[k] != shown.back()) shown.push_back(s.credit[k]);
        ASSERT_GE(shown.size(), 4u);
        EXPECT_EQ(shown.front(), 0);
        EXPECT_EQ(shown.back(), inserted[k]);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        EXPECT_EQ(cab.sat().mCredit[k], inserted[k]);
    }

    // A prompt on station 1's control panel and a notice on station 3.
    shots.clear();
    cab.mgr(1).mControlPanel->showPrompt(4);
    ASSERT_TRUE(cab.mgr(3).mNotice->showEvent(0, nullptr));
    record(200);
    const int prompt = first([](const Shot& s) { return s.prompt[1] == "op_b_jump"; });
    EXPECT_GE(prompt, 0);
    EXPECT_LE(prompt, 2);
    EXPECT_EQ(first([](const Shot& s) { return !s.prompt[0].empty() || !s.prompt[2].empty() || !s.prompt[3].empty(); }),
              -1);
    const int begin = first([](const Shot& s) { return s.notice[3] == "fever_begin"; });
    ASSERT_GE(begin, 0);
    const int loop = first([](const Shot& s) { return s.notice[3] == "fever_loop"; }, begin);
    ASSERT_GT(loop, begin);
    const int end = first([](const Shot& s) { return s.notice[3] == "fever_end"; }, loop);
    ASSERT_GT(end, loop);
    EXPECT_GE(first([](const Shot& s) { return s.notice[3].empty(); }, end), 0);   // and gone again

    // The board's hopper at station 2 fails: its dialog shows the code's picture.
    shots.clear();
    board.setHopperError(2, 2);
    record(90);
    const int dialog = first([](const Shot& s) { return s.dialog[2] == "e2101_00_loop"; });
    ASSERT_GE(dialog, 0);
    EXPECT_EQ(cab.sys->mpDialog->mpSatellite[2]->mCode, 2103);
    EXPECT_EQ(first([](const Shot& s) { return !s.dialog[0].empty() || !s.dialog[1].empty() || !s.dialog[3].empty(); }),
              -1);
    board.setHopperError(2, 0);

    // The centre's silhouette closes, the four stations follow it, and all
    // five open together.
    shots.clear();
    screenrig::closeAllWipes(cab, 1);
    record(120);
    const int covered = first([](const Shot& s) { return s.centreWipeState == Wipe::WIPE_COVERED; });
    ASSERT_GT(covered, 0);
    EXPECT_EQ(shots[size_t(covered - 1)].centreWipe, "close_maru");
    EXPECT_EQ(shots[size_t(covered)].centreWipe, "loop");
    for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(shots[size_t(covered)].stationWipeState[k], uint32_t(Wipe::WIPE_CLOSING));
        EXPECT_EQ(shots[size_t(covered + 1)].stationWipeState[k], uint32_t(Wipe::WIPE_COVERED));
    }
    ASSERT_TRUE(screenrig::openWipe(*cab.sys->mpCenterManager->mWipeManager));
    for (uint32_t k = 0; k < 4; ++k) ASSERT_TRUE(screenrig::openWipe(*cab.mgr(k).mWipeManager));
    shots.clear();
    record(120);
    const int open = first([](const Shot& s) { return s.centreWipeState == Wipe::WIPE_OPEN; });
    ASSERT_GT(open, 0);
    EXPECT_EQ(shots[size_t(open - 1)].centreWipe, "open_maru");
    EXPECT_EQ(shots[size_t(open)].centreWipe, "");
    const int stationsOpen = first([](const Shot& s) {
        return std::all_of(std::begin(s.stationWipeState), std::end(s.stationWipeState),
                           [](uint32_t w) { return w == Wipe::WIPE_OPEN; });
    });
    EXPECT_GE(stationsOpen, open);
    EXPECT_LE(stationsOpen, open + 2);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(shots[size_t(stationsOpen - 1)].stationWipeState[k], uint32_t(Wipe::WIPE_OPENING));
}

} // namespace
