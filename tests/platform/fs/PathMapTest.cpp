#include "platform/fs/PathMap.h"

#include "platform/base/System.h"
#include "tests/support/FsTestUtil.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

using fstest::TempDir;

std::string posixOf(const std::string& win, uint32_t* code = nullptr) {
    char out[plat::kMaxPosixPath];
    const uint32_t c = plat::toPosixPath(win.c_str(), out, sizeof out);
    if (code) *code = c;
    return c ? std::string("<error>") : std::string(out);
}

std::string winOf(const std::string& posix) {
    char out[plat::kMaxPosixPath];
    return plat::toWindowsPath(posix.c_str(), out, sizeof out) ? std::string(out) : std::string("<error>");
}

struct PathCase {
    std::string windows;
    std::string posix;   // "$T" is the temporary folder (also the current one), "$S" the starting one
};

std::string expand(std::string s, const std::string& t) {
    for (size_t p; (p = s.find("$T")) != std::string::npos;) s.replace(p, 2, t);
    for (size_t p; (p = s.find("$S")) != std::string::npos;) s.replace(p, 2, plat::startDirectory());
    return s;
}

TEST(PathMap, TranslatesWindowsPaths) {
    TempDir tmp;
    const std::string parent = std::filesystem::path(tmp.path()).parent_path().string();
    fstest::ScopedCwd cwd(tmp.path());
    fstest::ScopedEnv d("QD7_DRIVE_D", (tmp.path() + "/dd/").c_str());
    fstest::ScopedEnv e("QD7_DRIVE_E", "rel/e");
    fstest::ScopedEnv q("QD7_DRIVE_Q", nullptr);
    const PathCase cases[] = {
        {"z:\\home\\x", "/home/x"},
        {"Z:/home//x\\", "/home/x"},
        {"z:\\", "/"},
        {"z:", "/"},
        {"\\etc\\passwd", "/etc/passwd"},          // the root of the current drive, z:
        {"rel\\a", "$T/rel/a"},
        {"rel/a/./b", "$T/rel/a/b"},
        {"..\\up", parent + "/up"},
        {"z:\\a\\..\\..\\..\\b", "/b"},            // never above the root
        {"z:\\a\\...\\b", "/a/.../b"},              // three dots are a name
        {"z:\\a\\name.", "/a/name"},                // Windows drops the last dots and blanks
        {"z:\\a\\name.. .", "/a/name"},
        {"z:\\a\\dir.\\f", "/a/dir/f"},             // a single trailing dot of a folder name
        {"z:\\a\\dir..\\f", "/a/dir../f"},
        {"z:\\a\\a.b.c", "/a/a.b.c"},
        {"d:\\x\\y", "$T/dd/x/y"},
        {"D:x", "$T/dd/x"},
        {"d:\\..\\..\\x", "$T/dd/x"},               // a drive's folder is its root
        {"e:\\x", "$S/rel/e/x"},                    // relative settings: against the starting directory
        {"q:\\x", "$S/drives/q/x"},                 // the default folder of a drive
        {"z:\\\x95\x5c\\x", "/\x95\x5c/x"},         // 表: its second byte is not a separator
        {"z:\\\x83\x5c\\\x94\x5c", "/\x83\x5c/\x94\x5c"},   // ソ, 能
        {"z:\\\xb1\\b", "/\xb1/b"},                 // half-width katakana stand alone
        {"z:\\a\\\x81\\b", "/a/\x81\\b"},           // 81 5C is one character
        {"z:\\a\x81", "/a\x81"},                    // a lead byte never takes the zero
    };
    for (const PathCase& c : cases) EXPECT_EQ(posixOf(c.windows), expand(c.posix, tmp.path())) << c.windows;
}

TEST(PathMap, UnmappablePathsAreNotFound) {
    struct ErrorCase {
        const char* path;
        uint32_t code;
    };
    const std::string tooLong = "z:\\" + std::string(plat::kMaxPosixPath, 'a');
    const ErrorCase cases[] = {
        {"\\\\host\\share\\x", 3},   // network paths have no mapping
        {"//host/share", 3},
        {"", 3},
        {tooLong.c_str(), 206},
    };
    for (const ErrorCase& c : cases) {
        uint32_t code = 0;
        posixOf(c.path, &code);
        EXPECT_EQ(code, c.code) << c.path;
    }
    char out[8];
    EXPECT_EQ(plat::toPosixPath(nullptr, out, sizeof out), 3u);
    EXPECT_EQ(plat::toPosixPath("z:\\abcdefgh", out, sizeof out), 206u);
}

TEST(PathMap, WindowsFormOfPosixPaths) {
    EXPECT_EQ(winOf("/home/x"), "z:\\home\\x");
    EXPECT_EQ(winOf("/"), "z:\\");
    EXPECT_EQ(winOf("//home//x/"), "z:\\home\\x");
    EXPECT_EQ(winOf("rel/a"), "rel\\a");
    EXPECT_EQ(winOf("/\x95\x5c/x"), "z:\\\x95\x5c\\x");
    EXPECT_EQ(posixOf(winOf("/\x95\x5c/\x83\x5c")), "/\x95\x5c/\x83\x5c");
    char small[6];
    EXPECT_FALSE(plat::toWindowsPath("/home/x", small, sizeof small));
}

TEST(PathMap, MissingComponentsMatchWithoutCase) {
    TempDir tmp;
    std::filesystem::create_directories(tmp.at("Data/Sub"));
    fstest::writeBytes(tmp.at("Data/Sub/File.TXT"), "x");
    std::filesystem::create_directories(tmp.at("abc"));
    std::filesystem::create_directories(tmp.at("ABC"));
    std::filesystem::create_directories(tmp.at("\x83\x41"));   // ア; its trail byte is 'A'
    const std::string base = tmp.win() + "\\";
    EXPECT_EQ(posixOf(base + "data\\SUB\\file.txt"), tmp.at("Data/Sub/File.TXT"));
    EXPECT_EQ(posixOf(base + "Data\\Sub\\File.TXT"), tmp.at("Data/Sub/File.TXT"));
    EXPECT_EQ(posixOf(base + "Abc"), tmp.at("ABC")) << "the first match in byte order";
    EXPECT_EQ(posixOf(base + "data\\new\\SUB"), tmp.at("Data/new/SUB")) << "stops at the first missing one";
    EXPECT_EQ(posixOf(base + "DATA\\sub\\new.txt"), tmp.at("Data/Sub/new.txt"));
    EXPECT_EQ(posixOf(base + "\x83\x61"), tmp.at("\x83\x61")) << "ヂ is not ア";
}

TEST(PathMap, NameComparisonSkipsDoubleByteCharacters) {
    EXPECT_TRUE(plat::sameNameNoCase("Config.INI", 10, "config.ini", 10));
    EXPECT_FALSE(plat::sameNameNoCase("\x83\x41", 2, "\x83\x61", 2));
    EXPECT_TRUE(plat::sameNameNoCase("\x83\x41x", 3, "\x83\x41X", 3));
    EXPECT_FALSE(plat::sameNameNoCase("ab", 2, "abc", 3));
}

} // namespace
