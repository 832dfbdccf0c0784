// The automation interface: refused and accepted initialisation, the error
// line of every call made without a plug-in and the exit it reads as, and
// the scripted plug-in's commands, options and record.
#include "platform/automation/Automation.h"
#include "platform/automation/TestPlugin.h"

#include <gtest/gtest.h>

#include <string>

namespace oa = plat::automation;

namespace {

// The plug-ins that tests install are locals of the test bodies, so the interface has to let go of
// its pointer before another test uses it.
struct Automation : testing::Test {
    void TearDown() override { oa::installPluginForTest(nullptr); }
};

TEST_F(Automation, WithoutAPluginEveryCallWritesTheErrorAndTheNextCommandIsExit) {
    EXPECT_FALSE(oa::init("anything"));
    EXPECT_FALSE(oa::isInitialized());
    testing::internal::CaptureStderr();
    oa::CommandInfo info;
    // A stale name is put in first, so the null afterwards shows that the refused call cleared the
    // field and did not merely leave it alone.
    info.benchmarkName = "stale";
    EXPECT_EQ(oa::getNextCommand(&info), oa::CMD_EXIT);
    EXPECT_EQ(info.benchmarkName, nullptr);
    EXPECT_EQ(oa::getNextOption(), nullptr);
    oa::addBenchmark("b");
    oa::Value v;
    oa::addResultValue("AvgFPS", oa::TYPE_FLOAT, v);
    oa::displayFrame(1.0);
    oa::sendSignal(oa::SIGNAL_ERROR, "x");
    const std::string err = testing::internal::GetCapturedStderr();
    // One line for each call made since the capture began: getNextCommand, getNextOption,
    // addBenchmark, addResultValue, displayFrame and sendSignal. init and isInitialized ran before
    // the capture, so what they print is not counted here.
    std::string six;
    for (int i = 0; i < 6; ++i) six += "ERROR: OA not initialized.\n";
    EXPECT_EQ(err, six);
}

TEST_F(Automation, APluginThatRefusesLeavesTheInterfaceUninitialised) {
    oa::ScriptedPlugin p;
    p.acceptInit = false;
    oa::installPluginForTest(&p);
    EXPECT_FALSE(oa::init("text"));
    // A plug-in that refuses has still been handed the text. The same object can accept a later
    // init without being installed again.
    EXPECT_EQ(p.initText, "text");
    EXPECT_FALSE(oa::isInitialized());
    p.acceptInit = true;
    // A null text reaches the plug-in as an empty string, replacing the recorded "text".
    EXPECT_TRUE(oa::init(nullptr));
    EXPECT_EQ(p.initText, "");
    EXPECT_TRUE(oa::isInitialized());
    oa::installPluginForTest(&p);   // installing again starts uninitialised
    EXPECT_FALSE(oa::isInitialized());
}

TEST_F(Automation, TheScriptedPluginAnswersItsScriptAndHandsOutItsSettingsOncePerSetCommand) {
    oa::ScriptedPlugin p;
    // Two set commands follow the benchmark, so the test can tell settings handed out once from
    // settings handed out again for each command.
    p.script = {{oa::CMD_RUN_BENCHMARK, "Stage"}, {oa::CMD_SET_OPTIONS, ""}, {oa::CMD_SET_OPTIONS, ""}};
    p.toSet = {{"HDR", oa::TYPE_ENUM, "FLOAT"}, {"Width", oa::TYPE_INT, "", 640}};
    oa::installPluginForTest(&p);
    ASSERT_TRUE(oa::init("go"));
    oa::CommandInfo info;
    EXPECT_EQ(oa::getNextCommand(&info), oa::CMD_RUN_BENCHMARK);
    EXPECT_STREQ(info.benchmarkName, "Stage");
    EXPECT_EQ(oa::getNextOption(), nullptr);   // not inside a set command
    EXPECT_EQ(oa::getNextCommand(&info), oa::CMD_SET_OPTIONS);
    EXPECT_EQ(info.benchmarkName, nullptr);
    const oa::Option* o = oa::getNextOption();
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->name, "HDR");
    EXPECT_STREQ(o->value.e, "FLOAT");
    o = oa::getNextOption();
    ASSERT_NE(o, nullptr);
    // Options come in the order of toSet, and each type fills its own member of the value: e for
    // the enum's "FLOAT", i for the integer 640.
    EXPECT_EQ(o->value.i, 640);
    EXPECT_EQ(oa::getNextOption(), nullptr);
    EXPECT_EQ(oa::getNextCommand(&info), oa::CMD_SET_OPTIONS);
    EXPECT_EQ(oa::getNextOption(), nullptr);   // every setting was handed out
    EXPECT_EQ(oa::getNextCommand(&info), oa::CMD_EXIT);   // the script has run out
    oa::Option offer;
    offer.name = "Gamma";
    offer.type = oa::TYPE_FLOAT;
    offer.minimum.f = 0.5f;
    offer.maximum.f = 2.0f;
    oa::addOption(offer);
    ASSERT_EQ(p.options.size(), 1u);
    // The offered limit was written to the float member of maximum and arrives in the record as
    // floatMax.
    EXPECT_EQ(p.options[0].floatMax, 2.0f);
    oa::startBenchmark();
    oa::displayFrame(3.5);
    oa::endBenchmark();
    EXPECT_EQ(p.frames, std::vector<double>{3.5});
    EXPECT_EQ(p.calls.back(), "end");
    // A new session starts the script again.
    ASSERT_TRUE(oa::init("again"));
    EXPECT_EQ(oa::getNextCommand(&info), oa::CMD_RUN_BENCHMARK);
}

} // namespace
