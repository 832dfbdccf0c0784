// The simulated peers on their own: the shared peer base and its protocol
// switch; the board's replies, its selector and hopper rules and its
// script; the watchdog's frames and faults; the display's decoding.
#include "sim/common/SimPeer.h"
#include "sim/ioboard/IoBoardPeer.h"
#include "sim/vfd/VfdPeer.h"
#include "sim/watchdog/WatchdogPeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// The program's side of a peer's line.
struct Far {
    int fd = -1;
    explicit Far(const std::string& path) {
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0);
        termios t;
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    ~Far() { close(fd); }
    void send(const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), ssize_t(s.size())); }
    // What arrives until done holds of it, waiting at most waitMs.
    std::string takeUntil(const std::function<bool(const std::string&)>& done, int waitMs) {
        std::string out;
        for (int w = 0; w < waitMs && !done(out); ++w) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 1);
            char buf[4096];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        }
        return out;
    }
    std::string take(char end, int waitMs = 500) {
        return takeUntil([end](const std::string& s) { return s.find(end) != std::string::npos; }, waitMs);
    }
    std::string takeBytes(size_t n, int waitMs = 1000) {
        return takeUntil([n](const std::string& s) { return s.size() >= n; }, waitMs);
    }
};

std::string request(const std::string& lines, bool bad = false) {
    return std::string(bad ? ":Data form is BAD.\r\n" : "") + ":01/01/26 00:00:00\r\n/S\r\n" + lines + "/E\r\n\x03";
}

// Sends a request, lets the board answer it and returns the answer.
std::string exchange(sim::IoBoardPeer& board, Far& far, const std::string& req) {
    far.send(req);
    for (int i = 0; i < 200 && board.pump(5) == 0; ++i) {
    }
    return far.take('\x03');
}

std::string line(const std::string& reply, const std::string& head) {
    const size_t at = reply.find("\r\n" + head);
    if (at == std::string::npos) return std::string();
    return reply.substr(at + 2, reply.find("\r\n", at + 2) - at - 2);
}

// A peer that starts in a line protocol (answers each line with "ok") and,
// on the line "load", hands the line to a byte protocol (answers each byte
// with its complement) until the byte 0x04 hands it back.
class TwoProtocolPeer : public sim::Peer {
public:
    TwoProtocolPeer() { speak(&mLines); }
    ~TwoProtocolPeer() override { stop(); }

private:
    struct Lines : sim::PeerProtocol {
        TwoProtocolPeer* peer;
        std::string pending;
        explicit Lines(TwoProtocolPeer* p) : peer(p) {}
        size_t take(const uint8_t* bytes, size_t n, int* units) override {
            for (size_t i = 0; i < n; ++i) {
                if (bytes[i] != '\n') {
                    pending += char(bytes[i]);
                    continue;
                }
                ++*units;
                const bool load = pending == "load";
                pending.clear();
                peer->send("ok\n", 3);
                if (load) {
                    peer->speak(&peer->mBytes);
                    return i + 1;
                }
            }
            return n;
        }
    };
    struct Bytes : sim::PeerProtocol {
        TwoProtocolPeer* peer;
        explicit Bytes(TwoProtocolPeer* p) : peer(p) {}
        size_t take(const uint8_t* bytes, size_t n, int* units) override {
            for (size_t i = 0; i < n; ++i) {
                ++*units;
                if (bytes[i] == 0x04) {
                    peer->speak(&peer->mLines);
                    return i + 1;
                }
                const uint8_t c = static_cast<uint8_t>(~bytes[i]);
                peer->send(&c, 1);
            }
            return n;
        }
    };
    Lines mLines{this};
    Bytes mBytes{this};
};

TEST(PeerBase, AProtocolHandsTheRestOfTheBytesToTheOneThatTakesOver) {
    TwoProtocolPeer peer;
    ASSERT_TRUE(peer.open());
    Far far(peer.path());
    // One write, so that one pump sees it whole: the switch happens inside it.
    far.send(std::string("hello\nload\n") + "\x01\x02" + "\x04" + "back\n");
    int units = 0;
    for (int i = 0; i < 200 && units < 6; ++i) units += peer.pump(5);
    EXPECT_EQ(units, 6);   // two lines, three bytes, one line
    const std::string first = std::string("ok\nok\n") + "\xfe\xfd" + "ok\n";
    EXPECT_EQ(far.takeBytes(first.size()), first);
    // On its own thread the same.
    peer.start();
    far.send("load\n\x10\x04x\n");
    const std::string second = std::string("ok\n\xef") + "ok\n";
    EXPECT_EQ(far.takeBytes(second.size()), second);
    peer.stop();
}

