/*
 * Draws the additional quads of text effects around each glyph and exposes the effects' settings
 * as properties. Shadow and border draw moved, recoloured copies of the glyph's quad, at distances
 * that grow with the text size. The gradation overlay draws the quad itself through another shader
 * mode, which begin turns on and end turns off, so its drawGlyph belongs between the two. It needs
 * the line's position from beginLine as well.
 */
#include "engine/gui/cGUIFontFilter.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/rTexture.h"
#include "engine/scene/ShaderObjects.h"

#include <cstring>

KX_IMPLEMENT_ABSTRACT(cGUIFontFilter, KxObject)
KX_IMPLEMENT_CLASS(cGUIFontFilterShadow, cGUIFontFilter)
KX_IMPLEMENT_CLASS(cGUIFontFilterBorder, cGUIFontFilter)
KX_IMPLEMENT_CLASS(cGUIFontFilterShading, cGUIFontFilter)
KX_IMPLEMENT_CLASS(cGUIFontFilterGradationOverlay, cGUIFontFilter)

void cGUIFontFilter::listProperties(KxPropertyList*) {}

namespace {
// Scales a distance from the font's nominal size to the drawn size: size 20 drawn at width 30
// gives 1.5, so distance 4 becomes 6. A size of zero or less gives 1 instead of a division by
// zero.
float sizeRatio(const nGUI::TextState& s) { return s.mFontSize > 0.0f ? s.mWidth / s.mFontSize : 1.0f; }

void offsetCopy(nGUI::Draw& d, const nGUI::GUIVertex v[4], float dx, float dy, color c) {
    nGUI::GUIVertex q[4];
    for (int i = 0; i < 4; ++i) {
        // Works on a copy, since the border filter passes the same four corners in again for each
        // of its quads.
        q[i] = v[i];
        q[i].x += dx;
        q[i].y += dy;
        q[i].c = c;
    }
    d.drawQuad(q);
}

template <class T>
T* self(void* o) {
    return static_cast<T*>(o);
}
} // namespace

void cGUIFontFilterShadow::listProperties(KxPropertyList* list) {
    // Distance and rotation share one packed word, so neither has an address that addField could
    // take.
    list->addAccessor(this, PT_U32, "Distance", +[](void* o, uint32_t) { return self<cGUIFontFilterShadow>(o)->getDistance(); },
                      +[](void* o, uint32_t v, uint32_t) { self<cGUIFontFilterShadow>(o)->setDistance(v); });
    list->addAccessor(this, PT_U32, "Rotation", +[](void* o, uint32_t) { return self<cGUIFontFilterShadow>(o)->getRotation(); },
                      +[](void* o, uint32_t v, uint32_t) { self<cGUIFontFilterShadow>(o)->setRotation(v); });
    list->addField(this, PT_COLOR, "Color", &mColor);
}

void cGUIFontFilterShadow::drawGlyph(nGUI::Draw& d, const nGUI::TextState& s, const nGUI::GUIVertex v[4]) {
    // The factor is 4096 / 360 and turns degrees into table steps: 45 degrees give index 512.
    const uint32_t index = uint32_t(float(getRotation()) * 11.377778f);
    // Adding 1024, a quarter turn, reads the cosine from the sine table. The mask wraps the index,
    // because a 10-bit rotation can reach 1023 degrees, index 11639.
    const float c = gSineTable[(index + 1024) & 0xFFF], sn = gSineTable[index & 0xFFF];
    const float dist = float(getDistance()) * sizeRatio(s);
    offsetCopy(d, v, c * dist, sn * dist, mColor);
}

void cGUIFontFilterBorder::listProperties(KxPropertyList* list) {
    // The accessor carries unsigned values; the casts keep the bits, so -1 travels as 0xFFFFFFFF
    // and comes back as -1.
    list->addAccessor(this, PT_S32, "Distance",
                      +[](void* o, uint32_t) { return uint32_t(self<cGUIFontFilterBorder>(o)->getDistance()); },
                      +[](void* o, uint32_t v, uint32_t) { self<cGUIFontFilterBorder>(o)->setDistance(int32_t(v)); });
    list->addField(this, PT_COLOR, "Color", &mColor);
}

void cGUIFontFilterBorder::drawGlyph(nGUI::Draw& d, const nGUI::TextState& s, const nGUI::GUIVertex v[4]) {
    // A negative distance gives the same four diagonal positions, only drawn in the opposite
    // order.
    const float k = float(getDistance()) * sizeRatio(s);
    offsetCopy(d, v, -k, -k, mColor);
    offsetCopy(d, v, +k, -k, mColor);
    offsetCopy(d, v, -k, +k, mColor);
    offsetCopy(d, v, +k, +k, mColor);
}

void cGUIFontFilterShading::listProperties(KxPropertyList* list) { list->addField(this, PT_COLOR, "Color", &mColor); }

cGUIFontFilterGradationOverlay::~cGUIFontFilterGradationOverlay() { setTexture(nullptr); }

void cGUIFontFilterGradationOverlay::setTexture(rTexture* texture) {
    if (texture == mpTexture) return;
    // The new reference is taken before the old one is dropped, so a texture kept alive only
    // through the old one survives the swap.
    if (texture) texture->addRef();
    if (mpTexture) mpTexture->release();
    mpTexture = texture;
}

void cGUIFontFilterGradationOverlay::listProperties(KxPropertyList* list) {
    KxPropertyNode n;
    n.initCustomAccessor(
        this, "Texture", "resource",
        kxPropFn(+[](void* o, uint32_t) -> KxObject* { return self<cGUIFontFilterGradationOverlay>(o)->mpTexture; }),
        kxPropFn(+[](void* o, KxObject* v, uint32_t) {
            self<cGUIFontFilterGradationOverlay>(o)->setTexture(kxCast<rTexture>(v));
        }),
        0, nullptr, nullptr);
    list->addProperty(n);
}

void cGUIFontFilterGradationOverlay::beginLine(nGUI::Draw& d, const nGUI::TextState& s) {
    if (!mpTexture) return;
    // The pen's y is the line's bottom: with y 100 and height 20 the gradation starts at 80 with a
    // factor of 0.05 per unit.
    const float top = s.mPenY - s.mLineHeight;
    d.setGradation(top, s.mLineHeight > 0.0f ? 1.0f / s.mLineHeight : 0.0f);
}

void cGUIFontFilterGradationOverlay::begin(nGUI::Draw& d, const nGUI::TextState&) {
    if (!mpTexture) return;
    d.setShaderMode(2);
    d.setTexture(shobj::kGuiTexture2, mpTexture->getTexture());
}

void cGUIFontFilterGradationOverlay::drawGlyph(nGUI::Draw& d, const nGUI::TextState&, const nGUI::GUIVertex v[4]) {
    if (mpTexture) d.drawQuad(v);
}

void cGUIFontFilterGradationOverlay::end(nGUI::Draw& d, const nGUI::TextState&) {
    // Tests the same pointer as begin, so the texture must not be set or cleared between the two
    // calls, or the shader mode would not be paired.
    if (mpTexture) d.setShaderMode(1);
}
