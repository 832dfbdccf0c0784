/*
 * Turns UTF-8 text into a linked list of layout nodes taken from the node pool of sGUI. analyze()
 * decodes the text, then walks the characters, appending glyphs, tabs and line nodes and handing
 * tags to tag(), which pushes or pops the font, size, colour and speed stacks. Each push or pop
 * that changes the state also writes a state node, so the list can be read front to back without
 * the stacks. Widths gather in the current line node, where wrap() splits a line that grew too
 * wide, and fit() squeezes whole pages at the end. When the pool runs dry, mOutOfNodes stops
 * further growth and the list made so far remains.
 */
#include "engine/gui/cGUIMessageAnalyzer.h"

#include "engine/core/KxAllocator.h"
#include "engine/gui/rGUI.h"
#include "engine/gui/rGUIFont.h"

#include <cstdlib>
#include <cstring>

KX_IMPLEMENT_CLASS(cGUIMessageAnalyzer, KxObject)

namespace {
// Packs four letters with the first in the lowest byte, the order in which analyze() collects a
// tag name: "FONT" becomes 0x544E4F46. The array size of 5 admits only literals of four letters
// plus the zero.
constexpr uint32_t tagName(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
// Shorter names leave the upper bytes zero, just as the parser does when a name ends early:
// 'W','W' gives 0x5757.
constexpr uint32_t tagName2(char a, char b) { return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8; }
constexpr uint32_t tagName3(char a, char b, char c) { return tagName2(a, b) | uint32_t(uint8_t(c)) << 16; }

// The node types that take up room on a line. Break points, state changes and typing commands do
// not count towards its width.
bool contentNode(uint32_t t) {
    return t == NODE_CHAR || t == NODE_ICON || t == NODE_TAB || t == NODE_FIXED || t == NODE_EXTENSION;
}
uint32_t typeOf(const GUILayoutNode* n) { return n->mType & 0xFF; }
} // namespace

// The list opens with a line node, so the first glyph already has a line to add its width to;
// mLineCount starts at 1 to match. Without an sGUI or a free node the analyzer starts in the
// out-of-nodes state and stays empty.
cGUIMessageAnalyzer::cGUIMessageAnalyzer(const GUITextOwner* owner, uint32_t ownerKind)
    : mpOwner(owner), mOwnerKind(ownerKind) {
    if (sGUI* g = IGUI()) {
        mpFirst = g->allocNode(NODE_LINE);
        mpTail = mpLine = mpFirst;
    }
    mOutOfNodes = !mpFirst;
}

// Layout nodes hold copies of the stacked values, not pointers to stack entries, so returning the
// stacks does not disturb a list taken with takeList().
cGUIMessageAnalyzer::~cGUIMessageAnalyzer() {
    sGUI* g = IGUI();
    if (!g) return;
    for (int i = 0; i < 4; ++i) {
        g->freeNodes(&mpStack[i]);
        g->freeNodes(&mpPopped[i]);
    }
    // A list nobody took goes back too.
    g->freeNodes(&mpFirst);
}

void* cGUIMessageAnalyzer::allocate(uint32_t size) { return kxAllocInstance(DTI, size); }
void cGUIMessageAnalyzer::deallocate(void* block) {
    if (block) kxFreeInstance(DTI, block);
}

// Clears the line and tail pointers too, so nothing can be appended to a list that now has another
// owner. Afterwards analyze() returns null, which makes an analyzer good for one list. The nodes
// still point to fonts and glyphs, which must outlive them.
GUILayoutNode* cGUIMessageAnalyzer::takeList() {
    GUILayoutNode* l = mpFirst;
    mpFirst = mpLine = mpTail = nullptr;
    return l;
}

GUILayoutNode* cGUIMessageAnalyzer::append(uint32_t type) {
    sGUI* g = IGUI();
    if (!g || mOutOfNodes || !mpTail) return nullptr;
    GUILayoutNode* at = mpTail;
    g->appendNode(&at, type);
    if (!at) {
        // The pool is empty: the text keeps what was made so far.
        mOutOfNodes = true;
        return nullptr;
    }
    mpTail = at;
    return at;
}

// Puts a node in the middle of the list, which wrap() needs to split a line after the fact.
GUILayoutNode* cGUIMessageAnalyzer::insertAfter(GUILayoutNode* at, uint32_t type) {
    sGUI* g = IGUI();
    if (!g || mOutOfNodes) return nullptr;
    GUILayoutNode* n = g->allocNode(0);
    if (!n) {
        mOutOfNodes = true;
        return nullptr;
    }
    n->mType = type & 0xFF;
    n->mpNext = at->mpNext;
    at->mpNext = n;
    // append() continues from mpTail, so it has to remain the last node even when the insertion
    // happens at the end.
    if (mpTail == at) mpTail = n;
    return n;
}

// ---- state stacks --------------------------------------------------------------------

void cGUIMessageAnalyzer::pushState(Stack s, GUILayoutNode value) {
    sGUI* g = IGUI();
    GUILayoutNode* entry = g ? g->allocNode(0) : nullptr;
    if (!entry) {
        mOutOfNodes = true;
        return;
    }
    // Copying mpValue also carries the float or colour set by the push methods, because mValueF
    // and mValueU share its storage. The second float lies outside it and needs its own copy.
    entry->mpValue = value.mpValue;
    entry->mSecondF = value.mSecondF;
    entry->mpNext = mpStack[s];
    mpStack[s] = entry;
    emitTop(s);
}

void cGUIMessageAnalyzer::emitTop(Stack s) {
    static const uint32_t kTypes[4] = {NODE_FONT, NODE_SIZE, NODE_COLOR, NODE_SPEED};
    GUILayoutNode* n = append(kTypes[s]);
    if (!n) return;
    if (const GUILayoutNode* top = mpStack[s]) {
        n->mpValue = top->mpValue;
        n->mSecondF = top->mSecondF;
    } else {
        n->mFlags = kOwnColor;   // only the colour stack runs empty
    }
}

// Font, size and speed keep their bottom entry, so an extra closing tag writes that state again
// instead of leaving none: with B above A, a first pop writes A, and so does a second. Colour may
// run empty, which stands for the owner's colour. Removed entries wait in mpPopped until the
// destructor returns them to the pool.
void cGUIMessageAnalyzer::popState(Stack s) {
    GUILayoutNode* top = mpStack[s];
    if (top && (s == COLOR || top->mpNext)) {
        mpStack[s] = top->mpNext;
        top->mpNext = mpPopped[s];
        mpPopped[s] = top;
    }
    if (mpStack[s] || s == COLOR) emitTop(s);
}

void cGUIMessageAnalyzer::pushFont(const rGUIFont* font) {
    GUILayoutNode v{};
    v.mpValue = font;
    pushState(FONT, v);
}
void cGUIMessageAnalyzer::popFont() { popState(FONT); }
void cGUIMessageAnalyzer::pushSize(float width, float height) {
    GUILayoutNode v{};
    v.mValueF = width;
    v.mSecondF = height;
    pushState(SIZE, v);
}
void cGUIMessageAnalyzer::popSize() { popState(SIZE); }
void cGUIMessageAnalyzer::pushColor(color c) {
    GUILayoutNode v{};
    // A byte copy keeps the colour's memory order whatever the byte order of the machine, so a
    // reader has to copy it back the same way.
    std::memcpy(&v.mValueU, &c, 4);
    pushState(COLOR, v);
}
void cGUIMessageAnalyzer::popColor() { popState(COLOR); }
void cGUIMessageAnalyzer::pushSpeed(float frames) {
    GUILayoutNode v{};
    v.mValueF = frames;
    pushState(SPEED, v);
}
void cGUIMessageAnalyzer::popSpeed() { popState(SPEED); }

const rGUIFont* cGUIMessageAnalyzer::topFont() const {
    return mpStack[FONT] ? static_cast<const rGUIFont*>(mpStack[FONT]->mpValue) : nullptr;
}

bool cGUIMessageAnalyzer::topSize(float* w, float* h) const {
    // With an empty stack w and h stay untouched, which is why the callers set them to 0 first.
    if (!mpStack[SIZE]) return false;
    *w = mpStack[SIZE]->mValueF;
    *h = mpStack[SIZE]->mSecondF;
    return true;
}

// ---- measuring ------------------------------------------------------------------------

void cGUIMessageAnalyzer::measureGlyph(GUILayoutNode* n, const rGUIFont* font, float w, float h, float lineWidth) {
    const GUIGlyph* g = font ? font->findGlyph(n->mCode) : nullptr;
    n->mpValue = g;
    n->mpFont = font;
    if (g) {
        const float nominal = float(font->getFontSize());
        float sx = 1.0f, sy = 1.0f;
        // A size or nominal size of zero or less leaves both factors at 1, so the glyph keeps its
        // natural measures and nothing is divided by zero.
        if (w > 0.0f && h > 0.0f && nominal > 0.0f) sx = w / nominal, sy = h / nominal;
        if (mpOwner && mpOwner->mMonospace) {
            n->mAdvance = w;
            // Centres the glyph in a cell of width w. A scaled width of 10 in a cell of 16 gives
            // -3, and since the offset is subtracted, the glyph starts 3 units into the cell.
            n->mOffsetX = (sx * float(g->width()) - w) / 2.0f;
        } else {
            n->mAdvance = sx * float(g->mAdvance);
            n->mOffsetX = sx * float(g->bearing());
        }
        n->mDrawnWidth = sx * float(g->width());
        n->mHeight = sy * float(g->height());
        n->mSecondF = lineWidth - n->mOffsetX;
    } else {
        // A missing glyph still holds a cell of the full size, so the text around it keeps its
        // place, and the result flag reports it.
        n->mAdvance = w;
        n->mHeight = h;
        n->mSecondF = lineWidth;
        n->mDrawnWidth = w;
        n->mOffsetX = 0.0f;
        mResult |= RESULT_NO_GLYPH;
    }
}

void cGUIMessageAnalyzer::addToLine(GUILayoutNode* n) {
    if (!mpLine) return;
    // Letter space is added after every entry, the last one included; closing the line takes one
    // back. mEntries tells whether there is one to take back.
    mpLine->mAdvance += n->mAdvance + letterSpace();
    if (n->mHeight > mpLine->mHeight) mpLine->mHeight = n->mHeight;
    ++mEntries;
}

void cGUIMessageAnalyzer::addGlyph(uint32_t code, uint32_t type, const rGUIFont* fontOverride) {
    GUILayoutNode* n = append(type);
    if (!n) return;
    n->mCode = code;
    const rGUIFont* font = fontOverride ? fontOverride : topFont();
    float w = 0.0f, h = 0.0f;
    // Without a font or a size the node stays in the list unmeasured, and no missing glyph is
    // reported for it.
    if (font && topSize(&w, &h)) measureGlyph(n, font, w, h, mpLine ? mpLine->mAdvance : 0.0f);
    addToLine(n);
}

// Closes the current line and opens the next. The first line of the text gets no line space, since
// the space belongs between lines. Three glyphs of advance 10 with letter space 2 add up to 36,
// and removing the trailing space leaves 34.
void cGUIMessageAnalyzer::lineBreak() {
    if (!mpLine) return;
    ++mLineCount;
    if (mpLine != mpFirst && mpOwner) mpLine->mHeight += mpOwner->mLineSpace;
    mPageHeight += mpLine->mHeight;
    if (mEntries && mpOwner) mpLine->mAdvance -= mpOwner->mLetterSpace;
    GUILayoutNode* n = append(NODE_LINE);
    if (!n) return;
    mpLine = n;
    mEntries = 0;
}

// The page node has to come before lineBreak(), so that the new line node already belongs to the
// next page; fit() relies on this when it starts a page behind the page node. lineBreak() also
// adds the last line's height before the page is compared with the tallest. The states are then
// repeated, so a page can be read from its own start.
void cGUIMessageAnalyzer::pageBreak() {
    append(NODE_PAGE);
    lineBreak();
    if (mPageHeight > mTallestPage) mTallestPage = mPageHeight;
    mPageHeight = 0.0f;
    emitTop(FONT);
    emitTop(SIZE);
    emitTop(COLOR);
    if (mpStack[SPEED]) emitTop(SPEED);
}

// The current line became wider than the owner's width.
void cGUIMessageAnalyzer::wrap() {
    GUILayoutNode* candidate = nullptr;
    // The current line is the last in the list, so running to the end visits its nodes alone. The
    // last match wins, which keeps as much as possible on the line.
    for (GUILayoutNode* n = mpLine->mpNext; n; n = n->mpNext) {
        const uint32_t t = typeOf(n);
        if ((t == NODE_CHAR && (n->mCode == 9 || n->mCode == 32 || n->mCode == 46)) || t == NODE_BREAK) candidate = n;
    }
    if (!candidate) {
        // With nowhere to break, the line goes on growing and is reported as too wide; fit() may
        // still squeeze it.
        mResult |= RESULT_TOO_WIDE;
        return;
    }
    if (mpLine != mpFirst) mPageHeight -= mpLine->mHeight;
    // The line node counts as one entry of advance 0.
    mpLine->mAdvance = letterSpace();
    mpLine->mHeight = 0.0f;
    mEntries = 1;
    // Rebuilds width and height from the nodes that stay. Their positions count from the start of
    // the line and so remain valid.
    for (GUILayoutNode* n = mpLine->mpNext; n && n != candidate; n = n->mpNext)
        if (contentNode(typeOf(n))) addToLine(n);
    const uint32_t t = typeOf(candidate);
    if (t == NODE_CHAR && candidate->mCode == 46) {
        // A full stop stays visible at the end of the line, and the break follows it.
        addToLine(candidate);
    } else if (t == NODE_CHAR) {
        // A space becomes a break point that takes nothing of the line.
        float w = 0.0f, h = 0.0f;
        topSize(&w, &h);
        // The new line node goes in behind this one, so later scans start past it and it cannot
        // turn into a hyphen.
        candidate->mType = NODE_BREAK;
        candidate->mValueF = w;
        candidate->mSecondF = h;
        candidate->mpFont = candidate->mpFont ? candidate->mpFont : topFont();
        candidate->mAdvance = 0.0f;
    } else {
        // A break point shows a hyphen of the font and size it remembers.
        const auto* font = static_cast<const rGUIFont*>(candidate->mpFont);
        // Read both before measuring: measureGlyph() overwrites mSecondF and, through mpValue, the
        // storage of mValueF.
        const float w = candidate->mValueF, h = candidate->mSecondF;
        candidate->mType = NODE_CHAR;
        candidate->mCode = '-';
        if (font) {
            measureGlyph(candidate, font, w, h, mpLine->mAdvance);
        } else {
            candidate->mpValue = nullptr;
            candidate->mAdvance = candidate->mDrawnWidth = w;
            candidate->mHeight = h;
            candidate->mSecondF = mpLine->mAdvance;
            mResult |= RESULT_NO_GLYPH;
        }
        addToLine(candidate);
    }
    if (mpOwner) mpLine->mHeight += mpOwner->mLineSpace;
    mPageHeight += mpLine->mHeight;
    if (mEntries && mpOwner) mpLine->mAdvance -= mpOwner->mLetterSpace;
    // What follows the break now belongs to the new line. No nodes move; the line node between
    // them is what separates the lines.
    GUILayoutNode* line = insertAfter(candidate, NODE_LINE);
    if (!line) return;
    mpLine = line;
    ++mLineCount;
    mEntries = 0;
    for (GUILayoutNode* n = line->mpNext; n; n = n->mpNext) {
        const uint32_t nt = typeOf(n);
        if (!contentNode(nt)) continue;
        // The offset kept from measuring is enough to place the glyph again, so the font is not
        // asked twice.
        if (nt == NODE_CHAR || nt == NODE_ICON) n->mSecondF = mpLine->mAdvance - n->mOffsetX;
        addToLine(n);
    }
}

// Squeezes every page whose lines are too wide so that they fit "Size".
void cGUIMessageAnalyzer::fit() {
    const float W = float(mpOwner->mWidth);
    mResult &= ~RESULT_TOO_WIDE;
    const float ls = mpOwner->mLetterSpace;
    GUILayoutNode* page = mpFirst;
    while (page) {
        // The page's factor: the smallest line factor, at most 1.
        float f = 1.0f;
        GUILayoutNode* end = page;
        GUILayoutNode* line = nullptr;
        float fixed = 0.0f;
        const auto closeLine = [&] {
            if (!line) return;
            const float L = line->mAdvance;
            // A line made up of nothing but fixed widths would divide by zero, and could not be
            // squeezed anyway.
            if (L > 0.0f && L != fixed) {
                const float lf = (W - fixed) / (L - fixed);
                if (lf < f) f = lf;
            }
        };
        for (end = page; end; end = end->mpNext) {
            const uint32_t t = typeOf(end);
            if (t == NODE_PAGE) break;
            if (t == NODE_LINE) {
                closeLine();
                line = end;
                fixed = 0.0f;
            } else if (t == NODE_ICON || t == NODE_FIXED || t == NODE_EXTENSION) {
                fixed += end->mAdvance;
            }
        }
        // The last line of a page has no line node behind it to close it.
        closeLine();
        if (f < 1.0f) {
            GUILayoutNode* cur = nullptr;
            uint32_t entries = 0;
            const float space = ls * f > 0.0f ? ls * f : 0.0f;
            for (GUILayoutNode* n = page; n != end; n = n->mpNext) {
                const uint32_t t = typeOf(n);
                if (t == NODE_LINE) {
                    if (cur && entries) cur->mAdvance -= ls * f;
                    cur = n;
                    // The widths are summed again from zero, since each scaled glyph takes its new
                    // position from the scaled width before it.
                    cur->mAdvance = 0.0f;
                    entries = 0;
                    continue;
                }
                if (!contentNode(t) || !cur) continue;
                if (t == NODE_CHAR || t == NODE_TAB) {
                    n->mAdvance *= f;
                    n->mDrawnWidth *= f;
                    n->mOffsetX *= f;
                    n->mSecondF = cur->mAdvance - n->mOffsetX;
                }
                cur->mAdvance += n->mAdvance + space;
                ++entries;
            }
            if (cur && entries && (!end || typeOf(end) == NODE_PAGE)) {
                // The last line of the page keeps its trailing space, as a last line does.
            }
        }
        page = end ? end->mpNext : nullptr;
    }
    mWidest = 0.0f;
    for (GUILayoutNode* n = mpFirst; n; n = n->mpNext) {
        if (typeOf(n) != NODE_LINE) continue;
        // Compares whole units, so a rounding remainder such as 100.3 against 100 does not count
        // as too wide.
        if (guiTrunc(n->mAdvance) > guiTrunc(W)) mResult |= RESULT_TOO_WIDE;
        if (n->mAdvance > mWidest) mWidest = n->mAdvance;
    }
}

// ---- parsing ----------------------------------------------------------------------------

uint32_t cGUIMessageAnalyzer::countCharacters(const uint8_t* t, uint32_t length) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < length;) {
        const uint8_t b = t[i];
        uint32_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4
                   : (b & 0xFC) == 0xF8 ? 5 : (b & 0xFE) == 0xFC ? 6 : 0;
        // Comparing with length - i cannot wrap around, because i is below length here.
        if (!n || n > length - i) return 0;
        for (uint32_t k = 1; k < n; ++k)
            if (t[i + k] == 0) return 0;   // cut short by the terminating zero
        i += n;
        ++count;
    }
    return count;
}