TEST(IoBoardPeer, RepliesCarryStatusHopperSelectorAndCounterLines) {
    sim::IoBoardPeer board;
    ASSERT_TRUE(board.open());
    Far far(board.path());
    const std::string r = exchange(board, far, request("C:1,R,0,0\r\n"));
    EXPECT_EQ(r,
              "/S\r\nS:1,R,0,0,3,F9FF,0,0\r\nS:2,R,0,0,3,F9FF,0,0\r\nS:3,R,0,0,3,F9FF,0,0\r\nS:4,R,0,0,3,F9FF,0,0\r\n"
              "H:1,S,0,0,0,0\r\nH:2,S,0,0,0,0\r\nH:3,S,0,0,0,0\r\nH:4,S,0,0,0,0\r\n"
              "C:1,R,0,0,0,0\r\nC:2,S,0,0,0,0\r\nC:3,S,0,0,0,0\r\nC:4,S,0,0,0,0\r\n"
              "M:1,S,0,0,0,0\r\nM:2,S,0,0,0,0\r\n/E\r\n\x03");
    // A frame without "/S" ... "/E" is not answered.
    far.send(":01/01/26\r\nC:1,R,0,0\r\n\x03");
    board.pump(20);
    EXPECT_EQ(far.take('\x03', 30), "");
    EXPECT_EQ(board.stats().malformedRequests, 1);
}

// After the first 3 medals: counts above 99 go in pieces, a stopped
// selector returns medals, and after an outage a board reports everything
// pending in one line. The line's first value is the PC's last echo with
// the selector echo, else 0.
void countsInPiecesAndAtOnce(sim::IoBoardPeer& board, Far& far, bool echo) {
    const auto selector = [&](const char* pc) { return line(exchange(board, far, request(pc)), "C:1"); };
    const auto reply = [&](char state, int echoed, int count) {
        return std::string("C:1,") + state + "," + std::to_string(echo ? echoed : 0) + "," + std::to_string(count) + ",0,0";
    };
    board.insertMedals(0, 120);
    EXPECT_EQ(selector("C:1,R,0,0\r\n"), reply('R', 0, 99));
    EXPECT_EQ(selector("C:1,S,99,0\r\n"), reply('S', 99, 21));
    board.insertMedals(0, 5);
    EXPECT_EQ(board.stats().station[0].rejected, 5);
    selector("C:1,R,21,0\r\n");
    ASSERT_EQ(board.stats().station[0].pending, 0);
    board.setWholeCounts(true);
    board.insertMedals(0, 150);
    EXPECT_EQ(selector("C:1,R,0,0\r\n"), reply('R', 0, 150));
    EXPECT_EQ(selector("C:1,R,150,0\r\n"), reply('R', 150, 0));
    EXPECT_EQ(board.stats().station[0].acknowledged, 3 + 120 + 150);
}

// The protocol alone: a selector line's first value is 0, and its count
// comes again until the PC's next 'C' line echoes exactly that count.
TEST(IoBoardPeer, SelectorCountsAreReportedUntilEchoed) {
    sim::IoBoardPeer board;
    ASSERT_TRUE(board.open());
    Far far(board.path());
    exchange(board, far, request("C:1,R,0,0\r\n"));
    board.insertMedals(0, 3);
    EXPECT_EQ(line(exchange(board, far, request("C:1,R,0,0\r\n")), "C:1"), "C:1,R,0,3,0,0");
    // The reply was lost: the echo is still 0, the count comes again.
    EXPECT_EQ(line(exchange(board, far, request("C:1,R,0,0\r\n")), "C:1"), "C:1,R,0,3,0,0");
    // The PC complained: its echo acknowledges nothing.
    EXPECT_EQ(line(exchange(board, far, request("C:1,R,3,0\r\n", true)), "C:1"), "C:1,R,0,3,0,0");
    EXPECT_EQ(board.stats().station[0].acknowledged, 0);
    // Another number acknowledges nothing either; the echo of the count does.
    EXPECT_EQ(line(exchange(board, far, request("C:1,R,77,0\r\n")), "C:1"), "C:1,R,0,3,0,0");
    EXPECT_EQ(line(exchange(board, far, request("C:1,R,3,0\r\n")), "C:1"), "C:1,R,0,0,0,0");
    EXPECT_EQ(board.stats().station[0].acknowledged, 3);
    EXPECT_EQ(board.stats().station[0].pending, 0);
    countsInPiecesAndAtOnce(board, far, false);
}

