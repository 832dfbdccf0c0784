/*
 * Plays the watchdog's end of the link, turning request bytes into reply frames. take runs each
 * byte through the feed state machine, which checks the sum of a complete frame, lets handle carry
 * out its commands and wraps the result with frame. An armed fault alters the reply only after
 * that, so the request has still taken effect. Decoder, device state and counters share mLock,
 * which is released while replies are delayed and sent.
 */
#include "sim/watchdog/WatchdogPeer.h"

#include <chrono>
#include <thread>
#include <utility>

// The device's own behaviour, where the link leaves it open: it reports
// status 0 until started, 1 while running and 2 once a refresh has not
// come within the time-out (milliseconds) since the start or the last
// refresh. Commands 0x01, 0x02 and 0x06 take one argument byte and 0x05
// two; the others none.

namespace sim {

namespace {

constexpr uint8_t kSync = 0xE0;
constexpr uint8_t kEscape = 0xD0;

// Steady time, so setting the system clock can neither expire the watchdog nor keep it alive.
double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

uint32_t argumentBytes(uint8_t command) {
    switch (command) {
    case 0x01:
    case 0x02:
    case 0x06: return 1;
    case 0x05: return 2;
    default: return 0;
    }
}

// handle consults this for the commands it has no case for: 0x02 and 0x06 get two bytes, 0x00,
// 0x03 and 0x07 get one.
uint32_t reportBytes(uint8_t command) {
    switch (command) {
    case 0x01:
    case 0x02:
    case 0x06:
    case 0x08: return 2;
    default: return 1;
    }
}

} // namespace

// The count drops by one for each complete frame heard, bad sums and retransmit requests included.
// A new call replaces what was left of the last.
void WatchdogPeer::fault(WatchdogFault f, int replies) {
    std::lock_guard<std::mutex> l(mLock);
    mFault = f;
    mFaultCount = replies;
}

void WatchdogPeer::silenceFor(double s) {
    std::lock_guard<std::mutex> l(mLock);
    mSilentUntil = seconds() + s;
}

void WatchdogPeer::setLateDelay(double seconds) {
    std::lock_guard<std::mutex> l(mLock);
    mLateDelay = seconds;
}

// feed calls this clock with mLock held, so it must not call back into the peer's locking methods.
void WatchdogPeer::setStampClock(std::function<double()> seconds) {
    std::lock_guard<std::mutex> l(mLock);
    mStamp = std::move(seconds);
}

WatchdogStats WatchdogPeer::stats() const {
    std::lock_guard<std::mutex> l(mLock);
    WatchdogStats s = mStats;
    // Expiry is worked out on the copy, so it shows even when no request arrives to run
    // updateStatus.
    if (s.status == 1 && s.timeout > 0 && (seconds() - mLastKick) * 1000.0 > s.timeout) s.status = 2;
    return s;
}

// The length counts the data and the sum byte, and the sum covers node, length and data before
// escaping. Node 0 with data {1} gives E0 00 02 01 03.
std::vector<uint8_t> WatchdogPeer::frame(uint8_t node, const std::vector<uint8_t>& data, int sumOffset) {
    std::vector<uint8_t> f = {kSync, node};
    const uint8_t length = static_cast<uint8_t>(data.size() + 1);
    uint32_t sum = node + length;
    // A sync or escape value in the body goes out as the escape and the value less one: 0xE0
    // becomes D0 DF. A bare 0xE0 therefore only ever starts a frame.
    auto put = [&](uint8_t b) {
        if (b == kSync || b == kEscape) {
            f.push_back(kEscape);
            f.push_back(static_cast<uint8_t>(b - 1));
        } else {
            f.push_back(b);
        }
    };
    put(length);
    for (uint8_t b : data) {
        put(b);
        sum += b;
    }
    put(static_cast<uint8_t>(sum + uint32_t(sumOffset)));
    return f;
}

size_t WatchdogPeer::take(const uint8_t* bytes, size_t n, int* units) {
    if (n == 0) return 0;
    std::vector<std::vector<uint8_t>> replies;
    double late = 0;
    {
        std::lock_guard<std::mutex> l(mLock);
        // The growth of these three counters is the number of frames completed in this call;
        // unheard frames are left out.
        const long before = mStats.frames + mStats.badFrames + mStats.retransmitRequests;
        for (size_t i = 0; i < n; ++i) feed(bytes[i], &replies);
        *units += int(mStats.frames + mStats.badFrames + mStats.retransmitRequests - before);
        // One late reply holds back all replies of this call, and the flag is spent here.
        late = mLate ? mLateDelay : 0;
        mLate = false;
    }
    if (late > 0) std::this_thread::sleep_for(std::chrono::duration<double>(late));
    for (const auto& r : replies)
        if (!r.empty()) send(r.data(), r.size());
    // Counted only after sending, so a reader who sees the count reach its bytes knows the replies
    // have gone out.
    std::lock_guard<std::mutex> l(mLock);
    mStats.bytesAnswered += long(n);
    return n;
}

// Called with the lock held.
void WatchdogPeer::feed(uint8_t b, std::vector<std::vector<uint8_t>>* out) {
    // A sync restarts the decoder at any step, dropping a half-received frame.
    if (b == kSync) {
        mStep = 1;
        mEscaped = false;
        mRaw.assign(1, b);
        return;
    }
    if (mStep == 0) return;
    mRaw.push_back(b);
    // The node is taken as it stands, before the escape check, just as frame writes it unescaped.
    if (mStep == 1) {
        mNode = b;
        mStep = 2;
        return;
    }
    if (b == kEscape && !mEscaped) {
        mEscaped = true;
        return;
    }
    if (mEscaped) {
        b = static_cast<uint8_t>(b + 1);
        mEscaped = false;
    }
    if (mStep == 2) {
        mLength = b;
        mSum = uint32_t(mNode) + b;
        mData.clear();
        // Length 0 has no room for a sum, so the frame is dropped; 1 goes straight to the sum; 3
        // means two data bytes first.
        mStep = mLength < 1 ? 0 : (mLength == 1 ? 4 : 3);
        return;
    }
    if (mStep == 3) {
        mData.push_back(b);
        mSum += b;
        if (mData.size() + 1 == mLength) mStep = 4;
        return;
    }
    // Reset before the checks, so every return below leaves the decoder waiting for a sync.
    mStep = 0;
    // A silenced frame is not carried out either, so a refresh sent now is lost and the watchdog
    // can expire.
    if (seconds() < mSilentUntil) {
        ++mStats.unheard;
        return;
    }
    std::vector<uint8_t> body, reply;
    bool again = false;
    if ((mSum & 0xFF) != b) {
        ++mStats.badFrames;
        body = {3};   // ask for the request again
    } else if (mData.size() == 1 && mData[0] == 0x2F) {
        ++mStats.retransmitRequests;
        again = true;
    } else {
        ++mStats.frames;
        mStats.lastRequest = mRaw;
        mStats.lastData = mData;
        if (mStats.requests.size() < 1000) mStats.requests.push_back({mData, mStamp ? mStamp() : seconds()});
        handle(mData, &body);
        // Kept before any fault: a retransmit request asks for this reply.
        mLastReply = frame(0, body);
    }
    uint8_t node = 0;
    int sumOffset = 0;
    bool silent = false;
    if (mFaultCount > 0) {
        --mFaultCount;
        ++mStats.faults;
        switch (mFault) {
        case WatchdogFault::AskResend: body = {3}, again = false; break;
        case WatchdogFault::BadSum: sumOffset = 1; break;
        case WatchdogFault::Silent: silent = true; break;
        case WatchdogFault::OtherNode: node = 1; break;
        case WatchdogFault::Garbage: out->push_back({0x11, 0x22, 0x33, kEscape}); return;
        case WatchdogFault::Late: mLate = true; break;
        }
    }
    if (silent) return;
    // The kept reply is copied and the fault applied to the copy, so a later retransmit request
    // can still get the good one. Before the first request it is empty, and take sends nothing.
    if (again) {
        if (sumOffset || node) {
            reply = mLastReply;
            if (node && reply.size() > 1) reply[1] = node;
            if (sumOffset && !reply.empty()) ++reply.back();
        } else {
            reply = mLastReply;
        }
    } else {
        reply = frame(node, body, sumOffset);
    }
    out->push_back(reply);
}

// Makes the expiry lasting: from 2 only a start command leads back to 1. The caller holds the
// lock.
void WatchdogPeer::updateStatus() {
    if (mStats.status == 1 && mStats.timeout > 0 && (seconds() - mLastKick) * 1000.0 > mStats.timeout)
        mStats.status = 2;
}

// Called with the lock held.
void WatchdogPeer::handle(const std::vector<uint8_t>& data, std::vector<uint8_t>* out) {
    // Must come before the commands, or a refresh arriving past the time-out would revive the
    // watchdog.
    updateStatus();
    std::vector<uint8_t>& body = *out;
    body = {1};
    // One request may carry several commands. Data 05 07 D0 04 sets 0x07D0 = 2000 ms, then starts,
    // and the body is {1, 1, 1}: the overall status and one report each. An unknown or cut-off
    // command sets the status to 2 and ends the walk, but earlier commands stay done and reported.
    for (size_t i = 0; i < data.size();) {
        const uint8_t c = data[i];
        if (c >= 9) {
            ++mStats.unknownCommands;
            body[0] = 2;
            break;
        }
        const uint32_t args = argumentBytes(c);
        if (i + 1 + args > data.size()) {
            body[0] = 2;
            break;
        }
        switch (c) {
        case 0x01:
            ++mStats.statusReads;
            body.push_back(1);
            body.push_back(static_cast<uint8_t>(mStats.status));
            break;
        case 0x05:
            mStats.timeout = (data[i + 1] << 8) | data[i + 2];
            body.push_back(1);
            break;
        case 0x04:
            ++mStats.starts;
            mStats.status = 1;
            mLastKick = seconds();
            body.push_back(1);
            break;
        case 0x08:
            ++mStats.kicks;
            if (mStats.status == 1) mLastKick = seconds();   // an expired watchdog stays expired
            body.push_back(1);
            body.push_back(0);
            break;
        default:
            for (uint32_t k = 0; k < reportBytes(c); ++k) body.push_back(k == 0 ? 1 : 0);
            break;
        }
        i += 1 + args;
    }
}

} // namespace sim
