// The benchmark automation interface: a plug-in outside the program asks
// for its options and benchmarks, sets options, runs benchmarks and ends
// it, one command at a time. There is no plug-in runtime here: init fails
// unless a test has installed a plug-in (TestPlugin.h). Every call made
// while the interface is not initialised writes "ERROR: OA not
// initialized." to the error output and does nothing else; the next
// command then reads as exit.
#pragma once
#include <cstdint>

namespace plat::automation {

enum Type : uint32_t { TYPE_INVALID = 0, TYPE_STRING = 1, TYPE_INT = 2, TYPE_FLOAT = 3, TYPE_ENUM = 4, TYPE_BOOL = 5 };

enum Command : uint32_t {
    CMD_EXIT = 0,
    CMD_RUN = 1,
    CMD_GET_ALL_OPTIONS = 2,
    CMD_GET_CURRENT_OPTIONS = 3,
    CMD_SET_OPTIONS = 4,
    CMD_GET_BENCHMARKS = 5,
    CMD_RUN_BENCHMARK = 6,
};

enum Signal : uint32_t { SIGNAL_ERROR = 1 };

struct Value {
    int32_t i = 0;
    float f = 0.0f;
    const char* e = nullptr;   // an enumeration's value name
    bool b = false;
};

struct Option {
    const char* name = nullptr;
    Type type = TYPE_INVALID;
    Value value;              // an enumeration option's offered value, or the value to set
    Value minimum, maximum;   // integer and float options
};

struct CommandInfo {
    const char* benchmarkName = nullptr;   // the run-benchmark command's benchmark
};

// A plug-in: what the program's calls reach.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual bool init(const char* initText) = 0;
    virtual uint32_t getNextCommand(CommandInfo* out) = 0;
    virtual void addOption(const Option& option) = 0;
    virtual void addOptionValue(const char* name, Type type, const Value& value) = 0;
    virtual const Option* getNextOption() = 0;   // null: no more
    virtual void addBenchmark(const char* name) = 0;
    virtual void addResultValue(const char* name, Type type, const Value& value) = 0;
    virtual void startBenchmark() = 0;
    virtual void displayFrame(double time) = 0;
    virtual void endBenchmark() = 0;
    virtual void sendSignal(uint32_t signal, const char* text) = 0;
};

// False when no plug-in answers the initialisation text.
bool init(const char* initText);
bool isInitialized();
uint32_t getNextCommand(CommandInfo* out);
void addOption(const Option& option);
void addOptionValue(const char* name, Type type, const Value& value);
const Option* getNextOption();
void addBenchmark(const char* name);
void addResultValue(const char* name, Type type, const Value& value);
void startBenchmark();
void displayFrame(double time);
void endBenchmark();
void sendSignal(uint32_t signal, const char* text);

} // namespace plat::automation