// The lenient option: the first value echoes the PC's last 'C' line.
TEST(IoBoardPeer, WithTheSelectorEchoCountsAreAcknowledgedByTheirEcho) {
    sim::IoBoardPeer board;
    ASSERT_TRUE(board.open());
    board.setSelectorEcho(true);
    Far far(board.path());
    exchange(board, far, request("C:1,R,0,0\r\n"));
    board.insertMedals(0, 3);
    EXPECT_EQ(line(exchange(board, far, request("C:1,R,0,0\r\n")), "C:1"), "C:1,R,0,3,0,0");
    // The reply was lost: the echo is still 0, the count comes again.
    EXPECT_EQ(line(exchange(board, far, request("C:1,R,0,0\r\n")), "C:1"), "C:1,R,0,3,0,0");
    // The PC complained: its echo acknowledges nothing.
    EXPECT_EQ(line(exchange(board, far, request("C:1,R,3,0\r\n", true)), "C:1"), "C:1,R,3,2,0,0");
    EXPECT_EQ(board.stats().station[0].acknowledged, 0);
    // The count the PC echoed last is never reported (above: one less went
    // out); the echo of that count acknowledges it.
    EXPECT_EQ(line(exchange(board, far, request("C:1,R,2,0\r\n")), "C:1"), "C:1,R,2,1,0,0");
    EXPECT_EQ(board.stats().station[0].acknowledged, 2);
    EXPECT_EQ(line(exchange(board, far, request("C:1,R,1,0\r\n")), "C:1"), "C:1,R,1,0,0,0");
    EXPECT_EQ(board.stats().station[0].acknowledged, 3);
    EXPECT_EQ(board.stats().station[0].pending, 0);
    countsInPiecesAndAtOnce(board, far, true);
}

TEST(IoBoardPeer, ATimedSilenceTakesNoRequestUntilItEnds) {
    sim::IoBoardPeer board;
    ASSERT_TRUE(board.open());
    Far far(board.path());
    board.setManualTime(0);
    board.silenceFor(4);
    board.setManualTime(3.9);
    EXPECT_EQ(line(exchange(board, far, request("C:1,R,0,0\r\n")), "C:1"), "");
    EXPECT_EQ(board.stats().replies, 0);
    EXPECT_EQ(board.stats().station[0].selectorCommand, 'S');   // nothing of the silent requests was taken
    board.setManualTime(4.0);
    EXPECT_EQ(line(exchange(board, far, request("C:1,R,0,0\r\n")), "C:1"), "C:1,R,0,0,0,0");
    EXPECT_EQ(board.stats().replies, 1);
    EXPECT_EQ(board.stats().requests, 2);
}

