// Benchmark mode against the scripted automation plug-in: the switch and
// its initialisation text, the command loop over the application's items,
// a run from the jump through settling and measuring to the report, the
// window's close handed back to the plug-in, and the refused runs.
#include "engine/app/cArea.h"
#include "engine/app/sApp.h"
#include "engine/app/sBenchmark.h"
#include "engine/app/sMain.h"
#include "engine/core/KxPropertyList.h"
#include "platform/automation/TestPlugin.h"
#include "platform/base/TestClock.h"
#include "platform/window/TestDesktop.h"
#include "platform/window/Window.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace oa = plat::automation;

namespace {

// A benchmark whose area the test enters: it records the jumps and says
// the area runs when the test wants.
class TestBenchmark : public sBenchmark {
    KX_DECLARE_CLASS(TestBenchmark, sBenchmark)
public:
    // The entry is recorded before the answer is given, so a refused jump still shows up in jumps.
    // An empty list therefore means the system never got as far as asking.
    bool jumpToBenchmark(uint32_t entry) override {
        jumps.push_back(entry);
        return jumpable;
    }
    // Answers true only for the entry the system currently holds in mBenchmarkIndex, so asking
    // about another entry fails even while running is set.
    bool isBenchmarkRunning(uint32_t entry) override { return running && entry == mBenchmarkIndex; }
    std::vector<uint32_t> jumps;
    bool jumpable = true;
    bool running = true;
};

} // namespace

// The unnamed namespace is closed before this line and opened again after it. The class can still
// be named here without a qualifier, because members of an unnamed namespace are visible in the
// scope around it.
KX_IMPLEMENT_CLASS(TestBenchmark, sBenchmark)

namespace {

// The starting values matter to the tests: the plug-in must be told DEFAULT (1), 1.0, 1280 and
// true before any setting changes them.
struct Options {
    int32_t hdr = 1;
    float gamma = 1.0f;
    int32_t width = 1280;
    bool vsync = true;
    float speed = 1.0f;   // a GAME item: never offered
};

// The entry with a null name ends the table, since addEnumItem is given no length. FLOAT maps to
// 2, which is what o.hdr must hold after the plug-in sets it by name.
const sApp::EnumValue kHdrValues[] = {{"NONE", 0}, {"DEFAULT", 1}, {"FLOAT", 2}, {nullptr, 0}};
// Names the value 0 only, while the field it serves holds 5. The item can thus be offered as "A"
// but has no name to report as its current value.
const sApp::EnumValue kOdd[] = {{"A", 0}, {nullptr, 0}};

// The node carries the address of the field, not a copy, so a setting made through the item lands
// in the fixture's own variable. The field has to outlive the application's item list.
KxPropertyNode fieldNode(void* owner, uint16_t type, const char* name, void* field) {
    KxPropertyNode n;
    n.initField(owner, type, name, field, 0);
    return n;
}

struct Bench : TempFolderTest {
    oa::ScriptedPlugin plugin;
    std::unique_ptr<sApp> app;
    std::unique_ptr<TestBenchmark> bench;
    Options o;
    int32_t odd = 5;   // a value with no name
    // The order counts: the plug-in and the command line must be in place before the benchmark is
    // built, because its constructor looks for the switch and initialises the plug-in. The
    // application comes before it, as a run changes settings of the application's main system.
    void onEnter() override {
        plat::clearMessagesForTest();
        oa::installPluginForTest(&plugin);
        plat::setCommandLineForTest("qd7.exe -openautomate \"plug;args\"");
        app.reset(new sApp);
        ASSERT_TRUE(app->init("t", "TestVelkor", &sMain::DTI, nullptr, "", 1));
        app->addEnumItem(sApp::GROUP_GRAPHICS, fieldNode(&o, PT_S32, "HDR", &o.hdr), kHdrValues, nullptr, nullptr);
        app->addFloatItem(sApp::GROUP_DISPLAY, fieldNode(&o, PT_F32, "Gamma", &o.gamma), 0.5f, 2.5f, nullptr);
        app->addIntItem(sApp::GROUP_GRAPHICS, fieldNode(&o, PT_S32, "Width", &o.width), 640, 4096, nullptr);
        app->addBoolItem(sApp::GROUP_DISPLAY, fieldNode(&o, PT_BOOL, "VSYNC", &o.vsync), nullptr);
        app->addFloatItem(sApp::GROUP_GAME, fieldNode(&o, PT_F32, "Speed", &o.speed), 0.1f, 8.0f, nullptr);
        app->addEnumItem(sApp::GROUP_GRAPHICS, fieldNode(this, PT_S32, "Odd", &odd), kOdd, nullptr, nullptr);
        // At 30 frames per second a delta of 1.0 makes one update last a thirtieth of a second,
        // which the measuring tests count on.
        main()->mFps = 30.0f;
        main()->mDeltaTime = 1.0f;
        // Frame wait on and a limit of 60 are what a run overrides and must put back. They differ
        // from the values used during a run, so a missing restore would show.
        main()->setFrameWait(true);
        main()->mMaxFps = 60.0f;
        bench.reset(new TestBenchmark);
    }
    // Takes things down in the reverse order of onEnter: the benchmark before the application it
    // works on, and the plug-in only once both are gone. The command line is cleared so that the
    // switch does not reach a later test.
    void TearDown() override {
        bench.reset();
        app.reset();
        oa::installPluginForTest(nullptr);
        plat::setCommandLineForTest("");
        plat::clearMessagesForTest();
        TempFolderTest::TearDown();
    }
    sMain* main() { return app->getMain(); }
    // Appends after the entries already present, so a second call on the same benchmark continues
    // the numbering. The name is stored as a bare pointer, so callers pass string literals. The
    // measure value is the length of the run: 300 means 300 nominal frames.
    void entries(std::vector<const char*> names, uint32_t measure = 300) {
        for (const char* n : names) {
            sBenchmark::BenchmarkInfo& b = bench->mInfo[bench->mBenchmarkNum++];
            b.mName = n;
            b.mMeasureFrame = measure;
            b.mpDTI = &cArea::DTI;
        }
    }
    // Returns null for an item the plug-in was not told about, which the tests use to prove that
    // an item was left out. The pointer leads into plugin.current and holds only until that list
    // changes.
    const oa::ScriptedPlugin::Offered* current(const std::string& name) {
        for (const auto& v : plugin.current)
            if (v.name == name) return &v;
        return nullptr;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) bench->update();
    }
};

