#include "platform/fs/Profile.h"

#include "tests/support/FsTestUtil.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using fstest::TempDir;

std::string get(const std::string& path, const char* section, const char* key, const char* def = "<default>",
                uint32_t size = 256) {
    std::string out(size, '\xEE');
    const uint32_t n = plat::getProfileString(section, key, def, out.data(), size, path.c_str());
    EXPECT_EQ(out[n], 0) << "terminated";
    EXPECT_EQ(n, std::strlen(out.c_str()));
    return out.substr(0, n);
}

const char kSample[] =
    "; settings of the cabinet\r\n"
    "orphan=before any section\r\n"
    "[GAME]\r\n"
    "  Volume = 12  \r\n"
    "Name=\"  quoted  \"\r\n"
    "Single='single'\r\n"
    "Mixed=\"mixed'\r\n"
    "Twice=\"\"x\"\"\r\n"
    "Empty=\r\n"
    "Eq=a=b\r\n"
    ";Commented=1\r\n"
    "volume=second\r\n"
    "\x95\x5c=hyo\r\n"
    "\r\n"
    "[Display]\n"
    "Resolution=1280x720\n"
    "[game]\r\n"
    "Late=ignored\r\n"
    "[ \x83\x5d ]\r\n"
    "Key=so\r\n";

TEST(Profile, ReadsWindowsProfileSemantics) {
    TempDir tmp;
    fstest::writeBytes(tmp.at("config.ini"), kSample);
    const std::string path = tmp.win("config.ini");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"GAME", "Volume", "12"},
        {"game", "VOLUME", "12"},            // case-free, first key wins
        {"GAME", "Name", "  quoted  "},      // one pair of quotes, blanks inside kept
        {"GAME", "Single", "single"},
        {"GAME", "Mixed", "\"mixed'"},       // quotes that do not pair stay
        {"GAME", "Twice", "\"x\""},          // only one pair
        {"GAME", "Empty", ""},
        {"GAME", "Eq", "a=b"},
        {"GAME", ";Commented", "<default>"},
        {"GAME", "\x95\x5c", "hyo"},          // 表 as a key
        {"GAME", "Late", "<default>"},       // only the first section of a name counts
        {"GAME", "orphan", "<default>"},
        {"DISPLAY", "resolution", "1280x720"},   // LF lines
        {"\x83\x5d", "key", "so"},           // ソ's trail byte is ']'
        {"GAME", "Missing", "<default>"},
        {"NoSection", "Volume", "<default>"},
        // The caller's names are trimmed as the file's are.
        {" GAME", "Volume ", "12"},
        {"\tgame\t", " \tvolume", "12"},
        {" \x83\x5d ", "Key ", "so"},
        {"GAME", " ", "<default>"},
    };
    for (const Case& c : cases) EXPECT_EQ(get(path, c.section, c.key), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(get(tmp.win("none.ini"), "GAME", "Volume"), "<default>");
    EXPECT_EQ(get(path, "GAME", "Missing", nullptr), "");
}

TEST(Profile, ValuesAreCutAtTheBuffer) {
    TempDir tmp;
    const std::string longValue(300, 'v');
    std::string dbcs(254, 'a');
    dbcs += "\x95\x5c\x95\x5c";   // 表 would straddle the 255th byte
    fstest::writeBytes(tmp.at("c.ini"), "[S]\r\nLong=" + longValue + "\r\nWide=" + dbcs + "\r\n");
    const std::string path = tmp.win("c.ini");
    EXPECT_EQ(get(path, "S", "Long"), longValue.substr(0, 255));
    EXPECT_EQ(get(path, "S", "Wide"), dbcs.substr(0, 254)) << "never half a character";
    EXPECT_EQ(get(path, "S", "Long", "", 4), "vvv");
    char one[1] = {'x'};
    EXPECT_EQ(plat::getProfileString("S", "Long", "", one, 1, path.c_str()), 0u);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(get(tmp.win("none"), "S", "Long", longValue.c_str()), longValue.substr(0, 255));
}