TEST(IoBoardPeer, TheHopperPaysARequestOnceAtItsRate) {
    sim::IoBoardPeer board;
    ASSERT_TRUE(board.open());
    Far far(board.path());
    board.setManualTime(0);
    board.setHopperRate(4);
    const struct {
        double t;
        const char* sent;
        const char* reported;
    } steps[] = {
        {0.0, "H:1,R,5,0", "H:1,R,5,0,0,0"},   {0.6, "H:1,R,5,0", "H:1,R,5,2,0,0"},
        {1.0, "H:1,R,5,0", "H:1,R,5,4,0,0"},   {1.3, "H:1,R,5,0", "H:1,S,5,5,0,0"},
        {1.4, "H:1,R,5,0", "H:1,S,5,5,0,0"},   // done: no second payout
        {1.5, "H:1,S,0,0", "H:1,S,0,0,0,0"},   {1.6, "H:1,R,2,0", "H:1,R,2,0,0,0"},
        {1.8, "H:1,S,2,0", "H:1,S,2,0,0,0"},   // stopped before a medal
    };
    for (const auto& s : steps) {
        board.setManualTime(s.t);
        EXPECT_EQ(line(exchange(board, far, request(std::string(s.sent) + "\r\n")), "H:1"), s.reported) << s.t;
    }
    EXPECT_EQ(board.stats().station[0].paidTotal, 5);
    EXPECT_EQ(board.stats().station[0].payouts, 2);
    board.setHopperError(0, 3);
    EXPECT_EQ(line(exchange(board, far, request("H:1,S,0,0\r\n")), "H:1"), "H:1,E,2,0,3,0");
    EXPECT_EQ(line(exchange(board, far, request("H:1,C,0,0\r\n")), "H:1"), "H:1,S,0,0,0,0");
    // Over-pay and runaway: medals beyond the count, then the error, with
    // the larger number paid; the clear line brings the hopper back to idle.
    const struct {
        int code;
        int extra;
        const char* stopped;
    } errors[] = {{4, 2, "H:1,E,3,5,4,0"}, {3, 4, "H:1,E,3,7,3,0"}};
    double t = 2;
    long paid = 5;
    for (const auto& e : errors) {
        SCOPED_TRACE(e.code);
        board.setHopperExtra(0, e.extra, e.code);
        board.setManualTime(t);
        EXPECT_EQ(line(exchange(board, far, request("H:1,R,3,0\r\n")), "H:1"), "H:1,R,3,0,0,0");
        board.setManualTime(t + 0.8);   // 3 medals due: the count reached, still paying
        EXPECT_EQ(line(exchange(board, far, request("H:1,R,3,0\r\n")), "H:1"), "H:1,R,3,3,0,0");
        board.setManualTime(t + 3);
        EXPECT_EQ(line(exchange(board, far, request("H:1,R,3,0\r\n")), "H:1"), e.stopped);
        EXPECT_EQ(line(exchange(board, far, request("H:1,S,0,0\r\n")), "H:1"), e.stopped);
        EXPECT_EQ(line(exchange(board, far, request("H:1,C,0,0\r\n")), "H:1"), "H:1,S,0,0,0,0");
        paid += 3 + e.extra;
        EXPECT_EQ(board.stats().station[0].paidTotal, paid);
        t += 4;
    }
    // The next payout pays its count only.
    board.setManualTime(t);
    exchange(board, far, request("H:1,R,2,0\r\n"));
    board.setManualTime(t + 3);
    EXPECT_EQ(line(exchange(board, far, request("H:1,R,2,0\r\n")), "H:1"), "H:1,S,2,2,0,0");
}

TEST(IoBoardPeer, ScriptsAreCheckedWholeAndRunAtTheirTimes) {
    sim::IoBoardPeer board;
    board.setManualTime(0);
    std::string error;
    const char* good[] = {
        "at 2 s insert 3 at station 1; press BET at station 1; hopper error 1 at station 2",
        "insert 1 medal",
        "at 500 ms tap start at stations 1 and 2",
        "hold advance at stations 1, 2 and 3 for 2 s",
        "release advance at all stations",
        "pull the lever at station 3",
        "selector error 2 at station 1\nsatellite on at station 2; door open at station 4",
        "silence 3 replies; garbage 1; split 2; burst 1; no etx 1; bad numbers 2; throttle off",
        "hopper overpay 2 at station 1; hopper runaway 3 medals at station 2; whole counts on",
        "at 1 s silence for 4 s; satellite 2 off; satellite on at all stations",
    };
    for (const char* s : good) EXPECT_TRUE(board.addScript(s, &error)) << s << ": " << error;
    const char* bad[] = {"at x s insert 1", "insert", "press nothing", "hopper error", "at 1 s fly",
                         "insert 1 at station 5", "door ajar", "silence", "throttle maybe",
                         "hopper overpay", "hopper runaway 0", "whole counts", "satellite 5 off", "satellite 2"};
    for (const char* s : bad) EXPECT_FALSE(board.addScript(s, &error)) << s;
    // Station 0 of a script written for the board's old 0-3 count is refused
    // with a message, wherever a station is named.
    for (const char* s : {"insert 1 at station 0", "tap start at stations 0 and 1", "satellite 0 off",
                          "when the selector of station 0 is open, insert 1 at station 1"}) {
        error.clear();
        EXPECT_FALSE(board.addScript(s, &error)) << s;
        EXPECT_NE(error.find("station 0: the stations are numbered 1-4"), std::string::npos) << s << ": " << error;
    }
    sim::IoBoardPeer timed;
    timed.setManualTime(10);
    ASSERT_TRUE(timed.addScript("at 2 s insert 3 at station 2; press BET at station 2", &error));
    timed.hold(1, sim::Button::Test, false);
    EXPECT_EQ(timed.scriptPending(), 2u);
    timed.setManualTime(11.9);
    EXPECT_EQ(timed.stats().station[1].counted + timed.stats().station[1].rejected, 0);
    timed.setManualTime(12);
    EXPECT_EQ(timed.scriptPending(), 0u);
    EXPECT_EQ(timed.stats().station[1].rejected, 3);   // the selector is closed until the PC opens it
    EXPECT_NE(timed.stats().station[1].held & (1u << sim::buttonBit(sim::Button::B)), 0u);
    timed.setManualTime(12.2);
    EXPECT_EQ(timed.stats().station[1].held, 0u);
}

