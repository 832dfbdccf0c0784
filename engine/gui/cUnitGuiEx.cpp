/*
 * Plays named animation instances of a layout in numbered slots. playAnim() binds an instance at
 * once when the unit is ready; before that it queues the name, and execPlay() starts the queued
 * names once onSequenceJump() has seen an ENTER command. From then on move() advances each bound
 * slot and hands its frame, counters and pose to the instance. setResource() makes the unit wait
 * again and rebuilds the id list that hideAll() and findAnimInstance() walk.
 */
#include "engine/gui/cUnitGuiEx.h"

#include "engine/app/sMain.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/gui/cGUIObjCounter.h"
#include "engine/render/cDraw.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(cGUIInstAnimEx, cGUIInstAnimation)
KX_IMPLEMENT_CLASS(cUnitGuiEx, uGUI)

// ---- cGUIInstAnimEx ------------------------------------------------------------------

cGUIInstAnimEx::cGUIInstAnimEx() : mIdentifier("noname") {}

void cGUIInstAnimEx::createPropertyList(KxPropertyList* list) {
    cGUIInstAnimation::createPropertyList(list);
    list->addMarker(PT_GROUP, "Animation Ex Property");
    list->addField(this, PT_STRING, "Instance identifier", &mIdentifier);
    list->addMarker(PT_GROUPEND, "");
}

namespace {
// Depth first, an object's children before its next sibling; a later root
// with the same id replaces an earlier one.
void collectCounters(cGUIObject* o, cGUIObjCounterRoot** table) {
    for (; o; o = o->mpNext) {
        // The bound of 8 is the length of the table passed in, so an id outside 0 to 7 is skipped
        // rather than written past the array.
        if (auto* c = kxCast<cGUIObjCounterRoot>(o); c && c->mCounterId >= 0 && c->mCounterId < 8)
            table[c->mCounterId] = c;
        collectCounters(o->mpChild, table);
    }
}

KxAllocator* slotAllocator() { return kxGetAllocator(1); }
} // namespace

void cGUIInstAnimEx::invalidate() {
    cGUIInstAnimation::invalidate();
    std::memset(mCounters, 0, sizeof mCounters);
    if (mpTree) collectCounters(mpTree->mpChild, mCounters);
}

// ---- cUnitGuiEx ----------------------------------------------------------------------

cUnitGuiEx::cUnitGuiEx() = default;

cUnitGuiEx::~cUnitGuiEx() {
    freeSlots();
    if (mpInstanceIds) kxFreeInstance(DTI, mpInstanceIds);
    if (mpSecondBuffer) kxFreeInstance(DTI, mpSecondBuffer);
    mpInstanceIds = nullptr;
    mpSecondBuffer = nullptr;
}

void cUnitGuiEx::freeSlots() {
    if (!mpSlots) return;
    // The slots were built by placement new in raw memory, so their destructors have to be run by
    // hand before the block goes back.
    for (int32_t i = 0; i < mSlotNum; ++i) mpSlots[i].~AnimSlot();
    if (KxAllocator* a = slotAllocator()) a->free(mpSlots);
    mpSlots = nullptr;
    mSlotNum = 0;
}

void cUnitGuiEx::setResource(rGUI* layout) {
    // The slots' instances go with the old tree, and a new tree has to
    // start before anything can play in it: until then plays wait.
    for (int32_t i = 0; i < mSlotNum; ++i) mpSlots[i].mpInstance = nullptr;
    mReady = 0;
    uGUI::setResource(layout);
    if (mpInstanceIds) kxFreeInstance(DTI, mpInstanceIds);
    mpInstanceIds = nullptr;
    mInstanceIdNum = 0;
    if (!mpResource || !mpResource->mInstanceNum) return;
    mpInstanceIds = static_cast<uint32_t*>(kxAllocInstance(DTI, sizeof(uint32_t) * mpResource->mInstanceNum));
    if (!mpInstanceIds) return;
    // The count is set only once the list exists, which lets the loops index it without a null
    // test.
    mInstanceIdNum = mpResource->mInstanceNum;
    for (uint32_t i = 0; i < mInstanceIdNum; ++i) mpInstanceIds[i] = mpResource->mpInstances[i].mId;
}

void cUnitGuiEx::hideAll(bool animExOnly) {
    for (uint32_t i = 0; i < mInstanceIdNum; ++i) {
        cGUIInstance* inst = findInstance(mpInstanceIds[i]);
        if (!inst || (animExOnly && !kxCast<cGUIInstAnimEx>(inst))) continue;
        inst->setFlag(cGUIInstance::FLAG_VISIBLE | cGUIInstance::FLAG_PLAY | cGUIInstance::FLAG_EXECUTE, false);
    }
}

bool cUnitGuiEx::setAnimSlotCount(int32_t n) {
    // Old slots go first, with their queued names and counter values; if n is not positive or the
    // memory is refused, getSlot() has no slot to give.
    freeSlots();
    if (n > 0) {
        KxAllocator* a = slotAllocator();
        void* p = a ? a->alloc(sizeof(AnimSlot) * size_t(n), 16) : nullptr;
        if (p) {
            mpSlots = static_cast<AnimSlot*>(p);
            for (int32_t i = 0; i < n; ++i) new (&mpSlots[i]) AnimSlot();
            mSlotNum = n;
        }
    }
    hideAll(false);
    return true;
}