TEST_F(Bench, TheSwitchsTextInitialisesThePluginAndStartsTheCommandLoop) {
    // Leading blanks and quotes are skipped, and quoted text then ends at the next quote, so two
    // opening quotes before q still give q and the word after it is dropped. Unquoted text keeps
    // its inner blank and runs to the end of the line. The switch with nothing after it still
    // turns the mode on.
    struct Row {
        const char* line;
        const char* text;
    } rows[] = {
        {"qd7.exe -openautomate \"plug;args\"", "plug;args"},
        {"qd7.exe -window -openautomate   plain text", "plain text"},
        {"qd7.exe -openautomate\"\"q\" more", "q"},
        {"qd7.exe -openautomate", ""},
    };
    for (const Row& r : rows) {
        // The old benchmark is destroyed first, because reset(new ...) by itself would build the
        // new one while the old one is still alive.
        bench.reset();
        plat::setCommandLineForTest(r.line);
        bench.reset(new TestBenchmark);
        EXPECT_EQ(plugin.initText, r.text) << r.line;
        EXPECT_TRUE(bench->mOAEnable);
        EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_COMMAND);
    }
    // Without the switch the mode is idle, the window may close and there is no menu page.
    bench.reset();
    // One letter short of the switch, so a partial match must not turn the mode on.
    plat::setCommandLineForTest("qd7.exe -openautomat");
    // Calls logged by the benchmarks built above would otherwise hide whether this one touches the
    // plug-in.
    plugin.calls.clear();
    bench.reset(new TestBenchmark);
    EXPECT_TRUE(plugin.calls.empty());
    EXPECT_FALSE(bench->mOAEnable);
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_IDLE);
    EXPECT_TRUE(bench->canClose());
    KxPropertyList menu;
    bench->createSysMenu(&menu);
    EXPECT_EQ(menu.getFirst(), nullptr);
    frames(3);
    EXPECT_TRUE(plugin.calls.empty());
}

