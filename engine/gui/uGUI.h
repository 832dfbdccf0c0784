// The unit that shows one GUI layout: it builds the layout's instance tree
// and variables, runs its sequence program (plays, halts, branches, calls
// and returns) in frames of 1/60 s, advances the tree and draws it in 2D.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxArray.h"
#include "engine/gui/cGUIObject.h"
#include "engine/gui/rGUI.h"

#include <cstdint>

class cGUIInstance;
class cGUIInstRoot;
class cGUIVariable;
class cDraw;

class uGUI : public cUnit {
    KX_DECLARE_CLASS(uGUI, cUnit)
public:
    using SequenceCommand = GUICommand;
    using Track = cGUIObject::Track;
    static constexpr uint32_t kCallDepth = 8;
    // One move runs at most this many commands, so that a cycle of branches
    // and calls ends for the frame.
    static constexpr uint32_t kMaxCommandsPerMove = 256;
    enum : uint32_t {
        FLAG_PLAY = 1u << 0,
        FLAG_WAIT = 1u << 1,
        FLAG_VIRTUAL_SCREEN = 1u << 2,
        FLAG_USE_VIEW_INSTANCE = 1u << 3,
        FLAG_RESTART = 1u << 8,
        FLAG_PLAY_ENTERED = 1u << 9,
    };
    struct SequenceRecord {
        uint32_t mTrackNum;
        Track* mpTracks;
        const GUISequenceRecord* mpSequence;
    };

    uGUI();
    ~uGUI() override;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void draw(cDraw* context) override;
    const char* getClassName() override;

    virtual void reservedHook() {}
    virtual void setResource(rGUI* layout);
    virtual void setPlay(int flag);
    virtual void releaseResource();
    virtual void* allocWork(size_t size);
    virtual void freeWork(void* block);
    virtual void onSequenceJump(const SequenceCommand*, const SequenceCommand*) {}
    virtual void jumpToSequence(const SequenceCommand* command, int notify);
    virtual const SequenceCommand* getCurrentSequence() const { return mpCurrent; }
    virtual bool execEnter(const SequenceCommand* cmd);
    virtual bool execReturn(const SequenceCommand* cmd);
    virtual void resetInstanceTree(cGUIInstance* instance);
    virtual bool execPlay(const SequenceCommand* cmd);
    virtual void applySetting(const GUISettingRecord* setting);
    virtual void setSequenceTime(SequenceRecord* record, bool apply);
    virtual bool isSequenceDone(const SequenceRecord* record) const;
    virtual bool execHalt(const SequenceCommand* cmd);
    virtual bool execBranch(const SequenceCommand* cmd);
    virtual bool execCall(const SequenceCommand* cmd);

    cGUIInstance* findInstance(uint32_t id) const;
    cGUIVariable* findVariable(uint32_t id) const;
    bool getFlag(uint32_t f) const { return (mFlags & f) != 0; }
    void setFlag(uint32_t f, bool on) { mFlags = on ? mFlags | f : mFlags & ~f; }
    const SequenceCommand* command(uint32_t index) const {
        return mpResource && index < mpResource->mCommandNum ? &mpResource->mpCommands[index] : nullptr;
    }
    // The screen rectangle the tree is laid out in.
    rect getScreenRect() const;

    rGUI* mpResource = nullptr;
    cGUIInstRoot* mpRoot = nullptr;
    KxArray mVariable;
    SequenceRecord* mpSequences = nullptr;
    uint32_t mSequenceNum = 0;
    Track* mpEventTracks = nullptr;
    uint32_t mEventTrackNum = 0;
    float mFrameTime = 0.0f, mPrevFrameTime = 0.0f;
    float mSequenceTime = 0.0f, mPrevSequenceTime = 0.0f;
    const SequenceCommand* mpCurrent = nullptr;
    uint32_t mCallDepth = 0;
    const SequenceCommand* mCallStack[kCallDepth] = {};
    uint32_t mFlags = 0;
    uint32_t mPriority = 0;
    uint32_t mHeaderWords[3] = {};

protected:
    bool bindTracks(Track* tracks, uint32_t first, uint32_t count, KxObject* owner, uint32_t* bound);
    bool conditionHolds(const GUIConditionRecord& c) const;
    bool build();
};
