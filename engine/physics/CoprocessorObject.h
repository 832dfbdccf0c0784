// CoprocessorObject, the base of the engine's job objects: a computation
// over memory blocks declared to it before each run (up to 8 input and 63
// output blocks), run to the end in three steps on the calling thread. The
// owner chooses when: in its move step, or from a sync-point callback.
#pragma once
#include "engine/core/KxDTI.h"

#include <cstdint>

class CoprocessorObject : public KxObject {
    KX_DECLARE_CLASS(CoprocessorObject, KxObject)
public:
    static constexpr uint32_t kCommandNum = 63;
    static constexpr uint32_t kInputNum = 8;
    static constexpr uint32_t kOutputNum = 63;

    struct Buffer {
        void* mpAddress = nullptr;   // the caller's block, never the job's
        uint32_t mSize = 0;
        uint8_t mTag = 0;            // transfer tag; the base never reads it
    };

    // The sync points' names, and the same without "SP_" with their values.
    struct BehaviorName {
        const char* mName;
        uint32_t mValue;
    };
    static const char* const kSyncPointNames[6];
    static const BehaviorName kBehaviorNames[6];

    CoprocessorObject();
    ~CoprocessorObject() override = default;

    void createPropertyList(KxPropertyList* list) override;
    virtual void setup() = 0;
    virtual void execute() = 0;
    virtual void finish() = 0;

    // Only stored: no code reads it to decide when the job runs.
    void setBehavior(uint32_t point) { mBehavior = point; }
    uint32_t getBehavior() const { return mBehavior; }
    // Indices 0-7 and 0-62; callers keep to them.
    void setInputBuffer(int index, void* address, uint32_t size, uint8_t tag) {
        mInput[index] = {address, size, tag};
    }
    void setOutputBuffer(int index, void* address, uint32_t size, uint8_t tag) {
        mOutput[index] = {address, size, tag};
    }
    void* getInputBuffer(int index) const { return mInput[index].mpAddress; }
    void* getOutputBuffer(int index) const { return mOutput[index].mpAddress; }
    const Buffer& getInputDescriptor(int index) const { return mInput[index]; }
    const Buffer& getOutputDescriptor(int index) const { return mOutput[index]; }
    void clearInputBuffers();
    // Setup, execute, finish, then every descriptor is cleared.
    void run();

    uint32_t mCommands[kCommandNum][4];
    uint32_t mBehavior = 4;   // SP_BEFORE_DRAW
    uint32_t mSizeLS = 0;

private:
    Buffer mInput[kInputNum];
    Buffer mOutput[kOutputNum];
};
