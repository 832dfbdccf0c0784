// The firmware sender against the simulated board's loader: its frames
// byte for byte (golden frames from an independent script), its command
// line and failure codes, the version rule, the breaks of the dialogue,
// replies that are no replies, and its trace.
#include "tests/tools/PushRomRig.h"

#include <algorithm>
#include <cstring>
#include <termios.h>
#include <zlib.h>

namespace {

using pushrom::kFileVersion;
using pushrom::kOlderVersion;
using pushrom::Rig;

struct Golden {
    size_t size;
    size_t frames;
    uint32_t crc;
    const char* head;
    const char* tail;
};
const Golden kGolden[] = {
#include "tests/tools/pushrom_frames_golden.inc"
};

std::string joined(const std::vector<std::string>& frames) {
    std::string all;
    for (const std::string& f : frames) all += f;
    return all;
}

TEST_F(Rig, AnOlderBoardGetsTheImageFrameForFrameAndStartsIt) {
    for (const Golden& g : kGolden) {
        SCOPED_TRACE(g.size);
        attachBoard(1, kOlderVersion);
        writeImage(g.size);
        EXPECT_EQ(run(), 0);
        const std::string all = joined(frames());
        EXPECT_EQ(frames().size(), g.frames);
        EXPECT_EQ(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(all.data()), uInt(all.size()))), g.crc);
        const size_t head = std::strlen(g.head), tail = std::strlen(g.tail);
        ASSERT_GE(all.size(), std::max(head, tail));
        EXPECT_EQ(all.substr(0, head), g.head);
        EXPECT_EQ(all.substr(all.size() - tail), g.tail);
        // The board now holds the file and runs it.
        const std::vector<uint8_t> flash = board->loader().flash();
        const std::vector<uint8_t> file = image(g.size);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), flash.begin()));
        EXPECT_TRUE(std::all_of(flash.begin() + long(g.size), flash.end(), [](uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(board->loader().version(), kFileVersion);
        EXPECT_EQ(board->loader().stats().starts, 2);
        // One 30 ms poll step per frame, then the 4 s after the start.
        EXPECT_EQ(clock->elapsedMs(), double(g.frames) * 30 + 4000);
    }
    // The line as the sender set it: 115200 baud, 8 bits, no parity, one stop bit.
    termios t;
    const int fd = ::open(board->path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    ::close(fd);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));
    EXPECT_FALSE(t.c_iflag & INPCK);
}

TEST_F(Rig, ACurrentOrNewerBoardOnlyGetsStarted) {
    const struct {
        const char* board;
        const char* why;
    } cases[] = {
        {kFileVersion, "the same text"},
        {"QD7-IOBOARD ROM Ver. 1.05", "newer"},
        {"QD7-IOBOARD ROM", "shorter than 22 characters: nothing to compare, taken as equal"},
        {"QD7-IOBOARD ROM Ver. ", "21 characters"},
        {"OTHER-BOARD ROM Ver. 1.02", "a different name, the same compared part"},
    };
    writeImage(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        attachBoard(1, c.board);
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(commands(), (std::vector<std::string>{"/i", "/v", "/s", "/s"}));
        EXPECT_EQ(clock->elapsedMs(), 4 * 30 + 1000.0);
        EXPECT_EQ(board->loader().stats().erases, 0);
    }
}

TEST_F(Rig, TheNextRunFindsTheWrittenFirmwareCurrent) {
    const std::string flashFile = std::string(dir) + "/board.flash";
    writeImage(2000);
    attachBoard(1, kOlderVersion, flashFile);
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(board->loader().stats().pagesWritten, 8);
    // The board restarts with the flash it kept.
    attachBoard(1, kOlderVersion, flashFile);
    EXPECT_EQ(board->loader().version(), kFileVersion);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(commands(), (std::vector<std::string>{"/i", "/v", "/s", "/s"}));
}

