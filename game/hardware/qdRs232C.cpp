#include "game/hardware/qdRs232C.h"

#include "game/hardware/QdHwProperty.h"
#include "platform/base/Time.h"

#include <cstdio>
#include <cstring>

KX_IMPLEMENT_CLASS(qdRs232C, cRs232C)

int32_t gQdHopperError[4] = {};

namespace {

// Counts never wrap: a value past the range stays at its end.
int32_t saturatingAdd(int32_t a, int32_t b) {
    const int64_t s = int64_t(a) + int64_t(b);
    if (s > INT32_MAX) return INT32_MAX;
    if (s < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(s);
}

// A bounded scanner over one line, with the scanf rules the frames were
// written for: numbers may follow blanks, literal characters match exactly.
struct Cursor {
    const char* p;
    const char* end;
    bool overflow = false;   // a number past 32 bits was cut to the range's end

    void skipBlanks() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
    }
    bool literal(char c) {
        if (p >= end || *p != c) return false;
        ++p;
        return true;
    }
    bool character(char* out) {
        if (p >= end) return false;
        *out = *p++;
        return true;
    }
    bool decimal(int32_t* out) {
        skipBlanks();
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
        if (p >= end || *p < '0' || *p > '9') return false;
        int64_t v = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            if (v > int64_t(INT32_MAX) + 1) {
                v = int64_t(INT32_MAX) + 1;
                overflow = true;
            }
        }
        if (negative) v = -v;
        if (v > INT32_MAX) {
            v = INT32_MAX;
            overflow = true;
        }
        *out = static_cast<int32_t>(v);
        return true;
    }
    // One comma-separated count: true with its value when the field is a
    // plain decimal of 0 or more with no more digits than a 32-bit value
    // has; false for anything else. The field is passed over either way.
    bool count(int32_t* out) {
        const char* stop = static_cast<const char*>(std::memchr(p, ',', size_t(end - p)));
        if (!stop) stop = end;
        Cursor field{p, stop};
        field.skipBlanks();
        const char* digits = field.p;
        int32_t v = 0;
        bool good = field.decimal(&v) && !field.overflow && v >= 0 && field.p - digits <= 10;
        field.skipBlanks();
        good = good && field.p == stop;
        p = stop;
        *out = good ? v : 0;
        return good;
    }
    bool hex(uint32_t* out) {
        skipBlanks();
        if (end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isHex(p[2])) p += 2;
        if (p >= end || !isHex(*p)) return false;
        uint64_t v = 0;
        while (p < end && isHex(*p)) {
            v = v * 16 + hexValue(*p++);
            if (v > 0xFFFFFFFFull) return false;
        }
        *out = static_cast<uint32_t>(v);
        return true;
    }
    static bool isHex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
    static uint32_t hexValue(char c) { return c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10); }
};

uint32_t deviceOfLetter(char c) {
    switch (c) {
    case 'H': return QD_IO_HOPPER;
    case 'C': return QD_IO_SELECTOR;
    case 'M': return QD_IO_COUNTER;
    default: return QD_IO_NONE;   // 'O', 'L' and unknown letters are not taken
    }
}

constexpr uint32_t kMaxStatusWords = 16;

} // namespace

qdRs232C::qdRs232C() {
    for (uint32_t d = 1; d < QD_IO_DEVICE_COUNT; ++d) mNode[0].mDevice[d].mAbsent = 1;
    for (uint32_t n = 3; n < kNodeCount; ++n) {
        mNode[n].mDevice[QD_IO_TOWER].mAbsent = 1;
        mNode[n].mDevice[QD_IO_COUNTER].mAbsent = 1;
    }
}

char qdRs232C::deviceLetter(uint32_t device) {
    static const char kLetters[QD_IO_DEVICE_COUNT] = {0, 'H', 'C', 'O', 'L', 'M'};
    return device < QD_IO_DEVICE_COUNT ? kLetters[device] : 0;
}

