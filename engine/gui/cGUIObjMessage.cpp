/*
 * Lays out, draws and types out text for both GUI objects and GUI instances, which share one
 * GUITextBody. setText has an analyzer turn the string into a linked list of nodes; draw walks
 * that list, carrying pen, font, colour and size in a GUITextDrawState and handing nodes to
 * handlers reached through mpOwner. For typed text, type moves a cursor along the same list and
 * draw stops there. Font, font size, spacing and wrapping are consumed by setText, so changing
 * them needs a new setText, whereas base colour, layout bits and filter are read at each draw.
 */
#include "engine/gui/cGUIObjMessage.h"

#include "engine/core/KxPropertyList.h"
#include "engine/gui/Draw.h"
#include "engine/gui/GUITables.h"
#include "engine/gui/cGUIFontFilter.h"
#include "engine/gui/rGUI.h"
#include "engine/gui/rGUIFont.h"
#include "engine/gui/sGUI.h"
#include "engine/render/rTexture.h"
#include "engine/scene/ShaderObjects.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cGUIObjMessage, cGUIObj2D)
KX_IMPLEMENT_CLASS(cGUIObjText, cGUIObjMessage)
KX_IMPLEMENT_CLASS(cGUIInstMessage, cGUIInstNull)
KX_IMPLEMENT_CLASS(cGUIInstText, cGUIInstMessage)

namespace {
// The cast checks and adjusts nothing, so the pointer registered with addAccessor has to be the
// GUITextBody itself, not the object that contains it.
GUITextBody* body(void* o) { return static_cast<GUITextBody*>(o); }

// The bit is a template argument because the accessors are plain function pointers: a lambda that
// captured it could not be converted with the unary plus.
template <uint32_t Bit>
void addFlag(KxPropertyList* list, GUITextBody* b, const char* name) {
    list->addAccessor(b, PT_BOOL, name, +[](void* o, uint32_t) -> uint8_t { return (body(o)->mFlags & Bit) != 0; },
                      +[](void* o, uint8_t v, uint32_t) {
                          body(o)->mFlags = v ? body(o)->mFlags | Bit : body(o)->mFlags & ~Bit;
                      });
}

// The getter copies the member into the caller's scratch buffer, which must have room for a size,
// and returns that buffer.
template <size GUITextBody::*Member>
void addSize(KxPropertyList* list, GUITextBody* b, const char* name) {
    list->addAccessor(
        b, PT_SIZE, name,
        +[](void* o, void* scratch, uint32_t) -> const void* {
            std::memcpy(scratch, &(body(o)->*Member), sizeof(size));
            return scratch;
        },
        +[](void* o, const void* v, uint32_t) { std::memcpy(&(body(o)->*Member), v, sizeof(size)); });
}

// A snapshot of the current values, so it is built anew for each filter call, after the pen or
// font has moved on.
nGUI::TextState filterState(const GUITextDrawState& s) {
    nGUI::TextState t;
    t.mpFont = s.mpFont;
    t.mFontSize = s.mpFont ? float(s.mpFont->getFontSize()) : 1.0f;
    t.mWidth = s.mWidth;
    t.mHeight = s.mHeight;
    t.mPenX = s.mPenX;
    t.mPenY = s.mPenY;
    t.mLineHeight = s.mLineHeight;
    return t;
}

// The node kind sits in the low byte; the higher bits of mType are masked off before comparing.
uint32_t nodeType(const GUILayoutNode* n) { return n->mType & 0xFF; }
} // namespace

// ---- the shared body -------------------------------------------------------------------

void GUITextBody::freeNodes() {
    if (mpNodes)
        if (sGUI* g = IGUI()) g->freeNodes(&mpNodes);
    mpNodes = nullptr;
    // Both point into the list just given up and would dangle if kept.
    mpPageStart = mpCursor = nullptr;
}