TEST(IoBoardPeer, AScriptWithConditionsRunsEachStatementOnceTheOneBeforeHasRun) {
    sim::IoBoardPeer board;
    ASSERT_TRUE(board.open());
    board.setManualTime(0);
    Far far(board.path());
    std::string error;
    ASSERT_TRUE(board.addScript("# the player; one step a line\n"
                                "when the selector of station 2 is open, insert 3 at station 2\n"
                                "when the BET lamp of station 2 is on; press BET at station 2;"
                                "after 2 s pull the lever at station 2",
                                &error))
        << error;
    EXPECT_EQ(board.scriptPending(), 4u);
    const uint32_t bet = 1u << sim::buttonBit(sim::Button::B), lever = 1u << sim::buttonBit(sim::Button::Down);
    auto station = [&] { return board.stats().station[1]; };
    // However long it waits, nothing happens before the selector opens.
    board.setManualTime(30);
    exchange(board, far, request(""));
    EXPECT_EQ(station().counted + station().rejected, 0);
    exchange(board, far, request("C:2,R,0,0\r\n"));   // the PC opens it
    exchange(board, far, request(""));
    EXPECT_EQ(station().counted, 3);
    EXPECT_EQ(station().held, 0u);   // the BET lamp is still off
    exchange(board, far, request("O:2,R,1,1,0\r\n"));
    exchange(board, far, request(""));
    EXPECT_EQ(station().held, bet);
    board.setManualTime(31.9);
    exchange(board, far, request(""));
    EXPECT_EQ(station().held & lever, 0u);
    board.setManualTime(32.0);
    exchange(board, far, request(""));
    EXPECT_EQ(station().held & lever, lever);
    EXPECT_EQ(board.scriptPending(), 0u);
    const std::vector<std::string> log = board.takeScriptLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("insert 3 at station 2"), std::string::npos) << log[0];
    EXPECT_NE(log[2].find("32.00 s"), std::string::npos) << log[2];

    const char* bad[] = {"when the lamp of station 1 is on", "when the bet lamp of station 5 is on",
                         "when the selector of station 1 is on", "when the bet lamp of station 1 is open",
                         "after x s press bet", "when the start lamp of station 1 is on, fly"};
    for (const char* b : bad) EXPECT_FALSE(board.addScript(b, &error)) << b;
}

// Holds and delays counted in frames: the replies to the cabinet's
// requests, one a frame, whatever the board's clock says.
TEST(IoBoardPeer, AScriptCountsFramesInTheRepliesItHoldsAndGivesUpAWaitPastItsFrames) {
    sim::IoBoardPeer board;
    ASSERT_TRUE(board.open());
    board.setManualTime(0);
    Far far(board.path());
    std::string error;
    ASSERT_TRUE(board.addScript("press right at station 1 for 3 frames\n"
                                "after 5 frames press a at station 1 for 2 frames\n"
                                "when the start lamp of station 1 is on within 4 frames, press left at station 1 for 1 frame\n"
                                "when the start lamp of station 1 is off within 3 frames, press up at station 1 for 2 frames\n"
                                "press down at station 1 for 1 frame",
                                &error))
        << error;
    // The held buttons in a reply's status word of station 1 (held is low).
    auto held = [&](const std::string& reply) {
        const std::string s = line(reply, "S:1");
        const size_t at = s.find(',', s.find(',', s.find(',', s.find(',', s.find(',') + 1) + 1) + 1) + 1);
        const uint32_t level = uint32_t(std::stoul(s.substr(at + 1, 4), nullptr, 16));
        std::string out;
        const std::pair<sim::Button, char> names[] = {{sim::Button::Right, 'R'}, {sim::Button::Left, 'L'},
                                                      {sim::Button::Up, 'U'},    {sim::Button::Down, 'D'},
                                                      {sim::Button::A, 'A'}};
        for (const auto& [b, c] : names)
            if (!(level >> sim::buttonBit(b) & 1)) out += c;
        return out;
    };
    // Replies 1-3 hold right; the A press comes 5 frames after the right
    // one, in replies 6 and 7; the lamp lights in request 9 (its reply
    // holds left); the second wait never sees the lamp go off and gives
    // up after 3 frames, dropping the rest.
    const char* const kHeld[] = {"R", "R", "R", "", "", "A", "A", "", "L", "", "", "", "", ""};
    for (int i = 0; i < int(std::size(kHeld)); ++i) {
        SCOPED_TRACE(i + 1);
        // The clock stands still: only the requests count.
        const std::string reply = exchange(board, far, request(i + 1 >= 9 ? "O:1,R,1,0,0\r\n" : ""));
        EXPECT_EQ(held(reply), kHeld[i]);
    }
    EXPECT_EQ(board.scriptPending(), 0u);
    const std::vector<std::string> log = board.takeScriptLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("not seen within 3 frames"), std::string::npos) << log.back();

    const char* bad[] = {"after 1.5 frames press a", "press a at station 1 for -2 frames",
                         "when the start lamp of station 1 is on within 2 s", "when the start lamp of station 1 is on within frames"};
    for (const char* b : bad) EXPECT_FALSE(board.addScript(b, &error)) << b;
}

