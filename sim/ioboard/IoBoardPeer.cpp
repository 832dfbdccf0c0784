/*
 * Plays the I/O board on the far side of the PC's serial line and keeps the state of four stations
 * in mStats.station. Bytes come in through take, which cuts them into frames at ETX; handleRequest
 * applies a frame's lines to the stations, lets due script steps run, has buildReply write the
 * status frame and passes it to sendReply. The direct controls change the same station records,
 * and script statements reach them through runDue and doAction. runDue, advanceHoppers and
 * buildReply expect mLock to be held, while doAction expects it free, because the controls it
 * calls lock it themselves.
 */
#include "sim/ioboard/IoBoardPeer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

// How this board answers where the PC's side leaves it open, all in one
// place:
// - A reply is "/S", one status line per station (nodes 1-4), the hopper
//   lines of nodes 1-4, the selector lines of nodes 1-4, the counter lines
//   of nodes 1 and 2, then "/E" and ETX; 'O' and 'L' are taken, not
//   reported. Device lines carry all seven fields.
// - Status lines read "S:<node>,R,0,0,3,<level>,<released>,<pressed>"; the
//   idle level word is 0xF9FF: every input released (high), the door closed
//   (bit 9 low) and the satellite switch on (bit 10 low), so that a station
//   is open for play until a script turns its switch off. The edge words
//   hold what changed since the node's previous status line.
// - A selector line's first value is 0 (the protocol gives it no meaning);
//   its second value is the number of medals counted and not yet
//   acknowledged, at most 99 (every one pending in the whole-count mode, as
//   after an outage). The count of a reply is acknowledged when the PC's
//   next 'C' line echoes exactly that number and its request does not begin
//   with ":Data form is BAD."; otherwise it is reported again.
//   With the selector echo (a lenient option) the first value echoes the
//   PC's last 'C' line instead, and a reply never reports the number the PC
//   echoed last (one less is reported), so that the echo of an older reply
//   can never acknowledge a reply the PC did not get.
// - A hopper pays a request once: 'R' with a count starts a payout when the
//   hopper is idle; it reports R, the count and the medals paid so far, and
//   goes on paying while no request comes. An 'S' line stops it; once
//   stopped (or done) it reports S, the count and the paid number, holding
//   that result until a hopper line lacks the count (an 'S' with 0, as the
//   PC sends once it has the result, or another count, which starts that
//   payout when it is an 'R'); then it reads idle (S, 0, 0). Stopped before
//   its first medal it holds nothing: it reads idle to the PC (S, nothing
//   paid), and an 'R' starts the next payout at once. An error is
//   reported as E until a clear line arrives. Over-pay and runaway drop
//   medals beyond the count and stop in error 4 or 3, reporting the count
//   and the larger number paid.
// - A counter gives one pulse per 'R' that finds it idle; it reports R
//   while the PC keeps 'R', then S with value 2 = 1 until the PC's value is
//   0, then idle.

namespace sim {

namespace {

constexpr uint32_t kIdleLevel = 0xF9FF;
constexpr uint32_t kDoorBit = 9;
constexpr uint32_t kSatelliteBit = 10;
// This bit and kHopperCountBit appear only in the edge words: they are set in the pressed and
// released words together, and no control puts them in held. The PC sees such a pulse as a change
// while the level word keeps the input high.
constexpr uint32_t kGenuineCoinBit = 8;
constexpr uint32_t kHopperCountBit = 14;
constexpr int kMaxReport = 99;

// The steady clock does not jump when the wall clock is set, so payouts, holds and line pacing
// keep their length.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleepUntilReal(double t) {
    // Takes a point in time, not a length, so a caller that is already late goes on at once. It
    // follows the real clock even while the board runs on manual time.
    const double d = t - steadySeconds();
    if (d > 0) std::this_thread::sleep_for(std::chrono::duration<double>(d));
}

bool validStation(int s) { return s >= 0 && s < 4; }

std::string lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
    // can hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A comma separates words just as a blank does, so "stations 1, 2" gives "stations", "1" and "2".
// Runs of separators yield no empty words.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::string w;
    for (char c : s) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            if (!w.empty()) out.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) out.push_back(w);
    return out;
}

bool parseNumber(const std::string& s, double* out) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The whole word must be a number: "12x" stops before its end and is refused. The empty word
    // needs its own test, because strtod then stops on the terminating zero and looks finished. On
    // failure *out keeps its old value.
    if (!end || *end || s.empty()) return false;
    *out = v;
    return true;
}

bool parseButton(const std::string& w, Button* out) {
    static const struct {
        const char* name;
        Button b;
    } kNames[] = {{"up", Button::Up},         {"down", Button::Down},       {"left", Button::Left},
                  {"right", Button::Right},   {"a", Button::A},             {"start", Button::A},
                  {"b", Button::B},           {"bet", Button::B},           {"payout", Button::Payout},
                  {"test", Button::Test},     {"advance", Button::Advance}, {"cancel", Button::Cancel},
                  {"lever", Button::Down}};
    // Several names lead to one input: "start" is A, "bet" is B and "lever" is Down. The words
    // must already be in lower case, which addScript sees to.
    for (const auto& n : kNames)
        if (w == n.name) {
            *out = n.b;
            return true;
        }
    return false;
}

} // namespace

