// Nodes of a GUI animation tree: each owns the tracks that write its own
// reflected properties as its frame advances, and the tree walks (advance,
// matrices, bounds, hit test, draw).
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxPropertyNode.h"

#include <cstdint>

class rGUI;
class KxPropertyList;

// Float to s32 toward zero, saturating (NaN gives 0).
inline int32_t guiTrunc(float v) {
    if (!(v == v)) return 0;
    if (v <= -2147483648.0f) return INT32_MIN;
    if (v >= 2147483647.0f) return INT32_MAX;
    return int32_t(v);
}
namespace nGUI {
class Draw;
} // namespace nGUI

// A track block of a layout, resolved by the layout loader; keys and values
// stay in the read-only layout image and are read through memcpy.
struct GUITrackData {
    uint32_t mValueType = 0;
    uint32_t mKeyCount = 0;
    const char* mpName = nullptr;
    const uint8_t* mpKeys = nullptr;     // key count x u32: frame 0-23, kind 24-31
    const uint8_t* mpValues = nullptr;   // key count x the value type's width
    const char* const* mpTexts = nullptr;   // type 6: one text per key
    uint32_t keyWord(uint32_t i) const;
    uint32_t keyFrame(uint32_t i) const { return keyWord(i) & 0xFFFFFF; }
    uint32_t keyKind(uint32_t i) const { return keyWord(i) >> 24; }
    static uint32_t valueWidth(uint32_t type);
};

enum GUITrackValueType : uint32_t {
    TRACK_NONE = 0,
    TRACK_S32 = 1,
    TRACK_F32 = 2,
    TRACK_BOOL = 3,
    TRACK_FLOAT4 = 4,
    TRACK_OBJECT = 5,
    TRACK_TEXT = 6,
    TRACK_EVENT = 12,
};
enum GUIKeyKind : uint32_t {
    KEY_STEP = 0,
    KEY_COUNT = 1,
    KEY_TRIGGER = 2,
    KEY_LINEAR = 3,
    KEY_COUNT2 = 4,
    KEY_SPLINE = 5,
};

class cGUIObject : public KxObject {
    KX_DECLARE_CLASS(cGUIObject, KxObject)
public:
    struct Track {
        const GUITrackData* mpData = nullptr;
        uint32_t mKey = 0;   // the cached key index
        KxObject* mpOwner = nullptr;
        KxPropertyNode mNode;
    };
    enum : uint32_t {
        FLAG_VISIBLE = 1u << 0,
        FLAG_LOOP = 1u << 2,
        FLAG_FIXFRAME = 1u << 3,
        FLAG_FRAME_CHANGED = 1u << 16,
        FLAG_MATRIX_DIRTY = 1u << 17,
        FLAG_PRIORITY_CHANGED = 1u << 18,
        FLAG_ORDER_DIRTY = 1u << 19,
        FLAG_REACHED = 1u << 30,   // tree building only
    };

    cGUIObject();
    ~cGUIObject() override;
    void createPropertyList(KxPropertyList* list) override;

    virtual void updateTree(float dt);
    virtual cGUIObject* findById(uint32_t id);
    virtual void resetAnimation();
    virtual void advance(float dt);
    virtual void beginDraw(nGUI::Draw&) {}
    virtual void draw(nGUI::Draw&) {}
    virtual void endDraw(nGUI::Draw&) {}
    virtual void setMatrix(const matrix44& parent) { mWorld = parent; }
    virtual rect getRect() = 0;
    virtual bool hitTest(const float*) { return false; }
    virtual void* allocate(size_t size);
    virtual void deallocate(void* memory);

    void resetSubtree();
    void updateMatrices(const matrix44& parent, bool force);
    void computeBounds();
    bool hitTestTree(const float* point);
    bool allocTracks(uint32_t count);
    // Binds the data to track i when the property is in the owner's list;
    // object-reference tracks are never bound (their values would be
    // file words taken for pointers).
    bool bindTrack(uint32_t i, const GUITrackData* data, KxPropertyList& ownerList, KxObject* owner);
    void sortChildren();
    void drawTree(nGUI::Draw& d);
    void jumpToFrame(float frame, uint32_t mode);
    void jumpSubtreeToFrame(float frame);
    void addChild(cGUIObject* child);   // appended as the last sibling

    bool isVisible() const { return mFlags & FLAG_VISIBLE; }
    void setVisible(bool v) { mFlags = v ? mFlags | FLAG_VISIBLE : mFlags & ~FLAG_VISIBLE; }
    void setPriority(uint32_t p);
    uint32_t getPriority() const { return mPriority; }
    void setFlag(uint32_t f, bool on) { mFlags = on ? mFlags | f : mFlags & ~f; }
    bool getFlag(uint32_t f) const { return (mFlags & f) != 0; }

    matrix44 mWorld;
    uint32_t mId = 0xFFFFFFFFu;
    uint32_t mFlags = FLAG_VISIBLE | FLAG_MATRIX_DIRTY | FLAG_ORDER_DIRTY;
    uint32_t mPriority = 0;
    uint16_t mLastFrame = 0;
    uint16_t mLoopStartFrame = 0;
    float mFrame = -1.0f;
    float mPrevFrame = 0.0f;
    uint8_t mFirstFrameTrack = 0;
    uint8_t mTrackNum = 0;
    Track* mpTracks = nullptr;
    cGUIObject* mpNext = nullptr;
    cGUIObject* mpChild = nullptr;
    rGUI* mpGUI = nullptr;
    rect mBounds{0, 0, 0, 0};

protected:
    void evaluateRange(uint32_t from, uint32_t to, float frame, float prev, bool force);
};

// Fills the track with the data and a copy of the owner's node of that
// name; false (nothing bound) for unknown names and object references.
bool bindGUITrack(cGUIObject::Track& track, const GUITrackData* data, KxPropertyList& ownerList, KxObject* owner);

// The track evaluator, shared with the instance tracks and the sequence
// program.
void evaluateTrack(float frame, float prevFrame, cGUIObject::Track* track, bool force);

class cGUIObjRoot : public cGUIObject {
    KX_DECLARE_CLASS(cGUIObjRoot, cGUIObject)
public:
    void createPropertyList(KxPropertyList* list) override;
    void advance(float) override { mFlags &= ~FLAG_FRAME_CHANGED; }
    rect getRect() override;
};

class cGUIObjColorAdjust : public cGUIObject {
    KX_DECLARE_CLASS(cGUIObjColorAdjust, cGUIObject)
public:
    void createPropertyList(KxPropertyList* list) override;
    void beginDraw(nGUI::Draw& d) override;
    void endDraw(nGUI::Draw& d) override;
    rect getRect() override;

    color mAmbient{0, 0, 0, 0};
    vector4 mColorScale{1, 1, 1, 1};
};