cGUIInstAnimEx* cUnitGuiEx::findAnimInstance(const char* name) const {
    for (uint32_t i = 0; i < mInstanceIdNum; ++i) {
        auto* inst = kxCast<cGUIInstAnimEx>(findInstance(mpInstanceIds[i]));
        if (!inst) continue;
        const char* id = inst->mIdentifier.c_str();
        // A null name matches only an instance whose identifier is null too; otherwise the compare
        // is case-sensitive and the first match in id list order wins.
        if ((!name && !id) || (name && id && std::strcmp(name, id) == 0)) return inst;
    }
    return nullptr;
}

void cUnitGuiEx::apply(cGUIInstAnimEx* inst) const {
    inst->setPosition(mPosition);
    inst->setRotation(mRotation);
}

bool cUnitGuiEx::playAnim(int32_t slot, const char* name, int32_t loops) {
    AnimSlot* s = getSlot(slot);
    if (!s) return false;
    stopAnim(slot);
    if (mReady) {
        cGUIInstAnimEx* inst = findAnimInstance(name);
        if (inst) {
            inst->resetFrame();
            inst->setFlag(cGUIInstance::FLAG_PLAY | cGUIInstance::FLAG_EXECUTE, true);
            apply(inst);
            s->mpInstance = inst;
            s->mFrame = 0.0f;
            // Keeps the next move() from advancing, so that frame 0 is shown before the animation
            // runs on.
            s->mJustStarted = 1;
            s->mEnded = 0;
            s->mLoops = loops;
        }
    } else {
        s->mpInstance = nullptr;
        s->mPending = KxString(name ? name : "");
        s->mEnded = 0;
        s->mLoops = loops;
    }
    return true;
}

void cUnitGuiEx::stopAnim(int32_t slot) {
    AnimSlot* s = getSlot(slot);
    if (!s) return;
    if (s->mpInstance) {
        s->mpInstance->resetFrame();
        s->mpInstance->setFlag(cGUIInstance::FLAG_VISIBLE | cGUIInstance::FLAG_PLAY | cGUIInstance::FLAG_EXECUTE, false);
        apply(s->mpInstance);
    }
    s->mpInstance = nullptr;
}

void cUnitGuiEx::setAnimFrame(int32_t slot, float frame) {
    if (AnimSlot* s = getSlot(slot)) {
        s->mFrame = frame;
        // Without this the next move() would add a time step first and show a later frame than the
        // one asked for.
        s->mJustStarted = 1;
    }
}

bool cUnitGuiEx::setAnimVariable(int32_t slot, int32_t k, int32_t value) {
    AnimSlot* s = getSlot(slot);
    if (!s || k < 0 || k >= int32_t(kCounterValues)) return false;
    // Only stored here; move() passes it on, and playAnim() leaves it alone, so values may be set
    // before the play they are meant for.
    s->mCounter[k] = value;
    return true;
}

void cUnitGuiEx::onSequenceJump(const SequenceCommand*, const SequenceCommand* current) {
    if (current && current->mType == GUICommand::ENTER) mStartRequest = 1;
}

bool cUnitGuiEx::execPlay(const SequenceCommand* cmd) {
    const bool r = uGUI::execPlay(cmd);
    if (mStartRequest) {
        // Ready has to be set before the loop, or playAnim() would queue the names again; hiding
        // also comes first, since afterwards it would switch off what was just started.
        mReady = 1;
        mStartRequest = 0;
        hideAll(true);
        for (int32_t i = 0; i < mSlotNum; ++i) {
            AnimSlot& s = mpSlots[i];
            if (s.mPending.c_str() && s.mPending.c_str()[0]) {
                const KxString name = s.mPending;
                playAnim(i, name.c_str(), s.mLoops);
                s.mPending = KxString("");
            }
        }
    }
    return r;
}

void cUnitGuiEx::move() {
    if (mReady) {
        sMain* m = IMain();
        const float fps = m && m->mFps > 0.0f ? m->mFps : 60.0f;
        for (int32_t i = 0; i < mSlotNum; ++i) {
            AnimSlot& s = mpSlots[i];
            // A slot with no instance counts as ended.
            s.mEnded = 1;
            cGUIInstAnimEx* inst = s.mpInstance;
            if (!inst) continue;
            inst->setFlag(cGUIInstance::FLAG_VISIBLE, true);
            for (uint32_t k = 0; k < kCounterValues; ++k)
                if (inst->mCounters[k]) inst->mCounters[k]->setValue(s.mCounter[k]);
            const float end = inst->getEndFrame();
            s.mEnded = 0;
            // Frames are counted at 60 per second: at 30 fps with mDeltaTime 1 a step is 2 frames.
            s.mFrame += s.mJustStarted ? 0.0f : 60.0f / fps * mDeltaTime;
            if (s.mFrame >= end) {
                s.mEnded = 1;
                // With an end of 30 and 2 loops, reaching 31 leaves 1 loop and wraps to frame 1;
                // the next end leaves 0 and the frame is no longer wrapped. A negative count wraps
                // without running down. mEnded is set on the wrapping passes too.
                if (s.mLoops > 0) --s.mLoops;
                if (s.mLoops != 0) s.mFrame -= end;
            }
            inst->setFrameAndStop(s.mFrame, 0);
            apply(inst);
            inst->setPriority(s.mPriority);
            s.mJustStarted = 0;
        }
    }
    // Runs last so that the base update works with the frames, poses and visibility set above.
    uGUI::move();
}

void cUnitGuiEx::draw(cDraw* context) {
    if (context) context->selectSceneTargets(mSceneTargets);
    uGUI::draw(context);
}
