/*
 * Moves bytes between a serial port and memory without waiting, and cuts the incoming stream into
 * replies. In move() the waiting bytes go from the port through a raw buffer into a ring, and from
 * there into a line buffer that is checked once an ETX is in it. Outgoing text is collected in one
 * buffer during the frame and written in moveAfter(). The reader and the assembler share the ring
 * and a flag for lost bytes, which makes the assembler drop what it has and look for the next
 * reply.
 */
#include "game/hardware/cRs232C.h"

#include "game/hardware/QdHwProperty.h"

#include <cstdio>
#include <cstring>

KX_IMPLEMENT_CLASS(uRs232CBase, cUnit)
KX_IMPLEMENT_CLASS(cRs232C, uRs232CBase)

namespace {

// One write record and one read record per port number, shared by every
// unit on that port.
plat::SerialOverlapped gWriteRecord[uRs232CBase::kMaxPort + 1];
plat::SerialOverlapped gReadRecord[uRs232CBase::kMaxPort + 1];

constexpr uint32_t kReadPassLimit = 1000000;
constexpr uint32_t kMinRxQueue = 4096;
constexpr uint32_t kWantedRxQueue = 8192;

} // namespace

// ---- uRs232CBase ----

uRs232CBase::uRs232CBase() {
    mTimeouts.writeTotalConstant = 500;
}

uRs232CBase::~uRs232CBase() { close(); }

void uRs232CBase::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    using namespace qdhw;
    addGroup(list, "RS232C");
    addField(list, this, PT_U16, "ＣＯＭポート", &mPort);
    addField(list, this, PT_S32, "mErrorState", &mErrorState);
    addField(list, this, PT_U32, "受信回数", &mReadPasses);
    addField(list, this, PT_U32, "m_uiErrorCount", &m_uiErrorCount);
    addField(list, this, PT_U32, "受信サイズ（byte）", &mReceivedBytes);
    addField(list, this, PT_U32, "送信サイズ（byte）", &mTxQueued);
    addField(list, this, PT_U32, "送信要求サイズ", &mTxDone);
    static const char* const kErrorNames[LE_COUNT] = {
        "COMSTAT(CE_BREAK)",   "COMSTAT(CE_IOE)",    "COMSTAT(CE_MODE)",     "COMSTAT(CE_OVERRUN)",
        "COMSTAT(CE_RXOVER)", "COMSTAT(CE_TXFULL)", "COMSTAT(CE_RXPARITY)", "COMSTAT(CE_FRAME)"};
    // The names are matched to the counters by index, so kErrorNames must keep the order of
    // LineError.
    for (uint32_t i = 0; i < LE_COUNT; ++i) addField(list, this, PT_U32, kErrorNames[i], &mLineErrors[i]);
    endGroup(list);
}

void uRs232CBase::move() { readPort(); }

