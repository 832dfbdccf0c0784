// The message-log readers of the test menus: the error entries of a kind
// newest first with a repeat counted once, the system lines newest first,
// the error names against rows written from the table of names
// (error_names_golden.py), and the readers over mutated log files, whose
// texts go into buffers of exactly the callers' sizes.
#include "game/shell/cHvtUnitDispString.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdSysSystem.h"
#include "game/testmenu/cQdUnitTestMenuBase.h"
#include "platform/base/TestClock.h"

#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

#include "error_names_golden.inc"

using Log = cHvtUnitMessageLog;
using Menu = cQdUnitTestMenuBase;

struct Entry {
    uint32_t code, subCode, kind;
    int64_t time;
    const char* text;
};

struct LogReaders : testing::Test {
    fstest::TempDir drive;
    std::unique_ptr<fstest::ScopedEnv> env;
    plat::ManualClock clock{1000000000ull, 1767225600};
    std::unique_ptr<plat::ScopedClock> scoped;
    cQdSysSystem sys;
    std::unique_ptr<Log> log;
    std::string file;

    void SetUp() override {
        env = std::make_unique<fstest::ScopedEnv>("QD7_DRIVE_D", drive.path().c_str());
        scoped = std::make_unique<plat::ScopedClock>(&clock);
        file = drive.path() + "/qd7/messagelog.dat";
        ASSERT_EQ(cQdSysSystem::getInstance(), &sys);
    }
    void TearDown() override { sys.mpMessageLog = nullptr; }
    // A log started from its file (a new one when there is none), read by
    // the menus.
    Log& started() {
        sys.mpMessageLog = nullptr;
        log = std::make_unique<Log>(Log::kDefaultPath);
        log->start();
        sys.mpMessageLog = log.get();
        return *log;
    }
    // Entries in order of arrival, filed into the log's lists.
    Log& with(std::initializer_list<Entry> entries) {
        Log& l = started();
        for (const Entry& e : entries) l.addRecord(e.code, e.subCode, e.text, e.kind, e.time);
        l.save();
        return l;
    }
};

