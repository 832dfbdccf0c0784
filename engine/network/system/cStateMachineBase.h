// A machine of states registered under integer ids, embedded in its owner
// (the network session, the ranking front end), which registers the
// states, runs the two update passes once a frame and deletes the states
// before the machine goes.
#pragma once
#include "engine/core/KxArray.h"

#include <cstdint>

class cStateMachineBase {
public:
    class StateBase : public KxObject {
        KX_DECLARE_CLASS(StateBase, KxObject)
    public:
        StateBase() = default;
        ~StateBase() override = default;

        virtual void update() {}
        virtual void updateAfter() {}
        // False refuses the change (the previous state stays current).
        virtual bool enter() { return false; }
        virtual void leave() {}
        virtual void reserved0() {}
        virtual void reserved1() {}
        virtual int32_t getId() { return mId; }

        StateBase* changeStateById(int32_t id, float blendTime);

        void* mpOwner = nullptr;
        cStateMachineBase* mpMachine = nullptr;
        int32_t mId = 0;
        bool mPaused = false;
        float mElapsed = 0.0f;
        float mWeight = 0.0f;
        uint32_t mFrameStamp = 0;
        StateBase* mpPrevious = nullptr;
        StateBase* mpNext = nullptr;
    };

    cStateMachineBase() = default;
    virtual ~cStateMachineBase();
    cStateMachineBase(const cStateMachineBase&) = delete;
    cStateMachineBase& operator=(const cStateMachineBase&) = delete;

    void registerState(int32_t id, StateBase* state);
    void setOwner(void* owner) { mpOwner = owner; }
    StateBase* getState(int32_t id);
    StateBase* changeState(StateBase* state, float blendTime);
    StateBase* changeStateById(int32_t id, float blendTime);
    void update();
    void updateAfter();
    void destroyStates();

    StateBase* getCurrent() const { return asState(mCurrent.getElement(0)); }
    float getTime() const { return mTime; }
    int32_t getDepth() const { return mDepth; }
    bool isChanged() const { return mChanged; }

private:
    static StateBase* asState(void* object);
    void advance(bool after);

    KxMap mStates;
    KxArray mScratch1;
    void* mpOwner = nullptr;
    float mTime = 0.0f;
    KxArray mCurrent;
    int32_t mDepth = 0;
    KxArray mScratch2;
    bool mChanged = false;
};