// Carries out one tag. The name arrives packed as by tagName(), and arg is a terminated string,
// empty if the tag had none.
void cGUIMessageAnalyzer::tag(uint32_t name, const char* arg, bool closing) {
    const GUITextOwner* o = mpOwner;
    if (name == tagName("FONT")) {
        if (closing) return popFont();
        // An argument that is no number reads as 0 and so asks for font 0. A negative or unknown
        // identifier pushes nothing.
        const long id = std::strtol(arg, nullptr, 10);
        const rGUIFont* f = id >= 0 && o && o->mpLayout ? o->mpLayout->findFont(uint32_t(id)) : nullptr;
        if (f) pushFont(f);
    } else if (name == tagName("SIZE")) {
        if (closing) return popSize();
        const float n = float(std::strtol(arg, nullptr, 10));
        pushSize(n, n);
    } else if (name == tagName3('C', 'O', 'L')) {
        if (closing) return popColor();
        // Eight hex digits, first component first: "FF8000FF" gives FF, 80, 00, FF. Six digits
        // fill from the right, so "FF8000" gives 00, FF, 80, 00.
        const uint32_t v = uint32_t(std::strtoul(arg, nullptr, 16));
        pushColor({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    } else if (name == tagName3('S', 'P', 'D')) {
        if (closing) return popSpeed();
        pushSpeed(std::strtof(arg, nullptr));
    } else if (name == tagName("ICON")) {
        sGUI* g = IGUI();
        rGUIFont* icons = g ? g->getIconFont() : nullptr;
        if (!icons) {
            mResult |= RESULT_NO_ICON_FONT;
            return;
        }
        const int32_t code = g->findIcon(arg);
        // The push writes a font node ahead of the icon, and with a text font below it the pop
        // writes that font again for the text that follows.
        pushFont(icons);
        addGlyph(uint32_t(code), NODE_ICON, icons);
        popFont();
    } else if (name == tagName2('W', 'W')) {
        // An optional break point. It takes no width now, but remembers font and size because
        // wrap() may turn it into a hyphen after the stacks have moved on.
        GUILayoutNode* n = append(NODE_BREAK);
        if (!n) return;
        float w = 0.0f, h = 0.0f;
        topSize(&w, &h);
        n->mValueF = w;
        n->mSecondF = h;
        n->mpFont = topFont();
    } else if (name == tagName("TIME") || name == tagName("DISP")) {
        GUILayoutNode* n = append(name == tagName("TIME") ? NODE_TIME : NODE_DISP);
        if (n) n->mValueU = closing ? 0u : uint32_t(std::strtol(arg, nullptr, 10));
    } else if (name == tagName("STAY")) {
        append(NODE_STAY);
    } else if (name == tagName("PAGE")) {
        pageBreak();
    } else if (name == tagName("ANIM")) {
    } else if (!onCustomTag(name, arg, closing)) {
        // The global handler sees a tag only after onCustomTag() has declined it.
        if (sGUI* g = IGUI()) g->onUnknownTag(name, arg, closing);
    }
}

// Null, empty or malformed text returns the list as it stands, which for a new analyzer is a
// single line node. The result still belongs to the analyzer until takeList().
GUILayoutNode* cGUIMessageAnalyzer::analyze(const char* text, int32_t length) {
    if (!text || !mpFirst) return mpFirst;
    const uint32_t n = length < 0 ? uint32_t(std::strlen(text)) : uint32_t(length);
    const auto* t = reinterpret_cast<const uint8_t*>(text);
    // Counting first also proves that every sequence is complete, so the decoding loop below can
    // read its bytes without checking bounds.
    const uint32_t count = countCharacters(t, n);
    if (!count) return mpFirst;
    auto* cp = static_cast<uint32_t*>(allocate((count + 1) * 4));
    if (!cp) return mpFirst;
    for (uint32_t i = 0, k = 0; k < count; ++k) {
        const uint8_t b = t[i];
        const uint32_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4
                           : (b & 0xFC) == 0xF8 ? 5 : 6;
        // The shift keeps just the payload bits of the lead byte: for three bytes the mask is
        // 0x0F, and E3 81 82 decodes to 3, then 0xC1, then 0x3042.
        uint32_t c = len == 1 ? b : b & (0x7Fu >> len);
        for (uint32_t j = 1; j < len; ++j) c = c << 6 | (t[i + j] & 0x3F);
        cp[k] = c;
        i += len;
    }
    cp[count] = 0;
    const float W = mpOwner ? float(mpOwner->mWidth) : 0.0f;
    const float H = mpOwner ? float(mpOwner->mHeight) : 0.0f;
    const bool tags = mpOwner && mpOwner->mAnalyzeTag;
    for (uint32_t i = 0; i < count && !mOutOfNodes; ++i) {
        const uint32_t c = cp[i];
        if (c == '<' && tags) {
            uint32_t j = i + 1;
            const bool closing = j < count && cp[j] == '/';
            if (closing) ++j;
            // Collects up to four letters, lowest byte first, to match tagName(). "<COL FF8000FF>"
            // stops at the space with 0x4C4F43.
            uint32_t name = 0, len = 0;
            while (j < count && cp[j] != ' ' && cp[j] != '>' && len < 4) name |= (cp[j++] & 0xFF) << (8 * len++);
            if (j < count && cp[j] != ' ' && cp[j] != '>') {
                // Five or more letters: the first four are the tag, the fifth is
                // skipped and the rest is text.
                tag(name, "", closing);
                i = j;   // the loop's step skips the fifth
            } else {
                char arg[256];
                uint32_t a = 0;
                if (j < count && cp[j] == ' ') {
                    ++j;
                    while (j < count && cp[j] != '>') {
                        // Text beyond 255 characters is dropped, but the scan still runs on to the
                        // ">", so the rest does not show up as text.
                        if (a < 255) arg[a++] = char(cp[j]);
                        ++j;
                    }
                }
                arg[a] = 0;
                tag(name, arg, closing);
                i = j;   // at the ">" (or the end)
            }
        } else if (c == 9) {
            GUILayoutNode* tab = append(NODE_TAB);
            float w = 0.0f, h = 0.0f;
            // A tab without a positive size width takes no width.
            if (tab && topSize(&w, &h) && w > 0.0f) tab->mAdvance = 2.0f * w;
            if (tab) addToLine(tab);
        } else if (c == 10) {
            lineBreak();
        } else if (c == 13) {
            lineBreak();
            // A carriage return followed by a line feed makes one break, not two.
            if (i + 1 < count && cp[i + 1] == 10) ++i;
        } else if (c >= 32) {
            addGlyph(c, NODE_CHAR);
        }
        // Tested after every step, because a tag such as an icon can widen the line as well. A
        // width of 0 or less means no limit.
        if (mpLine && W > 0.0f && mpLine->mAdvance > W) {
            if (mpOwner->mAutoWrap) wrap();
            else mResult |= RESULT_TOO_WIDE;
        }
        // Comes after wrap(), which may have made a new line current, so the overflowing width is
        // not recorded for a line that was split.
        if (mpLine && mpLine->mAdvance > mWidest) mWidest = mpLine->mAdvance;
    }
    deallocate(cp);
    // Wrapping can still leave a line too wide when it held no break point, so both properties may
    // be at work in one text.
    if (mpOwner && mpOwner->mAutoScale && (mResult & RESULT_TOO_WIDE) && W > 0.0f) fit();
    // No line break closes the last line, so its height is added here.
    if (mpLine) {
        if (mpLine != mpFirst && mpOwner) mpLine->mHeight += mpOwner->mLineSpace;
        mPageHeight += mpLine->mHeight;
    }
    if (H > 0.0f && mPageHeight > H) mResult |= RESULT_TOO_TALL;
    if (mPageHeight > mTallestPage) mTallestPage = mPageHeight;
    return mpFirst;
}
