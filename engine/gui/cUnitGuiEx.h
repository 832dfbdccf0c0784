// The game's GUI unit base: named animations of the layout played in slots
// with loop counts, their ended flags, frame jumps and eight counter values
// per slot, with one position and rotation applied to everything it plays.
#pragma once
#include "engine/core/KxString.h"
#include "engine/gui/cGUIInstance.h"
#include "engine/gui/uGUI.h"

class cGUIObjCounterRoot;

class cGUIInstAnimEx : public cGUIInstAnimation {
    KX_DECLARE_CLASS(cGUIInstAnimEx, cGUIInstAnimation)
public:
    static constexpr uint32_t kCounters = 8;
    cGUIInstAnimEx();
    void createPropertyList(KxPropertyList* list) override;
    void invalidate() override;

    KxString mIdentifier;
    KxString mSecond;
    // Filled by invalidate() with pointers into the instance's own tree, not owned here; null
    // where the tree has no counter root of that id.
    cGUIObjCounterRoot* mCounters[kCounters] = {};
};

class cUnitGuiEx : public uGUI {
    KX_DECLARE_CLASS(cUnitGuiEx, uGUI)
public:
    // Must not exceed cGUIInstAnimEx::kCounters, because move() indexes both arrays with the same
    // k.
    static constexpr uint32_t kCounterValues = 8;
    struct AnimSlot {
        cGUIInstAnimEx* mpInstance = nullptr;
        // Name waiting for the unit to become ready; an empty one means nothing is queued.
        KxString mPending;
        float mFrame = 0.0f;
        float mUnused = 1.0f;
        uint8_t mJustStarted = 1;
        uint8_t mEnded = 1;
        int32_t mCounter[kCounterValues] = {};
        // Ends left before the frame stops wrapping: 0 and 1 both play through once, a negative
        // count repeats without end.
        int32_t mLoops = 0;
        uint32_t mPriority = 0;
    };

    cUnitGuiEx();
    ~cUnitGuiEx() override;
    void move() override;
    void draw(cDraw* context) override;
    void setResource(rGUI* layout) override;
    void onSequenceJump(const SequenceCommand* target, const SequenceCommand* current) override;
    bool execPlay(const SequenceCommand* cmd) override;

    bool setAnimSlotCount(int32_t n);
    bool playAnim(int32_t slot, const char* name, int32_t loops);
    void stopAnim(int32_t slot);
    void setAnimFrame(int32_t slot, float frame);
    bool setAnimVariable(int32_t slot, int32_t k, int32_t value);
    cGUIInstAnimEx* findAnimInstance(const char* name) const;
    // Null for a slot out of range, which is how the calls above reject one. The pointer holds
    // until setAnimSlotCount() replaces the array.
    AnimSlot* getSlot(int32_t slot) { return slot >= 0 && slot < mSlotNum ? &mpSlots[slot] : nullptr; }
    bool isReady() const { return mReady; }

    vector4 mPosition{0, 0, 0, 0};
    float mRotation = 0.0f;
    uint32_t mSceneTargets = 22;
    AnimSlot* mpSlots = nullptr;
    int32_t mSlotNum = 0;
    uint8_t mReady = 0;
    uint32_t mInstanceIdNum = 0;
    // Owned copy of the layout's instance ids, mInstanceIdNum long, rebuilt by setResource().
    uint32_t* mpInstanceIds = nullptr;
    uint32_t mUnusedWord = 0;
    uint8_t mStartRequest = 0;
    void* mpSecondBuffer = nullptr;

private:
    void hideAll(bool animExOnly);
    void freeSlots();
    void apply(cGUIInstAnimEx* inst) const;
};
