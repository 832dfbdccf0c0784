/*
 * Plays a test's script back to the program and records what the program sends. getNextCommand
 * steps through the script, and a set-options command opens the way for getNextOption to hand out
 * settings until the next command. Incoming strings are copied, so the records stay valid after
 * the caller's pointers are gone.
 */
#include "platform/automation/TestPlugin.h"

#include <cstdio>

namespace plat::automation {

namespace {
std::string text(const char* s) { return s ? s : "(null)"; }

ScriptedPlugin::Offered offered(const char* name, Type type, const Value& v) {
    ScriptedPlugin::Offered o;
    o.name = text(name);
    o.type = type;
    // A missing enumeration name is stored as empty, whereas a missing option name becomes
    // "(null)".
    o.enumValue = v.e ? v.e : "";
    o.intValue = v.i;
    o.floatValue = v.f;
    o.boolValue = v.b;
    return o;
}
} // namespace

bool ScriptedPlugin::init(const char* t) {
    initText = text(t);
    // A new session reads its script from the top.
    mNext = mSetAt = 0;
    mInSet = false;
    // The records of earlier sessions are kept; only the reading positions are rewound. A refused
    // init is logged as well.
    calls.push_back("init " + initText);
    return acceptInit;
}

uint32_t ScriptedPlugin::getNextCommand(CommandInfo* out) {
    mInSet = false;
    uint32_t command = CMD_EXIT;
    if (mNext < script.size()) {
        command = script[mNext].command;
        mBenchmark = script[mNext].benchmark;
        ++mNext;
    }
    // The name points into mBenchmark, so it holds only until a later command replaces that
    // string.
    if (out) out->benchmarkName = command == CMD_RUN_BENCHMARK ? mBenchmark.c_str() : nullptr;
    if (command == CMD_SET_OPTIONS) mInSet = true;
    calls.push_back("command " + std::to_string(command));
    return command;
}

void ScriptedPlugin::addOption(const Option& option) {
    Offered o = offered(option.name, option.type, option.value);
    o.intMin = option.minimum.i;
    o.intMax = option.maximum.i;
    o.floatMin = option.minimum.f;
    o.floatMax = option.maximum.f;
    options.push_back(o);
    calls.push_back("option " + o.name);
}

void ScriptedPlugin::addOptionValue(const char* name, Type type, const Value& value) {
    current.push_back(offered(name, type, value));
    calls.push_back("value " + text(name));
}

const Option* ScriptedPlugin::getNextOption() {
    calls.push_back("next option");
    if (!mInSet || mSetAt >= toSet.size()) return nullptr;
    // The option's strings point into toSet, so a test must not change that list while the program
    // still uses them.
    const Setting& s = toSet[mSetAt++];
    mOption = Option{};
    mOption.name = s.name.c_str();
    mOption.type = s.type;
    mOption.value.e = s.enumValue.c_str();
    mOption.value.i = s.intValue;
    mOption.value.f = s.floatValue;
    mOption.value.b = s.boolValue;
    // Each call refills the same mOption, so the caller must copy what it needs before asking for
    // the next one.
    return &mOption;
}

void ScriptedPlugin::addBenchmark(const char* name) {
    benchmarks.push_back(text(name));
    calls.push_back("benchmark " + text(name));
}

void ScriptedPlugin::addResultValue(const char* name, Type type, const Value& value) {
    // Any type other than float is taken from the integer field, so a boolean result records
    // value.i and not value.b.
    results.emplace_back(text(name), type == TYPE_FLOAT ? value.f : float(value.i));
    calls.push_back("result " + text(name));
}

void ScriptedPlugin::startBenchmark() { calls.push_back("start"); }
// Frame times go to their own list and add no line to calls.
void ScriptedPlugin::displayFrame(double time) { frames.push_back(time); }
void ScriptedPlugin::endBenchmark() { calls.push_back("end"); }
void ScriptedPlugin::sendSignal(uint32_t signal, const char* t) {
    signals.push_back(text(t));
    calls.push_back("signal " + std::to_string(signal) + " " + text(t));
}

} // namespace plat::automation