void qdRs232C::createPropertyList(KxPropertyList* list) {
    cRs232C::createPropertyList(list);
    using namespace qdhw;
    addGroup(list, "I/O BOARD");
    addField(list, this, PT_BOOL, "m_bConnected", &m_bConnected);
    addField(list, this, PT_S32, "m_nTimeout", &m_nTimeout);
    addField(list, this, PT_S32, "m_nRetryCount", &m_nRetryCount);
    addField(list, this, PT_U32, "mReplyCount", &mReplyCount);
    addField(list, this, PT_U32, "mRequestCount", &mRequestCount);
    static const char* const kNodeNames[kNodeCount] = {"NODE 0", "NODE 1", "NODE 2", "NODE 3", "NODE 4"};
    for (uint32_t n = 0; n < kNodeCount; ++n) {
        QdIoStationRecord& r = mNode[n];
        addGroup(list, kNodeNames[n]);
        addField(list, this, PT_S32, "ホッパーREQ", &r.mPayoutRemaining);
        addField(list, this, PT_S32, "ホッパーOUT", &r.mPayoutReported);
        addField(list, this, PT_S32, "ホッパー超過払出", &r.mOverPaid);
        if (n == 1) addField(list, this, PT_S32, "電磁カウンタ(IN)", &r.mCounterPulses);
        if (n == 2) addField(list, this, PT_S32, "電磁カウンタ(OUT)", &r.mCounterPulses);
        addField(list, this, PT_U32, "unHigh", &r.mReleaseEdge);
        addField(list, this, PT_U32, "unLow", &r.mPressEdge);
        addField(list, this, PT_U32, "countLow", &r.mPressCount);
        endGroup(list);
    }
    static const char* const kErrNames[4] = {"ホッパーErr(1)", "ホッパーErr(2)", "ホッパーErr(3)", "ホッパーErr(4)"};
    for (uint32_t s = 0; s < 4; ++s) addField(list, this, PT_S32, kErrNames[s], &gQdHopperError[s]);
    endGroup(list);
}

void qdRs232C::setBoardSettings() {
    plat::SerialSettings s;
    s.baudRate = 115200;
    s.byteSize = 8;
    s.parity = plat::kParityNone;
    s.stopBits = plat::kStopBits1;
    s.xonLimit = 512;
    s.xoffLimit = 512;
    s.xonChar = 0x11;
    s.xoffChar = 0x13;
    s.errorChar = 0;
    s.eofChar = 0x03;
    s.evtChar = 0x02;
    s.flags = plat::kSerialBinary | plat::kSerialTxContinueOnXoff | plat::kSerialDiscardNul | plat::kSerialAbortOnError;
    mConfigured = s;
}

bool qdRs232C::setArmed(uint32_t node, uint32_t device, bool flag) {
    if (node >= kNodeCount || device > QD_IO_ALL) return false;
    if (device == QD_IO_ALL) {
        for (QdIoDeviceBlock& d : mNode[node].mDevice) d.mArmed = flag ? 1 : 0;
    } else {
        mNode[node].mDevice[device].mArmed = flag ? 1 : 0;
    }
    return true;
}

bool qdRs232C::setHopperPayout(uint32_t node, int32_t count, bool replace) {
    if (node >= kNodeCount) return false;
    QdIoStationRecord& r = mNode[node];
    QdIoDeviceBlock& h = r.mDevice[QD_IO_HOPPER];
    if (count == 0) {
        r.mPayoutRemaining = 0;
        h.mClearRequest = replace ? 1 : 0;
        if (h.mArmed) h.mCommand = 'S';
    } else if (!replace) {
        r.mPayoutRemaining = saturatingAdd(r.mPayoutRemaining, count);
    } else {
        r.mPayoutQueued = count;
        r.mPayoutRemaining = 0;
        h.mClearRequest = 1;
        if (h.mArmed) h.mCommand = 'S';
    }
    return true;
}

int32_t qdRs232C::getDeviceError(uint32_t node, uint32_t device) const {
    if (node >= kNodeCount || device >= QD_IO_DEVICE_COUNT) return 0;
    const QdIoDeviceBlock& d = mNode[node].mDevice[device];
    const int32_t code = d.mErrorCode;
    // A count refused reply after reply is a fault of the device's line,
    // shown as one: the cabinet must not stall without a word.
    if (code == 0) return d.mCountFault ? 107 : 0;
    if (device == QD_IO_HOPPER) return code >= 1 && code <= 5 ? 100 + code : 107;
    if (device == QD_IO_SELECTOR) return code == 1 ? 106 : 107;
    return 107;
}

// ---- receiving ----