// EXPECT_EXIT runs its block in a child process, so the plug-in and command line set there do not
// leak into this one. The last argument is matched against what the child writes to the error
// stream.
TEST(BenchmarkDeathTest, APluginThatRefusesEndsTheProgramWithItsText) {
    EXPECT_EXIT(
        {
            static oa::ScriptedPlugin refusing;
            refusing.acceptInit = false;
            oa::installPluginForTest(&refusing);
            plat::setCommandLineForTest("qd7.exe -openautomate \"no such plug-in\"");
            sBenchmark b;
        },
        testing::ExitedWithCode(1), "no such plug-in");
    // With no plug-in installed the start fails as well. The %d must come out unchanged, which
    // shows that the text is not used as a format string.
    EXPECT_EXIT(
        {
            oa::installPluginForTest(nullptr);
            plat::setCommandLineForTest("qd7.exe -openautomate nothing%d");
            sBenchmark b;
        },
        testing::ExitedWithCode(1), "nothing%d");
}

TEST_F(Bench, TheCommandLoopListsReportsAndSetsTheItemsThenExitEndsTheProgram) {
    entries({"Stage", "Boss"});
    using S = oa::ScriptedPlugin::Setting;
    // The current values are asked for before the set command, so the report shows the starting
    // values. 99 is no known command; the benchmark list still arrives after it, so the loop
    // passes over it and goes on.
    plugin.script = {{oa::CMD_GET_ALL_OPTIONS, ""}, {oa::CMD_GET_CURRENT_OPTIONS, ""}, {oa::CMD_SET_OPTIONS, ""},
                     {99, ""},                      {oa::CMD_GET_BENCHMARKS, ""},      {oa::CMD_EXIT, ""}};
    // After the type come the text, whole number, float and bool values, and the type decides
    // which one counts. The refused settings for HDR and Gamma follow the good ones, so a wrongly
    // accepted one would overwrite a value checked below.
    plugin.toSet = {
        S{"HDR", oa::TYPE_ENUM, "FLOAT"},
        S{"Gamma", oa::TYPE_FLOAT, "", 0, 2.0f},
        S{"Width", oa::TYPE_INT, "", 100},            // below the minimum: refused
        S{"VSYNC", oa::TYPE_BOOL, "", 0, 0, false},
        S{"Speed", oa::TYPE_FLOAT, "", 0, 4.0f},      // not offered, but named: set
        S{"hdr", oa::TYPE_ENUM, "NONE"},              // names compare exactly
        S{"Gamma", oa::TYPE_INT, "", 1},              // another type: ignored
        S{"HDR", oa::TYPE_ENUM, "BRIGHT"},            // no such value
    };
    // Fetched before the loop runs, because the exit command destroys the window and the handle is
    // needed afterwards to check that.
    plat::Window* w = app->getWindowHandle();
    bench->update();   // the whole loop runs in one frame

    // Offered: GRAPHICS and DISPLAY items, an enumeration once per value.
    std::vector<std::string> offered;
    // Flattens an offer to name:type:value so the whole list compares at once. The items keep the
    // order in which they were added, with GRAPHICS and DISPLAY mixed, rather than being sorted by
    // group.
    for (const auto& op : plugin.options) offered.push_back(op.name + ":" + std::to_string(op.type) + ":" + op.enumValue);
    EXPECT_EQ(offered, (std::vector<std::string>{"HDR:4:NONE", "HDR:4:DEFAULT", "HDR:4:FLOAT", "Gamma:3:", "Width:2:",
                                                 "VSYNC:5:", "Odd:4:A"}));
    // HDR takes the first three places, one per value, so index 3 is Gamma and index 4 is Width.
    EXPECT_EQ(plugin.options[3].floatMin, 0.5f);
    EXPECT_EQ(plugin.options[3].floatMax, 2.5f);
    EXPECT_EQ(plugin.options[4].intMin, 640);
    EXPECT_EQ(plugin.options[4].intMax, 4096);
    // Reported: GRAPHICS, DISPLAY and CPU (the main system's thread count); a nameless value is left out.
    ASSERT_NE(current("HDR"), nullptr);
    EXPECT_EQ(current("HDR")->enumValue, "DEFAULT");
    EXPECT_EQ(current("Gamma")->floatValue, 1.0f);
    EXPECT_EQ(current("Width")->intValue, 1280);
    EXPECT_TRUE(current("VSYNC")->boolValue);
    EXPECT_NE(current("JobThread"), nullptr);
    EXPECT_EQ(current("Speed"), nullptr);
    EXPECT_EQ(current("Odd"), nullptr);

    EXPECT_EQ(o.hdr, 2);
    EXPECT_EQ(o.gamma, 2.0f);
    // The 100 asked for lies below the minimum of 640. The old value stays; it is not raised to
    // the limit.
    EXPECT_EQ(o.width, 1280);
    EXPECT_FALSE(o.vsync);
    EXPECT_EQ(o.speed, 4.0f);
    EXPECT_EQ(plugin.benchmarks, (std::vector<std::string>{"Stage", "Boss"}));

    EXPECT_FALSE(bench->mOAEnable);
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_IDLE);
    EXPECT_FALSE(plat::isWindow(w));   // the program ends
    EXPECT_EQ(plugin.calls.back(), "command 0");
}

