// The immediate-primitive system: one primitive recorder per draw thread,
// each with a stack of open drawing sections. Draw passes open a section
// before their draws and close it after them.
#pragma once
#include "engine/app/cSystem.h"

#include <cstdint>

class cDraw;

class sPrimitive : public cSystem {
    KX_DECLARE_CLASS(sPrimitive, cSystem)
public:
    static constexpr uint32_t kRecorderCount = 16;
    static constexpr uint32_t kMaxSections = 5;   // open above a recorder's base section

    enum Result : uint32_t { RESULT_OK = 0, RESULT_TOO_DEEP = 9, RESULT_NOT_OPEN = 10 };

    sPrimitive(uint32_t vertexPoolSize, uint32_t commandPoolSize);
    ~sPrimitive() override;

    void update() override {}

    // Frame start: the recorders of the active draw threads are prepared,
    // every recorder's sections start over.
    virtual void beginFrame();
    virtual void endFrame() {}
    // Opens a section on the recorder of the context's thread, or on every
    // recorder when per-thread contexts are given.
    virtual uint32_t beginPrimitiveDraw(cDraw* context, cDraw* subContexts, uint32_t count, uint32_t flag);
    // Closes the section that beginPrimitiveDraw opened, in the same way.
    virtual uint32_t endPrimitiveDraw(cDraw* context, cDraw* subContexts, uint32_t count);

    uint32_t getVertexPoolSize() const { return mVertexPoolSize; }
    uint32_t getCommandPoolSize() const { return mCommandPoolSize; }
    uint32_t getActiveRecorderCount() const { return mActiveRecorders; }
    uint32_t getSectionDepth(uint32_t recorder) const {
        return recorder < kRecorderCount ? mSectionDepth[recorder] : 0;
    }

private:
    uint32_t pushSection(uint32_t recorder);
    uint32_t popSection(uint32_t recorder);

    uint32_t mVertexPoolSize;
    uint32_t mCommandPoolSize;
    uint32_t mActiveRecorders = 1;
    uint32_t mSectionDepth[kRecorderCount] = {};
};

sPrimitive* IPrimitive();
