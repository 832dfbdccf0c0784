/*
 * Tests local-time conversion and the splitting of paths into their parts. The time tests run
 * between a set-up that fixes the time zone and a tear-down that removes it, because makeTime and
 * the calendar getters work in local time. Most path checks come from a table: a base directory
 * and an input go in, and six result fields are compared. Narrow literals must be encoded as
 * Shift-JIS, or the trail-byte case would test nothing.
 */
#include "engine/core/KxPath.h"
#include "engine/core/KxTime.h"
#include "platform/base/TestClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

class ZoneFixture : public testing::Test {
protected:
    void SetUp() override {
        // The POSIX sign is reversed: JST-9 is nine hours ahead of UTC. tzset makes the C library
        // take up the new value.
        setenv("TZ", "JST-9", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

using KxTimeTest = ZoneFixture;

TEST_F(KxTimeTest, MakeTimeIsLocalMidnight) {
    EXPECT_EQ(makeTime(2010, 1, 1, 0, 0, 0), 1262271600);   // 2009-12-31 15:00 UTC
    EXPECT_EQ(makeTime(2026, 12, 15, 22, 21, 29) - makeTime(2026, 12, 15, 0, 0, 0), 22 * 3600 + 21 * 60 + 29);
}

TEST_F(KxTimeTest, MakeTimeTakesAnyFieldValues) {
    EXPECT_EQ(makeTime(2009, 13, 1, 0, 0, 0), makeTime(2010, 1, 1, 0, 0, 0));
    EXPECT_EQ(makeTime(2010, 0, 1, 0, 0, 0), makeTime(2009, 12, 1, 0, 0, 0));
    // Months count from January = 1, so 0 is December of the year before and -11 is January of the
    // year before.
    EXPECT_EQ(makeTime(2010, -11, 1, 0, 0, 0), makeTime(2009, 1, 1, 0, 0, 0));
    EXPECT_EQ(makeTime(2010, 1, 1, 0, 0, 3600), makeTime(2010, 1, 1, 1, 0, 0));
    // Beyond what the library can hold: its answer for a time it cannot make.
    EXPECT_EQ(makeTime(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN), -1);
    EXPECT_EQ(makeTime(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX), -1);
    EXPECT_EQ(makeTime(INT32_MIN, 1, 1, 0, 0, 0), -1);
}

TEST_F(KxTimeTest, CalendarFieldsComeThroughTheCache) {
    KxTime t{makeTime(2024, 2, 29, 23, 59, 58)};
    EXPECT_EQ(t.getYear(), 2024);
    EXPECT_EQ(t.getMonth(), 2);
    EXPECT_EQ(t.getDay(), 29);
    EXPECT_EQ(t.getHour(), 23);
    EXPECT_EQ(t.getMinute(), 59);
    EXPECT_EQ(t.getSecond(), 58);
    EXPECT_EQ(getLocalTimeCache().value, t.value);
    // Two seconds after 23:59:58 on 29 February 2024 is midnight on 1 March, a Friday, which the
    // cache holds as 5, counting from Sunday = 0.
    KxTime u{t.value + 2};   // a different value re-converts
    EXPECT_EQ(u.getMonth(), 3);
    EXPECT_EQ(u.getDay(), 1);
    EXPECT_EQ(getLocalTimeCache().weekday, 5);
}

TEST_F(KxTimeTest, SetNowReadsTheInjectedClock) {
    plat::ManualClock clock(1000000000ull, 1767225600);
    plat::ScopedClock use(&clock);
    KxTime t;
    t.setNow();
    EXPECT_EQ(t.value, 1767225600);
}

// One row of the table: base and in go in, and the other fields are what makeAbsolutePath must
// give. The drive is the letter without its colon, or two backslashes for a network share.
struct PathCase {
    const char* base;
    const char* in;
    const char* path;
    const char* directory;
    const char* drive;
    const char* fileName;
    const char* baseName;
    const char* extension;
};

class PathTable : public testing::TestWithParam<PathCase> {};

TEST_P(PathTable, MakeAbsoluteNormalisesAndSplits) {
    const PathCase& c = GetParam();
    setBaseDirectoryText(c.base);
    KxPathParts p;
    makeAbsolutePath(&p, c.in);
    EXPECT_STREQ(p.path, c.path);
    EXPECT_STREQ(p.directory, c.directory);
    EXPECT_STREQ(p.drive, c.drive);
    EXPECT_STREQ(p.fileName, c.fileName);
    EXPECT_STREQ(p.baseName, c.baseName);
    EXPECT_STREQ(p.extension, c.extension);
    // The base directory is kept outside the test, so it is set back for the tests that follow.
    setBaseDirectoryText("");
}

// A file name splits at its first dot, so a.b.c gives a and b.c. Climbing with .. stops at the
// drive, so two of them under z: still give z:\x.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathTable,
    testing::Values(
        PathCase{"d:\\data", "sub\\..\\file.txt", "d:\\data\\file.txt", "d:\\data", "d", "file.txt", "file", "txt"},
        PathCase{"d:\\data", "a/b/c.bin", "d:\\data\\a\\b\\c.bin", "d:\\data\\a\\b", "d", "c.bin", "c", "bin"},
        PathCase{"d:\\data", "a.b.c", "d:\\data\\a.b.c", "d:\\data", "d", "a.b.c", "a", "b.c"},
        PathCase{"d:\\data", "\\\\host\\share\\x.y", "\\\\host\\share\\x.y", "\\\\host\\share", "\\\\", "x.y", "x", "y"},
        PathCase{"d:\\data", "c:\\root\\\\twice\\f", "c:\\root\\twice\\f", "c:\\root\\twice", "c", "f", "f", ""},
        PathCase{"d:\\data", "../up", "d:\\data\\..\\up", "d:\\data\\..", "d", "up", "up", ""},   // not resolved with "/"
        PathCase{"z:\\", "..\\..\\x", "z:\\x", "z:", "z", "x", "x", ""},
        // A trail byte of 0x5C is not a separator: 表 is 95 5C.
        PathCase{"d:\\data", "表\\ソ.txt", "d:\\data\\表\\ソ.txt", "d:\\data\\表", "d", "ソ.txt", "ソ", "txt"},
        // Half-width katakana stand alone and do not take the next byte.
        PathCase{"d:\\data", "\xB1\\f.x", "d:\\data\\\xB1\\f.x", "d:\\data\\\xB1", "d", "f.x", "f", "x"},
        // A lead byte at the end does not swallow the terminating zero.
        PathCase{"d:\\data", "end\x81", "d:\\data\\end\x81", "d:\\data", "d", "end\x81", "end\x81", ""}));

TEST(Path, JoinIsBoundedByThePathField) {
    setBaseDirectoryText(std::string(250, 'b').c_str());
    KxPathParts p;
    makeAbsolutePath(&p, std::string(100, 'f').c_str());
    // 250 + 1 backslash + 8 = 259: the join is cut there, so 8 of the 100 f characters are left
    // for the file name.
    EXPECT_EQ(std::string(p.path).size(), 259u);
    EXPECT_EQ(std::string(p.fileName).size(), 8u);
    setBaseDirectoryText("");
    KxPathParts untouched;
    untouched.path[0] = 'q';
    makeAbsolutePath(&untouched, nullptr);
    EXPECT_EQ(untouched.path[0], 'q');
}

TEST(Path, NormaliseKeepsLeadingBackslashes) {
    char a[] = "\\\\\\server/x//y";
    normalisePath(a);
    EXPECT_STREQ(a, "\\\\\\server\\x\\\\y");   // slashes become backslashes; only source pairs merge
    char b[] = "a\\..\\..\\b";
    normalisePath(b);
    EXPECT_STREQ(b, "b");   // never before the start
}

} // namespace
