// The base of the cabinet's text-menu screens: a menu prints its page
// during its move and the draw shows it in the system font over a black
// background, then forgets the lines; it asks its test unit to go back,
// to leave all menus, or to push a next menu.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxArray.h"
#include "game/shell/cHvtUnitDispString.h"

#include <cstdint>

class rTexture;

class cHvtUnitTestMenuBase : public cUnit {
    KX_DECLARE_CLASS(cHvtUnitTestMenuBase, cUnit)
public:
    static constexpr uint32_t kTextSize = 40;
    static constexpr uint32_t kFormatSize = 1024;

    using MenuLine = nSystemFont::Line<kTextSize>;

    cHvtUnitTestMenuBase(uint32_t viewMask = 0, uint32_t lineCapacity = 0);
    ~cHvtUnitTestMenuBase() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override {}
    void draw(cDraw* context) override;

    bool printAt(uint32_t column, uint32_t row, const char* format, ...) __attribute__((format(printf, 4, 5)));
    bool printColoredAt(uint32_t column, uint32_t row, uint32_t colour, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    bool printColoredBgAt(uint32_t column, uint32_t row, uint32_t colour, uint32_t backgroundColour,
                          const char* format, ...) __attribute__((format(printf, 6, 7)));

    uint32_t mLineCapacity = 0;
    KxArray mLines;
    rTexture* mpFont = nullptr;
    cHvtUnitTestMenuBase* mpNextMenu = nullptr;
    uint8_t mBackRequest = 0;
    uint8_t mNextRequest = 0;
    uint8_t mExitAllRequest = 0;
    uint8_t mDrawBackground = 1;

protected:
    // Looks the font sheet up again into mpFont.
    void findFont();

private:
    bool addLine(const char* text, uint32_t column, uint32_t row, uint32_t colour, uint32_t backgroundColour,
                 bool background) {
        return nSystemFont::addLine<kTextSize>(mLines, mLineCapacity, text, column, row, colour, backgroundColour,
                                               background);
    }
};