// make run's player and every scenario's are scripts the board takes whole.
TEST(IoBoardPeer, ThePlayersOfMakeRunAndItsScenariosAreScriptsTheBoardTakes) {
    std::vector<std::filesystem::path> files{std::filesystem::path(QD7_RUN_SCRIPTS) / "player-script.txt"};
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(QD7_RUN_SCRIPTS) / "scenarios"))
        if (e.path().extension() == ".txt") files.push_back(e.path());
    EXPECT_GE(files.size(), 3u);   // the player and the two party scenarios at least
    for (const auto& f : files) {
        std::ifstream in(f);
        ASSERT_TRUE(in) << f;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        sim::IoBoardPeer board;
        ASSERT_TRUE(board.open());
        std::string error;
        EXPECT_TRUE(board.addScript(text, &error)) << f << ": " << error;
        EXPECT_GT(board.scriptPending(), 0u) << f;
    }
}

// Pumps until the loader or the board has answered `frames` frames.
void pumpFrames(sim::IoBoardPeer& board, int frames) {
    int units = 0;
    for (int i = 0; i < 400 && units < frames; ++i) units += board.pump(5);
}

TEST(FirmwareLoader, AnswersItsFramesAndHandsTheLineToTheBoardAtTheFirstRequest) {
    sim::IoBoardPeer board;
    ASSERT_TRUE(board.open());
    ASSERT_TRUE(board.startInLoader("QD7-IOBOARD ROM Ver. 1.00"));
    Far far(board.path());
    const std::string io = request("");
    // Before the start an I/O request is nobody's: no reply.
    far.send(io);
    for (int i = 0; i < 20; ++i) board.pump(2);
    EXPECT_EQ(far.takeBytes(1, 50), "");
    EXPECT_TRUE(board.inLoader());

    const struct {
        const char* frame;
        const char* reply;
    } steps[] = {
        {"/i\n/e\n\x03", "/I\nF:I,A,0,0,0,0\n/E\n\x03"},
        {"/v\n/e\n\x03", "/I\nF:V,A,0,0,0,0\nV:QD7-IOBOARD ROM Ver. 1.00\n/E\n\x03"},
        {"/i\na:0\nx:\n/e\n\x03", "/I\nF:X,A,0,0,0,0\n/E\n\x03"},
        {"/i\na:70000\nm:\n/e\n\x03", "/I\nF:M,N,70000,0,0,0\n/E\n\x03"},
        {"/i\na:60000\nm:\n/e\n\x03", "/I\nF:M,A,60000,10000,0,0\n/E\n\x03"},
        {"/i\nd:00,0102\nd:f0,ff\n/e\n\x03", "/I\nF:D,A,3,0,0,0\n/E\n\x03"},
        // The flash from the page start to the last byte filled, erased
        // between: 1 + 2 + 239 x 0xff = 0x14 in 8 bits.
        {"/i\na:60100\nw:\n/e\n\x03", "/I\nF:W,A,60100,3,0,14\n/E\n\x03"},
        // The block: 65534 x 0xff + 3 = 5 in 8 bits; two bytes not erased.
        {"/i\na:60000\nm:\n/e\n\x03", "/I\nF:M,A,60000,10000,5,2\n/E\n\x03"},
        {"/i\na:60000\ne:\n/e\n\x03", "/I\nF:E,A,60000,10000,0,0\n/E\n\x03"},
        {"/i\nd:0g,00\n/e\n\x03", "/N\nF:D,N,0,0,0,0\n/E\n\x03"},
        {"/i\nq:\n/e\n\x03", "/N\nF:q,N,0,0,0,0\n/E\n\x03"},
        {"/s\n/e\n\x03", "/S\nF:S,A,0,0,0,0\n/E\n\x03"},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.frame);
        far.send(st.frame);
        pumpFrames(board, 1);
        EXPECT_EQ(far.take('\x03'), st.reply);
    }
    // The start is answered until the first request; the start frame and
    // that request in one write are both answered, each by its protocol.
    far.send(std::string("/s\n/e\n\x03") + io);
    pumpFrames(board, 2);
    const std::string both = far.takeUntil([](const std::string& r) { return r.find("/E\r\n\x03") != std::string::npos; }, 1000);
    EXPECT_EQ(both.substr(0, 25), "/S\nF:S,A,0,0,0,0\n/E\n\x03/S\r\n");
    EXPECT_FALSE(board.inLoader());
    EXPECT_TRUE(board.loader().stats().handedOver);
    EXPECT_EQ(board.stats().requests, 1);
    // From here the board serves the line; a start frame is no request of its.
    far.send("/s\n/e\n\x03");
    for (int i = 0; i < 20; ++i) board.pump(2);
    EXPECT_EQ(far.takeBytes(1, 50), "");
    EXPECT_EQ(board.stats().malformedRequests, 1);
    EXPECT_EQ(line(exchange(board, far, io), "S:1"), "S:1,R,0,0,3,F9FF,0,0");
}

