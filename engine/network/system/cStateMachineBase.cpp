/*
 * Keeps at most one state current and swaps it on request. An id leads through the map to a state,
 * changeState() runs the leave and enter hooks around the swap, and both update passes go through
 * advance(). The destructor drops the lists without deleting a state, so destroyStates() has to
 * run before it if the states are to be freed here.
 */
#include "engine/network/system/cStateMachineBase.h"

#include "engine/app/sMain.h"

KX_IMPLEMENT_CLASS(cStateMachineBase::StateBase, KxObject)

namespace {

// The lists own nothing: storage goes, the states stay.
void emptyList(KxArray& list) {
    list.mLength = 0;
    list.setCapacity(0);
}

// The frame clock of the main system; a machine without one counts nothing.
float frameDelta() {
    sMain* m = IMain();
    return m ? m->mDeltaTime : 0.0f;
}
uint32_t frameTimer() {
    sMain* m = IMain();
    return m ? m->mFrameTimer : 0;
}

} // namespace

cStateMachineBase::StateBase* cStateMachineBase::StateBase::changeStateById(int32_t id, float blendTime) {
    return mpMachine ? mpMachine->changeStateById(id, blendTime) : nullptr;
}

cStateMachineBase::~cStateMachineBase() {
    emptyList(mScratch1);
    emptyList(mCurrent);
    emptyList(mScratch2);
    mStates.clear();
}

cStateMachineBase::StateBase* cStateMachineBase::asState(void* object) {
    KxObject* o = static_cast<KxObject*>(object);
    return o && o->isKindOf(&StateBase::DTI) ? static_cast<StateBase*>(o) : nullptr;
}

void cStateMachineBase::registerState(int32_t id, StateBase* state) { mStates.insert(uint32_t(id), state); }

cStateMachineBase::StateBase* cStateMachineBase::getState(int32_t id) {
    StateBase* s = asState(mStates.find(uint32_t(id)));
    // The id is stamped at lookup, not at registration; changeState() compares ids through
    // getId(), whose base version returns this field.
    if (s) s->mId = id;
    return s;
}

cStateMachineBase::StateBase* cStateMachineBase::changeState(StateBase* next, float blendTime) {
    emptyList(mScratch1);
    mChanged = true;
    StateBase* previous = nullptr;
    if (mCurrent.getLength() > 0) {
        previous = asState(mCurrent.getElement(0));
        // Asking for the current state again gives null and leaves it in place, because this
        // return comes before the removal.
        if (previous && next && next->getId() == previous->getId()) return nullptr;
        mCurrent.removeAt(0);
        --mDepth;
        // Without a blend time the previous state ends here. mpNext is set just for the length of
        // leave(), so the state can see what follows it.
        if (blendTime <= 0.0f && previous) {
            previous->mpNext = next;
            previous->leave();
            previous->mpNext = nullptr;
            previous->mWeight = 0.0f;
        }
    }
    if (!next) return nullptr;
    next->mpOwner = mpOwner;
    next->mpMachine = this;
    next->mElapsed = 0.0f;
    next->mWeight = (blendTime <= 0.0f || !previous) ? 1.0f : 0.0f;
    if (!mCurrent.insert(next, 0)) return nullptr;
    ++mDepth;
    next->mPaused = false;
    next->mpPrevious = previous;
    // A refusal counts only when there is a state to go back to: the first state stays even if
    // enter() returns false.
    if (next->enter() || !previous) {
        next->mpPrevious = nullptr;
        return next;
    }
    next->mpPrevious = nullptr;
    mCurrent.removeAt(0);
    mCurrent.insert(previous, 0);
    return nullptr;
}

cStateMachineBase::StateBase* cStateMachineBase::changeStateById(int32_t id, float blendTime) {
    StateBase* s = getState(id);
    return s ? changeState(s, blendTime) : nullptr;
}

void cStateMachineBase::advance(bool after) {
    const float delta = frameDelta();
    const uint32_t stamp = frameTimer();
    mTime += delta;
    for (uint32_t i = 0; i < mCurrent.getLength(); ++i) {
        StateBase* s = asState(mCurrent.getElement(i));
        if (!s || s->mPaused) continue;
        // Both passes of a frame see the same stamp, so the first adds the frame time and the
        // second leaves mElapsed alone.
        if (s->mFrameStamp != stamp) {
            s->mElapsed += delta;
            s->mFrameStamp = stamp;
        }
        if (after) s->updateAfter();
        else s->update();
    }
}

void cStateMachineBase::update() {
    emptyList(mScratch2);
    advance(false);
}

void cStateMachineBase::updateAfter() { advance(true); }

void cStateMachineBase::destroyStates() {
    for (uint32_t i = 0; i < mStates.getCount(); ++i) {
        if (StateBase* s = asState(mStates.getAt(i))) delete s;
    }
    // Emptied with the current list so that no pointer to a deleted state can be looked up later.
    mStates.clear();
    emptyList(mCurrent);
}