TEST_F(Bench, ARunSettlesMeasuresReportsAndGivesTheFrameSettingsBack) {
    entries({"Stage", "Boss"});
    // A made-up earlier result, there to show that the jump moves the old average to mPrevAvgFPS
    // before a new one is measured.
    bench->mInfo[1].mAvgFPS = 12.5f;
    plugin.script = {{oa::CMD_RUN_BENCHMARK, "Boss"}};
    frames(1);
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_JUMP);
    EXPECT_EQ(bench->mBenchmarkIndex, 1u);
    EXPECT_FALSE(bench->mBenchmarkAll);
    bench->running = false;
    frames(1);
    EXPECT_EQ(bench->jumps, std::vector<uint32_t>{1});
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_WAIT);
    // The limit comes from the entry's mMeasureFrame, which entries() set to 300.
    EXPECT_EQ(bench->mMaxFrameTime, 300u);
    EXPECT_EQ(bench->mInfo[1].mPrevAvgFPS, 12.5f);
    frames(5);   // waits for its area
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_WAIT);
    bench->running = true;
    frames(1);
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_SETTLE);
    // Frame wait goes off and the limit goes up to 10000, so that neither holds back the rate
    // about to be measured.
    EXPECT_FALSE(main()->mFrameWait);
    EXPECT_EQ(main()->mMaxFps, 10000.0f);
    // Twenty-one paused frames settle the area.
    frames(20);
    EXPECT_TRUE(main()->mPause);
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_SETTLE);
    frames(1);
    EXPECT_FALSE(main()->mPause);
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_MEASURE);
    EXPECT_EQ(plugin.calls.back(), "start");
    // 300 frames of one nominal frame each at 30 frames per second.
    frames(299);
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_MEASURE);
    frames(1);
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_REPORT);
    ASSERT_EQ(plugin.frames.size(), 300u);
    // 300 updates of 1.0 give the times 0 to 299, and the average is 300 frames over 300 / 30 = 10
    // seconds, so 30.
    EXPECT_EQ(plugin.frames[0], 0.0);
    EXPECT_EQ(plugin.frames[299], 299.0);   // the time before the frame
    EXPECT_FLOAT_EQ(bench->mInfo[1].mAvgFPS, 30.0f);
    // The report takes a frame of its own: the result goes out first, then the end call, and the
    // frame settings are back by the time the command loop resumes.
    frames(1);
    ASSERT_EQ(plugin.results.size(), 1u);
    EXPECT_EQ(plugin.results[0].first, "AvgFPS");
    EXPECT_FLOAT_EQ(plugin.results[0].second, 30.0f);
    EXPECT_EQ(plugin.calls[plugin.calls.size() - 2], "result AvgFPS");
    EXPECT_EQ(plugin.calls.back(), "end");
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_COMMAND);
    EXPECT_TRUE(main()->mFrameWait);
    EXPECT_EQ(main()->mMaxFps, 60.0f);
    frames(1);   // the script has run out: exit
    EXPECT_FALSE(bench->mOAEnable);
}