void GUITextBody::listProperties(KxPropertyList* list, void*, bool text) {
    list->addMarker(PT_GROUP, "Message Property");
    list->addField(this, PT_COLOR, "Color", &mColor);
    list->addField(this, PT_U32, "Font", &mFont);
    // The signed index travels as unsigned: -1, meaning no filter, goes out as 0xFFFFFFFF and is
    // cast back to -1 on the way in.
    list->addAccessor(this, PT_U32, "FontFilter", +[](void* o, uint32_t) { return uint32_t(body(o)->mFontFilter); },
                      +[](void* o, uint32_t v, uint32_t) { body(o)->mFontFilter = int32_t(v); });
    addFlag<AUTO_WRAP>(list, this, "AutoWrap");
    addFlag<AUTO_SCALE>(list, this, "AutoScale");
    addFlag<MONOSPACE>(list, this, "Monospace");
    addFlag<ANALYZE_TAG>(list, this, "AnalyzeTag");
    // Widened to 32 bits with its sign, so -3 survives the round trip; on writing, the value is
    // cut to 16 bits.
    list->addAccessor(this, PT_S32, "LineSpace", +[](void* o, uint32_t) { return uint32_t(int32_t(body(o)->mLineSpace)); },
                      +[](void* o, uint32_t v, uint32_t) { body(o)->mLineSpace = int16_t(v); });
    list->addAccessor(this, PT_S32, "LetterSpace", +[](void* o, uint32_t) { return uint32_t(int32_t(body(o)->mLetterSpace)); },
                      +[](void* o, uint32_t v, uint32_t) { body(o)->mLetterSpace = int16_t(v); });
    // mLayout packs four choices: bits 0-3 place the block horizontally, 4-7 vertically, 8-9 align
    // lines within the block and 10-11 align glyphs within a line. For example, 0x521 is a
    // horizontally centred block at the bottom, with centred lines and centred glyphs. Each setter
    // keeps the bits of the others.
    list->addAccessor(this, PT_U32, "Layout", +[](void* o, uint32_t) { return body(o)->mLayout & 0xFF; },
                      +[](void* o, uint32_t v, uint32_t) { body(o)->mLayout = (body(o)->mLayout & ~0xFFu) | (v & 0xFF); });
    list->addAccessor(this, PT_U32, "LetterHAlign", +[](void* o, uint32_t) { return (body(o)->mLayout >> 8) & 3; },
                      +[](void* o, uint32_t v, uint32_t) { body(o)->mLayout = (body(o)->mLayout & ~0x300u) | (v & 3) << 8; });
    list->addAccessor(this, PT_U32, "LetterVAlign", +[](void* o, uint32_t) { return (body(o)->mLayout >> 10) & 3; },
                      +[](void* o, uint32_t v, uint32_t) { body(o)->mLayout = (body(o)->mLayout & ~0xC00u) | (v & 3) << 10; });
    addSize<&GUITextBody::mFontSize>(list, this, "FontSize");
    addSize<&GUITextBody::mSize>(list, this, "Size");
    list->addMarker(PT_GROUPEND, "");
    if (text) {
        list->addMarker(PT_GROUP, "Text Property");
        list->addField(this, PT_F32, "TypingSpeed", &mTypingSpeed);
        list->addMarker(PT_GROUPEND, "");
    }
}

const rGUIFont* GUITextBody::findFont(const rGUI* layout, uint32_t id) const {
    // A layout's answer is final, even if null; the global font slots serve just bodies without a
    // layout.
    if (layout) return layout->findFont(id);
    sGUI* g = IGUI();
    return g ? g->getFontSlot(id) : nullptr;
}