TEST_F(Rig, FailuresBeforeTheDialogueEndWithTheirCodeAfterThreeSeconds) {
    const std::string longPath = "z:\\" + std::string(257, 'p');   // 260 characters
    struct Case {
        const char* what;
        std::vector<std::string> args;
        size_t size;   // of qd7io.bin; 0: none
        int code;
    } cases[] = {
        {"256 bytes", {}, 256, 3},
        {"65537 bytes", {}, 65537, 3},
        {"one byte", {}, 1, 3},
        {"no file", {}, 0, 2},
        {"a path of 260 characters", {longPath}, 300, 2},
        {"COM10 has five characters", {"COM10"}, 300, 1},
        {"COM9 is no port here", {"COM9"}, 300, 1},
        {"a relative path is taken as the port", {"firmware\\qd7io.bin"}, 300, 1},
        {"ELF", {}, 300, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        attachBoard(1, kOlderVersion);
        const std::string path = std::string(dir) + "/qd7io.bin";
        std::remove(path.c_str());
        if (c.size) {
            std::string bytes(c.size, 'x');
            if (c.code == 6) bytes.replace(0, 4, "\x7f" "ELF");
            fstest::writeBytes(path, bytes);
        }
        EXPECT_EQ(run(c.args), c.code);
        EXPECT_TRUE(frames().empty());
        EXPECT_EQ(clock->elapsedMs(), 3000.0);
    }
}

TEST_F(Rig, TheFirstArgumentOfAKindWinsAndShortOnesAreIgnored) {
    // COM3 COM2: COM3. The file named by a drive path, the first of two.
    attachBoard(3, kOlderVersion);
    writeImage(300, "first.bin", "QD7-IOBOARD ROM Ver. 1.00");   // the board's own version: current
    writeImage(300, "second.bin");
    const std::string first = fstest::toWin(std::string(dir) + "/first.bin");
    const std::string second = fstest::toWin(std::string(dir) + "/second.bin");
    EXPECT_EQ(run({"COM3", "ab", "COM2", first, second, "x"}), 0);
    EXPECT_EQ(commands(), (std::vector<std::string>{"/i", "/v", "/s", "/s"}));
    // With the order turned round the newer file is sent.
    attachBoard(3, kOlderVersion);
    EXPECT_EQ(run({"COM3", second, first}), 0);
    EXPECT_EQ(board->loader().stats().pagesWritten, 2);
}

TEST_F(Rig, ABreakInTheDialogueSendsNothingMoreAndEndsWithZero) {
    const std::vector<std::string> toErase = {"/i", "/v", "/i a:0 x", "/i a:70000 m", "/i a:60000 e", "/i a:60000 m"};
    struct Case {
        const char* what;
        sim::LoaderFault fault;
        int replies;
        int after;
        std::vector<std::string> sent;
        double ms;   // virtual time, when it is fixed
    } cases[] = {
        {"\"/S\" to the inquiry: three inquiries", sim::LoaderFault::WrongCode, 3, 0, {"/i", "/i", "/i"}, 3 * 30},
        {"no reply: five writes of ten polls", sim::LoaderFault::Silence, 100, 0, {"/i", "/i", "/i", "/i", "/i"}, 1500},
        {"no ETX", sim::LoaderFault::NoEtx, 100, 1, {"/i", "/v", "/v", "/v", "/v", "/v"}, 30 + 1500},
        {"a page sum one off: the page is not sent again", sim::LoaderFault::WrongSum, 100, 0,
         {"/i", "/v", "/i a:0 x", "/i a:70000 m", "/i a:60000 e", "/i a:60000 m", "/i data", "/i a:60000 w"}, 8 * 30},
    };
    writeImage(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        attachBoard(1, kOlderVersion);
        board->loader().misbehave(c.fault, c.replies, c.after);
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(commands(), c.sent);
        EXPECT_EQ(clock->elapsedMs(), c.ms);
        EXPECT_EQ(board->loader().stats().starts, 0);
    }
    // An area that is not blank after the erase: field 6 of the m reply.
    const std::string flashFile = std::string(dir) + "/used.flash";
    fstest::writeBytes(flashFile, std::string(sim::FirmwareLoader::kFlashSize, '\0'));
    attachBoard(1, kOlderVersion, flashFile);
    board->loader().misbehave(sim::LoaderFault::Unerasable, 100);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(commands(), toErase);
    EXPECT_EQ(board->loader().stats().starts, 0);
}

TEST_F(Rig, AMissedReplyIsAskedForAgainAndTheDialogueGoesOn) {
    writeImage(600);
    const struct {
        const char* what;
        sim::LoaderFault fault;
        int after;
    } cases[] = {
        {"the inquiry unanswered once", sim::LoaderFault::Silence, 0},
        {"a data frame's reply lost once", sim::LoaderFault::Silence, 6},
        {"a page write's reply lost once: the page goes again and sums right", sim::LoaderFault::Silence, 7},
        {"a reply without ETX once", sim::LoaderFault::NoEtx, 3},
        {"a reply over 4096 bytes once", sim::LoaderFault::LongReply, 2},
        {"a wrong code once", sim::LoaderFault::WrongCode, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        attachBoard(1, kOlderVersion);
        board->loader().misbehave(c.fault, 1, c.after);
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(board->loader().stats().misbehaved, 1);
        const std::vector<uint8_t> flash = board->loader().flash(), file = image(600);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), flash.begin()));
        EXPECT_EQ(board->loader().stats().starts, 2);
        // Every frame once, the missed one twice.
        const std::vector<std::string> f = frames();
        ASSERT_GT(f.size(), size_t(c.after + 1));
        EXPECT_EQ(f[c.after], f[c.after + 1]);
        EXPECT_EQ(f.size(), 6u + 5u + 4u + 1u);
    }
}