// Cuts at LF and strips CR and ETX from the end of each line, then drops what is empty. For
// "/E\r\n\x03" that gives "/E" alone, since the piece holding just the ETX shrinks to nothing. A
// last line without LF is still returned.
std::vector<std::string> frameLines(const std::string& frame) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < frame.size()) {
        size_t lf = frame.find('\n', pos);
        if (lf == std::string::npos) lf = frame.size();
        std::string line = frame.substr(pos, lf - pos);
        pos = lf + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\x03')) line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

uint32_t buttonBit(Button b) {
    // These numbers index the same words as the coin (8), door (9), satellite (10) and hopper
    // count (14) bits, so a new button must stay clear of those.
    switch (b) {
    case Button::Up: return 3;
    case Button::Down: return 2;
    case Button::Left: return 0;
    case Button::Right: return 1;
    case Button::A: return 4;
    case Button::B: return 5;
    case Button::Payout: return 6;
    case Button::Test: return 11;
    case Button::Advance: return 12;
    case Button::Cancel: return 13;
    }
    return 0;
}

uint32_t IoStation::level() const {
    // Inputs are active low: a held button clears its bit, so A held alone turns 0xF9FF into
    // 0xF9EF. The door and the satellite switch work the other way round from idle: an open door
    // sets bit 9 (0xFBFF), a switch turned off sets bit 10 (0xFDFF).
    uint32_t v = kIdleLevel & ~held;
    if (doorOpen) v |= 1u << kDoorBit;
    if (!satelliteOn) v |= 1u << kSatelliteBit;
    return v;
}

IoBoardPeer::IoBoardPeer() {
    mEpoch = steadySeconds();
    speak(this);
}

double IoBoardPeer::now() const {
    // A negative mManual means that the real clock counts, in seconds since construction. From
    // zero upwards time stands still at the given value until setManualTime is called again.
    if (mManual >= 0) return mManual;
    return steadySeconds() - mEpoch;
}

void IoBoardPeer::setManualTime(double seconds) {
    std::lock_guard<std::mutex> l(mLock);
    mManual = seconds;
    // Moving the clock can make script steps and releases due, so they run here and need not wait
    // for the next bytes on the line.
    runDue();
}

void IoBoardPeer::event(const std::string& text) {
    // Once 10000 events are waiting, newer ones are dropped, so a board nobody asks for its events
    // does not grow without end. takeEvents empties the list and recording resumes.
    if (mEvents.size() < 10000) mEvents.push_back(text);
}

std::vector<std::string> IoBoardPeer::takeEvents() {
    std::lock_guard<std::mutex> l(mLock);
    std::vector<std::string> out;
    out.swap(mEvents);
    return out;
}

IoBoardStats IoBoardPeer::stats() const {
    std::lock_guard<std::mutex> l(mLock);
    return mStats;
}

std::string IoBoardPeer::lastRequest() const {
    std::lock_guard<std::mutex> l(mLock);
    return mLastRequest;
}

size_t IoBoardPeer::scriptPending() const {
    std::lock_guard<std::mutex> l(mLock);
    // Counts statements from both queues, the timed and the sequential one. Button releases still
    // to come are not included.
    return mScript.size() + mSequence.size();
}

// ---- direct controls ----

void IoBoardPeer::insertMedals(int station, int n) {
    std::lock_guard<std::mutex> l(mLock);
    if (!validStation(station) || n <= 0) return;
    IoStation& st = mStats.station[station];
    // Medals count only while the PC's last selector command is 'R' and no selector error stands;
    // otherwise the whole batch goes to rejected and pending stays as it was.
    if (st.selectorCommand != 'R' || st.selectorError) {
        st.rejected += n;
        event("station " + std::to_string(station + 1) + ": " + std::to_string(n) + " medals returned (selector closed)");
        return;
    }
    // pending shrinks again when the PC acknowledges a reported number, while counted is a running
    // total. However many medals come in one call, they leave a single pulse in the edge words, so
    // the number travels in the selector line.
    st.pending += n;
    st.counted += n;
    st.pressEdge |= 1u << kGenuineCoinBit;
    st.releaseEdge |= 1u << kGenuineCoinBit;
    event("station " + std::to_string(station + 1) + ": " + std::to_string(n) + " medals counted");
}

void IoBoardPeer::press(int station, Button b, double seconds) {
    std::lock_guard<std::mutex> l(mLock);
    if (!validStation(station)) return;
    IoStation& st = mStats.station[station];
    const uint32_t bit = 1u << buttonBit(b);
    st.pressEdge |= bit;
    // With no length the button goes down and up between two replies: both edges are reported, but
    // held is never set and the level word does not show it.
    if (seconds <= 0) {
        st.releaseEdge |= bit;
        return;
    }
    st.held |= bit;
    // The button stays held until runDue finds this entry due and gives the release edge.
    mReleases.push_back({station, bit, now() + seconds});
}

void IoBoardPeer::pressFrames(int station, Button b, long frames) {
    std::lock_guard<std::mutex> l(mLock);
    if (!validStation(station)) return;
    IoStation& st = mStats.station[station];
    const uint32_t bit = 1u << buttonBit(b);
    st.pressEdge |= bit;
    if (frames <= 0) {
        st.releaseEdge |= bit;
        return;
    }
    st.held |= bit;
    // The time is infinite because the reply count decides here: runDue looks at the frame number
    // first when an entry has one.
    mReleases.push_back({station, bit, HUGE_VAL, replyFrame() + frames});
}

void IoBoardPeer::hold(int station, Button b, bool down) {
    std::lock_guard<std::mutex> l(mLock);
    if (!validStation(station)) return;
    IoStation& st = mStats.station[station];
    const uint32_t bit = 1u << buttonBit(b);
    // Edges are given only on a real change, so holding a button that is already held, or
    // releasing one that is up, leaves no trace in the next status line.
    if (down && !(st.held & bit)) {
        st.held |= bit;
        st.pressEdge |= bit;
    } else if (!down && (st.held & bit)) {
        st.held &= ~bit;
        st.releaseEdge |= bit;
    }
}

void IoBoardPeer::setDoor(int station, bool open) {
    std::lock_guard<std::mutex> l(mLock);
    if (validStation(station)) mStats.station[station].doorOpen = open;
}

void IoBoardPeer::setSatelliteSwitch(int station, bool on) {
    std::lock_guard<std::mutex> l(mLock);
    if (validStation(station)) mStats.station[station].satelliteOn = on;
}

void IoBoardPeer::setHopperError(int station, int code) {
    std::lock_guard<std::mutex> l(mLock);
    if (!validStation(station)) return;
    IoStation& st = mStats.station[station];
    // The payout must be brought up to this moment first. Once the state is ERROR, advanceHoppers
    // skips the station, and medals due before the error would be missing from the paid number.
    advanceHoppers(now());
    st.hopperError = code;
    if (code) {
        st.hopper = IoStation::HOPPER_ERROR;
        event("station " + std::to_string(station + 1) + ": hopper error " + std::to_string(code));
    }
}

void IoBoardPeer::setSelectorError(int station, int code) {
    std::lock_guard<std::mutex> l(mLock);
    if (!validStation(station)) return;
    mStats.station[station].selectorError = code;
    if (code) event("station " + std::to_string(station + 1) + ": selector error " + std::to_string(code));
}

void IoBoardPeer::setHopperExtra(int station, int medals, int code) {
    std::lock_guard<std::mutex> l(mLock);
    if (!validStation(station) || medals <= 0) return;
    IoStation& st = mStats.station[station];
    // A payout whose time has already run out is finished here as a normal one, before the extra
    // medals can raise its target. The extras then apply to a payout still running, or wait for
    // one to start; advanceHoppers clears them when it ends that payout in error.
    advanceHoppers(now());
    st.extraMedals = medals;
    st.extraError = code;
}

void IoBoardPeer::silenceFor(double seconds) {
    std::lock_guard<std::mutex> l(mLock);
    mSilentUntil = now() + seconds;
}

void IoBoardPeer::setWholeCounts(bool on) {
    std::lock_guard<std::mutex> l(mLock);
    mWholeCounts = on;
}

void IoBoardPeer::setSelectorEcho(bool on) {
    std::lock_guard<std::mutex> l(mLock);
    mSelectorEcho = on;
}

void IoBoardPeer::misbehave(Misbehaviour m, int replies) {
    std::lock_guard<std::mutex> l(mLock);
    // A new call replaces the mode and the count still left from an earlier one. The count goes
    // down in handleRequest, one for each request the fault is applied to.
    mMis = m;
    mMisCount = replies;
}

void IoBoardPeer::setThrottle(uint32_t bytesPerSecond) {
    std::lock_guard<std::mutex> l(mLock);
    // Zero switches the pacing off: lineArrived then reports no waiting time and sendReply sends
    // the whole reply in one go.
    mRate = bytesPerSecond;
}

void IoBoardPeer::setHopperRate(double medalsPerSecond) {
    std::lock_guard<std::mutex> l(mLock);
    // The new rate applies to a running payout from its start, not from now. After 2 s at 10 per
    // second 20 medals are paid; at 5 per second the sum gives 10, so the number stays at 20 until
    // 4 s have passed.
    if (medalsPerSecond > 0) mHopperRate = medalsPerSecond;
}

// ---- script ----

namespace {

// A station as the cabinet's labels count it (1-4) to the board's index
// (0-3). Station 0 is refused, so that a script written for the old 0-3
// count cannot run shifted by one unnoticed.
bool parseStation(const std::string& word, int* station, std::string* why) {
    double n = 0;
    if (!parseNumber(word, &n) || n != std::floor(n)) return (*why = "a station number 1-4"), false;
    if (n == 0) return (*why = "station 0: the stations are numbered 1-4, as on the cabinet"), false;
    if (n < 1 || n > 4) return (*why = "station " + word + ": the stations are numbered 1-4"), false;
    *station = int(n) - 1;
    return true;
}

// "when [the] <start|bet|payout> lamp of|at station N is on|off" or "when
// [the] selector of|at station N is open|closed", either followed by
// "within N frames" or not (-1); the words used up go to *used.
bool parseCondition(const std::vector<std::string>& w, int* station, int* lamp, bool* on, long* within,
                    size_t* used, std::string* why) {
    // Word 0 is "when", so reading starts at 1. "when start lamp at station 2 is on within 30
    // frames then press start" gives station 1, lamp 0, on, within 30 and used 12, which is the
    // index of "press".
    size_t i = 1;
    if (i < w.size() && w[i] == "the") ++i;
    if (i >= w.size()) return (*why = "when what"), false;
    // The position in this table is the index into IoStation::lamp, which handleRequest fills from
    // the three values of an 'O' line. In *lamp, -1 stands for the selector and -2 for a word that
    // was not recognized.
    static const char* const kLamps[3] = {"start", "bet", "payout"};
    *lamp = -2;
    for (int k = 0; k < 3; ++k)
        if (w[i] == kLamps[k]) *lamp = k;
    if (w[i] == "selector") *lamp = -1;
    if (*lamp == -2) return (*why = "a lamp or the selector"), false;
    ++i;
    if (*lamp >= 0) {
        if (i >= w.size() || w[i] != "lamp") return (*why = "a lamp or the selector"), false;
        ++i;
    }
    // The test on i + 2 comes first, since it is what allows w[i + 1] and w[i + 2] to be read when
    // a statement breaks off early.
    if (i + 2 >= w.size() || (w[i] != "of" && w[i] != "at") || w[i + 1] != "station")
        return (*why = "of station 1-4"), false;
    if (!parseStation(w[i + 2], station, why)) return false;
    i += 3;
    if (i + 1 >= w.size() || w[i] != "is") return (*why = "is on, off, open or closed"), false;
    const std::string& state = w[i + 1];
    if (*lamp >= 0 && (state == "on" || state == "off")) *on = state == "on";
    else if (*lamp < 0 && (state == "open" || state == "closed")) *on = state == "open";
    else return (*why = "is on, off, open or closed"), false;
    i += 2;
    *within = -1;
    if (i < w.size() && w[i] == "within") {
        double n = 0;
        if (i + 2 >= w.size() || !parseNumber(w[i + 1], &n) || n < 0 || n != std::floor(n) ||
            (w[i + 2] != "frames" && w[i + 2] != "frame"))
            return (*why = "within N frames"), false;
        *within = long(n);
        i += 3;
    }
    if (i < w.size() && w[i] == "then") ++i;
    *used = i;
    return true;
}

} // namespace

// Nothing is queued until the whole text has been parsed, so an error in the last statement leaves
// the board without any part of the script. Times with "at" count from the moment of this call.
// One "after" or "when" anywhere turns the whole text into a sequence, in which each statement
// waits for the one before it.
bool IoBoardPeer::addScript(const std::string& text, std::string* error) {
    std::vector<Action> parsed;
    std::vector<double> carried;   // without a sequence, a statement runs at the last time given
    const double base = now();
    double at = base;
    bool sequence = false;
    std::string statement;
    std::vector<std::string> statements;
    bool comment = false;   // from '#' to the end of the line
    for (char c : text) {
        if (c == '\n') comment = false;
        else if (c == '#') comment = true;
        // The newline has already ended the comment above, so it still closes its statement here.
        // A ';' inside a comment is skipped and closes nothing.
        if (comment) continue;
        if (c == ';' || c == '\n') {
            statements.push_back(statement);
            statement.clear();
        } else {
            statement += c;
        }
    }
    statements.push_back(statement);
    for (const std::string& raw : statements) {
        std::vector<std::string> w = words(lower(raw));
        if (w.empty()) continue;
        size_t i = 0;
        Action a{-1, ""};
        if (w[0] == "at" && w.size() >= 3) {
            double t = 0;
            if (!parseNumber(w[1], &t) || (w[2] != "s" && w[2] != "ms")) {
                if (error) *error = "bad time in: " + raw;
                return false;
            }
            // The time is also kept in at for the statements that follow without one: in "at 2 s
            // press start; press bet" both run 2 s after the call. A sequence does not use this
            // carried time.
            at = base + (w[2] == "ms" ? t / 1000.0 : t);
            a.at = at;
            i = 3;
        } else if (w[0] == "after" && w.size() >= 3) {
            double t = 0;
            const bool frames = w[2] == "frames" || w[2] == "frame";
            // Frames are counted in whole replies, so "after 1.5 frames" is refused while "after
            // 1.5 s" is fine.
            if (!parseNumber(w[1], &t) || t < 0 || (w[2] != "s" && w[2] != "ms" && !frames) ||
                (frames && t != std::floor(t))) {
                if (error) *error = "bad delay in: " + raw;
                return false;
            }
            if (frames) a.afterFrames = long(t);
            else a.after = w[2] == "ms" ? t / 1000.0 : t;
            sequence = true;
            i = 3;
        } else if (w[0] == "when") {
            std::string why;
            if (!parseCondition(w, &a.station, &a.lamp, &a.on, &a.withinFrames, &i, &why)) {
                if (error) *error = why + " in: " + raw;
                return false;
            }
            sequence = true;
        }
        std::string rest;
        for (; i < w.size(); ++i) rest += (rest.empty() ? "" : " ") + w[i];
        // A throwaway board carries the statement out, so the words are judged by the same code
        // that will run them later and this board's stations are not touched. A bare "when" clause
        // has no action to try: it is a pure wait.
        if (!rest.empty() || a.station < 0) {
            // Checked now, run at its time.
            IoBoardPeer probe;
            std::string why;
            if (!probe.doAction(rest, &why)) {
                if (error) *error = why + " in: " + raw;
                return false;
            }
        }
        a.text = rest;
        parsed.push_back(a);
        carried.push_back(at);
    }
    std::lock_guard<std::mutex> l(mLock);
    if (sequence) {
        // The point from which "after" and "within" count is set only when no sequence is waiting.
        // Setting it again for a script added behind another would put off the statement now at
        // the front.
        if (mSequence.empty()) mSequenceMark = base, mSequenceFrame = replyFrame();
        for (Action& a : parsed) mSequence.push_back(a);
    } else {
        for (size_t k = 0; k < parsed.size(); ++k) {
            parsed[k].at = carried[k];
            mScript.push_back(parsed[k]);
        }
        // runDue takes statements from the front, so the queue must be in time order across all
        // scripts added. The stable sort keeps statements with equal times in the order they were
        // written.
        std::stable_sort(mScript.begin(), mScript.end(), [](const Action& a, const Action& b) { return a.at < b.at; });
    }
    runDue();
    return true;
}

bool IoBoardPeer::conditionHolds(const Action& a) const {
    // A statement without a "when" has no station and passes at once. The selector counts as open
    // under the same rule that insertMedals uses to accept medals.
    if (a.station < 0) return true;
    const IoStation& st = mStats.station[a.station];
    if (a.lamp < 0) return (st.selectorCommand == 'R' && !st.selectorError) == a.on;
    return (st.lamp[a.lamp] != 0) == a.on;
}

std::vector<std::string> IoBoardPeer::takeScriptLog() {
    std::lock_guard<std::mutex> l(mLock);
    std::vector<std::string> out;
    out.swap(mScriptLog);
    return out;
}

// Called with the lock held.
void IoBoardPeer::runDue() {
    const double t = now();
    while (!mScript.empty() && mScript.front().at <= t) {
        const std::string text = mScript.front().text;
        // The statement is copied and removed before the lock is released, so another thread that
        // enters during the action cannot run it a second time.
        mScript.erase(mScript.begin());
        // doAction calls controls that lock mLock themselves, and a std::mutex locked twice by one
        // thread would hang. The caller's guard still expects to own it, so it is locked again
        // straight after. Station state can change in between.
        mLock.unlock();
        doAction(text, nullptr);
        mLock.lock();
    }
    // The sequence: each statement once the one before has run.
    while (!mSequence.empty()) {
        const Action& a = mSequence.front();
        // A negative field means that the statement has no such limit. Delays count from when the
        // previous statement ran: "after 10 frames" behind a step that ran at reply frame 40 waits
        // for frame 50.
        if ((a.at >= 0 && t < a.at) || (a.after >= 0 && t < mSequenceMark + a.after) ||
            (a.afterFrames >= 0 && replyFrame() < mSequenceFrame + a.afterFrames))
            break;
        if (!conditionHolds(a)) {
            // The limit also counts from the previous statement. When it passes, the rest of the
            // sequence goes, since later steps build on this one; statements in the timed queue
            // remain.
            if (a.withinFrames >= 0 && replyFrame() >= mSequenceFrame + a.withinFrames) {
                char when[32];
                std::snprintf(when, sizeof when, "%8.2f s  ", t);
                mScriptLog.push_back(when + std::string("not seen within ") + std::to_string(a.withinFrames) +
                                     " frames: the rest of the script dropped");
                mSequence.clear();
            }
            break;
        }
        // The text is copied first because a refers to the element that the next line erases.
        const std::string text = a.text;
        mSequence.erase(mSequence.begin());
        // A pure wait moves the mark too, so in "when start lamp at station 1 is on; after 1 s
        // press start" the second starts from the moment the lamp was seen.
        mSequenceMark = t;
        mSequenceFrame = replyFrame();
        if (text.empty()) continue;
        char when[32];
        std::snprintf(when, sizeof when, "%8.2f s  ", t);
        mScriptLog.push_back(when + text);
        mLock.unlock();
        doAction(text, nullptr);
        mLock.lock();
    }
    for (size_t i = 0; i < mReleases.size();) {
        if (mReleases[i].frame >= 0 ? replyFrame() >= mReleases[i].frame : mReleases[i].at <= t) {
            IoStation& st = mStats.station[mReleases[i].station];
            // The button may have been let go by hand before its time. The edge was given then, so
            // the entry is just removed.
            if (st.held & mReleases[i].bit) {
                st.held &= ~mReleases[i].bit;
                st.releaseEdge |= mReleases[i].bit;
            }
            mReleases.erase(mReleases.begin() + long(i));
        } else {
            ++i;
        }
    }
}

// One statement, without its time. Called without the lock.
bool IoBoardPeer::doAction(const std::string& statement, std::string* error) {
    // Stations and lengths are picked out wherever they stand and the other words collect in head,
    // whose first word is the verb. "hold start at stations 1 and 2 for 30 frames" leaves head as
    // "hold start", stations 0 and 1, and frames 30.
    std::vector<std::string> w = words(statement);
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (w.empty()) return true;
    // Stations: "at station 1", "at stations 1 and 2", "at all stations"; station 1 when none.
    std::vector<int> stations;
    double duration = -1;
    long frames = -1;   // a hold counted in frames instead
    std::vector<std::string> head;
    for (size_t i = 0; i < w.size(); ++i) {
        if ((w[i] == "at" || w[i] == "to") && i + 1 < w.size() &&
            (w[i + 1] == "station" || w[i + 1] == "stations" || w[i + 1] == "all")) {
            size_t j = i + 2;
            if (w[i + 1] == "all") {
                if (j < w.size() && w[j] == "stations") ++j;
                stations = {0, 1, 2, 3};
            }
            for (; j < w.size(); ++j) {
                if (w[j] == "and") continue;
                double v = 0;
                if (!parseNumber(w[j], &v)) break;
                int s = 0;
                std::string why;
                if (!parseStation(w[j], &s, &why)) return fail(why);
                stations.push_back(s);
            }
            // The station list ended at word j, which has not been used; the loop's own step moves
            // on to it.
            i = j - 1;
        } else if (w[i] == "for" && i + 2 < w.size()) {
            double v = 0;
            const bool inFrames = w[i + 2] == "frames" || w[i + 2] == "frame";
            if (!parseNumber(w[i + 1], &v) || (w[i + 2] != "s" && w[i + 2] != "ms" && !inFrames) ||
                (inFrames && (v < 0 || v != std::floor(v))))
                return fail("bad duration");
            if (inFrames) frames = long(v);
            else duration = w[i + 2] == "ms" ? v / 1000.0 : v;
            i += 2;
        } else if (w[i] != "the" && w[i] != "medals" && w[i] != "medal" && w[i] != "replies" && w[i] != "reply") {
            head.push_back(w[i]);
        }
    }
    if (stations.empty()) stations.push_back(0);
    if (head.empty()) return fail("no action");
    const std::string& verb = head[0];
    auto number = [&](size_t k, double* v) { return k < head.size() && parseNumber(head[k], v); };
    double n = 0;
    Button b = Button::A;
    if (verb == "insert") {
        if (!number(1, &n) || n < 1) return fail("insert needs a count");
        for (int s : stations) insertMedals(s, int(n));
    } else if (verb == "press" || verb == "tap" || verb == "hold" || verb == "release") {
        if (head.size() < 2 || !parseButton(head[1], &b)) return fail("unknown button");
        for (int s : stations) {
            // A tap has no length. A press without one lasts 0.1 s, while a hold without one stays
            // until a "release". A length in frames is looked at before one in seconds.
            if (verb == "tap") press(s, b, 0);
            else if ((verb == "press" || verb == "hold") && frames >= 0) pressFrames(s, b, frames);
            else if (verb == "press") press(s, b, duration >= 0 ? duration : 0.1);
            else if (verb == "hold" && duration >= 0) press(s, b, duration);
            else hold(s, b, verb == "hold");
        }
    } else if (verb == "pull") {
        if (head.size() < 2 || head[1] != "lever") return fail("pull what");
        for (int s : stations) {
            if (frames >= 0) pressFrames(s, Button::Down, frames);
            else press(s, Button::Down, duration >= 0 ? duration : 0.1);
        }
    } else if (verb == "hopper" && head.size() >= 2 && (head[1] == "overpay" || head[1] == "runaway")) {
        if (!number(2, &n) || n < 1) return fail("over-pay or runaway needs a count of medals");
        // The code chosen here goes out in the hopper line's error field when the run ends, and
        // also decides whether the event says "over-paid" or "ran away".
        for (int s : stations) setHopperExtra(s, int(n), head[1] == "overpay" ? 4 : 3);
    } else if (verb == "selector" && head.size() >= 2 && head[1] == "echo") {
        if (head.size() < 3 || (head[2] != "on" && head[2] != "off")) return fail("selector echo on or off");
        setSelectorEcho(head[2] == "on");
    } else if (verb == "hopper" || verb == "selector") {
        if (head.size() < 3 || head[1] != "error" || !number(2, &n)) return fail("error needs a code");
        for (int s : stations) verb == "hopper" ? setHopperError(s, int(n)) : setSelectorError(s, int(n));
    } else if (verb == "door" || verb == "open" || verb == "close") {
        const std::string what = verb == "door" ? (head.size() > 1 ? head[1] : "") : verb;
        if (what != "open" && what != "close" && what != "closed") return fail("door open or close");
        for (int s : stations) setDoor(s, what == "open");
    } else if (verb == "satellite") {
        // "satellite off at station 2" or "satellite 2 off".
        size_t k = 1;
        if (number(1, &n)) {
            int s = 0;
            std::string why;
            if (!parseStation(head[1], &s, &why)) return fail(why);
            stations = {s};
            k = 2;
        }
        if (head.size() <= k || (head[k] != "on" && head[k] != "off")) return fail("satellite on or off");
        for (int s : stations) setSatelliteSwitch(s, head[k] == "on");
    } else if (verb == "whole") {
        if (head.size() < 3 || head[1] != "counts" || (head[2] != "on" && head[2] != "off"))
            return fail("whole counts on or off");
        setWholeCounts(head[2] == "on");
    } else if (verb == "silence" && head.size() == 1 && duration >= 0) {
        // "silence for 2 s" comes here because its length was taken out of head. "silence 3
        // replies" keeps its number in head and is handled by the table below, which counts
        // replies instead of time.
        silenceFor(duration);
    } else if (verb == "throttle") {
        if (head.size() < 2 || (head[1] != "on" && head[1] != "off")) return fail("throttle on or off");
        setThrottle(head[1] == "on" ? kLineRate115200 : 0);
    } else {
        static const struct {
            const char* first;
            const char* second;
            Misbehaviour m;
        } kModes[] = {{"silence", nullptr, Misbehaviour::Silence}, {"garbage", nullptr, Misbehaviour::Garbage},
                      {"split", nullptr, Misbehaviour::Split},     {"burst", nullptr, Misbehaviour::Burst},
                      {"no", "etx", Misbehaviour::NoEtx},          {"bad", "numbers", Misbehaviour::BadNumbers}};
        // Two-word names have their count one place later: "garbage 3" has it at index 1, "no etx
        // 3" at index 2.
        for (const auto& m : kModes) {
            if (verb != m.first) continue;
            size_t k = 1;
            if (m.second) {
                if (head.size() < 2 || head[1] != m.second) return fail("unknown action");
                k = 2;
            }
            if (!number(k, &n) || n < 0) return fail("misbehaviour needs a count of replies");
            misbehave(m.m, int(n));
            return true;
        }
        return fail("unknown action");
    }
    return true;
}

// ---- the line ----

bool IoBoardPeer::startInLoader(const std::string& version, const std::string& flashFile) {
    // The line changes hands only after the loader is set up; on failure the board goes on with
    // whatever protocol it was speaking.
    if (!mLoader.setup(version, flashFile)) return false;
    speak(&mLoader);
    return true;
}

void IoBoardPeer::runFirmware(const std::string& held, int* units) {
    // The protocol is switched before the held bytes are processed. They are the start of the I/O
    // traffic that the loader had already taken, and without passing them on here that request
    // would never be answered.
    speak(this);
    if (!held.empty()) take(reinterpret_cast<const uint8_t*>(held.data()), held.size(), units);
}

double IoBoardPeer::lineArrived(size_t n) {
    std::lock_guard<std::mutex> l(mLock);
    if (!mRate) return 0;
    // Bytes start to cross the line when it is free or now, whichever is later. At 1000 bytes per
    // second, 50 bytes on an idle line are done after 50 ms, and 50 more arriving at the same
    // moment after 100 ms.
    if (n) mRxLineFree = std::max(mRxLineFree, steadySeconds()) + double(n) / mRate;
    return mRxLineFree;
}

void IoBoardPeer::waitLine(double t) {
    if (t > 0) sleepUntilReal(t);
}

size_t IoBoardPeer::take(const uint8_t* bytes, size_t n, int* units) {
    std::vector<std::string> frames;
    uint32_t rate = 0;
    const double doneAt = lineArrived(n);
    {
        std::lock_guard<std::mutex> l(mLock);
        rate = mRate;
        mRx.append(reinterpret_cast<const char*>(bytes), n);
        // Runs on a call without bytes as well, so timed steps and releases go on while the PC is
        // silent.
        runDue();
        size_t end;
        // A chunk can hold several requests or just part of one. Complete ones are moved out with
        // their ETX, and the rest stays in mRx for the next call.
        while ((end = mRx.find('\x03')) != std::string::npos) {
            frames.push_back(mRx.substr(0, end + 1));
            mRx.erase(0, end + 1);
        }
        // What is left has no ETX. Beyond 64 KiB it is thrown away, so a sender that never ends a
        // frame cannot fill the memory.
        if (mRx.size() > 65536) mRx.clear();
        mRxDoneAt = doneAt;
    }
    if (n == 0 && frames.empty()) std::this_thread::yield();
    // Requests are handled after the lock is released, because handleRequest takes it itself and
    // may sleep while it sends.
    for (const std::string& f : frames) {
        if (rate) sleepUntilReal(mRxDoneAt);
        handleRequest(f);
    }
    *units += int(frames.size());
    return n;
}

void IoBoardPeer::sendReply(const std::string& bytes) {
    uint32_t rate;
    {
        std::lock_guard<std::mutex> l(mLock);
        rate = mRate;
    }
    if (!rate) {
        send(bytes.data(), bytes.size());
        return;
    }
    // Each piece goes out when its last byte would have left the line.
    const double start = std::max(steadySeconds(), mTxLineFree);
    constexpr size_t kPiece = 8;
    for (size_t off = 0; off < bytes.size(); off += kPiece) {
        const size_t n = std::min(kPiece, bytes.size() - off);
        // Each wait is measured from the common start, so late wake-ups do not add up. At 1000
        // bytes per second a 20-byte reply goes out as 8, 8 and 4 bytes, after 8, 16 and 20 ms.
        sleepUntilReal(start + double(off + n) / rate);
        send(bytes.data() + off, n);
    }
    // The next reply starts no earlier than this, even if its request is handled before the line
    // would be empty.
    mTxLineFree = start + double(bytes.size()) / rate;
}

void IoBoardPeer::advanceHoppers(double t) {
    // There is no timer: the paid number is worked out from the time since payStart whenever
    // somebody needs it. With 10 medals per second, 2.35 s after the start give 23; a request for
    // 20 caps that at 20 and the payout is done.
    for (int s = 0; s < 4; ++s) {
        IoStation& st = mStats.station[s];
        if (st.hopper != IoStation::HOPPER_PAYING) continue;
        const int target = st.hopperValue + st.extraMedals;
        const double due = std::floor((t - st.payStart) * mHopperRate);
        // The lower limit of zero covers a clock that was set back before payStart. The comparison
        // that follows keeps the paid number from ever going down.
        const int should = int(std::min<double>(target, std::max(0.0, due)));
        if (should > st.hopperPaid) {
            st.paidTotal += should - st.hopperPaid;
            st.hopperPaid = should;
            st.pressEdge |= 1u << kHopperCountBit;
            st.releaseEdge |= 1u << kHopperCountBit;
        }
        if (st.hopperPaid < target) continue;
        // With extras the target was the count plus the extras: a request for 20 with 5 extra ends
        // at 25 paid and in error. The extras are used up here, so the next payout is a normal
        // one.
        if (st.extraMedals) {
            st.hopper = IoStation::HOPPER_ERROR;
            st.hopperError = st.extraError;
            event("station " + std::to_string(s + 1) + ": hopper " + (st.extraError == 4 ? "over-paid" : "ran away") +
                  ", " + std::to_string(st.hopperPaid) + " of " + std::to_string(st.hopperValue));
            st.extraMedals = st.extraError = 0;
        } else {
            st.hopper = IoStation::HOPPER_DONE;
            event("station " + std::to_string(s + 1) + ": hopper paid " + std::to_string(st.hopperPaid));
        }
    }
}

void IoBoardPeer::handleRequest(const std::string& frame) {
    std::vector<std::string> pieces;
    int gapMs = 0;
    {
        std::lock_guard<std::mutex> l(mLock);
        ++mStats.requests;
        mLastRequest = frame;
        // A silenced request is dropped before its lines are read. Its acknowledgement, stop or
        // clear has no effect, as if the board had not heard it.
        if (mMisCount > 0 && mMis == Misbehaviour::Silence) {
            --mMisCount;
            ++mStats.misbehaved;
            ++mStats.handled;
            return;
        }
        if (now() < mSilentUntil) {
            ++mStats.misbehaved;
            ++mStats.handled;
            return;
        }
        // Lines between "/S" and "/E"; the ':' lines before them.
        bool bad = false, sawStart = false, sawEnd = false;
        struct Line {
            char letter, cmd;
            int node, a, b, c;
        };
        std::vector<Line> lines;
        for (const std::string& line : frameLines(frame)) {
            if (line == ":Data form is BAD.") bad = true;
            else if (line == "/S") sawStart = true;
            else if (line == "/E") sawEnd = true;
            else if (sawStart && !sawEnd && line.size() > 2 && line[1] == ':') {
                Line d{line[0], 0, 0, 0, 0, 0};
                // Four conversions are enough: node, command and two values. A missing third value
                // stays 0 from the initialization above.
                if (std::sscanf(line.c_str() + 2, "%d,%c,%d,%d,%d", &d.node, &d.cmd, &d.a, &d.b, &d.c) >= 4)
                    lines.push_back(d);
            }
        }
        // A request must have both its start and its end line. One that lost either is counted and
        // gets no reply, and none of its lines are applied.
        if (!sawStart || !sawEnd) {
            ++mStats.malformedRequests;
            ++mStats.handled;
            return;
        }
        if (bad) ++mStats.badSeen;
        const double t = now();
        // The hoppers are brought up to now before the lines are applied, so a stop in this
        // request keeps the medals that dropped before it, and a payout that has run out is DONE
        // before its line is judged.
        advanceHoppers(t);
        for (const Line& d : lines) {
            if (d.node < 1 || d.node > 4) continue;
            const int s = d.node - 1;
            IoStation& st = mStats.station[s];
            const std::string who = "station " + std::to_string(s + 1);
            if (d.letter == 'C') {
                if (d.cmd == 'C') {
                    st.selectorError = 0;
                    ++mStats.clearLines;
                    continue;
                }
                st.selectorCommand = d.cmd;
                // outstanding is what the last reply reported. With 120 pending the reply says 99;
                // an echo of 99 leaves 21 for the next one. Setting it to -1 keeps a second 'C'
                // line in the same request from subtracting the number again.
                if (!bad && st.outstanding >= 0 && d.a == st.outstanding) {
                    st.pending -= st.outstanding;
                    st.acknowledged += st.outstanding;
                    st.outstanding = -1;
                }
                st.lastEcho = d.a;
            } else if (d.letter == 'H') {
                if (d.cmd == 'C') {
                    ++mStats.clearLines;
                    st.hopperError = 0;
                    if (st.hopper == IoStation::HOPPER_ERROR) {
                        // A clear ends the failed payout and does not resume it: count and paid
                        // number are dropped, and the PC has to request again.
                        st.hopper = IoStation::HOPPER_IDLE;
                        st.hopperValue = st.hopperPaid = 0;
                    }
                } else {
                    // A finished run is held until a line no longer carries its count;
                    // one stopped before its first medal holds nothing and reads idle.
                    if (st.hopper == IoStation::HOPPER_DONE &&
                        (d.a != st.hopperValue || (st.hopperPaid == 0 && d.cmd == 'R'))) {
                        // The same line goes on below, so an 'R' with a new count starts at once.
                        // After 20 of 20 paid, "R" with 20 keeps the result, "R" with 15 starts a
                        // payout of 15, and "S" with 0 leaves the hopper idle.
                        st.hopper = IoStation::HOPPER_IDLE;
                        st.hopperValue = st.hopperPaid = 0;
                    }
                    if (d.cmd == 'R') {
                        // The PC repeats its 'R' in one request after another. Only the one that
                        // finds the hopper idle starts a payout, so the repeats do not pay again.
                        if (st.hopper == IoStation::HOPPER_IDLE && d.a > 0 && !st.hopperError) {
                            st.hopper = IoStation::HOPPER_PAYING;
                            st.hopperValue = d.a;
                            st.hopperPaid = 0;
                            st.payStart = t;
                            ++st.payouts;
                            event(who + ": payout of " + std::to_string(d.a) + " started");
                        }
                    } else if (st.hopper == IoStation::HOPPER_PAYING) {
                        // Count and paid number stay as they are, so the replies can tell the PC
                        // how far the payout got.
                        st.hopper = IoStation::HOPPER_DONE;
                        event(who + ": hopper stopped after " + std::to_string(st.hopperPaid));
                    }
                }
            } else if (d.letter == 'M' && s < 2) {
                // One line moves the counter by one state at most. After a pulse the PC must first
                // drop its 'R' and then send another line with value 0, so the DONE state shows in
                // a reply before the next pulse is possible.
                if (d.cmd == 'R' && st.counter == IoStation::COUNTER_IDLE) {
                    st.counter = IoStation::COUNTER_RUN;
                    ++st.pulses;
                } else if (d.cmd != 'R' && st.counter == IoStation::COUNTER_RUN) {
                    st.counter = IoStation::COUNTER_DONE;
                } else if (d.cmd != 'R' && st.counter == IoStation::COUNTER_DONE && d.a == 0) {
                    st.counter = IoStation::COUNTER_IDLE;
                }
            } else if (d.letter == 'O') {
                st.lamp[0] = d.a;
                st.lamp[1] = d.b;
                st.lamp[2] = d.c;
                st.lampCommand = d.cmd;
            } else if (d.letter == 'L') {
                st.tower = d.a;
            }
        }
        // The script's steps due at this request show in its reply: a hold
        // of N frames is in N replies.
        mInRequest = true;
        // This comes after the lines were applied, so a "when" clause sees the lamps and selector
        // commands of this very request, and what it triggers is in the reply built next.
        runDue();
        mInRequest = false;
        // The reply is built even when a fault will spoil it. The edges are then used up and the
        // reported medal number becomes the outstanding one, just as for a reply that arrived
        // whole.
        std::string reply = buildReply();
        Misbehaviour mode = mMis;
        if (mMisCount > 0) {
            --mMisCount;
            ++mStats.misbehaved;
        } else {
            // Silence can serve as "no fault" here because a real silence returned at the top; in
            // the switch it falls to the default case.
            mode = Misbehaviour::Silence;   // none
        }
        auto noise = [&](size_t n) {
            std::string s;
            for (size_t i = 0; i < n; ++i) {
                mNoise = mNoise * 1103515245u + 12345u;
                char c = static_cast<char>((mNoise >> 16) & 0xFF);
                // ETX, NUL, '/' and ':' are replaced so that the noise cannot end a frame early or
                // look like a start, end or device line.
                if (c == '\x03' || c == '/' || c == ':' || c == 0) c = '#';
                s += c;
            }
            return s;
        };
        switch (mode) {
        // Between 20 and 199 bytes of noise, closed by an ETX, so the PC receives a complete frame
        // with no usable content.
        case Misbehaviour::Garbage: pieces.push_back(noise(20 + (mNoise >> 8) % 180) + "\x03"); break;
        case Misbehaviour::Split: {
            // The three parts together are the exact reply: 300 bytes go out as 100, 100 and 100,
            // with 3 ms between them.
            const size_t a = reply.size() / 3, b = 2 * reply.size() / 3;
            pieces = {reply.substr(0, a), reply.substr(a, b - a), reply.substr(b)};
            gapMs = 3;
            break;
        }
        // The byte cut off is the ETX, which buildReply puts last.
        case Misbehaviour::NoEtx: pieces.push_back(reply.substr(0, reply.size() - 1)); break;
        case Misbehaviour::Burst: pieces.push_back(noise(1100 + (mNoise >> 8) % 900) + reply); break;
        case Misbehaviour::BadNumbers: {
            // One count that cannot be right: the selector of station 0 or its hopper.
            const int kind = mBadToggle++ % 3;
            // Searching with the line break in front finds the device line at its start. The match
            // begins at CR, so the line itself is at + 2 and its state letter at + 6. The three
            // kinds take turns: a count of 150000, a count of -3, and a hopper paid number of -5.
            const std::string from = kind == 2 ? "\r\nH:1," : "\r\nC:1,";
            const size_t at = reply.find(from);
            const size_t lineEnd = reply.find("\r\n", at + 2);
            const IoStation& st = mStats.station[0];
            char line[64];
            if (kind == 2)
                std::snprintf(line, sizeof line, "H:1,%c,%d,-5,0,0", reply[at + 6], st.hopperValue);
            else
                std::snprintf(line, sizeof line, "C:1,%c,%d,%d,0,0", st.selectorCommand, st.lastEcho,
                              kind == 0 ? 150000 : -3);
            reply.replace(at + 2, lineEnd - at - 2, line);
            pieces.push_back(reply);
            break;
        }
        default: pieces.push_back(reply); break;
        }
        ++mStats.replies;
    }
    // The pieces are sent without the lock, since sendReply takes it itself and a paced reply can
    // last a while.
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i && gapMs) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        sendReply(pieces[i]);
    }
    std::lock_guard<std::mutex> l(mLock);
    // Each path through this method adds to handled exactly once, and here only after the last
    // piece was sent, whereas replies was counted before sending.
    ++mStats.handled;
}