void GUITextBody::setText(const rGUI* layout, const char* text, int32_t length) {
    // The old list goes before any check, so null text or a missing font leaves the body empty and
    // draw and type return at once.
    freeNodes();
    if (!text) return;
    const rGUIFont* font = findFont(layout, mFont);
    if (!font || !IGUI()) return;
    GUITextOwner owner;
    owner.mpLayout = layout;
    owner.mWidth = mSize.width;
    owner.mHeight = mSize.height;
    owner.mAutoWrap = mFlags & AUTO_WRAP;
    owner.mAutoScale = mFlags & AUTO_SCALE;
    owner.mMonospace = mFlags & MONOSPACE;
    owner.mAnalyzeTag = mFlags & ANALYZE_TAG;
    owner.mLineSpace = mLineSpace;
    owner.mLetterSpace = mLetterSpace;
    // Font, size and, for typed text, speed are pushed before analyze, so they are the starting
    // values for the string.
    cGUIMessageAnalyzer a(&owner, mTyping ? 1 : 0);
    a.pushFont(font);
    a.pushSize(float(mFontSize.width), float(mFontSize.height));
    if (mTyping) a.pushSpeed(mTypingSpeed);
    a.analyze(text, length);
    // The body takes over the list here and gives it back through freeNodes.
    mpNodes = a.takeList();
    // Rounds to nearest and clamps to 0-65535, as a plain cast to uint16_t would wrap: 12.6
    // becomes 13, 70000 becomes 65535.
    const auto round16 = [](float v) {
        const int32_t r = guiTrunc(v + 0.5f);
        return uint16_t(r < 0 ? 0 : r > 0xFFFF ? 0xFFFF : r);
    };
    mTextWidth = round16(a.mWidest);
    mTextHeight = round16(a.mTallestPage);
    // Typing restarts at the first node with nothing revealed. Clearing mEvents keeps a key event
    // meant for the previous text from skipping a wait in this one.
    if (mTyping) {
        mpPageStart = mpCursor = mpNodes;
        mState = TYPING;
        mEvents = 0;
        mTime = 0;
        mRevealed = 0;
        mSpeed = mTypingSpeed;
    }
}

// Needs mpOwner set once there are nodes, since drawing goes through it. ox and oy are the text
// box's left top corner in the local space of world.
void GUITextBody::draw(nGUI::Draw& d, const rGUI* layout, const matrix44& world, float ox, float oy) {
    if (!mpNodes) return;
    d.setBlendState(nGUI::GUIBlendStateTable(1));
    d.setSamplerState(shobj::kGuiSamplerSlot, nGUI::GUISamplerStateTable(1));
    d.setSamplerState(shobj::kGuiSamplerSlot2, shobj::kGuiStage);
    d.setShaderMode(1);
    d.setWorldMatrix(world);
    GUITextDrawState s;
    s.mColor = mColor;
    s.mOriginX = ox;
    s.mOriginY = oy;
    cGUIFontFilter* f = mFontFilter != -1 && layout ? layout->findFontFilter(uint32_t(mFontFilter)) : nullptr;
    if (f) {
        s.mpFilter = f;
        // With a filter, the whole text is drawn between begin and end, each glyph going to the
        // filter. The filter then decides whether the plain text is drawn on top.
        f->begin(d, filterState(s));
        mpOwner->drawText(d, s);
        f->end(d, filterState(s));
        if (!f->drawsTextAfter()) return;
    }
    // A fresh state is needed because the filter pass has moved the pen and changed colour, size
    // and font. Its empty mpBoundPage also makes the first glyph bind its texture page again.
    GUITextDrawState plain;
    plain.mColor = mColor;
    plain.mOriginX = ox;
    plain.mOriginY = oy;
    mpOwner->drawText(d, plain);
}