bool uRs232CBase::open(uint32_t n) {
    // The number indexes the record arrays, so it is checked first. A refused number leaves a port
    // that is already open as it was, because close() comes after this test.
    if (n < 1 || n > kMaxPort) {
        mErrorState = ERROR_OPEN;
        return false;
    }
    close();
    // Both records start as finished, so a status left from earlier use of this port is not taken
    // for a write of the new opening.
    gWriteRecord[n].status.store(plat::kIoDone);
    gWriteRecord[n].transferred = 0;
    gReadRecord[n].status.store(plat::kIoDone);
    gReadRecord[n].transferred = 0;
    mTxState = TX_IDLE;
    mTxQueued = 0;

    char name[8];
    std::snprintf(name, sizeof name, "COM%u", n);
    mpHandle = plat::serialOpen(name, plat::kSerialOverlapped);
    if (!mpHandle) {
        mErrorState = ERROR_OPEN;
        return false;
    }
    // The line's shape, the parity check and the flow control come from the
    // configured block; everything else stays as the port has it. A line
    // keeps its flow control when opened (a Linux line starts with XON/XOFF
    // on), so the configured block is what says there is none.
    constexpr uint32_t kTaken =
        plat::kSerialParityCheck | plat::kSerialOutxCtsFlow | plat::kSerialOutX | plat::kSerialInX;
    auto handshake = [](uint32_t flags) {
        return ((flags & plat::kSerialRtsMask) >> plat::kSerialRtsShift) == plat::kLineHandshake;
    };
    bool ok = plat::serialGetSettings(mpHandle, &mCurrent);
    if (ok) {
        mCurrent.baudRate = mConfigured.baudRate;
        mCurrent.byteSize = mConfigured.byteSize;
        mCurrent.parity = mConfigured.parity;
        mCurrent.stopBits = mConfigured.stopBits;
        uint32_t flags = (mCurrent.flags & ~kTaken) | (mConfigured.flags & kTaken);
        // The RTS mode is rewritten only when the port and the configuration disagree about
        // handshaking; otherwise the port keeps the mode it had. Without a configured handshake
        // the line is simply enabled.
        if (handshake(flags) != handshake(mConfigured.flags))
            flags = (flags & ~plat::kSerialRtsMask) |
                    ((handshake(mConfigured.flags) ? plat::kLineHandshake : plat::kLineEnable) << plat::kSerialRtsShift);
        mCurrent.flags = flags;
        ok = plat::serialSetSettings(mpHandle, mCurrent) && plat::serialSetTimeouts(mpHandle, mTimeouts);
    }
    if (!ok) {
        close();
        mErrorState = ERROR_OPEN;
        return false;
    }
    plat::SerialProperties props;
    // A larger queue is a wish, not a condition: the results are not checked and the open goes on
    // with what the driver gives.
    if (plat::serialGetProperties(mpHandle, &props) && props.currentRxQueue < kMinRxQueue) {
        plat::serialSetupQueues(mpHandle, kWantedRxQueue, props.currentTxQueue);
        plat::serialGetProperties(mpHandle, &props);
    }
    if (!plat::serialPurge(mpHandle, plat::kPurgeTxAbort | plat::kPurgeRxAbort | plat::kPurgeTxClear |
                                         plat::kPurgeRxClear)) {
        close();
        return false;
    }
    // Set last, so a failed open leaves 0 here. flushSend(), retireWrite() and readPort() use it
    // to pick the port's record.
    mPort = static_cast<uint16_t>(n);
    return true;
}

void uRs232CBase::close() {
    if (mpHandle) plat::serialClose(mpHandle);
    mpHandle = nullptr;
    mPort = 0;
    if (mTxState == TX_IN_FLIGHT) mTxState = TX_IDLE;
}

void uRs232CBase::readPort() {
    if (!mpHandle) return;
    uint32_t errors = 0;
    plat::SerialStatus status;
    if (!plat::serialClearErrors(mpHandle, &errors, &status)) return;
    if (errors) {
        ++m_uiErrorCount;
        struct Flag {
            uint32_t bit;
            LineError counter;
        };
        static const Flag kLine[] = {{plat::kSerialErrBreak, LE_BREAK},   {plat::kSerialErrIoe, LE_IOE},
                                     {plat::kSerialErrMode, LE_MODE},     {plat::kSerialErrOverrun, LE_OVERRUN},
                                     {plat::kSerialErrRxOver, LE_RXOVER}, {plat::kSerialErrTxFull, LE_TXFULL}};
        bool line = false;
        for (const Flag& f : kLine)
            if (errors & f.bit) {
                ++mLineErrors[f.counter];
                line = true;
            }
        // One class of error is recorded per pass, line errors before parity before framing. An
        // overrun together with a parity error raises LE_OVERRUN alone and sets ERROR_LINE;
        // m_uiErrorCount goes up by one.
        if (line) mErrorState = ERROR_LINE;
        else if (errors & plat::kSerialErrRxParity) {
            ++mLineErrors[LE_RXPARITY];
            mErrorState = ERROR_PARITY;
        } else if (errors & plat::kSerialErrFrame) {
            ++mLineErrors[LE_FRAME];
            mErrorState = ERROR_FRAME;
        }
    }
    const uint32_t n = status.inQueue;
    if (n == 0) return;
    if (n > kRawSize) {
        plat::serialPurge(mpHandle, plat::kPurgeRxAbort | plat::kPurgeRxClear);
        mRingLost = 1;   // the reply being collected lost its middle
        return;
    }
    uint32_t got = 0;
    if (plat::serialRead(mpHandle, mRaw, n, &got, &gReadRecord[mPort]) != plat::kIoDone) return;
    if (got > kRawSize) return;
    mReceivedBytes += got;
    // The protocols here are text: a NUL is dropped rather than leaving a
    // hole in the ring. A full ring drops the newest bytes and says so.
    for (uint32_t i = 0; i < got; ++i) {
        const uint8_t b = mRaw[i];
        if (b == 0) continue;
        // One slot stays empty, because equal read and write positions mean an empty ring: 1024
        // slots hold 1023 bytes.
        if (ringCount() == kRingSize - 1) {
            mRingLost = 1;
            break;
        }
        mRing[mRingWrite] = b;
        mRingWrite = (mRingWrite + 1) % kRingSize;
    }
    if (++mReadPasses > kReadPassLimit) mReadPasses -= kReadPassLimit;
}