// Called with the lock held.
std::string IoBoardPeer::buildReply() {
    // Not a plain read of the state: writing a reply uses up the edge words and sets the numbers
    // the PC may acknowledge. Calling it more than once per request would lose button presses.
    std::string r = "/S\r\n";
    char line[96];
    for (int s = 0; s < 4; ++s) {
        IoStation& st = mStats.station[s];
        std::snprintf(line, sizeof line, "S:%d,R,0,0,3,%X,%X,%X\r\n", s + 1, st.level(), st.releaseEdge, st.pressEdge);
        r += line;
        // Cleared as soon as they are written, so that an edge is reported in one reply only. The
        // held state goes on showing in the level word.
        st.releaseEdge = st.pressEdge = 0;
    }
    for (int s = 0; s < 4; ++s) {
        const IoStation& st = mStats.station[s];
        char state = 'S';
        int v1 = 0, v2 = 0;
        switch (st.hopper) {
        case IoStation::HOPPER_IDLE: break;
        case IoStation::HOPPER_PAYING: state = 'R', v1 = st.hopperValue, v2 = st.hopperPaid; break;
        case IoStation::HOPPER_DONE: v1 = st.hopperValue, v2 = st.hopperPaid; break;
        case IoStation::HOPPER_ERROR: state = 'E', v1 = st.hopperValue, v2 = st.hopperPaid; break;
        }
        std::snprintf(line, sizeof line, "H:%d,%c,%d,%d,%d,0\r\n", s + 1, state, v1, v2,
                      st.hopper == IoStation::HOPPER_ERROR ? st.hopperError : 0);
        r += line;
    }
    for (int s = 0; s < 4; ++s) {
        IoStation& st = mStats.station[s];
        int report = 0;
        if (!st.selectorError) {
            // While a selector error stands, 0 is reported and pending keeps its medals; they are
            // reported again after a clear.
            report = mWholeCounts ? st.pending : std::min(st.pending, kMaxReport);
            // With 5 pending and 5 echoed last, the reply says 4. An echo of the older 5 then does
            // not match, and the one medal held back follows later.
            if (mSelectorEcho && report > 0 && report == st.lastEcho) --report;
        }
        st.outstanding = report;
        std::snprintf(line, sizeof line, "C:%d,%c,%d,%d,%d,0\r\n", s + 1, st.selectorError ? 'E' : st.selectorCommand,
                      mSelectorEcho ? st.lastEcho : 0, report, st.selectorError);
        r += line;
    }
    for (int s = 0; s < 2; ++s) {
        const IoStation& st = mStats.station[s];
        const char state = st.counter == IoStation::COUNTER_RUN ? 'R' : 'S';
        // The three states read: idle S with 0 and 0, running R with 1 and 0, done S with 1 and 1.
        std::snprintf(line, sizeof line, "M:%d,%c,%d,%d,0,0\r\n", s + 1, state, st.counter == IoStation::COUNTER_IDLE ? 0 : 1,
                      st.counter == IoStation::COUNTER_DONE ? 1 : 0);
        r += line;
    }
    r += "/E\r\n\x03";
    return r;
}

} // namespace sim
