// GUI instances: the tree through which a GUI unit places its layout on the
// screen. Transform nodes, and animation instances that play one animation
// of the layout with a free frame, a frame that follows a variable, or
// frame ranges chosen by a variable through a control table.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"
#include "engine/gui/cGUIObject.h"

#include <cstdint>

class uGUI;
class rGUI;
class cGUIVariable;
class KxPropertyList;
namespace nGUI {
class Draw;
} // namespace nGUI

// A tree node linked by first child and next sibling. advance() and calcMatrix() are pure virtual,
// so a usable class has to define both, while the draw hooks default to doing nothing.
class cGUIInstance : public KxObject {
    KX_DECLARE_CLASS(cGUIInstance, KxObject)
public:
    enum : uint32_t {
        FLAG_VISIBLE = 1u << 0,
        FLAG_PLAY = 1u << 1,
        FLAG_MOUSE = 1u << 2,
        FLAG_EXECUTE = 1u << 3,
        FLAG_MATRIX_DIRTY = 1u << 16,
        FLAG_PRIORITY_CHANGED = 1u << 17,
        FLAG_ORDER_DIRTY = 1u << 18,
    };
    using Track = cGUIObject::Track;

    cGUIInstance();
    ~cGUIInstance() override;
    void createPropertyList(KxPropertyList* list) override;

    virtual void listBindableProperties(KxPropertyList*) {}
    virtual void appendEvents(KxPropertyList*) {}
    // Marks this node alone as stale; children are not touched here. An override should still set
    // both bits, because calcMatrix() may skip its work while the matrix bit is clear, as the root
    // does.
    virtual void invalidate() { mFlags |= FLAG_MATRIX_DIRTY | FLAG_ORDER_DIRTY; }
    virtual void releaseData() {}
    virtual void advance(float dt) = 0;
    virtual void beginDraw(nGUI::Draw&) {}
    virtual void applyDrawState(nGUI::Draw&) {}
    virtual void endDraw(nGUI::Draw&) {}
    virtual void calcMatrix(const matrix44& parent, const rect& screen) = 0;
    virtual rect getRect();
    virtual bool hitTest(const float*) { return false; }
    virtual void* allocate(size_t size);
    virtual void deallocate(void* block);
    virtual void loadExtraData(const uint8_t*, uint32_t) {}

    cGUIInstance* findById(uint32_t id);
    void setPriority(uint32_t value);
    bool allocTracks(uint32_t count);
    void advanceTree(float dt);
    void updateMatrixTree(const matrix44& parent, const rect& screen, bool force);
    void drawTree(nGUI::Draw& d);
    void addChild(cGUIInstance* child);
    // A node that reads and writes the Execute flag (event track bindings).
    void makeExecuteNode(KxPropertyNode* out);

    // True if at least one bit of f is set, so a combined mask asks "any of these", not "all of
    // these".
    bool getFlag(uint32_t f) const { return (mFlags & f) != 0; }
    void setFlag(uint32_t f, bool on) { mFlags = on ? mFlags | f : mFlags & ~f; }

    matrix44 mWorld;
    uGUI* mpUnit = nullptr;
    rGUI* mpGUI = nullptr;
    uint32_t mId = 0xFFFFFFFFu;
    uint32_t mId2 = 0xFFFFFFFFu;
    // The dirty bits start set so that the first matrix pass fills mWorld instead of taking it for
    // up to date.
    uint32_t mFlags = FLAG_VISIBLE | FLAG_PLAY | FLAG_MATRIX_DIRTY | FLAG_ORDER_DIRTY;
    uint32_t mPriority = 0;
    uint16_t mViewMask = 15;
    uint16_t mTrackNum = 0;
    Track* mpTracks = nullptr;
    cGUIInstance* mpChild = nullptr;
    cGUIInstance* mpNext = nullptr;
    uint32_t mReserved[4] = {};
};

// Adds no transform of its own: its world matrix is a plain copy of the matrix handed in.
class cGUIInstRoot : public cGUIInstance {
    KX_DECLARE_CLASS(cGUIInstRoot, cGUIInstance)
public:
    void advance(float) override {}
    void calcMatrix(const matrix44& parent, const rect&) override {
        // While the bit is clear the parent argument is ignored, so a changed parent matrix takes
        // effect here only once the bit is set. The bit is not cleared here.
        if (mFlags & FLAG_MATRIX_DIRTY) mWorld = parent;
    }
};

// Adds position, rotation, scale and shared draw settings to the node. It has nothing to advance
// with time, so advance() is empty.
class cGUIInstNull : public cGUIInstance {
    KX_DECLARE_CLASS(cGUIInstNull, cGUIInstance)
public:
    void createPropertyList(KxPropertyList* list) override;
    void advance(float) override {}
    void beginDraw(nGUI::Draw& d) override;
    void applyDrawState(nGUI::Draw& d) override;
    void endDraw(nGUI::Draw& d) override;
    void calcMatrix(const matrix44& parent, const rect& screen) override;

