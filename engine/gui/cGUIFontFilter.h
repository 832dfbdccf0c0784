// Font filters of a layout: every glyph of a text that names one is handed
// to it (shadow, border, shading, gradation overlay).
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"
#include "engine/gui/Draw.h"

#include <cstdint>

class rTexture;
class rGUIFont;

namespace nGUI {
// What the text drawing passes to the filters.
struct TextState {
    const rGUIFont* mpFont = nullptr;
    float mFontSize = 1.0f;   // the font's nominal size
    // Shadow and border divide mWidth by mFontSize to scale their distances.
    float mWidth = 0.0f, mHeight = 0.0f;
    float mPenX = 0.0f, mPenY = 0.0f;   // y is the bottom of the current line
    // May be 0; the gradation overlay then passes a factor of 0 instead of dividing.
    float mLineHeight = 0.0f;
};
} // namespace nGUI

// The drawing hooks are empty by default, so a filter overrides only the steps it needs.
// Properties go through listProperties, which createPropertyList forwards to.
class cGUIFontFilter : public KxObject {
    KX_DECLARE_CLASS(cGUIFontFilter, KxObject)
public:
    cGUIFontFilter() = default;
    void createPropertyList(KxPropertyList* list) override { listProperties(list); }
    virtual void listProperties(KxPropertyList* list);
    virtual void beginLine(nGUI::Draw&, const nGUI::TextState&) {}
    virtual void begin(nGUI::Draw&, const nGUI::TextState&) {}
    virtual void drawGlyph(nGUI::Draw&, const nGUI::TextState&, const nGUI::GUIVertex[4]) {}
    virtual void end(nGUI::Draw&, const nGUI::TextState&) {}
    // The overlay answers false while it has a texture, because its own drawGlyph then draws the
    // glyph's quad.
    virtual bool drawsTextAfter() const { return true; }

    uint32_t mFilterId = 0;
};

class cGUIFontFilterShadow : public cGUIFontFilter {
    KX_DECLARE_CLASS(cGUIFontFilterShadow, cGUIFontFilter)
public:
    void listProperties(KxPropertyList* list) override;
    void drawGlyph(nGUI::Draw& d, const nGUI::TextState& s, const nGUI::GUIVertex v[4]) override;
    // The low 12 bits, 0 to 4095; the setter masks larger values, so 4096 is stored as 0.
    uint32_t getDistance() const { return mPacked & 0xFFF; }
    // Bits 12 to 21, 0 to 1023; the angle is in degrees.
    uint32_t getRotation() const { return (mPacked >> 12) & 0x3FF; }
    void setDistance(uint32_t v) { mPacked = (mPacked & ~0xFFFu) | (v & 0xFFF); }
    // Clears only its own ten bits, so the distance below them is kept.
    void setRotation(uint32_t v) { mPacked = (mPacked & ~(0x3FFu << 12)) | (v & 0x3FF) << 12; }

    // The shift binds tighter than the or: distance 5, rotation 45 degrees.
    uint32_t mPacked = 5 | 45u << 12;
    color mColor{0, 0, 0, 255};
};

class cGUIFontFilterBorder : public cGUIFontFilter {
    KX_DECLARE_CLASS(cGUIFontFilterBorder, cGUIFontFilter)
public:
    void listProperties(KxPropertyList* list) override;
    void drawGlyph(nGUI::Draw& d, const nGUI::TextState& s, const nGUI::GUIVertex v[4]) override;
    // Moves bit 11 up to the sign bit and shifts back, which extends the sign: 0xFFF reads as -1,
    // and the range is -2048 to 2047.
    int32_t getDistance() const { return int32_t(mPacked << 20) >> 20; }
    void setDistance(int32_t v) { mPacked = (mPacked & ~0xFFFu) | (uint32_t(v) & 0xFFF); }

    uint32_t mPacked = 1;
    color mColor{0, 0, 0, 255};
};

class cGUIFontFilterShading : public cGUIFontFilter {
    KX_DECLARE_CLASS(cGUIFontFilterShading, cGUIFontFilter)
public:
    void listProperties(KxPropertyList* list) override;
    color mColor{0, 0, 0, 255};
};

class cGUIFontFilterGradationOverlay : public cGUIFontFilter {
    KX_DECLARE_CLASS(cGUIFontFilterGradationOverlay, cGUIFontFilter)
public:
    ~cGUIFontFilterGradationOverlay() override;
    void listProperties(KxPropertyList* list) override;
    void beginLine(nGUI::Draw& d, const nGUI::TextState& s) override;
    void begin(nGUI::Draw& d, const nGUI::TextState& s) override;
    void drawGlyph(nGUI::Draw& d, const nGUI::TextState& s, const nGUI::GUIVertex v[4]) override;
    void end(nGUI::Draw& d, const nGUI::TextState& s) override;
    bool drawsTextAfter() const override { return mpTexture == nullptr; }
    void setTexture(rTexture* texture);
    rTexture* getTexture() const { return mpTexture; }

    // Holds one reference, which setTexture and the destructor keep balanced; assigning the
    // pointer directly would break the count. Null switches the filter's drawing off.
    rTexture* mpTexture = nullptr;
};