void qdRs232C::move() {
    cRs232C::move();
    mEchoCrossedTaken = false;
    receiveStep();
    applyReplies();
    if (mEchoCrossedTaken)
        for (QdIoStationRecord& r : mNode) r.mEchoCrossed = 0;
}

void qdRs232C::timeoutAction() {
    for (QdIoStationRecord& r : mNode) {
        // A resend echoes no count: the board may have taken it already.
        if (r.mEchoSent > 0 && r.mEchoSent == r.mCounted) r.mEchoCrossed = r.mEchoSent;
        r.mCountPinned = 0;
        QdIoDeviceBlock& h = r.mDevice[QD_IO_HOPPER];
        if (h.mAbsent) continue;
        h.mClearRequest = 0;
        if (h.mArmed) h.mCommand = 'S';
    }
}

void qdRs232C::receiveStep() {
    for (QdIoStationRecord& r : mNode) {
        r.mReleaseEdge = 0;
        r.mPressEdge = 0;
    }
    if (m_bTx) return;
    if (!m_bRx) {
        if (mDraining) {
            // A time-out's length without the answers still owed: they were
            // lost, and the board, which did answer, gets the next request.
            // Not shorter: an owed answer later than the wait would pass as
            // the answer to the next request and credit its count again.
            if (++m_nTimeout >= kTimeoutFrames) {
                mDraining = false;
                mUnanswered = 0;
                m_bTx = true;
                // Not every request was answered: the one that echoed may be the one lost.
                for (QdIoStationRecord& r : mNode) r.mEchoCrossed = 0;
            }
            return;
        }
        if (m_bRun && ++m_nTimeout >= kTimeoutFrames) {
            ++m_nRetryCount;
            if (m_nRetryCount > kRetryLimit) m_bConnected = false;
            timeoutAction();
            m_bTx = true;
        }
        return;
    }
    m_nRetryCount = 0;
    m_bConnected = true;
    const int32_t answered = m_nRxReplies > 1 ? static_cast<int32_t>(m_nRxReplies) : 1;
    mUnanswered = mUnanswered > answered ? mUnanswered - answered : 0;
    // The board answers in order: with requests still unanswered this is
    // the answer to an earlier one.
    mReplyCurrent = mUnanswered == 0;
    // The answer to the latest request after earlier ones came: the board
    // had every request since the echo, the echo among them.
    mEchoCrossedTaken = mReplyCurrent && (mDraining || m_nRxReplies > 1);
    // A kept count may be echoed only on what this reply's line says of it.
    if (mReplyCurrent)
        for (QdIoStationRecord& r : mNode) r.mCountPinned = 0;
    if (m_nRxIndex < 0) m_bRxBad = true;
    else parseReply();
    ++mReplyCount;
    if (mReplyCurrent) {
        mDraining = false;
        m_bTx = true;
    } else {
        mDraining = true;
        m_nTimeout = 0;
    }
}

// Replies that came in one read are taken in order: all but the last
// answer earlier requests.
void qdRs232C::parseReply() {
    const char* p = reinterpret_cast<const char*>(mLine);
    const char* const end = p + m_nRxIndex;
    const bool lastCurrent = mReplyCurrent;
    // Where the last reply begins: after the ETX before the final one.
    const char* lastBegins = p;
    for (const char* q = p; q < end; ++q)
        if (*q == 0x03) lastBegins = q + 1;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = lf ? lf : end;
        mReplyCurrent = lastCurrent && p >= lastBegins;
        if (lineEnd - p >= 2 && p[0] != '/' && p[1] == ':') {
            if (p[0] == 'S') parseStatusLine(p + 2, lineEnd);
            else parseDeviceLine(p, lineEnd);
        }
        p = lf ? lf + 1 : end;
    }
    mReplyCurrent = lastCurrent;
}