TEST_F(Bench, TheAverageFollowsTheFrameTimesAndTheRate) {
    // The run ends when the summed deltas reach the measure value, and the average is the frame
    // count over that sum in seconds. In the second row 50 frames of 2.0 make 100, or 100 / 60 =
    // 1.67 seconds, giving 30. In the third, 20 frames of 0.5 make 10, a third of a second, giving
    // 60.
    struct Row {
        float fps, delta;
        uint32_t measure;
        uint32_t frames;
        float avg;
    } rows[] = {{30, 1.0f, 300, 300, 30.0f}, {60, 2.0f, 100, 50, 30.0f}, {30, 0.5f, 10, 20, 60.0f}};
    for (const Row& r : rows) {
        // A new benchmark has no entries, so "Only" is index 0 in each row. The command line still
        // holds the switch, so it starts in the command loop.
        bench.reset(new TestBenchmark);
        entries({"Only"}, r.measure);
        plugin.script = {{oa::CMD_RUN_BENCHMARK, "Only"}};
        main()->mFps = r.fps;
        // The delta left by the previous row still applies here, yet settling takes 21 updates
        // each time: it counts frames, not time.
        frames(1 + 1 + 1 + 21);   // command, jump, wait, settle
        ASSERT_EQ(bench->mBenchmarkState, sBenchmark::STATE_MEASURE);
        main()->mDeltaTime = r.delta;   // as the main system measures it each frame
        frames(int(r.frames));
        EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_REPORT) << r.fps;
        EXPECT_FLOAT_EQ(bench->mInfo[0].mAvgFPS, r.avg) << r.fps;
    }
}

TEST_F(Bench, AnUnknownNameRunsFromTheFirstAndTheMenuRunsAllInTurnWithoutThePlugin) {
    entries({"Stage", "Boss"}, 2);
    // A name that matches no entry selects index 0 and marks the run as one over all entries.
    plugin.script = {{oa::CMD_RUN_BENCHMARK, "Nothing"}};
    frames(1);
    EXPECT_EQ(bench->mBenchmarkIndex, 0u);
    EXPECT_TRUE(bench->mBenchmarkAll);
    // Under the plug-in a run ends in the command loop, whatever follows.
    frames(1 + 1 + 21 + 2);
    ASSERT_EQ(bench->mBenchmarkState, sBenchmark::STATE_REPORT);
    // Although mBenchmarkAll is set, control returns to the plug-in after the first entry, so Boss
    // is never jumped to.
    frames(1);
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_COMMAND);
    EXPECT_EQ(bench->jumps, std::vector<uint32_t>{0});

    // Without it, the menu's "All" runs every entry and ends idle.
    bench.reset();
    // With the switch gone the next benchmark starts idle and offers its menu page.
    plat::setCommandLineForTest("qd7.exe");
    bench.reset(new TestBenchmark);
    entries({"Stage", "Boss"}, 2);
    KxPropertyList menu;
    bench->createSysMenu(&menu);
    std::vector<std::string> names;
    // A null name is turned into empty text first, as std::string cannot be built from a null
    // pointer.
    for (KxPropertyNode* n = menu.getFirst(); n; n = n->mpNewer) names.push_back(n->mName ? n->mName : "");
    EXPECT_EQ(names, (std::vector<std::string>{"Benchmark", "All", "", "Stage", "Boss", ""}));
    EXPECT_EQ(menu.findByName("Boss")->mCount, 1u);
    menu.findByName("All")->fireEvent();
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_JUMP);
    // The bound keeps a run that never ends from hanging the test. One entry takes 1 jump, 1 wait,
    // 21 settling, 2 measuring and 1 report frame, 26 in all, so 200 is ample for two.
    for (int i = 0; i < 200 && bench->mBenchmarkState != sBenchmark::STATE_IDLE; ++i) frames(1);
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_IDLE);
    EXPECT_EQ(bench->jumps, (std::vector<uint32_t>{0, 1}));
    // One entry from the menu: that one only.
    bench->jumps.clear();
    menu.findByName("Boss")->fireEvent();
    EXPECT_FALSE(bench->mBenchmarkAll);
    for (int i = 0; i < 200 && bench->mBenchmarkState != sBenchmark::STATE_IDLE; ++i) frames(1);
    EXPECT_EQ(bench->jumps, std::vector<uint32_t>{1});
}