void GUITextBody::drawText(nGUI::Draw& d, GUITextDrawState& s) {
    const uint32_t v = (mLayout >> 4) & 0xF;
    // Spare height of the box: 100 high with 40 of text leaves 60, so centring starts 30 down and
    // bottom alignment 60 down. Text taller than the box gives a negative value and starts above
    // it.
    const float room = float(mSize.height) - float(mTextHeight);
    s.mPenY = s.mOriginY + (v == 1 ? room / 2 : v == 2 ? room : 0.0f);
    // Typed text is drawn from the start of the current page up to, but not including, the cursor.
    // Once the cursor has run off the list it is null, and the loop goes to the end.
    const GUILayoutNode* end = mTyping ? mpCursor : nullptr;
    for (const GUILayoutNode* n = mTyping ? mpPageStart : mpNodes; n && n != end; n = n->mpNext) {
        switch (nodeType(n)) {
        case NODE_FONT: mpOwner->onFontNode(d, s, n); break;
        case NODE_COLOR: mpOwner->onColorNode(d, s, n); break;
        case NODE_SIZE:
            s.mWidth = n->mValueF;
            s.mHeight = n->mSecondF;
            break;
        case NODE_LINE: mpOwner->onLineNode(d, s, n); break;
        case NODE_CHAR:
        case NODE_ICON: mpOwner->onGlyphNode(d, s, n); break;
        case NODE_EXTENSION:
            // Runs on each draw while the node lies before the cursor, unlike onExtensionCommand,
            // which type calls once as the cursor passes.
            if (mTyping) mpOwner->onExtensionDraw(d, s, n->mSecondU);
            break;
        default: break;
        }
    }
}

void GUITextBody::onFontNode(GUITextDrawState& s, const GUILayoutNode* n) const {
    const auto* font = static_cast<const rGUIFont*>(n->mpValue);
    if (font != s.mpFont) s.mpFont = font;
}

void GUITextBody::onColorNode(GUITextDrawState& s, const GUILayoutNode* n) const {
    // Nodes with kOwnColor take mColor at draw time, so recolouring the body affects them without
    // a new setText; others carry their own four colour bytes.
    if (n->mFlags & cGUIMessageAnalyzer::kOwnColor) s.mColor = mColor;
    else std::memcpy(&s.mColor, &n->mValueU, 4);
}

void GUITextBody::onLineNode(nGUI::Draw& d, GUITextDrawState& s, const GUILayoutNode* n) const {
    const float W = float(mSize.width), T = float(mTextWidth), L = n->mAdvance;
    const uint32_t h = mLayout & 0xF, a = (mLayout >> 8) & 3;
    const float block = h == 1 ? (W - T) / 2 : h == 2 ? W - T : 0.0f;
    const float align = a == 1 ? (T - L) / 2 : a == 2 ? T - L : 0.0f;
    s.mPenX = s.mOriginX + block + align;
    s.mLineHeight = n->mHeight;
    // From here until the next line node, mPenY is the bottom edge of the line, and glyphs are
    // measured up from it.
    s.mPenY += n->mHeight;
    if (s.mpFilter) s.mpFilter->beginLine(d, filterState(s));
}

void GUITextBody::onGlyphNode(nGUI::Draw& d, GUITextDrawState& s, const GUILayoutNode* n) const {
    const auto* g = static_cast<const GUIGlyph*>(n->mpValue);
    if (!g) return;
    const auto* font = static_cast<const rGUIFont*>(n->mpFont ? n->mpFont : s.mpFont);
    const rTexture* page = font ? font->getPage(g->mPage) : nullptr;
    // Consecutive glyphs on one page share the binding; the texture and its inverse size are sent
    // again just when the page changes.
    if (page && page != s.mpBoundPage) {
        d.setTexture(shobj::kGuiTexture, page->getTexture());
        const float none[4] = {0, 0, 0, 0};
        d.setTextureRect(none, page->mInvWidth, page->mInvHeight);
        s.mpBoundPage = page;
    }
    const uint32_t va = (mLayout >> 10) & 3;
    const float gh = n->mHeight, lh = s.mLineHeight;
    // Top, centre or bottom of the line. With the pen at 50, a line height of 30 and a glyph
    // height of 20, the tops are 20, 25 and 30.
    const float top = va == 0 ? s.mPenY - lh : va == 1 ? s.mPenY - lh + (lh - gh) / 2 : s.mPenY - gh;
    // The pen does not advance per glyph: mSecondF is each glyph's offset from the start of its
    // line.
    const float left = s.mPenX + n->mSecondF, right = left + n->mDrawnWidth, bottom = top + gh;
    const float tx = float(g->mX), ty = float(g->mY), tw = float(g->width()), th = float(g->height());
    // Texel coordinates are pulled in by half a texel so that filtering does not pick up
    // neighbouring glyphs: a glyph at x 64, 16 wide, samples from 64.5 to 79.5.
    const nGUI::GUIVertex q[4] = {{left, top, s.mColor, tx + 0.5f, ty + 0.5f},
                                  {right, top, s.mColor, tx + tw - 0.5f, ty + 0.5f},
                                  {left, bottom, s.mColor, tx + 0.5f, ty + th - 0.5f},
                                  {right, bottom, s.mColor, tx + tw - 0.5f, ty + th - 0.5f}};
    if (s.mpFilter) s.mpFilter->drawGlyph(d, filterState(s), q);
    else d.drawQuad(q);
}