// A line's state and error code always apply. Its counts apply only when
// they can be right: a count refused here credits nothing and leaves the
// echo as it was, so the board keeps those medals pending; every other
// line of the reply still applies.
void qdRs232C::parseDeviceLine(const char* p, const char* end) {
    const uint32_t device = deviceOfLetter(p[0]);
    if (device == QD_IO_NONE) return;
    Cursor c{p + 2, end};
    int32_t node = 0, v1 = 0, v2 = 0, code = 0, detail = 0;
    char state = 0;
    if (!(c.decimal(&node) && c.literal(',') && c.character(&state) && c.literal(',')))
        return;
    // A selector line's first value is passed over whatever it holds.
    bool counts = c.count(&v1) || device == QD_IO_SELECTOR;
    if (!c.literal(',')) return;
    counts = c.count(&v2) && counts;
    if (!(c.literal(',') && c.decimal(&code))) return;   // fewer than six fields
    if (!(c.literal(',') && c.decimal(&detail))) detail = 0;
    if (node < 0 || node >= int32_t(kNodeCount)) return;
    QdIoDeviceBlock& d = mNode[node].mDevice[device];
    // A hopper reports the count asked and what it paid; over-pay and
    // runaway put the paid count above the count, at most this far.
    const int64_t limit = int64_t(kMaxReplyCount) + (device == QD_IO_HOPPER && d.mValue > 0 ? d.mValue : 0);
    counts = counts && (v1 <= limit || device == QD_IO_SELECTOR) && v2 <= limit;
    d.mReplyState = static_cast<uint8_t>(state);
    if (state == 'E' || code != 0) {
        d.mErrorCode = code;
        d.mErrorDetail = detail;
    } else {
        d.mErrorCode = 0;
    }
    // The board counts a selector report as taken when the next 'C' line
    // echoes exactly what its last reply reported; a count it does not
    // take comes again. The answer to the latest request is credited and
    // its count becomes the echo. An earlier answer, crossed by a resend,
    // is followed at the board by a request carrying the echo every
    // request since has carried (it changes only with a latest answer):
    // its count is credited only when it equals that echo, which takes it.
    // The line's first value means nothing the protocol fixes and is not read.
    // Kept counts take only the latest answer: the board reports an
    // earlier one's medals again, with any newer ones.
    if (device == QD_IO_SELECTOR && !mReplyCurrent) {
        if (!mNode[node].mCountsKept && counts && v2 == d.mValue)
            mNode[node].mInserted = saturatingAdd(mNode[node].mInserted, v2);
        return;
    }
    if (!counts) {
        if (d.mRefusedReplies < kRefusalLimit) ++d.mRefusedReplies;
        if (d.mRefusedReplies >= kRefusalLimit) d.mCountFault = 1;
        return;
    }
    d.mRefusedReplies = 0;
    d.mCountFault = 0;
    d.mPrevValue1 = d.mReplyValue1;
    d.mPrevValue2 = d.mReplyValue2;
    d.mReplyValue1 = v1;
    d.mReplyValue2 = v2;
    d.mReplyReceived = 1;
}

// A status line needs its first three words; with fewer it stores nothing.
void qdRs232C::parseStatusLine(const char* p, const char* end) {
    Cursor c{p, end};
    int32_t node = 0, a = 0, b = 0, count = 0;
    char kind = 0;
    if (!(c.decimal(&node) && c.literal(',') && c.character(&kind) && c.literal(',') && c.decimal(&a) &&
          c.literal(',') && c.decimal(&b) && c.literal(',') && c.decimal(&count)))
        return;
    if (node < 0 || node >= int32_t(kNodeCount) || count < 3) return;
    uint32_t words[kMaxStatusWords];
    const uint32_t wanted = count > int32_t(kMaxStatusWords) ? kMaxStatusWords : uint32_t(count);
    uint32_t got = 0;
    while (got < wanted && c.literal(',') && c.hex(&words[got])) ++got;
    if (got < 3) return;
    QdIoStationRecord& r = mNode[node];
    r.mLevel = words[0];
    // Two replies in one frame: the edges of both.
    r.mReleaseEdge |= words[1];
    r.mPressEdge |= words[2];
    if (words[2]) ++r.mPressCount;
}