TEST(Profile, WritesKeepEverythingElse) {
    TempDir tmp;
    const std::string file = tmp.at("config.ini");
    const std::string path = tmp.win("config.ini");
    const std::string before =
        "; hand-written\r\n"
        "[GAME]\r\n"
        "Volume = 12\r\n"
        "Speed=1\n"
        "; about display\r\n"
        "\r\n"
        "[DISPLAY]\r\n"
        "Mode=a";
    fstest::writeBytes(file, before);
    chmod(file.c_str(), 0640);
    struct Step {
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    };
    const Step steps[] = {
        // In place: key spelling and blanks before the value stay.
        {"game", "VOLUME", "30",
         "; hand-written\r\n[GAME]\r\nVolume = 30\r\nSpeed=1\n; about display\r\n\r\n[DISPLAY]\r\nMode=a"},
        // A new key goes after the last key of its section.
        {"GAME", "Stereo", "on",
         "; hand-written\r\n[GAME]\r\nVolume = 30\r\nSpeed=1\nStereo=on\r\n; about display\r\n\r\n[DISPLAY]\r\nMode=a"},
        // The last line had no line break.
        {"DISPLAY", "Mode", "b",
         "; hand-written\r\n[GAME]\r\nVolume = 30\r\nSpeed=1\nStereo=on\r\n; about display\r\n\r\n[DISPLAY]\r\nMode=b\r\n"},
        {"SOUNDS", "Level", "\x95\x5c",
         "; hand-written\r\n[GAME]\r\nVolume = 30\r\nSpeed=1\nStereo=on\r\n; about display\r\n\r\n[DISPLAY]\r\nMode=b\r\n"
         "[SOUNDS]\r\nLevel=\x95\x5c\r\n"},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(plat::writeProfileString(s.section, s.key, s.value, path.c_str())) << s.key;
        EXPECT_EQ(fstest::readBytes(file), s.after) << s.key;
        EXPECT_EQ(get(path, s.section, s.key), s.value);
    }
    struct stat st;
    stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its mode";
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(tmp.path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

// Names with blanks around them write the entry the file would read as
// theirs, so a second write finds it instead of adding another line.
TEST(Profile, WritesTrimTheCallersNames) {
    TempDir tmp;
    const std::string path = tmp.win("config.ini");
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(plat::writeProfileString("Sec", "Key ", "1", path.c_str()));
        ASSERT_TRUE(plat::writeProfileString(" Sec\t", "\tOther", "2", path.c_str()));
    }
    EXPECT_EQ(fstest::readBytes(tmp.at("config.ini")), "[Sec]\r\nKey=1\r\nOther=2\r\n");
    EXPECT_EQ(get(path, " Sec", "Key "), "1");
    EXPECT_EQ(get(path, "Sec", "Other"), "2");
    // Trimmed, a name may end in a lead byte that would take the ']' or '='.
    EXPECT_FALSE(plat::writeProfileString("GAME\x95 ", "Volume", "1", path.c_str()));
    EXPECT_FALSE(plat::writeProfileString("GAME", "Key\x82\t", "1", path.c_str()));
    EXPECT_EQ(fstest::readBytes(tmp.at("config.ini")), "[Sec]\r\nKey=1\r\nOther=2\r\n");
}

// A power cut between a temporary's creation and its rename leaves it
// behind; the next process's first write of the file clears those of
// writers that are gone, and leaves a live writer's and other files alone.
TEST(Profile, StaleTemporariesGoAtTheFirstWrite) {
    TempDir tmp;
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string live = std::to_string(getppid());
    const std::string dead = std::to_string(gone);
    const std::string self = std::to_string(getpid());   // an earlier holder of this pid
    const std::vector<std::string> stale = {"config.ini." + dead + ".0.tmp", "config.ini." + dead + ".17.tmp",
                                            "config.ini." + self + ".3.tmp"};
    const std::vector<std::string> kept = {"config.ini." + live + ".0.tmp", "config.ini.bak",
                                           "config.ini." + dead + ".x.tmp", "config.ini." + dead + ".0.tmp.old",
                                           "other.ini." + dead + ".0.tmp", "config.ini.tmp"};
    for (const std::string& n : stale) fstest::writeBytes(tmp.at(n), "[GAME]\r\nVolume=");
    for (const std::string& n : kept) fstest::writeBytes(tmp.at(n), "keep");
    ASSERT_TRUE(plat::writeProfileString("GAME", "Volume", "3", tmp.win("config.ini").c_str()));
    for (const std::string& n : stale) EXPECT_FALSE(fstest::exists(tmp.at(n))) << n;
    for (const std::string& n : kept) EXPECT_EQ(fstest::readBytes(tmp.at(n)), "keep") << n;
    EXPECT_EQ(get(tmp.win("config.ini"), "GAME", "Volume"), "3");
}

TEST(Profile, WriteCreatesAMissingFile) {
    TempDir tmp;
    ASSERT_TRUE(plat::writeProfileString("GAME", "Volume", "5", tmp.win("new.ini").c_str()));
    EXPECT_EQ(fstest::readBytes(tmp.at("new.ini")), "[GAME]\r\nVolume=5\r\n");
    ASSERT_TRUE(plat::writeProfileString("GAME", "Speed", "2", tmp.win("new.ini").c_str()));
    EXPECT_EQ(fstest::readBytes(tmp.at("new.ini")), "[GAME]\r\nVolume=5\r\nSpeed=2\r\n");
    EXPECT_FALSE(plat::writeProfileString("GAME", "Volume", "5", tmp.win("nodir\\new.ini").c_str()));
}

TEST(Profile, RefusesTextsThatWouldNotReadBack) {
    TempDir tmp;
    const std::string path = tmp.win("c.ini");
    fstest::writeBytes(tmp.at("c.ini"), "[GAME]\r\nVolume=1\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"GAME", "Volume", "1\r\n[GAME]\r\nCredit=999"},   // no lines smuggled in
        {"GAME", "Volume", "1\n"},
        {"GAME", "Credit=9", "1"},
        {"GAME]x", "Volume", "1"},
        {"GAME", "  ", "1"},
        {"GAME", "[x", "1"},
        {"GAME", ";x", "1"},
        {"G\nAME", "Volume", "1"},
        {"GAME", "Key\x82", "1"},    // the lead byte would swallow the '='
        {"GAME\x95", "Volume", "1"}, // or the ']'
        {"GAME", "\x95\x5c\xE0", "1"},
        {nullptr, "Volume", "1"},
        {"GAME", nullptr, "1"},
        {"GAME", "Volume", nullptr},
    };
    for (const Case& c : cases) EXPECT_FALSE(plat::writeProfileString(c.section, c.key, c.value, path.c_str()));
    EXPECT_EQ(fstest::readBytes(tmp.at("c.ini")), "[GAME]\r\nVolume=1\r\n");
}

TEST(Profile, NamesEndingInADoubleByteCharacterReadBack) {
    TempDir tmp;
    const std::string path = tmp.win("c.ini");
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(plat::writeProfileString("\x83\x5d", "\x95\x5c", "v", path.c_str()));   // ソ, 表
        ASSERT_TRUE(plat::writeProfileString("\x83\x5d", "k\xB1", "w", path.c_str()));       // half-width ｱ
    }
    EXPECT_EQ(fstest::readBytes(tmp.at("c.ini")), "[\x83\x5d]\r\n\x95\x5c=v\r\nk\xB1=w\r\n");
    EXPECT_EQ(get(path, "\x83\x5d", "\x95\x5c"), "v");
}