// Appends to the text of the next write, so several calls make up one request. The text is taken
// whole or not at all: with 1000 bytes queued, 30 more are refused. Nothing may be added while a
// write is in flight, since that write uses mTx.
bool uRs232CBase::queueSend(const void* bytes, uint32_t count) {
    if (!mpHandle || mTxState == TX_IN_FLIGHT || mTxQueued + count > kTxSize) return false;
    std::memcpy(mTx + mTxQueued, bytes, count);
    mTxQueued += count;
    mTxDone = 0;
    mTxState = TX_QUEUED;
    return true;
}

// Meant to be called every frame: one call starts the queued write, a later one finds it finished
// and frees the buffer.
void uRs232CBase::flushSend() {
    if (!mpHandle) return;
    plat::SerialOverlapped& record = gWriteRecord[mPort];
    if (mTxState == TX_QUEUED) {
        uint32_t written = 0;
        const uint32_t r = plat::serialWrite(mpHandle, mTx, mTxQueued, &written, &record);
        // A write done at once also passes through TX_IN_FLIGHT, so retireWrite() empties the
        // buffer in both cases. Any other result than done or pending leaves the text queued for
        // the next call.
        if (r == plat::kIoDone) {
            mTxDone = written;
            mTxState = TX_IN_FLIGHT;
        } else if (r == plat::kIoPending) {
            mTxState = TX_IN_FLIGHT;
        }
    } else {
        retireWrite();
    }
}

void uRs232CBase::retireWrite() {
    if (!mpHandle || mTxState != TX_IN_FLIGHT) return;
    if (plat::serialPoll(&gWriteRecord[mPort]) != plat::kIoPending) {
        mTxDone = mTxQueued;
        mTxQueued = 0;
        mTxState = TX_IDLE;
    }
}

uint32_t uRs232CBase::takeReceived(uint8_t* buffer, uint32_t maximum) {
    uint32_t k = 0;
    while (mRingRead != mRingWrite && k < maximum) {
        buffer[k++] = mRing[mRingRead];
        mRingRead = (mRingRead + 1) % kRingSize;
    }
    return k;
}

// ---- cRs232C ----

void cRs232C::createPropertyList(KxPropertyList* list) {
    uRs232CBase::createPropertyList(list);
    using namespace qdhw;
    addGroup(list, "受信データ");
    static const char* const kNames[16] = {"+0", "+1", "+2", "+3", "+4", "+5", "+6", "+7",
                                           "+8", "+9", "+A", "+B", "+C", "+D", "+E", "+F"};
    for (uint32_t i = 0; i < 16; ++i) addField(list, this, PT_U8, kNames[i], &mRxData[i]);
    endGroup(list);
}

void cRs232C::move() {
    // Reading comes first so that an ETX arriving this frame completes its reply this frame.
    readPort();
    assembleReply();
}

void cRs232C::moveAfter() { flushSend(); }

