// The simulated watchdog on a pseudo-terminal: it takes the framed
// requests (sync 0xE0, node, length, data, sum, 0xD0 escapes), checks their
// sums, answers the status, time-out, start and refresh commands, resends
// its last reply when asked, and can ask for retransmits, answer wrongly or
// go silent on purpose.
#pragma once
#include "sim/common/SimPeer.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

enum class WatchdogFault {
    AskResend,   // reply status 3
    BadSum,      // a reply whose sum is wrong
    Silent,      // no reply
    OtherNode,   // a reply from node 1
    Garbage,     // bytes that form no frame
    Late,        // the reply goes out late (50 ms unless set), past the PC's read time-out
};

// A well-formed request as it arrived: its data and when (stamp clock).
struct WatchdogRequest {
    std::vector<uint8_t> data;
    double at = 0;
};

struct WatchdogStats {
    long frames = 0;             // well-formed request frames
    long badFrames = 0;          // frames whose sum was wrong
    long retransmitRequests = 0; // the PC asked for the last reply again
    long faults = 0;
    long unheard = 0;            // frames that came while the watchdog was silenced
    long statusReads = 0;
    long kicks = 0;
    long starts = 0;
    long unknownCommands = 0;
    long bytesAnswered = 0;      // bytes taken whose replies (if any) have gone out
    int timeout = -1;            // the time-out last set, -1 none
    int status = 0;              // 0 stopped, 1 running, 2 expired
    std::vector<uint8_t> lastRequest;   // the bytes of the last request frame, as sent
    std::vector<uint8_t> lastData;      // its data, unescaped
    std::vector<WatchdogRequest> requests;   // the first 1000, in order
};

// pump returns the request frames taken.
class WatchdogPeer : public Peer, private PeerProtocol {
public:
    WatchdogPeer() { speak(this); }
    ~WatchdogPeer() override { stop(); }

    void fault(WatchdogFault f, int replies);
    // Dead for this long (real time) from now: frames are neither taken
    // nor answered, as on a line whose other end has stopped.
    void silenceFor(double seconds);
    // How late a Late reply goes out, for a PC whose read time-out a test
    // has stretched.
    void setLateDelay(double seconds);
    // What stamps the requests (seconds); the real clock until set. The
    // device's own time-out keeps the real clock.
    void setStampClock(std::function<double()> seconds);
    WatchdogStats stats() const;

    // The frame of a reply with this status and these report bytes.
    static std::vector<uint8_t> frame(uint8_t node, const std::vector<uint8_t>& data, int sumOffset = 0);

private:
    size_t take(const uint8_t* bytes, size_t n, int* units) override;
    void feed(uint8_t b, std::vector<std::vector<uint8_t>>* out);
    // The reply's data: its status byte and the commands' reports.
    void handle(const std::vector<uint8_t>& data, std::vector<uint8_t>* body);
    void updateStatus();

    mutable std::mutex mLock;
    // Decoder.
    int mStep = 0;
    bool mEscaped = false;
    uint8_t mNode = 0;
    uint32_t mLength = 0;
    uint32_t mSum = 0;
    std::vector<uint8_t> mData;
    std::vector<uint8_t> mRaw;
    std::vector<uint8_t> mLastReply;
    WatchdogFault mFault = WatchdogFault::Silent;
    int mFaultCount = 0;
    bool mLate = false;   // hold the replies of this pump
    double mLateDelay = 0.05;
    double mLastKick = 0;
    double mSilentUntil = 0;
    std::function<double()> mStamp;
    WatchdogStats mStats;
};

} // namespace sim
