// The simulated I/O board on a pseudo-terminal: it answers every request
// frame of the "/S" ... "/E" protocol with a reply carrying the stations'
// status words and their hopper, selector and counter lines; it counts the
// medals inserted at each selector, pays hopper requests medal by medal and
// pulses the counters. It runs on its own thread (start) or is pumped by
// the caller (pump), can follow a script, can misbehave on purpose and can
// be held to the byte rate of a real line. Its functions count stations
// 0-3 (nodes 1-4); scripts and messages count them 1-4, as the cabinet's
// labels do.
// It may start in its firmware loader instead (FirmwareLoader.h), which
// hands the line to the I/O protocol once the firmware is started.
#pragma once
#include "sim/common/SimPeer.h"
#include "sim/ioboard/FirmwareLoader.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

enum class Button { Up, Down, Left, Right, A, B, Payout, Test, Advance, Cancel };
// The status bit of a button (active low in the level word).
uint32_t buttonBit(Button b);
// The lines of a frame, without the CR and ETX that end them; empty ones left out.
std::vector<std::string> frameLines(const std::string& frame);

enum class Misbehaviour {
    Silence,      // no reply (the request is not taken either)
    Garbage,      // bytes that form no line, then ETX
    Split,        // the reply in pieces, a few milliseconds apart
    NoEtx,        // the reply without its ETX
    Burst,        // a burst of junk before the reply
    BadNumbers,   // a selector or hopper count that cannot be right
};

struct IoStation {
    enum Hopper { HOPPER_IDLE, HOPPER_PAYING, HOPPER_DONE, HOPPER_ERROR };
    enum Counter { COUNTER_IDLE, COUNTER_RUN, COUNTER_DONE };

    // Selector.
    char selectorCommand = 'S';
    int selectorError = 0;
    int pending = 0;        // counted and not yet acknowledged
    int outstanding = -1;   // the count the last reply carried
    int lastEcho = 0;       // the value of the PC's last 'C' line
    long counted = 0;       // medals the selector took
    long acknowledged = 0;  // medals the PC acknowledged
    long rejected = 0;      // medals inserted while the selector was stopped
    // Hopper.
    Hopper hopper = HOPPER_IDLE;
    int hopperValue = 0;
    int hopperPaid = 0;
    int hopperError = 0;
    double payStart = 0;
    long paidTotal = 0;
    int payouts = 0;
    // Medals the next payout drops beyond its count, then stops in error
    // with this code (4 over-pay, 3 runaway).
    int extraMedals = 0;
    int extraError = 0;
    // Counter (stations 0 and 1: IN and OUT).
    Counter counter = COUNTER_IDLE;
    long pulses = 0;
    // Lamps.
    int lamp[3] = {};
    char lampCommand = 'S';
    int tower = 0;
    // Inputs.
    uint32_t held = 0;
    uint32_t pressEdge = 0;
    uint32_t releaseEdge = 0;
    bool doorOpen = false;
    bool satelliteOn = true;

    uint32_t level() const;
};

struct IoBoardStats {
    long requests = 0;
    long handled = 0;            // requests dealt with: answered (the reply gone out whole) or dropped
    long replies = 0;
    long badSeen = 0;            // requests that began with ":Data form is BAD."
    long malformedRequests = 0;
    long clearLines = 0;
    long misbehaved = 0;
    IoStation station[4];
};

// pump answers the complete requests and returns how many it took.
class IoBoardPeer : public Peer, private PeerProtocol {
public:
    static constexpr uint32_t kLineRate115200 = 11520;   // bytes per second of 8N1 at 115200 baud

    IoBoardPeer();
    ~IoBoardPeer() override { stop(); }

    // The board starts in its firmware loader (call before the line is
    // used): the version it reports while its flash holds no firmware, and
    // the file the flash is kept in (none: a blank flash in memory).
    bool startInLoader(const std::string& version, const std::string& flashFile = std::string());
    FirmwareLoader& loader() { return mLoader; }
    // True while the loader has the line.
    bool inLoader() const { return speaking() == &mLoader; }

    // Statements separated by ';' or new lines, times from now, stations 1-4
    // (station 0 is refused), e.g.
    // "at 2 s insert 3 at station 1; press BET at station 1; hopper error 1 at station 2".
    // A script with a condition ("when the BET lamp of station 1 is on",
    // "when the selector of station 1 is open", optionally followed by a
    // statement) or a delay ("after 2 s press payout at station 1", from
    // the statement before) runs its statements one after the other, each
    // once the one before has run. Delays and holds may count frames instead
    // of seconds ("after 30 frames press right at station 1 for 41 frames"):
    // the cabinet's requests, one a frame, so that a player's moves come out
    // the same at any frame rate. N frames from now start with the next reply.
    // A condition may give up: "when the start lamp of station 1 is on within
    // 150 frames" drops the rest of the sequence when the lamp has not come
    // on that many frames after the statement before (the game it was
    // playing is over), so that it never plays on in another.
    bool addScript(const std::string& text, std::string* error = nullptr);
    size_t scriptPending() const;
    // A line per statement of a script run, for the program's output.
    std::vector<std::string> takeScriptLog();