void qdRs232C::applyReplies() {
    for (QdIoStationRecord& r : mNode) {
        for (uint32_t dev = 1; dev < QD_IO_DEVICE_COUNT; ++dev) {
            QdIoDeviceBlock& d = r.mDevice[dev];
            if (d.mAbsent || !d.mReplyReceived) continue;
            d.mReplyReceived = 0;
            if (dev == QD_IO_SELECTOR) {
                // The rule changes at a current reply, whose request the
                // rule before built: a count is never echoed by one rule
                // and taken again by the other.
                r.mCountsKept = r.mKeepCounts || r.mCounted > 0 || r.mCountHold ? 1 : 0;
                if (r.mCountsKept) {
                    // A line in error tells nothing of the count the board holds.
                    if (d.mReplyState != 'E' && d.mErrorCode == 0) takeKeptCount(r, d.mReplyValue2);
                    d.mReplyValue2 = 0;
                    continue;
                }
                const int32_t n = d.mReplyValue2;
                d.mValue = n;   // echoed by the next 'C' line as the acknowledgement
                d.mReplyValue2 = 0;
                r.mInserted = saturatingAdd(r.mInserted, n);
            } else if (dev == QD_IO_HOPPER) {
                // A kept run the board answers as idle, holding nothing of it
                // (stopped before a medal, or the board itself restarted):
                // what it reported is all it paid.
                if (r.mKeptRun == QdIoStationRecord::KEPT_RUNNING && r.mKeptSent && mReplyCurrent &&
                    d.mReplyState == 'S' && d.mReplyValue1 != d.mValue && d.mReplyValue2 == 0) {
                    const int64_t left = int64_t(r.mPayoutRemaining) - r.mPayoutReported;
                    r.mPayoutRemaining = left > 0 ? static_cast<int32_t>(left) : 0;
                    d.mValue = 0;
                    d.mCommand = 'S';
                    endKeptRun(r);
                    continue;
                }
                if (d.mReplyValue1 != d.mValue) continue;
                // Over-pay and runaway: no more than the count is paid; the
                // rest is recorded, once however often the line comes.
                const int32_t asked = d.mReplyValue1;
                const int32_t paidSoFar = d.mReplyValue2 < asked ? d.mReplyValue2 : asked;
                const int32_t excess = d.mReplyValue2 - paidSoFar;
                if (excess > r.mOverPaidReported) r.mOverPaid = saturatingAdd(r.mOverPaid, excess - r.mOverPaidReported);
                r.mOverPaidReported = excess;
                const int64_t delta = int64_t(paidSoFar) - r.mPayoutReported;
                if (delta > 0) r.mPaid = saturatingAdd(r.mPaid, static_cast<int32_t>(delta));
                r.mPayoutReported = paidSoFar;
                if (d.mReplyState != 'R') {
                    // The held result of a kept run comes again until released.
                    if (r.mKeptRun == QdIoStationRecord::KEPT_HELD) continue;
                    const int64_t left = int64_t(r.mPayoutRemaining) - paidSoFar;
                    r.mPayoutRemaining = left > 0 ? static_cast<int32_t>(left) : 0;
                    d.mCommand = 'S';
                    // A kept run's count stays on its line, which holds the
                    // board's result, until the station releases it.
                    if (r.mKeptRun == QdIoStationRecord::KEPT_RUNNING) r.mKeptRun = QdIoStationRecord::KEPT_HELD;
                    else d.mValue = 0;
                }
            } else if (dev == QD_IO_COUNTER) {
                if (d.mReplyState == 'R' && d.mCommand == 'R') {
                    if (r.mCounterPulses > 0) --r.mCounterPulses;
                    d.mValue = 1;
                    d.mCommand = 'S';
                } else if (d.mReplyState != 'R' && d.mValue != 0 && d.mReplyValue2 > 0) {
                    d.mValue = 0;
                    d.mCommand = 'S';
                }
            }
        }
    }
    for (uint32_t s = 0; s < 4; ++s) gQdHopperError[s] = mNode[s + 1].mDevice[QD_IO_HOPPER].mErrorCode;
}

// ---- sending ----

void qdRs232C::moveAfter() {
    prepareCommands();
    // The last request's write, done since the last pass, is no longer in
    // flight: with the reply in, the next request goes this frame, not the
    // frame after, so the board hears from the cabinet every frame.
    if (m_bTx) retireWrite();
    if (m_bTx && isOpen() && mTxState != TX_IN_FLIGHT) buildRequest();
    flushSend();
}

