#include "game/shell/cHvtUnitTestMenuBase.h"

#include "engine/render/cDraw.h"
#include "engine/render/rTexture.h"
#include "engine/scene/cPrimDrawer.h"
#include "engine/scene/sPrimitive.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

KX_IMPLEMENT_ABSTRACT(cHvtUnitTestMenuBase, cUnit)

cHvtUnitTestMenuBase::cHvtUnitTestMenuBase(uint32_t viewMask, uint32_t lineCapacity) : mLineCapacity(lineCapacity) {
    setDrawView(viewMask);
    mDrawMode = 1;
    mLines.mAutoDelete = true;
    if (lineCapacity) mLines.setCapacity(lineCapacity);
}

cHvtUnitTestMenuBase::~cHvtUnitTestMenuBase() {
    // A next menu filed but never pushed (a back request of the same frame
    // won) is still this menu's.
    delete mpNextMenu;
    mpNextMenu = nullptr;
    mLines.deleteAll();
    if (mpFont) mpFont->release();
    mpFont = nullptr;
}

void cHvtUnitTestMenuBase::createPropertyList(KxPropertyList* list) { cUnit::createPropertyList(list); }

void cHvtUnitTestMenuBase::findFont() {
    if (mpFont) mpFont->release();
    mpFont = nSystemFont::findFont();
}

void cHvtUnitTestMenuBase::start() { findFont(); }

bool cHvtUnitTestMenuBase::printAt(uint32_t column, uint32_t row, const char* format, ...) {
    char buffer[kFormatSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return addLine(buffer, column, row, nSystemFont::kWhite, nSystemFont::kBlack, false);
}

bool cHvtUnitTestMenuBase::printColoredAt(uint32_t column, uint32_t row, uint32_t colour, const char* format, ...) {
    char buffer[kFormatSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return addLine(buffer, column, row, colour, nSystemFont::kBlack, false);
}

bool cHvtUnitTestMenuBase::printColoredBgAt(uint32_t column, uint32_t row, uint32_t colour, uint32_t backgroundColour,
                                            const char* format, ...) {
    char buffer[kFormatSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return addLine(buffer, column, row, colour, backgroundColour, true);
}

void cHvtUnitTestMenuBase::draw(cDraw* context) {
    sPrimitive* primitives = IPrimitive();
    // A menu page covers its screen: it goes in the last pass of the view,
    // the one the game's GUIs draw in, and in front of them; its text in
    // front of its background.
    cPrim* recorder = primitives && context ? primitives->beginPrimByMode(context, 2, this) : nullptr;
    if (recorder) {
        cPrimDrawer drawer(recorder);
        drawer.setPriority(nSystemFont::kTextPriority + 1);
        if (mDrawBackground && (nSystemFont::kBlack >> 24) != 0) {
            const cDrawRect& r = context->state().mTarget.mViewport;
            drawer.setBlendMode(cPrimDrawer::kCoverBlendMode);
            drawer.drawRect(0.0f, 0.0f, float(r.right - r.left), float(r.bottom - r.top), nSystemFont::kBlack);
            drawer.setBlendMode(cPrimDrawer::kBlendMode);
        }
        // Without the font sheet a menu shows only its background.
        if (mpFont) {
            drawer.setTexture(mpFont);
            nSystemFont::drawLines<kTextSize>(drawer, mLines);
        }
    }
    mLines.deleteAll();
}
