// The GUI objects with a place on the screen: 2D nodes, nulls (which also
// scale), coloured polygons (also stencil masks) and texture quads, and the
// host of nested animations.
#pragma once
#include "engine/gui/Draw.h"
#include "engine/gui/cGUIObject.h"

struct GUITextureEntry;

class cGUIObj2D : public cGUIObject {
    KX_DECLARE_CLASS(cGUIObj2D, cGUIObject)
public:
    void createPropertyList(KxPropertyList* list) override;
    void setMatrix(const matrix44& parent) override;
    rect getRect() override;

    // Takes the extent of the content as s, so text can ask with its own box size;
    // cGUIObjMessage::draw uses the left and top of the result as the text origin in local space.
    rect getAnchorRect(const size& s) const;
    void getCorners(const size& s, vector3 out[4]) const;
    rect getBoundingRect(const size& s) const;
    // Corners are expected in order around the outline: cGUIInstMessage::hitTest passes left top,
    // left bottom, right bottom, right top. This is not the strip order of cGUIObjPolygon::Corner.
    static bool isInsideCorners(const vector3 corners[4], const float* point);

    void setPos(int axis, float v);
    void setRotationDegrees(float degrees);
    // Reads just the z angle. The factor is 180/pi, so a stored 0.5 radians is returned as about
    // 28.65 degrees.
    float getRotationDegrees() const { return mRot[2] * 57.295776f; }

    float mPos[4] = {0, 0, 0, 1};
    float mRot[4] = {0, 0, 0, 0};   // radians about x, y, z
    uint32_t mControlPoint = 0;

protected:
    void compose(const matrix44& parent, const float k[3]);
};

class cGUIObjNull : public cGUIObj2D {
    KX_DECLARE_CLASS(cGUIObjNull, cGUIObj2D)
public:
    void createPropertyList(KxPropertyList* list) override;
    void setMatrix(const matrix44& parent) override;
    void setScale(int axis, float v);

    float mScale[4] = {1, 1, 1, 0};
};

class cGUIObjPolygon : public cGUIObj2D {
    KX_DECLARE_CLASS(cGUIObjPolygon, cGUIObj2D)
public:
    // Values run row by row (LT 0, RT 1, LB 2, RB 3), the order of a triangle strip, not of a walk
    // around the outline.
    enum Corner { LT, RT, LB, RB };
    void createPropertyList(KxPropertyList* list) override;
    rect getRect() override { return getBoundingRect(mSize); }
    bool hitTest(const float* point) override;
    void beginDraw(nGUI::Draw& d) override;
    void draw(nGUI::Draw& d) override;
    void endDraw(nGUI::Draw& d) override;

    uint32_t getMask() const { return mPacked & 0xF; }
    uint32_t getBlendState() const { return (mPacked >> 4) & 0xFF; }
    bool getReverse() const { return (mPacked >> 12) & 1; }
    // Each setter clears its own bits before writing and cuts the value to its field width, so
    // neighbours survive: setMask(0x12) stores 2 and leaves blend state and reverse alone.
    void setMask(uint32_t v) { mPacked = (mPacked & ~0xFu) | (v & 0xF); }
    void setBlendState(uint32_t v) { mPacked = (mPacked & ~0xFF0u) | (v & 0xFF) << 4; }
    void setReverse(bool v) { mPacked = (mPacked & ~0x1000u) | (v ? 0x1000u : 0u); }

    color mColor[4] = {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
    size mSize{32, 32};
    // Bits 0-3 hold the mask, bits 4-11 the blend state and bit 12 the reverse switch. The default
    // is mask 0, blend state 1, not reversed; mask 3 with blend state 2 and reverse set would be
    // 0x1023.
    uint32_t mPacked = 1u << 4;

protected:
    // The four vertices in strip order, with texel coordinates per corner.
    void quad(nGUI::GUIVertex out[4], const float uv[4][2]) const;
    void maskSwitch(nGUI::Draw& d) const;
};

class cGUIObjTexture : public cGUIObjPolygon {
    KX_DECLARE_CLASS(cGUIObjTexture, cGUIObjPolygon)
public:
    void createPropertyList(KxPropertyList* list) override;
    void draw(nGUI::Draw& d) override;
    void setTextureId(uint32_t id);

    uint32_t mSamplerState = 0;
    int32_t mTexture = -1;
    rect mTextureRect{0, 0, 32, 32};
    const GUITextureEntry* mpTextureEntry = nullptr;
};

class cGUIObjChildAnimationRoot : public cGUIObjNull {
    KX_DECLARE_CLASS(cGUIObjChildAnimationRoot, cGUIObjNull)
public:
    void createPropertyList(KxPropertyList* list) override;
    void updateTree(float dt) override;
    // Compares its own id and does not descend, so an id used by an object inside the nested
    // animation cannot be found through this call.
    cGUIObject* findById(uint32_t id) override { return mId == id ? this : nullptr; }
    void jumpChildren(uint32_t frame);

    bool mChildAnimPlay = true;
};
