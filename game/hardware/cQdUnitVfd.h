// The 24 x 6 character display on COM3: text is printed into a base layer
// and a one-frame overlay; every frame blinking attributes step, the
// visible window is composed and only the runs of changed cells are sent.
// Created only through its type record; the last one created is the one
// the printers reach.
#pragma once
#include "engine/app/cUnit.h"
#include "platform/serial/Serial.h"

#include <cstdint>

class cQdUnitVfd : public cUnit {
    KX_DECLARE_CLASS(cQdUnitVfd, cUnit)
public:
    static constexpr uint32_t kColumns = 24;
    static constexpr uint32_t kRows = 6;
    static constexpr uint32_t kCells = kColumns * kRows;
    static constexpr uint32_t kLayers = 2;
    static constexpr uint32_t kTextLimit = 256;
    enum State : int32_t { STATE_NEW = 0, STATE_RUNNING = 1, STATE_NO_PORT = 99 };

    cQdUnitVfd();
    ~cQdUnitVfd() override;

    static cQdUnitVfd* getInstance();

    void start() override;
    void move() override;

    // Prints into a layer (0 base, 1 overlay) from (row, column); a null
    // unit is the process-wide one.
    static void printAt(cQdUnitVfd* unit, uint32_t layer, uint32_t attribute, uint32_t row, uint32_t column,
                        const char* format, ...) __attribute__((format(printf, 6, 7)));
    void clearLayers();

    bool openPort();
    void initDisplay();
    void animate();
    void compose();
    void refresh();

    int32_t mState = STATE_NEW;
    plat::SerialPort* mpPort = nullptr;
    uint8_t mChar[kLayers][kCells] = {};
    uint16_t mAttr[kLayers][kCells] = {};
    uint8_t mComposedChar[kCells] = {};
    uint8_t mComposedColour[kCells] = {};
    uint8_t mSentChar[kCells] = {};
    uint8_t mSentColour[kCells] = {};
    uint32_t mColumnScroll = 0;
    uint32_t mRowScroll = 0;
    uint32_t mBlinkPhase = 0;

private:
    void send(const uint8_t* bytes, uint32_t n);
};
