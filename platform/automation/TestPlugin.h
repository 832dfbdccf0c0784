// Test control of the automation interface: a scripted plug-in that
// answers commands from a list, hands out the options a test wants set and
// records every call it receives.
#pragma once
#include "platform/automation/Automation.h"

#include <string>
#include <vector>

namespace plat::automation {

// The plug-in the next init reaches (null: none, init fails). The interface
// becomes uninitialised again.
void installPluginForTest(Plugin* plugin);

class ScriptedPlugin final : public Plugin {
public:
    struct Step {
        uint32_t command;
        std::string benchmark;   // for CMD_RUN_BENCHMARK
    };
    struct Setting {
        std::string name;
        Type type;
        std::string enumValue;
        int32_t intValue = 0;
        float floatValue = 0.0f;
        bool boolValue = false;
    };
    // What the program offered or reported: a setting with its range.
    struct Offered : Setting {
        int32_t intMin = 0, intMax = 0;
        float floatMin = 0.0f, floatMax = 0.0f;
    };

    bool acceptInit = true;
    std::vector<Step> script;          // after it runs out: exit
    std::vector<Setting> toSet;        // handed out by each CMD_SET_OPTIONS, in order
    // What came in.
    std::vector<std::string> calls;    // every call, in order, as a short line
    std::string initText;
    std::vector<Offered> options;      // addOption
    std::vector<Offered> current;      // addOptionValue
    std::vector<std::string> benchmarks;
    std::vector<std::pair<std::string, float>> results;
    std::vector<double> frames;
    std::vector<std::string> signals;

    bool init(const char* text) override;
    uint32_t getNextCommand(CommandInfo* out) override;
    void addOption(const Option& option) override;
    void addOptionValue(const char* name, Type type, const Value& value) override;
    const Option* getNextOption() override;
    void addBenchmark(const char* name) override;
    void addResultValue(const char* name, Type type, const Value& value) override;
    void startBenchmark() override;
    void displayFrame(double time) override;
    void endBenchmark() override;
    void sendSignal(uint32_t signal, const char* text) override;

private:
    size_t mNext = 0;
    size_t mSetAt = 0;
    bool mInSet = false;
    Option mOption;
    std::string mBenchmark;
};

} // namespace plat::automation
