// Benchmark mode: switches to a benchmark's area, lets it settle, measures
// the average frame rate over a set length and reports it. Started with
// "-openautomate", an automation plug-in drives it through a command loop
// run from the frame update; otherwise it stays idle.
#pragma once
#include "engine/app/cSystem.h"

#include <cstdint>

class sBenchmark : public cSystem {
    KX_DECLARE_CLASS(sBenchmark, cSystem)
public:
    static constexpr uint32_t kMaxBenchmarks = 256;
    enum State : uint32_t {
        STATE_COMMAND = 0, STATE_IDLE = 1, STATE_JUMP = 2, STATE_WAIT = 3, STATE_SETTLE = 4, STATE_MEASURE = 5,
        STATE_REPORT = 6,
    };

    class BenchmarkInfo : public KxObject {
        KX_DECLARE_CLASS(BenchmarkInfo, KxObject)
    public:
        void createPropertyList(KxPropertyList* list) override;
        KxDTI* mpDTI = nullptr;   // the benchmark's area class
        const char* mName = nullptr;
        uint32_t mMeasureFrame = 0;
        float mAvgFPS = 0.0f;
        float mPrevAvgFPS = 0.0f;
    };

    sBenchmark();
    ~sBenchmark() override;

    void createPropertyList(KxPropertyList* list) override;
    void update() override;
    void createSysMenu(KxPropertyList* list) override;
    virtual bool jumpToBenchmark(uint32_t entry);
    virtual bool isBenchmarkRunning(uint32_t entry);

    bool canClose();
    void selectBenchmark(int32_t value);

    BenchmarkInfo mInfo[kMaxBenchmarks];
    uint32_t mBenchmarkNum = 0;
    uint32_t mBenchmarkIndex = 0;
    bool mBenchmarkAll = false;
    bool mOAEnable = false;
    uint32_t mBenchmarkState = STATE_IDLE;
    float mFrameTime = 0.0f;
    uint32_t mMaxFrameTime = 0;
    uint32_t mFrameCount = 0;
    bool mSavedFrameWait = false;
    float mSavedMaxFps = 0.0f;

private:
    void runCommandLoop();
    void listOptions();
    void reportOptions();
    void setOptions();
};

sBenchmark* IBenchmark();