// Advances typing by dt and returns true once, when a display wait runs out; the callers then hide
// the text. All other outcomes, finished typing included, return false.
bool GUITextBody::type(float dt) {
    if (!mpNodes) return false;
    mTime += dt;
    // One call may pass many nodes, and normally ends by a return when time or an event is
    // lacking. The guard bounds it to 0x100000 steps.
    for (uint32_t guard = 0; guard < 0x100000; ++guard) {
        switch (mState) {
        case TYPING: {
            if (!mpCursor) {
                mState = DONE;
                return false;
            }
            const uint32_t t = nodeType(mpCursor);
            if (t == NODE_SPEED) {
                mSpeed = mpCursor->mValueF;
            } else if (t == NODE_CHAR || t == NODE_ICON || t == NODE_TAB) {
                // Each character costs mSpeed of the saved time. With mTime 5 and mSpeed 2, two
                // characters appear and 1 is carried into the next call; a speed of 0 reveals them
                // without waiting.
                if (mTime < mSpeed) return false;
                mTime -= mSpeed;
                ++mRevealed;
            } else if (t == NODE_TIME) {
                // The cursor stays on the wait node, since the waiting state reads its value and
                // steps past it itself; hence continue rather than the shared advance below.
                mTime = 0;
                mState = WAIT_TIME;
                continue;
            } else if (t == NODE_STAY) {
                mState = WAIT_STAY;
                continue;
            } else if (t == NODE_PAGE) {
                mState = WAIT_PAGE;
                continue;
            } else if (t == NODE_DISP) {
                mTime = 0;
                mState = WAIT_DISP;
                continue;
            } else if (t == NODE_EXTENSION) {
                mpOwner->onExtensionCommand(mpCursor->mSecondU);
            }
            mpCursor = mpCursor->mpNext;
            break;
        }
        case WAIT_TIME:
            if (guiTrunc(mTime) < int32_t(mpCursor->mValueU)) return false;
            mTime -= float(mpCursor->mValueU);   // the rest is kept
            mState = TYPING;
            mpCursor = mpCursor->mpNext;
            break;
        case WAIT_STAY:
            // Events are latched bits: one raised before the cursor gets here ends the wait at
            // once. The bit is cleared on use, so it releases a single wait.
            if (!(mEvents & 1)) return false;
            mEvents &= ~1u;
            mState = TYPING;
            mTime = 0;
            mpCursor = mpCursor->mpNext;
            break;
        case WAIT_PAGE:
            if (!(mEvents & 2)) return false;
            mEvents &= ~2u;
            mRevealed = 0;
            mState = TYPING;
            mTime = 0;
            // Moving the page start past the page node makes the previous page vanish from the
            // next draw.
            mpCursor = mpPageStart = mpCursor->mpNext;
            break;
        case WAIT_DISP:
            // The cursor is left on this node, so the text before it remains drawable if the
            // caller does not hide it. In the DONE state later calls return false.
            if (guiTrunc(mTime) < int32_t(mpCursor->mValueU)) return false;
            mState = DONE;
            return true;
        default: return false;
        }
    }
    return false;
}