    void insertMedals(int station, int n);
    // Held for the given time; 0 taps it within one poll.
    void press(int station, Button b, double seconds = 0.1);
    // Held in the next `frames` replies (the cabinet sends a request a frame).
    void pressFrames(int station, Button b, long frames);
    void hold(int station, Button b, bool down);
    void setDoor(int station, bool open);
    void setSatelliteSwitch(int station, bool on);
    void setHopperError(int station, int code);
    void setSelectorError(int station, int code);
    // The next payout of the station (or the one running) drops this many
    // medals beyond its count and stops in error: over-pay (4) or runaway (3).
    void setHopperExtra(int station, int medals, int code);
    void misbehave(Misbehaviour m, int replies);
    // No request is taken for this long (board time) from now.
    void silenceFor(double seconds);
    // A selector line reports every medal pending at once instead of at
    // most 99, as a board does after an outage.
    void setWholeCounts(bool on);
    // Lenient: a selector line's first value echoes the PC's last 'C' line
    // and never equals a count the PC has not echoed yet (off: 0, as the
    // protocol fixes nothing there).
    void setSelectorEcho(bool on);
    void setThrottle(uint32_t bytesPerSecond);   // 0: as fast as the pseudo-terminal goes
    void setHopperRate(double medalsPerSecond);
    // A clock the caller moves (seconds); a negative value returns to real time.
    void setManualTime(double seconds);
    double now() const;

    IoBoardStats stats() const;
    std::string lastRequest() const;
    // A message per event (medals counted, payouts, errors) for the program's log.
    std::vector<std::string> takeEvents();

private:
    friend class FirmwareLoader;
    struct Action {
        double at;          // board time; in a sequence, -1 for none
        std::string text;   // may be empty in a sequence
        // In a sequence: the condition waited for, and the delay after the
        // statement before.
        int station = -1;
        int lamp = -1;      // 0 start, 1 BET, 2 payout; -1 the selector
        bool on = true;     // lit, or the selector open
        double after = -1;
        long afterFrames = -1;
        long withinFrames = -1;   // the condition given up after these frames
    };
    // Whether a statement's condition holds now. Called with the lock held.
    bool conditionHolds(const Action& a) const;
    struct Release {
        int station;
        uint32_t bit;
        double at;
        long frame = -1;   // released before this reply instead, when set
    };
    // The reply a change made now first shows in (a request's number).
    long replyFrame() const { return mStats.requests + (mInRequest ? 0 : 1); }

    size_t take(const uint8_t* bytes, size_t n, int* units) override;
    void runDue();
    bool doAction(const std::string& statement, std::string* error);
    void handleRequest(const std::string& frame);
    std::string buildReply();
    void advanceHoppers(double t);
    void sendReply(const std::string& bytes);
    void event(const std::string& text);
    // n bytes came in: when the last of them has arrived on a throttled
    // line (0 when the line is not throttled); and the wait for it.
    double lineArrived(size_t n);
    void waitLine(double t);
    // The firmware starts: the I/O protocol takes the line, beginning with
    // the bytes the loader holds of the first request.
    void runFirmware(const std::string& held, int* units);

    mutable std::mutex mLock;

    std::string mRx;
    double mRxLineFree = 0;   // the throttled receive line is busy until then
    double mRxDoneAt = 0;
    double mTxLineFree = 0;
    uint32_t mRate = 0;
    double mHopperRate = 8.0;
    double mManual = -1;
    double mEpoch = 0;
    std::vector<Action> mScript;
    std::vector<Action> mSequence;
    double mSequenceMark = 0;   // when the sequence's last statement ran
    long mSequenceFrame = 0;    // and the reply it first showed in
    bool mInRequest = false;    // a request is counted and its reply not yet built
    std::vector<std::string> mScriptLog;
    std::vector<Release> mReleases;
    Misbehaviour mMis = Misbehaviour::Silence;
    int mMisCount = 0;
    double mSilentUntil = -1;
    bool mWholeCounts = false;
    bool mSelectorEcho = false;
    int mBadToggle = 0;
    uint32_t mNoise = 12345;
    IoBoardStats mStats;
    std::string mLastRequest;
    std::vector<std::string> mEvents;
    FirmwareLoader mLoader{*this};
};

} // namespace sim