// What the error reader gives for (kind, n): the code, sub-code, time and
// text, or none.
struct Read {
    bool found;
    int32_t code, subCode;
    int64_t time;
    std::string text, name;
    bool operator==(const Read&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Read& r) {
    return o << (r.found ? "" : "none ") << r.code << "/" << r.subCode << " @" << r.time << " '" << r.text << "'";
}
Read readError(uint32_t kind, uint32_t n) {
    Read r{false, -7, -7, -7, "untouched", "untouched"};
    char text[Menu::kLogTextSize] = "untouched";
    char name[Menu::kErrorNameSize] = "untouched";
    r.found = Menu::getErrorLogText(kind, n, &r.code, &r.subCode, &r.time, text, name);
    r.text = text;
    r.name = name;
    return r;
}
Read found(int32_t code, int32_t sub, int64_t time, const char* text) {
    return {true, code, sub, time, text, Menu::errorName(code, sub)};
}
const Read kNone{false, -7, -7, -7, "untouched", "untouched"};

TEST(ErrorNames, EveryRangeEdgeAndOverpaySubCodeAgainstTheTable) {
    uint32_t longest = 0;
    for (const ErrorNameGolden& g : kErrorNameGolden) {
        EXPECT_STREQ(Menu::errorName(g.code, g.subCode), g.name) << g.code << "/" << g.subCode;
        longest = std::max<uint32_t>(longest, uint32_t(std::strlen(g.name)) + 1);
    }
    EXPECT_EQ(longest, kLongestErrorName);
    EXPECT_LE(kLongestErrorName, Menu::kErrorNameSize);
}

TEST_F(LogReaders, AKindsErrorsNewestFirstARepeatCountingOnce) {
    with({
        {2101, 1, 21, 100, "oldest"},
        {2102, 0, 21, 200, "twice"},
        {1102, 5, 22, 250, "other station"},
        {2102, 0, 21, 200, "twice again"},   // logged twice: one entry
        {2101, 1, 21, 300, "same code later"},
        {9803, 0, 21, 400, "newest"},
        {9803, 0, 21, 400, "newest again"},
    });
    struct Row {
        uint32_t kind, n;
        Read want;
    };
    const Row rows[] = {
        {21, 0, found(9803, 0, 400, "newest again")},   // the newest of its repeats is the one read
        {21, 1, found(2101, 1, 300, "same code later")},
        {21, 2, found(2102, 0, 200, "twice again")},
        {21, 3, found(2101, 1, 100, "oldest")},
        {21, 4, kNone},
        {22, 0, found(1102, 5, 250, "other station")},
        {22, 1, kNone},
        {20, 0, kNone},
        {21, UINT32_MAX, kNone},
    };
    for (const Row& row : rows) EXPECT_EQ(readError(row.kind, row.n), row.want) << row.kind << " " << row.n;
    EXPECT_EQ(readError(21, 0).name, "調整中");
}

TEST_F(LogReaders, TheSharedListIsReadByKindAndAnAllZeroNewestEntryIsARepeat) {
    with({
        {7201, 3, 10, 500, "centre"},
        {1, 1, 11, 600, "another kind"},
        {0, 0, 10, 0, "zero"},   // newest of kind 10, all zero
        {0, 99, 10, 700, "a system line"},
    });
    EXPECT_EQ(readError(10, 0), found(7201, 3, 500, "centre"));
    EXPECT_EQ(readError(10, 1), kNone);
    EXPECT_EQ(readError(11, 0), found(1, 1, 600, "another kind"));
    EXPECT_EQ(readError(10, 0).name, "I/O基板 通信タイムアウトエラー");
}

TEST_F(LogReaders, TheSystemLinesNewestFirstWithoutSkippingRepeats) {
    with({
        {0, 99, 0, 10, "first"},
        {0, 99, 5, 20, "second"},
        {2101, 1, 20, 25, "an error"},
        {0, 99, 0, 20, "second"},
    });
    const auto entry = [](uint32_t n) {
        int64_t time = -1;
        char text[Menu::kLogTextSize] = "untouched";
        const bool ok = Menu::getMessageLogEntry(n, &time, text);
        return std::make_tuple(ok, time, std::string(text));
    };
    EXPECT_EQ(entry(0), std::make_tuple(true, int64_t(20), std::string("second")));
    EXPECT_EQ(entry(1), std::make_tuple(true, int64_t(20), std::string("second")));
    EXPECT_EQ(entry(2), std::make_tuple(true, int64_t(10), std::string("first")));
    EXPECT_EQ(entry(3), std::make_tuple(false, int64_t(-1), std::string("untouched")));
    sys.mpMessageLog = nullptr;
    EXPECT_EQ(entry(0), std::make_tuple(false, int64_t(-1), std::string("untouched")));
}

// A text of the full 40 bytes is given whole; one whose 40th byte leads a
// two-byte character loses that byte, and the text is always ended.
TEST_F(LogReaders, TextsAreCutToFortyBytesOnACharacterBoundary) {
    Log& l = with({{2101, 1, 20, 1, "x"}, {2101, 1, 20, 2, "y"}});
    auto* older = static_cast<Log::LogRecord*>(l.mStationList[0].getElement(0));
    auto* newer = static_cast<Log::LogRecord*>(l.mStationList[0].getElement(1));
    std::memset(older->mText, 'a', sizeof older->mText);   // no terminator at all
    std::memset(newer->mText, 'b', 39);
    newer->mText[39] = '\x82';   // a lead byte whose trail was cut off
    newer->mText[40] = 0;
    const auto text = [](uint32_t n) {
        auto buffer = std::make_unique<char[]>(Menu::kLogTextSize);   // exactly the callers' size
        EXPECT_TRUE(Menu::getErrorLogText(20, n, nullptr, nullptr, nullptr, buffer.get(), nullptr));
        return std::string(buffer.get());
    };
    EXPECT_EQ(text(0), std::string(39, 'b'));
    EXPECT_EQ(text(1), std::string(40, 'a'));
}

using Bytes = std::vector<uint8_t>;
Bytes slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void spit(const std::string& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Mutations of a valid log file: every entry the log loads reads back
// through both readers into buffers of exactly the callers' sizes, each
// text ended within 40 bytes on a character boundary, each name one of
// the table's.
TEST_F(LogReaders, MutatedLogFilesReadBackSafely) {
    {
        Log& l = started();
        for (uint32_t i = 0; i < 40; ++i)
            l.addRecord(i % 4 ? 1100 + i % 6 : 2301 + i % 4, i % 5, "エラーの記録テキスト", i % 3 ? 20 + i % 4 : 10,
                        1000 + i / 2);
        for (uint32_t i = 0; i < 12; ++i) l.addRecord(0, 99, "システムの行", 0, 2000 + i);
        l.save();
    }
    const Bytes base = slurp(file);
    ASSERT_GT(base.size(), 33u + 52u * 40u);
    std::set<std::string> names;
    for (const ErrorNameGolden& g : kErrorNameGolden) names.insert(g.name);
    std::mt19937 rng(93);
    for (int round = 0; round < 2000; ++round) {
        Bytes b = base;
        switch (rng() % 4) {
        case 0:
            for (int k = 0; k < 8; ++k) b[33 + rng() % (b.size() - 33)] = uint8_t(rng());
            break;
        case 1:   // whole texts of random bytes
            for (uint32_t r = 0; r < 52; ++r) {
                const size_t at = 33 + 52 * (rng() % ((b.size() - 33) / 52)) + 12;
                for (uint32_t k = 0; k < 40; ++k) b[at + k] = uint8_t(rng());
            }
            break;
        case 2: b.resize(rng() % b.size()); break;
        default: b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
        }
        spit(file, b);
        SCOPED_TRACE("round " + std::to_string(round));
        started();
        auto text = std::make_unique<char[]>(Menu::kLogTextSize);
        auto name = std::make_unique<char[]>(Menu::kErrorNameSize);
        const auto checkText = [&] {
            const uint32_t n = uint32_t(std::strlen(text.get()));
            ASSERT_LE(n, 40u);
            ASSERT_EQ(cutSystemText(text.get(), 40), n);
        };
        for (uint32_t kind : {10u, 11u, 20u, 21u, 22u, 23u}) {
            const uint32_t listed = log->listOfKind(kind).getLength();
            uint32_t n = 0;
            for (; n <= listed; ++n) {
                int32_t code, sub;
                int64_t time;
                if (!Menu::getErrorLogText(kind, n, &code, &sub, &time, text.get(), name.get())) break;
                checkText();
                ASSERT_TRUE(names.count(name.get())) << code << "/" << sub;
                ASSERT_STREQ(name.get(), Menu::errorName(code, sub));
            }
            ASSERT_LE(n, listed);
        }
        const uint32_t lines = log->mSystemList.getLength();
        for (uint32_t n = 0; n < lines; ++n) {
            int64_t time;
            ASSERT_TRUE(Menu::getMessageLogEntry(n, &time, text.get()));
            checkText();
        }
        ASSERT_FALSE(Menu::getMessageLogEntry(lines, nullptr, text.get()));
    }
}

} // namespace