// ---- objects ---------------------------------------------------------------------------

void cGUIObjMessage::createPropertyList(KxPropertyList* list) {
    cGUIObj2D::createPropertyList(list);
    mText.listProperties(list, this, mText.mTyping);
}

void cGUIObjMessage::draw(nGUI::Draw& d) {
    // The object's text box is offset by its anchor, whereas an instance draws from its local
    // origin.
    const rect r = getAnchorRect(mText.mSize);
    mText.draw(d, mpGUI, mWorld, float(r.left), float(r.top));
}

bool cGUIObjMessage::hitTest(const float* point) {
    vector3 c[4];
    getCorners(mText.mSize, c);
    return isInsideCorners(c, point);
}

cGUIObjText::cGUIObjText() {
    mText.mFlags |= GUITextBody::ANALYZE_TAG;
    // Has to be set before setText, which uses it to choose the analyzer mode and to start the
    // cursor.
    mText.mTyping = true;
}

void cGUIObjText::advance(float dt) {
    cGUIObject::advance(dt);
    // True means the display time has run out, so the text hides itself.
    if (mText.type(dt)) setVisible(false);
}

// ---- instances -------------------------------------------------------------------------

void cGUIInstMessage::createPropertyList(KxPropertyList* list) {
    cGUIInstNull::createPropertyList(list);
    // The base call has to come first, as these entries are looked up by name in the list it
    // filled. They stay listed and are just marked as not to be saved.
    for (const char* hidden : {"SclX", "SclY"})
        if (KxPropertyNode* n = list->findByName(hidden)) n->mFlags |= PF_NOSAVE;
    mText.listProperties(list, this, mText.mTyping);
}

void cGUIInstMessage::applyDrawState(nGUI::Draw& d) { mText.draw(d, mpGUI, mWorld, 0.0f, 0.0f); }

rect cGUIInstMessage::getRect() {
    const vector3 a = transformPoint({0, 0, 0, 0}, mWorld);
    const vector3 b = transformPoint({float(mText.mSize.width), float(mText.mSize.height), 0, 0}, mWorld);
    return {guiTrunc(a.x), guiTrunc(a.y), guiTrunc(b.x), guiTrunc(b.y)};
}

bool cGUIInstMessage::hitTest(const float* point) {
    const float w = float(mText.mSize.width), h = float(mText.mSize.height);
    // The corners go round the outline, left top, left bottom, right bottom, right top, and are
    // transformed one by one, so a rotated box is tested as drawn.
    const vector3 c[4] = {transformPoint({0, 0, 0, 0}, mWorld), transformPoint({0, h, 0, 0}, mWorld),
                          transformPoint({w, h, 0, 0}, mWorld), transformPoint({w, 0, 0, 0}, mWorld)};
    return cGUIObj2D::isInsideCorners(c, point);
}

cGUIInstText::cGUIInstText() {
    mText.mFlags |= GUITextBody::ANALYZE_TAG;
    mText.mTyping = true;
}

// The handlers just set bits in mEvents; type acts on them at its next call, bit 1 ending a stay
// wait and bit 2 a page wait.
void cGUIInstText::appendEvents(KxPropertyList* list) {
    list->addEvent(this, "StayCancel", +[](void* o) { static_cast<cGUIInstText*>(o)->mText.mEvents |= 1; });
    list->addEvent(this, "NextPage", +[](void* o) { static_cast<cGUIInstText*>(o)->mText.mEvents |= 2; });
}

void cGUIInstText::advance(float dt) {
    if (mText.type(dt)) setFlag(FLAG_VISIBLE, false);
}