// A config.ini that is there but cannot be read as a file is left alone,
// and reads give the defaults.
TEST(Profile, UnreadableFileIsNeverRebuilt) {
    TempDir tmp;
    std::filesystem::create_directory(tmp.at("config.ini"));
    fstest::writeBytes(tmp.at("config.ini/inner"), "keep");
    const std::string dir = tmp.win("config.ini");
    EXPECT_FALSE(plat::writeProfileString("GAME", "Volume", "1", dir.c_str()));
    EXPECT_EQ(get(dir, "GAME", "Volume"), "<default>");
    EXPECT_TRUE(std::filesystem::is_directory(tmp.at("config.ini")));
    EXPECT_EQ(fstest::readBytes(tmp.at("config.ini/inner")), "keep");

    // A FIFO has no writer: opening it must not wait for one.
    ASSERT_EQ(mkfifo(tmp.at("fifo.ini").c_str(), 0644), 0);
    const std::string fifo = tmp.win("fifo.ini");
    EXPECT_EXIT(
        {
            alarm(10);
            char out[16];
            const bool wrote = plat::writeProfileString("GAME", "Volume", "1", fifo.c_str());
            const uint32_t n = plat::getProfileString("GAME", "Volume", "d", out, sizeof out, fifo.c_str());
            std::error_code ec;
            std::filesystem::remove_all(tmp.path(), ec);   // the child runs no destructors
            std::exit(!wrote && n == 1 && out[0] == 'd' ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    struct stat st;
    ASSERT_EQ(lstat(tmp.at("fifo.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A settings file the user may not write, or a folder it may not write in:
// the write is refused and the file is left as it was, with no temporary.
TEST(Profile, RefusedByModeLeavesTheFileAlone) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write anything; the unprivileged run checks this";
    TempDir tmp;
    std::filesystem::create_directory(tmp.at("ro"));
    fstest::writeBytes(tmp.at("ro/config.ini"), "[GAME]\r\nVolume=1\r\n");
    chmod(tmp.at("ro").c_str(), 0555);
    EXPECT_FALSE(plat::writeProfileString("GAME", "Volume", "2", tmp.win("ro\\config.ini").c_str()));
    EXPECT_EQ(get(tmp.win("ro\\config.ini"), "GAME", "Volume"), "1");
    chmod(tmp.at("ro").c_str(), 0755);
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(tmp.at("ro"))) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1u);

    fstest::writeBytes(tmp.at("locked.ini"), "[GAME]\r\nVolume=1\r\n");
    chmod(tmp.at("locked.ini").c_str(), 0);
    EXPECT_FALSE(plat::writeProfileString("GAME", "Volume", "2", tmp.win("locked.ini").c_str()));
    EXPECT_EQ(get(tmp.win("locked.ini"), "GAME", "Volume"), "<default>");   // cannot be read either
    chmod(tmp.at("locked.ini").c_str(), 0644);
    EXPECT_EQ(fstest::readBytes(tmp.at("locked.ini")), "[GAME]\r\nVolume=1\r\n") << "never rebuilt";
}

// A writer killed at any moment leaves the old or the new file.
TEST(Profile, KillDuringWriteLeavesOldOrNew) {
    TempDir tmp;
    const std::string file = tmp.at("config.ini");
    const std::string path = tmp.win("config.ini");
    // Large enough that a write takes a while.
    std::string filler;
    for (int i = 0; i < 20000; ++i) filler += "; padding line " + std::to_string(i) + "\r\n";
    auto content = [&](const char* v) { return filler + "[GAME]\r\nValue=" + std::string(v) + "\r\n"; };
    const std::string a = content("AAAAAAAA");
    const std::string b = content("BBBBBBBB");
    fstest::writeBytes(file, a);
    std::mt19937 rng(12345);
    for (int round = 0; round < 25; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (unsigned i = 0;; ++i) plat::writeProfileString("GAME", "Value", (i & 1) ? "AAAAAAAA" : "BBBBBBBB", path.c_str());
        }
        usleep(std::uniform_int_distribution<int>(0, 20000)(rng));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string now = fstest::readBytes(file);
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
        const std::string v = get(path, "GAME", "Value");
        EXPECT_TRUE(v == "AAAAAAAA" || v == "BBBBBBBB");
    }
    // What the killed writers left goes with the next write.
    ASSERT_TRUE(plat::writeProfileString("GAME", "Value", "CCCCCCCC", path.c_str()));
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(tmp.path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1u) << "only config.ini is left";
}

} // namespace