TEST_F(Bench, ClosingTheWindowUnderThePluginReturnsToTheCommandLoop) {
    // The run command leaves the loop for normal play: the state is idle, yet the plug-in stays in
    // charge.
    plugin.script = {{oa::CMD_RUN, ""}};
    frames(1);
    ASSERT_EQ(bench->mBenchmarkState, sBenchmark::STATE_IDLE);
    plat::Window* w = app->getWindowHandle();
    // While the plug-in is in charge the close message does not destroy the window; it only moves
    // the idle state back to the command loop.
    plat::sendMessage(w, plat::WM_CLOSE, 0, 0);
    EXPECT_TRUE(plat::isWindow(w));
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_COMMAND);
    EXPECT_FALSE(bench->canClose());   // not idle: stays in the loop
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_COMMAND);
    // The script is used up, which counts as exit. That switches the plug-in mode off, so the
    // window goes and canClose agrees from then on.
    frames(1);   // exit
    EXPECT_FALSE(plat::isWindow(w));
    EXPECT_TRUE(bench->canClose());
}

TEST_F(Bench, RunsThatCannotStartSignalTheFailure) {
    // No entries: the run is refused and the plug-in gets control back.
    plugin.script = {{oa::CMD_RUN_BENCHMARK, "Any"}};
    // The first frame takes the command and the second tries the jump. With no entries the refusal
    // comes before jumpToBenchmark is called, so jumps stays empty.
    frames(2);
    EXPECT_EQ(plugin.signals, std::vector<std::string>{"Benchmark jump failed."});
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_COMMAND);
    EXPECT_TRUE(bench->jumps.empty());
    // An area that cannot be entered: idle.
    bench.reset(new TestBenchmark);
    entries({"Stage"});
    bench->jumpable = false;
    plugin.script = {{oa::CMD_RUN_BENCHMARK, "Stage"}};
    plugin.signals.clear();
    frames(2);
    EXPECT_EQ(plugin.signals, std::vector<std::string>{"Benchmark jump failed."});
    // Unlike the refusal above, a failed jump ends idle and not in the command loop.
    EXPECT_EQ(bench->mBenchmarkState, sBenchmark::STATE_IDLE);
    // The run stopped before settling, where frame wait would have been turned off, so it is still
    // on.
    EXPECT_TRUE(main()->mFrameWait);
}

TEST_F(Bench, TheOwnJumpNeedsTheAreaManagerAndAnAreaClass) {
    // A plain sBenchmark is needed because TestBenchmark overrides both functions under test.
    // Entry 0 names an area class and entry 1 a class that is not one.
    sBenchmark plain;   // the system's own jump and running test
    plain.mInfo[0].mpDTI = &cArea::DTI;
    plain.mInfo[1].mpDTI = &sBenchmark::DTI;
    EXPECT_FALSE(plain.jumpToBenchmark(0));   // no area manager
    EXPECT_FALSE(plain.jumpToBenchmark(1));
    EXPECT_FALSE(plain.isBenchmarkRunning(0));
    // kMaxBenchmarks is one past the last valid index and must be answered with false.
    EXPECT_FALSE(plain.jumpToBenchmark(sBenchmark::kMaxBenchmarks));
}

TEST_F(Bench, ThePropertiesListTheModeStatusAndEntries) {
    entries({"Stage"});
    KxPropertyList list;
    bench->createPropertyList(&list);
    std::vector<std::string> names;
    // Starts at the mode group, not at the head of the list, so properties added before it do not
    // matter. The walk runs to the end, so anything added after the last entry would fail the
    // comparison.
    for (KxPropertyNode* n = list.findByName("Benchmark Mode"); n; n = n->mpNewer) {
        names.push_back(n->mName ? n->mName : "");
        // Group headings hold no value, so the read-only and no-save flags are checked on the
        // other nodes.
        if (n->mType != PT_GROUP) {
            EXPECT_EQ(n->mFlags & (PF_READONLY | PF_NOSAVE), PF_READONLY | PF_NOSAVE) << n->mName;
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Benchmark Mode", "mBenchmarkNum", "mBenchmarkIndex", "mBenchmarkAll",
                                               "mOAEnable", "Benchmark Status", "mBenchmarkState", "mFrameTime",
                                               "mMaxFrameTime", "mFrameCount", "Benchmark Info", "BenchmarkInfo"}));
    EXPECT_EQ(list.findByName("BenchmarkInfo")->getCount(), 1u);
    bench.reset();
    // Destroying the benchmark must clear the global access to it, or later callers would reach a
    // dead object.
    EXPECT_EQ(IBenchmark(), nullptr);
}

} // namespace