// Sets m_bRx for the one call in which a reply ends, so the result must be used before the next
// call. m_nRxIndex is then the position of the last ETX when the framing holds, or -1 when it does
// not; m_nRxReplies says how many replies the text covers.
void cRs232C::assembleReply() {
    m_bRx = false;
    m_nRxReplies = 0;
    if (mRingLost) {
        // Part of the reply being collected is gone.
        mRingLost = 0;
        // What is still in the ring belongs to the broken stretch too, so it goes as well.
        mRingRead = mRingWrite;
        m_nRxData = 0;
        mResync = 1;
        mResyncSlash = 0;
    }
    if (ringCount()) {
        if (mResync) {
            // Reading starts at slot 1 to leave slot 0 free for a '/' that ended the previous
            // read.
            const uint32_t k = takeReceived(mLine + 1, kLineSize - 1);
            uint32_t start = 0;
            bool found = false;
            for (uint32_t i = 1; i <= k; ++i) {
                const uint8_t b = mLine[i];
                if (b == 'S' && mResyncSlash) {
                    // If the last read ended in '/' and this one is "S\r\n", i is 1 and start is
                    // 0: the '/' is put back in slot 0 and the kept length becomes 3 + 1 - 0 = 4.
                    start = i - 1;
                    mLine[start] = '/';
                    found = true;
                    break;
                }
                if (b == kEtx) {
                    // The broken reply ends here: answer it as a malformed one.
                    mResync = 0;
                    mResyncSlash = 0;
                    // Reporting a bad reply lets the owner go on at once instead of waiting for
                    // its time-out.
                    m_bRx = true;
                    m_nRxReplies = 1;
                    m_nRxIndex = -1;
                    m_nRxData = 0;
                    mLine[0] = 0;
                    std::memcpy(mRxData, mLine, sizeof mRxData);
                    return;
                }
                // Kept between calls, so "/S" is found even when the two bytes come in different
                // frames.
                mResyncSlash = b == '/';
            }
            if (!found) {
                m_nRxData = 0;
                mLine[0] = 0;
                std::memcpy(mRxData, mLine, sizeof mRxData);
                return;
            }
            mResync = 0;
            mResyncSlash = 0;
            m_nRxData = k + 1 - start;
            std::memmove(mLine, mLine + start, m_nRxData);
        } else {
            m_nRxData += takeReceived(mLine + m_nRxData, kLineSize - m_nRxData);
        }
        mLine[m_nRxData] = 0;
    }
    int32_t lastEtx = -1;
    for (uint32_t i = 0; i < m_nRxData; ++i)
        if (mLine[i] == kEtx) lastEtx = static_cast<int32_t>(i);
    if (lastEtx >= 0) {
        m_bRx = true;
        m_nRxIndex = -1;
        // Only the length is reset. The text stays in mLine for the owner to parse up to
        // m_nRxIndex, until newly received bytes overwrite it.
        m_nRxData = 0;
        // Replies that came in one read (a late one and the answer to the
        // resend) are each framed on their own: exactly two '/', "/S" first
        // and "/E" last. The text is well-formed when every one of them is.
        int32_t slashes = 0, first = -1, last = -1;
        // The last ETX is counted in advance; the loop adds those before it. For "/S", "/S", "/E"
        // and one ETX, ends is 1 and starts is 2: two replies, and with three slashes the text is
        // malformed.
        uint32_t ends = 1, starts = 0;
        bool framed = true;
        for (int32_t i = 0; i <= lastEtx; ++i) {
            if (mLine[i] == kEtx) {
                // The test for two slashes comes first because first and last are -1 when there
                // were none. One badly framed reply makes the whole text malformed.
                framed = framed && slashes == 2 && mLine[first + 1] == 'S' && mLine[last + 1] == 'E';
                slashes = 0;
                first = last = -1;
                if (i < lastEtx) ++ends;
                continue;
            }
            if (mLine[i] == '/') {
                ++slashes;
                if (first < 0) first = i;
                last = i;
                if (mLine[i + 1] == 'S') ++starts;
            }
        }
        // A reply that lost its ETX still began with "/S".
        m_nRxReplies = starts > ends ? starts : ends;
        if (framed) m_nRxIndex = lastEtx;
    } else if (m_nRxData >= kLineSize) {
        // A full buffer without an end: drop it and wait for the next reply.
        mResync = 1;
        // The dropped buffer may end in the '/' of the next "/S", so that is remembered for the
        // search.
        mResyncSlash = mLine[kLineSize - 1] == '/';
        m_nRxData = 0;
    }
    std::memcpy(mRxData, mLine, sizeof mRxData);
}