// A reply too long for the 4096-byte reply text is no reply: it is never
// read from its wrapped, mixed bytes, even when its end reads as a good one.
TEST_F(Rig, AReplyOver4096BytesIsNeverTakenForOne) {
    writeImage(600);
    board->loader().misbehave(sim::LoaderFault::LongReply, 100);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(commands(), (std::vector<std::string>{"/i", "/i", "/i", "/i", "/i"}));
    EXPECT_EQ(board->loader().stats().replies, 5);
}

// More than the 4096 bytes of one read can be queued: NULs before each
// reply. They are read in pieces in the same poll, and every frame is
// answered the first time.
TEST_F(Rig, MoreThanOneReadOfBytesIsTakenInPieces) {
    writeImage(600);
    board->loader().misbehave(sim::LoaderFault::NulPadded, 1000);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(frames().size(), 6u + 5u + 4u);
    EXPECT_EQ(board->loader().stats().starts, 2);
    const std::vector<uint8_t> flash = board->loader().flash(), file = image(600);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), flash.begin()));
}

TEST_F(Rig, FuzzedRepliesAlwaysEndWithZeroInBoundedTime) {
    writeImage(400);
    // At most 3 tries of 5 writes of 10 polls per step, and the 4 s after
    // the start, over the 6 + 4 + 4 steps of this image.
    const double bound = 14 * 3 * 5 * 10 * 30.0 + 4000;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        attachBoard(1, kOlderVersion);
        board->loader().seed(seed * 2654435761u);
        // Every reply random, or a run of random replies among good ones.
        const int after = int(seed % 4 == 0 ? 0 : seed % 13);
        board->loader().misbehave(sim::LoaderFault::Random, seed % 4 == 0 ? 1000 : int(1 + seed % 5), after);
        const double realStart = pushrom::realMs();
        EXPECT_EQ(run(), 0);
        EXPECT_LE(clock->elapsedMs(), bound);
        EXPECT_LT(pushrom::realMs() - realStart, 60000.0);
    }
}

