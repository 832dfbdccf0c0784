/*
 * Drives a character display from two layers of cells. Printers fill characters and attributes;
 * the first move() opens the port, sets the display up and clears both layers. Each frame then
 * steps the blinking attributes, merges the layers into one picture and sends the cells that
 * differ from those sent before, so a still picture costs no traffic. Overlay text must be printed
 * again each frame to stay.
 */
#include "game/hardware/cQdUnitVfd.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

KX_IMPLEMENT_CLASS(cQdUnitVfd, cUnit)

namespace {

cQdUnitVfd* gVfd = nullptr;

// Colour by phase, one row per pattern: 1 runs from 7 to 0 and back, 2 runs down and starts over,
// 3 and 4 switch between 7 and 0 after eight or four phases.
constexpr uint8_t kBlink[4][16] = {
    {7, 6, 5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7},
    {7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0},
    {7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0},
    {7, 7, 7, 7, 0, 0, 0, 0, 7, 7, 7, 7, 0, 0, 0, 0},
};

// Patterns outside 1-4 leave the colour as it is.
uint16_t withPatternColour(uint16_t attr, uint32_t pattern, uint32_t phase) {
    if (pattern < 1 || pattern > 4) return attr;
    // The pattern bits survive for the next frame: 0x0107 at phase 3 takes the value 4 and becomes
    // 0x0104.
    return static_cast<uint16_t>((attr & ~0xFu) | kBlink[pattern - 1][phase & 15]);
}

} // namespace

cQdUnitVfd::cQdUnitVfd() { gVfd = this; }

cQdUnitVfd::~cQdUnitVfd() {
    if (mpPort) plat::serialClose(mpPort);
    mpPort = nullptr;
    // A newer unit may have taken the pointer over; destroying the older one must not unregister
    // it.
    if (gVfd == this) gVfd = nullptr;
}

cQdUnitVfd* cQdUnitVfd::getInstance() { return gVfd; }

void cQdUnitVfd::start() { mState = STATE_NEW; }

void cQdUnitVfd::move() {
    if (mState == STATE_NEW) {
        if (openPort()) {
            initDisplay();
            mState = STATE_RUNNING;
        } else {
            mState = STATE_NO_PORT;
        }
    }
    if (mState != STATE_RUNNING) return;
    animate();
    compose();
    refresh();
    // Clearing the characters is enough to uncover the base layer, since compose() picks the layer
    // by character.
    std::memset(mChar[1], 0, sizeof mChar[1]);
}

void cQdUnitVfd::printAt(cQdUnitVfd* unit, uint32_t layer, uint32_t attribute, uint32_t row, uint32_t column,
                         const char* format, ...) {
    if (!unit) unit = gVfd;
    if (!unit || layer >= kLayers || !format) return;
    char text[kTextLimit + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n <= 0) return;
    // vsnprintf returns the length the whole text would have had: 300 characters are cut to 256.
    const uint32_t length = uint32_t(n) < kTextLimit ? uint32_t(n) : kTextLimit;
    row %= kRows;
    column %= kColumns;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t cell = row * kColumns + column;
        unit->mChar[layer][cell] = static_cast<uint8_t>(text[i]);
        unit->mAttr[layer][cell] = static_cast<uint16_t>(attribute);
        // Text wraps within its row: four characters from column 22 land in 22, 23, 0 and 1.
        column = (column + 1) % kColumns;
    }
}

void cQdUnitVfd::clearLayers() {
    std::memset(mChar, 0, sizeof mChar);
    std::memset(mAttr, 0, sizeof mAttr);
}

bool cQdUnitVfd::openPort() {
    mpPort = plat::serialOpen("COM3", 0);
    if (!mpPort) return false;
    plat::SerialSettings s;
    if (plat::serialGetSettings(mpPort, &s)) {
        s.baudRate = 38400;
        s.byteSize = 8;
        s.parity = plat::kParityNone;
        s.stopBits = plat::kStopBits1;
        s.flags |= plat::kSerialOutxDsrFlow;
        s.flags = (s.flags & ~plat::kSerialDtrMask) | (plat::kLineHandshake << plat::kSerialDtrShift);
        plat::serialSetSettings(mpPort, s);   // the open stands even when the line refuses them
    }
    // A display that takes no bytes must not hold the update thread for long.
    plat::SerialTimeouts t;
    t.writeTotalMultiplier = 1;
    t.writeTotalConstant = 100;
    plat::serialSetTimeouts(mpPort, t);
    return true;
}