void qdRs232C::prepareCommands() {
    for (uint32_t n = 0; n < kNodeCount; ++n) {
        QdIoStationRecord& r = mNode[n];
        QdIoDeviceBlock& h = r.mDevice[QD_IO_HOPPER];
        if (!h.mAbsent) prepareHopper(r, h);
        QdIoDeviceBlock& m = r.mDevice[QD_IO_COUNTER];
        if ((n == 1 || n == 2) && !m.mAbsent && m.mReplyState == 'S' && m.mReplyValue2 == 0 && r.mCounterPulses != 0) {
            m.mValue = r.mCounterPulses;
            m.mCommand = 'R';
        }
        QdIoDeviceBlock& l = r.mDevice[QD_IO_TOWER];
        if (!l.mAbsent) l.mValue = r.mTowerLamp;
    }
}

void qdRs232C::prepareHopper(QdIoStationRecord& r, QdIoDeviceBlock& h) {
    using R = QdIoStationRecord;
    if (r.mKeptRun == R::KEPT_HELD && r.mReleasePermit) {
        h.mValue = 0;   // the line lacks the count: the board lets the result go
        h.mCommand = 'S';
        endKeptRun(r);
    }
    if (r.mKeptRun == R::KEPT_ARMED) {
        if (r.mPayoutRemaining == 0) {
            endKeptRun(r);   // stopped before it went out
        } else if (r.mRunPermit == r.mKeptCount) {
            startRun(r, h, r.mKeptCount);
            r.mKeptRun = R::KEPT_RUNNING;
        }
        return;
    }
    if (r.mKeptRun != R::KEPT_NONE || h.mReplyState != 'S' || h.mReplyValue2 != 0) return;
    if (r.mPayoutQueued != 0) {
        r.mPayoutRemaining = r.mPayoutQueued;
        r.mPayoutQueued = 0;
    }
    if (r.mPayoutRemaining == 0) return;
    if (!r.mKeepRuns) {
        startRun(r, h, r.mPayoutRemaining);
    } else if (mReplyCurrent) {
        // Idle by the answer to the latest request, not by a late one.
        r.mKeptCount = r.mPayoutRemaining < kMaxKeptRun ? r.mPayoutRemaining : kMaxKeptRun;
        r.mRunPermit = 0;
        r.mKeptRun = R::KEPT_ARMED;
    }
}

void qdRs232C::startRun(QdIoStationRecord& r, QdIoDeviceBlock& h, int32_t count) {
    h.mValue = count;
    h.mCommand = 'R';
    // A new payout starts from nothing paid, whatever count the idle
    // hopper's last line still carried.
    r.mPayoutReported = 0;
    r.mOverPaidReported = 0;
}

void qdRs232C::endKeptRun(QdIoStationRecord& r) {
    r.mKeptRun = QdIoStationRecord::KEPT_NONE;
    r.mKeptSent = 0;
    r.mReleasePermit = 0;
    r.mKeptCount = 0;
    r.mRunPermit = 0;
}

bool qdRs232C::resumeHopperRun(uint32_t node, int32_t count, int32_t reported) {
    if (node == 0 || node >= kNodeCount || count <= 0) return false;
    QdIoStationRecord& r = mNode[node];
    QdIoDeviceBlock& h = r.mDevice[QD_IO_HOPPER];
    if (h.mAbsent) return false;
    endKeptRun(r);
    // 'S' with the count: a board still paying it stops and reports what
    // it paid; one holding its result reports it; neither starts anew.
    h.mValue = count;
    h.mCommand = 'S';
    r.mKeptCount = count;
    r.mRunPermit = count;
    r.mKeptRun = QdIoStationRecord::KEPT_RUNNING;
    r.mPayoutReported = reported < 0 ? 0 : reported > count ? count : reported;
    r.mOverPaidReported = 0;
    return true;
}

// The board dropped the count credited before when this answers the request
// that echoed it, or every request since one that echoed it (the answer
// to that one crossed a resend), or when it reports less (it took the
// echo, or it restarted): then all of this count is new.
void qdRs232C::takeKeptCount(QdIoStationRecord& r, int32_t count) {
    const bool crossed = mEchoCrossedTaken && r.mEchoCrossed > 0 && r.mEchoCrossed == r.mCounted;
    const bool dropped = (r.mEchoSent > 0 && r.mEchoSent == r.mCounted) || crossed || count < r.mCounted;
    const int32_t fresh = dropped ? count : count - r.mCounted;
    if (dropped) ++r.mEchoesTaken;
    r.mInserted = saturatingAdd(r.mInserted, fresh);
    r.mCounted = count;
    r.mCountPinned = r.mSelectorSent == 'S' ? 1 : 0;
}

