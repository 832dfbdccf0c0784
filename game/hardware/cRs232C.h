// The serial line units: uRs232CBase owns one port, polls it once per
// frame without blocking, keeps the bytes in a ring and sends its transmit
// buffer with one overlapped write at a time; cRs232C assembles the bytes
// into one reply that ends with ETX and checks its "/S" ... "/E" framing.
#pragma once
#include "engine/app/cUnit.h"
#include "platform/serial/Serial.h"

#include <cstdint>

class uRs232CBase : public cUnit {
    KX_DECLARE_CLASS(uRs232CBase, cUnit)
public:
    static constexpr uint32_t kRingSize = 1024;
    static constexpr uint32_t kRawSize = 1024;
    static constexpr uint32_t kTxSize = 1024;
    static constexpr uint32_t kMaxPort = 8;

    enum ErrorState : int32_t { ERROR_NONE = 0, ERROR_OPEN = 1, ERROR_LINE = 10, ERROR_PARITY = 11, ERROR_FRAME = 12 };
    enum TxState : int32_t { TX_IDLE = 0, TX_QUEUED = 1, TX_IN_FLIGHT = 2 };
    // The line-error counters, in their debug-view order.
    enum LineError : uint32_t {
        LE_BREAK,
        LE_IOE,
        LE_MODE,
        LE_OVERRUN,
        LE_RXOVER,
        LE_TXFULL,
        LE_RXPARITY,
        LE_FRAME,
        LE_COUNT
    };

    uRs232CBase();
    ~uRs232CBase() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;   // readPort

    bool open(uint32_t port);
    void close();
    void readPort();
    bool queueSend(const void* bytes, uint32_t count);
    void flushSend();
    // Ends the write in flight when its record no longer reports pending.
    void retireWrite();
    uint32_t takeReceived(uint8_t* buffer, uint32_t maximum);

    bool isOpen() const { return mpHandle != nullptr; }
    uint32_t ringCount() const { return (mRingWrite + kRingSize - mRingRead) % kRingSize; }

    uint16_t mPort = 0;   // "ＣＯＭポート"
    plat::SerialPort* mpHandle = nullptr;
    plat::SerialSettings mConfigured;
    plat::SerialSettings mCurrent;
    plat::SerialTimeouts mTimeouts;
    int32_t mErrorState = ERROR_NONE;
    uint32_t mReadPasses = 0;   // "受信回数"
    uint32_t m_uiErrorCount = 0;
    uint8_t mRing[kRingSize] = {};
    uint8_t mRaw[kRawSize] = {};
    uint32_t mReceivedBytes = 0;   // "受信サイズ（byte）"
    uint32_t mRingWrite = 0;
    uint32_t mRingRead = 0;
    uint8_t mTx[kTxSize] = {};
    uint32_t mTxQueued = 0;   // "送信サイズ（byte）"
    uint32_t mTxDone = 0;     // "送信要求サイズ"
    int32_t mTxState = TX_IDLE;
    uint32_t mLineErrors[LE_COUNT] = {};
    // Bytes were dropped because the ring was full or a burst was purged:
    // what was being collected has a hole in it.
    uint8_t mRingLost = 0;
};

class cRs232C : public uRs232CBase {
    KX_DECLARE_CLASS(cRs232C, uRs232CBase)
public:
    static constexpr uint32_t kLineSize = 1025;
    static constexpr uint8_t kEtx = 0x03;

    cRs232C() = default;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;        // readPort, then the reply assembly
    void moveAfter() override;   // flushSend

    void assembleReply();

    // One spare byte before the NUL: a '/' carried over from the previous
    // read is put back in front of the 'S' that follows it.
    uint8_t mLine[kLineSize + 2] = {};
    uint32_t m_nRxData = 0;
    bool m_bRx = false;
    int32_t m_nRxIndex = -1;
    // How many of the board's replies the text just completed holds (a
    // late reply and the next can arrive in one read); 0 while none.
    uint32_t m_nRxReplies = 0;
    uint8_t mRxData[16] = {};   // "受信データ"
    // After an overflow of the line buffer or the ring: bytes are dropped
    // until the next "/S" begins a reply (or an ETX ends the broken one).
    uint8_t mResync = 0;
    uint8_t mResyncSlash = 0;
};