void cQdUnitVfd::send(const uint8_t* bytes, uint32_t n) {
    uint32_t written = 0;
    plat::serialWrite(mpPort, bytes, n, &written, nullptr);   // the display answers nothing to check
}

void cQdUnitVfd::initDisplay() {
    static const uint8_t kInit[] = {0x1B, 0x40, 0x14, 0x1B, 0x74, 0x01};
    send(kInit, sizeof kInit);
    std::memset(mSentChar, 0x20, sizeof mSentChar);
    std::memset(mSentColour, 7, sizeof mSentColour);
    // Text printed before the port opened is dropped. Empty cells hold 0 against the 0x20 in
    // mSentChar, so the first refresh() sends the whole picture.
    clearLayers();
    std::memset(mComposedChar, 0, sizeof mComposedChar);
    std::memset(mComposedColour, 0, sizeof mComposedColour);
    mColumnScroll = 0;
    mRowScroll = 0;
}

void cQdUnitVfd::animate() {
    mBlinkPhase = (mBlinkPhase + 1) % 16;
    for (auto& layer : mAttr) {
        for (uint16_t& a : layer) {
            if (a <= 255) continue;
            // With bit 15 clear the cell follows the shared phase; with it set the cell keeps its
            // own phase in bits 4-7 and its pattern in bits 8-11. 0x8107 steps to phase 1, 0x8117,
            // then takes colour 6: 0x8116.
            if (!(a & 0x8000)) {
                a = withPatternColour(a, (a >> 8) & 0x7F, mBlinkPhase);
            } else {
                const uint32_t phase = ((a >> 4) + 1) & 0xF;
                a = static_cast<uint16_t>((a & ~0xF0u) | (phase << 4));
                a = withPatternColour(a, (a >> 8) & 0xF, phase);
            }
        }
    }
}

void cQdUnitVfd::compose() {
    for (uint32_t r = 0; r < kRows; ++r) {
        for (uint32_t c = 0; c < kColumns; ++c) {
            // The window wraps: with mRowScroll 1, screen row 5 shows layer row 0.
            const uint32_t v = ((mRowScroll + r) % kRows) * kColumns + (mColumnScroll + c) % kColumns;
            // Character 0 lets the base show through; a space in the overlay hides it.
            const uint32_t layer = mChar[1][v] != 0 ? 1 : 0;
            mComposedChar[r * kColumns + c] = mChar[layer][v];
            mComposedColour[r * kColumns + c] = static_cast<uint8_t>(mAttr[layer][v] & 7);
        }
    }
}

void cQdUnitVfd::refresh() {
    uint8_t out[13 + kCells];   // a cursor and a colour command, then the run
    uint32_t i = 0;
    auto differs = [&](uint32_t k) { return mComposedChar[k] != mSentChar[k] || mComposedColour[k] != mSentColour[k]; };
    while (i < kCells) {
        if (!differs(i)) {
            ++i;
            continue;
        }
        const uint32_t first = i;
        const uint8_t colour = mComposedColour[i];
        uint32_t n = 0;
        out[n++] = 0x1F;
        out[n++] = 0x24;
        out[n++] = static_cast<uint8_t>(first % kColumns);
        out[n++] = 0x00;
        out[n++] = static_cast<uint8_t>(first / kColumns);
        out[n++] = 0x00;
        out[n++] = 0x1F;
        out[n++] = 0x28;
        out[n++] = 0x67;
        out[n++] = 0x50;
        out[n++] = static_cast<uint8_t>(colour + 1);
        out[n++] = 0x00;
        out[n++] = 0x00;
        // A run ends at an unchanged cell, a colour change or the last cell, not at the end of a
        // row. At most 13 + 144 = 157 bytes go out, which is what the buffer holds.
        while (i < kCells && differs(i) && mComposedColour[i] == colour) {
            mSentChar[i] = mComposedChar[i];
            mSentColour[i] = mComposedColour[i];
            out[n++] = mComposedChar[i];
            ++i;
        }
        send(out, n);
    }
}