    void setPosition(const vector4& p);
    void setRotation(float degrees);
    void setPos(int axis, float v);
    void setScale(int axis, float v);
    void setAlignment(uint32_t a);
    uint32_t getDrawPass() const { return mDrawWord & 0xF; }
    uint32_t getDepthState() const { return (mDrawWord >> 4) & 0xF; }
    uint32_t getAlignment() const { return (mDrawWord >> 8) & 0xF; }
    uint32_t getColorControl() const { return (mDrawWord >> 12) & 0xF; }

    // Four 4-bit fields: draw pass in bits 0-3, depth state in 4-7, alignment in 8-11, colour
    // control in 12-15. The starting value 0x2000 reads back as colour control 2 and 0 for the
    // other three. A setter must keep the bits of its neighbours.
    uint32_t mDrawWord = 2u << 12;
    color mAmbient{0, 0, 0, 0};
    vector4 mColorScale{1, 1, 1, 1};   // w is also Saturation
    vector4 mPos{0, 0, 0, 0};
    float mScale[3] = {1, 1, 1};
    float mRot[3] = {0, 0, 0};

protected:
    // Not virtual, so a derived class that overrides beginDraw() and endDraw() can still run this
    // part from its own versions.
    void nullBegin(nGUI::Draw& d);
    void nullEnd(nGUI::Draw& d);
};

class cGUIInstAnimation : public cGUIInstNull {
    KX_DECLARE_CLASS(cGUIInstAnimation, cGUIInstNull)
public:
    ~cGUIInstAnimation() override;
    void createPropertyList(KxPropertyList* list) override;
    void appendEvents(KxPropertyList* list) override;
    void invalidate() override;
    // Goes through setAnimation() with -1, the value mAnimationId starts with, so releasing leads
    // back to having no animation chosen.
    void releaseData() override { setAnimation(-1); }
    void advance(float dt) override;
    void beginDraw(nGUI::Draw& d) override;
    void applyDrawState(nGUI::Draw& d) override;
    void endDraw(nGUI::Draw& d) override;
    void calcMatrix(const matrix44& parent, const rect& screen) override;
    rect getRect() override;
    bool hitTest(const float* point) override;

    void setAnimation(int32_t id);
    void setResourceId(int32_t id);
    void setFrame(float frame, uint32_t mode);
    void setFrameAndPlay(float frame, uint32_t mode);
    void setFrameAndStop(float frame, uint32_t mode);
    void resetFrame();
    float getEndFrame() const;
    cGUIObject* getTree() const { return mpTree; }
    // The low four bits count as the mask; higher bits of mMask are hidden from callers.
    uint32_t getMask() const { return mMask & 0xF; }

    float mFrame = 0.0f;
    float mStopFrame = -1.0f;
    uint32_t mMask = 0;
    float mSpeed = 1.0f;
    int32_t mResourceId = -1;
    int32_t mAnimationId = -1;
    // Object pointers, with mObjectNum as their count. The two belong together and must change
    // together.
    cGUIObject** mpObjectArray = nullptr;
    uint32_t mObjectNum = 0;
    cGUIObject* mpTree = nullptr;

protected:
    void jumpAll(float frame, uint32_t mode);
    void dropTree();
};

class cGUIInstAnimVariable : public cGUIInstAnimation {
    KX_DECLARE_CLASS(cGUIInstAnimVariable, cGUIInstAnimation)
public:
    void createPropertyList(KxPropertyList* list) override;
    void invalidate() override;
    void advance(float dt) override;
    virtual void bindVariable(int32_t id);

    // The identifier and the pointer describe one binding: -1 and null until a variable is bound.
    int32_t mVariableId = -1;
    cGUIVariable* mpVariable = nullptr;
    bool mHasLast = false;   // the variable animation's remembered value is forgotten on invalidate
};

class cGUIInstAnimControl : public cGUIInstAnimVariable {
    KX_DECLARE_CLASS(cGUIInstAnimControl, cGUIInstAnimVariable)
public:
    // Four 4-byte fields, so an entry takes 16 bytes without padding.
    struct ControlEntry {
        uint32_t mFlags;   // bit 0: loop the range
        int32_t mSelect;
        float mStart;
        float mEnd;
    };
    ~cGUIInstAnimControl() override;
    void invalidate() override;
    void advance(float dt) override;
    void loadExtraData(const uint8_t* data, uint32_t size) override;

    uint32_t mControlNum = 0;
    int32_t mLastValue = -1;
    ControlEntry* mpControls = nullptr;
    // Stays null until a range has been chosen, so test it before use.
    const ControlEntry* mpCurrent = nullptr;
};
