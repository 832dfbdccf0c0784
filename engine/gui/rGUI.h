// The GUI layout resource ("gui"): its animations with their object trees
// and tracks, instances, variables, sequence program, textures, fonts,
// messages, font filters and nested layouts. The file image stays
// read-only; the loader checks every count, offset, index and class id and
// builds native tables of records and resources beside it.
#pragma once
#include "engine/app/cResource.h"
#include "engine/gui/cGUIObject.h"

#include <cstdint>

class rTexture;
class rGUIFont;
class rGUIMessage;
class cGUIFontFilter;
class KxDTI;

struct GUITextureEntry {
    uint32_t mId = 0;
    int16_t mRect[4] = {};   // texels: first x, first y, second x, second y
    rTexture* mpTexture = nullptr;
};
template <class R>
struct GUIResourceEntry {
    uint32_t mId = 0;
    R* mpResource = nullptr;
};

struct GUIAnimationRecord {
    uint32_t mId;
    uint16_t mEndFrame;
    uint16_t mObjectNum;
    uint32_t mFirstObject;
    const char* mpName;
};
struct GUIObjectRecord {
    uint32_t mId;
    uint8_t mStartTracks;   // leading tracks applied only at a reset
    uint16_t mTrackNum;
    bool mLoop;
    uint16_t mLoopStartFrame;
    uint16_t mEndFrame;
    int32_t mNext;    // absolute object numbers; -1 none
    int32_t mChild;
    const KxDTI* mpType;   // null: unknown class, not created
    uint32_t mFirstTrack;
};
struct GUIInstanceRecord {
    uint32_t mId;
    int32_t mNext;   // -1 none
    int32_t mChild;
    uint32_t mTrackNum;
    uint32_t mFirstTrack;
    const KxDTI* mpType;
    const uint8_t* mpExtra;   // null: none
    uint32_t mExtraSize;      // bytes from mpExtra to the end of the file
};
// The sequence program. Arguments and targets are checked indices.
struct GUICommand {
    enum Type : uint32_t { ENTER = 0, RETURN = 1, PLAY = 2, HALT = 3, BRANCH = 4, CALL = 5 };
    uint32_t mKeyTime;
    uint32_t mType;
    uint32_t mArg;
};
struct GUISequenceRecord {
    uint32_t mLength;
    uint32_t mTrackNum;
    uint32_t mFirstTrack;
    uint32_t mSettingNum;
    uint32_t mEndMode;
    uint32_t mEndFrame;
    uint32_t mNext;           // command
    uint32_t mFirstSetting;
};
struct GUIListRecord {   // halt lists (of command references) and branches (of conditions)
    uint32_t mNum;
    uint32_t mFirst;
};
struct GUICallRecord {
    uint32_t mCalled;
    uint32_t mReturn;
};
struct GUISettingRecord {
    uint32_t mKind;
    uint32_t mId;
    int32_t mValue;
    const char* mpName;
};
struct GUIConditionRecord {
    uint32_t mKind;
    int32_t mValue;
    uint32_t mOp;
    uint32_t mId;
    int32_t mTarget;   // command, -1 none
};
struct GUIVariableRecord {
    uint32_t mId;
    const KxDTI* mpType;
    uint32_t mInitial;   // integer, or float bits
};

class rGUI : public cResource {
    KX_DECLARE_CLASS(rGUI, cResource)
public:
    static constexpr uint32_t kMagic = 0x00495547;   // "GUI"
    static constexpr uint32_t kVersion = 0x00011517;
    static constexpr uint32_t kHeaderSize = 216;
    static constexpr uint32_t kMaxNesting = 4;   // nested layouts below a layout

    rGUI();
    ~rGUI() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "gui"; }
    bool load(KxStream* stream) override;
    bool save(KxStream*) override { return false; }
    void unload() override;
    virtual bool fixup();
    virtual void* allocate(uint32_t size);
    virtual void free(void* block);

    // Loads from a block of this resource's allocator (taken over).
    bool loadImage(uint8_t* image, uint32_t size);

    const GUITextureEntry* findTexture(uint32_t id) const;
    rGUIFont* findFont(uint32_t id) const;
    rGUI* findNestedGui(uint32_t id) const;
    rGUIMessage* findMessage(uint32_t id) const;
    cGUIFontFilter* findFontFilter(uint32_t id) const;
    const GUIAnimationRecord* findAnimation(uint32_t id) const;
    bool useAlphaMask() const { return mFlags & 1; }
    uint32_t headerWord(uint32_t offset) const;

    uint8_t* mpImage = nullptr;
    uint32_t mImageSize = 0;
    uint32_t mFlags = 0;
    bool mFixedUp = false;
    uint32_t mScreenWidth = 0, mScreenHeight = 0;
    cGUIFontFilter** mpFontFilters = nullptr;
    uint32_t mFontFilterNum = 0;

    // Native tables.
    GUIAnimationRecord* mpAnimations = nullptr;
    uint32_t mAnimationNum = 0;
    GUIObjectRecord* mpObjects = nullptr;
    uint32_t mObjectNum = 0;
    GUITrackData* mpTracks = nullptr;
    uint32_t mTrackNum = 0;
    uint32_t* mpTrackTargets = nullptr;   // the target id of each track block
    const char** mpTrackTexts = nullptr;  // the texts of type-6 tracks
    GUIInstanceRecord* mpInstances = nullptr;
    uint32_t mInstanceNum = 0;
    GUICommand* mpCommands = nullptr;
    uint32_t mCommandNum = 0;
    uint32_t mStartCommand = 0;
    GUISequenceRecord* mpSequences = nullptr;
    uint32_t mSequenceNum = 0;
    GUIListRecord* mpHalts = nullptr;
    uint32_t mHaltNum = 0;
    GUIListRecord* mpBranches = nullptr;
    uint32_t mBranchNum = 0;
    GUICallRecord* mpCalls = nullptr;
    uint32_t mCallNum = 0;
    GUISettingRecord* mpSettings = nullptr;
    uint32_t mSettingNum = 0;
    uint32_t* mpReferences = nullptr;
    uint32_t mReferenceNum = 0;
    GUIConditionRecord* mpConditions = nullptr;
    uint32_t mConditionNum = 0;
    GUIVariableRecord* mpVariables = nullptr;
    uint32_t mVariableNum = 0;
    GUITextureEntry* mpTextures = nullptr;
    uint32_t mTextureNum = 0;
    GUIResourceEntry<rGUIFont>* mpFonts = nullptr;
    uint32_t mFontNum = 0;
    GUIResourceEntry<rGUIMessage>* mpMessages = nullptr;
    uint32_t mMessageNum = 0;
    GUIResourceEntry<rGUI>* mpNested = nullptr;
    uint32_t mNestedNum = 0;
    uint32_t mFirstEventTrack = 0;
    uint32_t mEventTrackNum = 0;

private:
    bool parse();
    bool checkTrees();
    void acquire();
    void readFontFilters(const uint8_t* records, const uint8_t* end);
    void freeTables();
};