TEST(FirmwareLoader, ARequestSplitOverTwoReadsReachesTheBoardWhole) {
    sim::IoBoardPeer board;
    ASSERT_TRUE(board.open());
    ASSERT_TRUE(board.startInLoader("QD7-IOBOARD ROM Ver. 1.00"));
    Far far(board.path());
    far.send("/s\n/e\n\x03");
    pumpFrames(board, 1);
    far.take('\x03');
    const std::string io = request("");
    far.send(io.substr(0, 10));
    for (int i = 0; i < 20; ++i) board.pump(2);
    EXPECT_TRUE(board.inLoader());
    far.send(io.substr(10));
    pumpFrames(board, 1);
    EXPECT_FALSE(board.inLoader());
    EXPECT_NE(far.take('\x03').find("S:1,R,0,0,3,F9FF"), std::string::npos);
    EXPECT_EQ(board.stats().malformedRequests, 0);
}

TEST(FirmwareLoader, KeepsItsFlashInAFileAndReportsTheWrittenVersion) {
    char folder[] = "/tmp/qd7flash-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/board.flash";
    std::string text;
    for (const char c : std::string("QD7-IOBOARD ROM Ver. 2.00")) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", uint8_t(c));
        text += hex;
    }
    {
        sim::IoBoardPeer board;
        ASSERT_TRUE(board.open());
        ASSERT_TRUE(board.startInLoader("QD7-IOBOARD ROM Ver. 1.00", file));
        Far far(board.path());
        far.send("/i\na:60000\ne:\n/e\n\x03/i\nd:80," + text.substr(0, 32) + "\nd:90," + text.substr(32) +
                 "00\na:60000\nw:\n/e\n\x03");
        pumpFrames(board, 2);
        far.takeUntil([](const std::string& r) { return r.find("F:W") != std::string::npos && r.back() == '\x03'; }, 1000);
        EXPECT_EQ(board.loader().version(), "QD7-IOBOARD ROM Ver. 2.00");
    }
    sim::IoBoardPeer again;
    ASSERT_TRUE(again.open());
    ASSERT_TRUE(again.startInLoader("QD7-IOBOARD ROM Ver. 1.00", file));
    EXPECT_EQ(again.loader().version(), "QD7-IOBOARD ROM Ver. 2.00");
    std::remove(file.c_str());
    rmdir(folder);
}

