/*
 * Forwards each automation call to the active plug-in. Installing a plug-in only makes it
 * available; init must succeed before calls reach it, and a failed init or a new installation ends
 * the session. The two pointers are atomic but not owned, so a plug-in must outlive its use here.
 */
#include "platform/automation/Automation.h"

#include "platform/automation/TestPlugin.h"
#include "platform/base/System.h"

#include <atomic>

namespace plat::automation {

namespace {

std::atomic<Plugin*> gInstalled{nullptr};
std::atomic<Plugin*> gActive{nullptr};

// The active plug-in, or null after the error line.
Plugin* active() {
    Plugin* p = gActive.load();
    if (!p) writeStderr("ERROR: OA not initialized.\n");
    return p;
}

} // namespace

void installPluginForTest(Plugin* plugin) {
    gInstalled.store(plugin);
    // Without this, calls would go on reaching the previous plug-in, which the test may already
    // have destroyed.
    gActive.store(nullptr);
}

bool init(const char* initText) {
    Plugin* p = gInstalled.load();
    if (!p || !p->init(initText ? initText : "")) {
        // A failed init also drops a session that was active before it.
        gActive.store(nullptr);
        return false;
    }
    gActive.store(p);
    return true;
}

// Reads gActive directly, since active() would write the error line for a mere query.
bool isInitialized() { return gActive.load() != nullptr; }

uint32_t getNextCommand(CommandInfo* out) {
    // Cleared before the plug-in is looked up, so the caller never reads an old name when the
    // answer is CMD_EXIT.
    if (out) out->benchmarkName = nullptr;
    Plugin* p = active();
    return p ? p->getNextCommand(out) : CMD_EXIT;
}

void addOption(const Option& option) {
    if (Plugin* p = active()) p->addOption(option);
}
void addOptionValue(const char* name, Type type, const Value& value) {
    if (Plugin* p = active()) p->addOptionValue(name, type, value);
}
const Option* getNextOption() {
    Plugin* p = active();
    return p ? p->getNextOption() : nullptr;
}
void addBenchmark(const char* name) {
    if (Plugin* p = active()) p->addBenchmark(name);
}
void addResultValue(const char* name, Type type, const Value& value) {
    if (Plugin* p = active()) p->addResultValue(name, type, value);
}
void startBenchmark() {
    if (Plugin* p = active()) p->startBenchmark();
}
void displayFrame(double time) {
    if (Plugin* p = active()) p->displayFrame(time);
}
void endBenchmark() {
    if (Plugin* p = active()) p->endBenchmark();
}
void sendSignal(uint32_t signal, const char* text) {
    if (Plugin* p = active()) p->sendSignal(signal, text);
}

} // namespace plat::automation