TEST_F(Rig, EveryFrameAndEveryReplyIsTracedOnTheDebugOutput) {
    writeImage(300);
    attachBoard(1, kFileVersion);
    ASSERT_EQ(run(), 0);
    const std::string expected =
        "Tx:\n/i\n/e\n\x03\n"
        "Rx:\n/I\nF:I,A,0,0,0,0\n/E\n\x03\n"
        "Tx:\n/v\n/e\n\x03\n"
        "Rx:\n/I\nF:V,A,0,0,0,0\nV:QD7-IOBOARD ROM Ver. 1.02\n/E\n\x03\n"
        "Tx:\n/s\n/e\n\x03\n"
        "Rx:\n/S\nF:S,A,0,0,0,0\n/E\n\x03\n"
        "Tx:\n/s\n/e\n\x03\n"
        "Rx:\n/S\nF:S,A,0,0,0,0\n/E\n\x03\n";
    EXPECT_EQ(fstest::readBytes(trace()), expected);

    // An unanswered frame is traced at each write; nothing else is.
    std::remove(trace().c_str());
    attachBoard(1, kFileVersion);
    board->loader().misbehave(sim::LoaderFault::Silence, 100);
    ASSERT_EQ(run(), 0);
    std::string five;
    for (int i = 0; i < 5; ++i) five += "Tx:\n/i\n/e\n\x03\n";
    EXPECT_EQ(fstest::readBytes(trace()), five);

    // No setting, no trace anywhere.
    std::remove(trace().c_str());
    unsetenv("QD7_DEBUG_OUT");
    attachBoard(1, kFileVersion);
    ASSERT_EQ(run(), 0);
    EXPECT_FALSE(fstest::exists(trace()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST(PushRomReply, OnlyTheStartOfEachLineIsRead) {
    struct Case {
        const char* text;
        char code;
        bool status, version;
        char f1, f2;
        uint32_t f3, f4, f5, f6;
        const char* versionText;
    } cases[] = {
        {"/I\r\nF:X,A,60000,100,0,5c\r\n/E\r\n\x03", 'I', true, false, 'X', 'A', 0x60000, 0x100, 0, 0x5c, ""},
        // The last "/" line before "/E" gives the code; what follows "/E" is not read.
        {"/S\n/I\n/E\n/N\nF:E,A,1,2,3,4\n\x03", 'I', false, false, 0, 0, 0, 0, 0, 0, ""},
        // Fields that are not there stay 0; a field that does not read ends the line.
        {"/I\nF:M,A,7\n\x03", 'I', true, false, 'M', 'A', 7, 0, 0, 0, ""},
        {"/I\nF:M,A,zz,5\n\x03", 'I', true, false, 'M', 'A', 0, 0, 0, 0, ""},
        {"/I\nF:M\n\x03", 'I', true, false, 'M', 0, 0, 0, 0, 0, ""},
        {"/I\nF:W,A, 0x1f,+2,-1,123456789ab\n\x03", 'I', true, false, 'W', 'A', 0x1f, 2, 0xFFFFFFFFu, 0xFFFFFFFFu, ""},
        // The version ends at the first byte outside printable ASCII.
        {"/I\nV:QD7 1.02\x01junk\n\x03", 'I', false, true, 0, 0, 0, 0, 0, 0, "QD7 1.02"},
        {"/I\nV:ab\xff" "cd\n\x03", 'I', false, true, 0, 0, 0, 0, 0, 0, "ab"},
        // Other lines are skipped whole; a status word inside a line is not a line.
        {"junk F:X,A,1,1,1,1\n x/S\n/\n\x03", 0, false, false, 0, 0, 0, 0, 0, 0, ""},
        {"", 0, false, false, 0, 0, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PushRomReply r;
        r.code = 'Q';
        pushRomParseReply(c.text, &r);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.statusLine, c.status);
        EXPECT_EQ(r.versionLine, c.version);
        EXPECT_EQ(r.field1, c.f1);
        EXPECT_EQ(r.field2, c.f2);
        EXPECT_EQ(r.field3, c.f3);
        EXPECT_EQ(r.field4, c.f4);
        EXPECT_EQ(r.field5, c.f5);
        EXPECT_EQ(r.field6, c.f6);
        EXPECT_STREQ(r.version, c.versionText);
    }
    // 128 characters at most.
    PushRomReply r;
    const std::string longText = "/I\nV:" + std::string(200, 'v') + "\n\x03";
    pushRomParseReply(longText.c_str(), &r);
    EXPECT_EQ(std::strlen(r.version), 128u);
}

// Replies are outside input: a few thousand deterministic mutations of good
// ones (bytes changed, cut, doubled), each read without going out of the
// text, and a version never longer than 128 characters.
TEST(PushRomReply, MutatedRepliesReadCleanly) {
    const std::string good[] = {
        "/I\nF:W,A,60000,100,0,5c\n/E\n\x03",
        "/I\nF:V,A,0,0,0,0\nV:QD7-IOBOARD ROM Ver. 1.02\n/E\n\x03",
        "/S\r\nF:S,A,0,0,0,0\r\n/E\r\n\x03",
    };
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 8; };
    for (int round = 0; round < 3000; ++round) {
        std::string t = good[round % 3];
        const int edits = 1 + int(next() % 6);
        for (int e = 0; e < edits && !t.empty(); ++e) {
            const size_t at = next() % t.size();
            switch (next() % 4) {
            case 0: t[at] = char(next()); break;
            case 1: t.erase(at, 1 + next() % 4); break;
            case 2: t.insert(at, t.substr(at, 1 + next() % 8)); break;
            case 3: t[at] = "/:,\nFVE0fx"[next() % 11]; break;
            }
        }
        // As the sender keeps it: no NUL inside.
        t.erase(std::remove(t.begin(), t.end(), '\0'), t.end());
        PushRomReply r;
        pushRomParseReply(t.c_str(), &r);
        EXPECT_LE(std::strlen(r.version), 128u);
    }
}

} // namespace