TEST(WatchdogPeer, AnswersTheCommandsAndAsksAgainOnBadSums) {
    sim::WatchdogPeer dog;
    ASSERT_TRUE(dog.open());
    Far far(dog.path());
    auto ask = [&](const std::vector<uint8_t>& frame) {
        far.send(std::string(frame.begin(), frame.end()));
        for (int i = 0; i < 200 && dog.pump(5) == 0; ++i) {
        }
        std::string got;
        for (int w = 0; w < 200 && got.size() < 4; ++w) got += far.take('\xff', 1);
        return std::vector<uint8_t>(got.begin(), got.end());
    };
    using B = std::vector<uint8_t>;
    EXPECT_EQ(ask({0xE0, 0x00, 0x03, 0x01, 0x01, 0x05}), sim::WatchdogPeer::frame(0, {1, 1, 0}));
    EXPECT_EQ(ask(sim::WatchdogPeer::frame(0, {0x05, 0x0B, 0xB8})), sim::WatchdogPeer::frame(0, {1, 1}));
    EXPECT_EQ(ask(sim::WatchdogPeer::frame(0, {0x04})), sim::WatchdogPeer::frame(0, {1, 1}));
    EXPECT_EQ(ask({0xE0, 0x00, 0x04, 0x01, 0x01, 0x08, 0x0E}), sim::WatchdogPeer::frame(0, {1, 1, 1, 1, 0}));
    EXPECT_EQ(ask({0xE0, 0x00, 0x02, 0x2F, 0x31}), sim::WatchdogPeer::frame(0, {1, 1, 1, 1, 0}));   // again
    EXPECT_EQ(ask({0xE0, 0x00, 0x02, 0x08, 0x00}), sim::WatchdogPeer::frame(0, {3}));              // bad sum
    EXPECT_EQ(ask(sim::WatchdogPeer::frame(0, {0x09})), sim::WatchdogPeer::frame(0, {2}));
    const sim::WatchdogStats s = dog.stats();
    EXPECT_EQ(s.timeout, 3000);
    EXPECT_EQ(s.starts, 1);
    EXPECT_EQ(s.kicks, 1);
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.badFrames, 1);
    EXPECT_EQ(s.retransmitRequests, 1);
    // Faults, one reply each.
    dog.fault(sim::WatchdogFault::OtherNode, 1);
    EXPECT_EQ(ask(sim::WatchdogPeer::frame(0, {0x08})), sim::WatchdogPeer::frame(1, {1, 1, 0}));
    dog.fault(sim::WatchdogFault::AskResend, 1);
    EXPECT_EQ(ask(sim::WatchdogPeer::frame(0, {0x08})), sim::WatchdogPeer::frame(0, {3}));
    dog.fault(sim::WatchdogFault::BadSum, 1);
    EXPECT_EQ(ask(sim::WatchdogPeer::frame(0, {0x08})), sim::WatchdogPeer::frame(0, {1, 1, 0}, 1));
    dog.fault(sim::WatchdogFault::Silent, 1);
    EXPECT_EQ(ask(sim::WatchdogPeer::frame(0, {0x08})), B{});
    // Asked again after a damaged reply, it resends the reply it damaged,
    // not the one before it (a kick's report differs from a status read's).
    for (const sim::WatchdogFault f : {sim::WatchdogFault::BadSum, sim::WatchdogFault::OtherNode}) {
        SCOPED_TRACE(int(f));
        EXPECT_EQ(ask(sim::WatchdogPeer::frame(0, {0x08})), sim::WatchdogPeer::frame(0, {1, 1, 0}));
        dog.fault(f, 1);
        EXPECT_NE(ask(sim::WatchdogPeer::frame(0, {0x01, 0x01})), sim::WatchdogPeer::frame(0, {1, 1, 1}));
        EXPECT_EQ(ask({0xE0, 0x00, 0x02, 0x2F, 0x31}), sim::WatchdogPeer::frame(0, {1, 1, 1}));
    }
}

TEST(VfdPeer, DecodesInitialiseCursorColourAndCharacters) {
    sim::VfdPeer display;
    const std::vector<uint8_t> stream = {0x1B, 0x40, 0x14, 0x1B, 0x74, 0x01,               // initialise
                                         0x1F, 0x24, 22, 0x00, 5, 0x00,                    // column 22, row 5
                                         0x1F, 0x28, 0x67, 0x50, 3, 0x00, 0x00, 'a', 'b', 'c'};
    display.feed(stream.data(), stream.size());
    const sim::VfdScreen s = display.screen();
    EXPECT_EQ(s.initialisations, 1);
    EXPECT_EQ(s.cursorCommands, 1);
    EXPECT_EQ(s.colourCommands, 1);
    EXPECT_EQ(s.characters, 3);
    EXPECT_EQ(s.ch[5][22], 'a');
    EXPECT_EQ(s.ch[5][23], 'b');
    EXPECT_EQ(s.ch[0][0], 'c');   // on past the last cell to the first
    EXPECT_EQ(s.colour[0][0], 2);
    EXPECT_EQ(s.ch[1][1], ' ');
    EXPECT_EQ(s.colour[1][1], 7);
}

} // namespace