bool qdRs232C::resumeSelectorCount(uint32_t node, int32_t counted, bool keep) {
    if (node == 0 || node >= kNodeCount) return false;
    QdIoStationRecord& r = mNode[node];
    if (r.mDevice[QD_IO_SELECTOR].mAbsent) return false;
    r.mCounted = counted > 0 ? counted : 0;
    r.mKeepCounts = r.mCountsKept = keep || r.mCounted > 0 ? 1 : 0;
    // Its echo may have gone out: the board's count, reported with the
    // selector closed, tells whether the board still holds it.
    r.mCountHold = r.mCounted > 0 ? 1 : 0;
    r.mCountPinned = 0;
    r.mEchoPermit = 0;
    return true;
}

bool qdRs232C::isHopperKept(uint32_t node) const {
    return node < kNodeCount && mNode[node].mKeptRun != QdIoStationRecord::KEPT_NONE;
}

void qdRs232C::buildRequest() {
    char line[128];
    auto put = [&](int len) {
        if (len > 0 && len < int(sizeof line)) queueSend(line, static_cast<uint32_t>(len));
    };
    // A complaining request acknowledges nothing at the board: it echoes no kept count.
    const bool complaint = m_bRxBad;
    if (m_bRxBad) {
        put(std::snprintf(line, sizeof line, ":Data form is BAD.\r\n"));
        m_bRxBad = false;
    }
    plat::LocalTime lt{};
    if (!plat::toLocalTime(plat::wallClockSeconds(), &lt)) lt = plat::LocalTime{};
    put(std::snprintf(line, sizeof line, ":%02d/%02d/%02d %02d:%02d:%02d\r\n", lt.month + 1, lt.day, lt.year % 100,
                      lt.hour, lt.minute, lt.second));
    put(std::snprintf(line, sizeof line, "/S\r\n"));
    for (uint32_t dev = 1; dev < QD_IO_DEVICE_COUNT; ++dev) {
        const char letter = deviceLetter(dev);
        for (uint32_t n = 0; n < kNodeCount; ++n) {
            QdIoStationRecord& r = mNode[n];
            QdIoDeviceBlock& d = r.mDevice[dev];
            if (d.mAbsent) continue;
            if (d.mClearRequest) {
                // A clear line lacks the count: a held result waits for its release.
                const bool held = dev == QD_IO_HOPPER && r.mKeptRun == QdIoStationRecord::KEPT_HELD;
                if (d.mErrorCode == 0) {
                    d.mClearRequest = 0;
                } else if (!held) {
                    put(std::snprintf(line, sizeof line, "%c:%u,%c,0,0\r\n", letter, n, 'C'));
                    if (dev == QD_IO_SELECTOR) r.mSelectorSent = 'C', r.mEchoSent = 0;
                    continue;
                }
            }
            char run = d.mCommand == 'R' ? 'R' : 'S';
            if (dev == QD_IO_SELECTOR) {
                if (r.mCountsKept) {
                    if (r.mCountHold) run = 'S';
                    // Only a count nothing can join, once the station's record books it.
                    d.mValue = !complaint && r.mCountPinned && r.mCounted > 0 && r.mEchoPermit == r.mCounted
                                   ? r.mCounted
                                   : 0;
                }
                r.mSelectorSent = static_cast<uint8_t>(run);
                r.mEchoSent = r.mCountsKept ? d.mValue : 0;
            }
            if (dev == QD_IO_LAMP)
                put(std::snprintf(line, sizeof line, "%c:%u,%c,%d,%d,%d\r\n", letter, n, run, r.mLamp[0], r.mLamp[1],
                                  r.mLamp[2]));
            else
                put(std::snprintf(line, sizeof line, "%c:%u,%c,%d,%d\r\n", letter, n, run, d.mValue, 0));
            d.mLastSent = d.mValue;
            if (dev == QD_IO_HOPPER && r.mKeptRun == QdIoStationRecord::KEPT_RUNNING && d.mValue == r.mKeptCount)
                r.mKeptSent = 1;
        }
    }
    put(std::snprintf(line, sizeof line, "/E\r\n\x03"));
    m_bTx = false;
    m_nTimeout = 0;
    ++mRequestCount;
    if (mUnanswered < INT32_MAX) ++mUnanswered;
}
