/*
 * Exercises KxRegistry against a real config.ini in a temporary directory. The fixture makes that
 * directory current before the test body runs, so a registry built there takes its path from it.
 * Tests seed the file through writeConfig or writeString, then check the getters or the raw bytes
 * on disk.
 */
#include "engine/core/KxRegistry.h"

#include "tests/support/FsTestUtil.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using fstest::TempDir;

class Registry : public testing::Test {
protected:
    void SetUp() override { mCwd = std::make_unique<fstest::ScopedCwd>(mTmp.path()); }
    // Ends the directory scope while mTmp still exists, as members are destroyed only after
    // TearDown.
    void TearDown() override { mCwd.reset(); }
    void writeConfig(const std::string& text) { fstest::writeBytes(mTmp.at("config.ini"), text); }

    TempDir mTmp;
    std::unique_ptr<fstest::ScopedCwd> mCwd;
};

TEST_F(Registry, PathIsTheCurrentDirectorysConfigFile) {
    KxRegistry r;
    EXPECT_EQ(std::string(r.getPath()), mTmp.win() + "\\config.ini");
    // The caller owns the new object, hence the delete below, which goes through the KxObject
    // base.
    KxObject* made = KxRegistry::DTI.newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(static_cast<KxRegistry*>(made)->getPath(), r.getPath());
    delete made;
}

TEST_F(Registry, GetBool) {
    writeConfig(
        "[GRAPHICS]\r\n"
        "A=ON\r\nB=Off\r\nC=TRUE\r\nD=FALSE\r\nE=2\r\nF=0\r\nG=yes\r\nH=\r\n"
        "I= 7 \r\nJ=-1\r\nK=99999999999999999999\r\nL=0x10\r\nM=\"off\"\r\n");
    KxRegistry r;
    struct Case {
        const char* key;
        bool defaultValue;
        bool expected;
    };
    // Where a key has a value, the default is the opposite of the expected result, so merely
    // returning the default fails. For L, number parsing stops at the x and leaves 0, hence false.
    const Case cases[] = {
        {"A", false, true},  {"B", true, false},  {"C", false, true}, {"D", true, false},
        {"E", false, true},  {"F", true, false},  {"G", true, false},   // no leading number
        {"H", true, true},   {"H", false, false},                        // empty: the default
        {"Missing", true, true}, {"Missing", false, false},
        {"I", false, true},  {"J", false, true},  {"K", false, true},   // saturates, still not 0
        {"L", true, false},  {"M", true, false},
    };
    for (const Case& c : cases) EXPECT_EQ(r.getBool("GRAPHICS", c.key, c.defaultValue), c.expected) << c.key;
}

TEST_F(Registry, GetString) {
    const std::string longValue(300, 'x');
    writeConfig("[GAME]\r\nLong=" + longValue + "\r\nEmpty=\r\nName = \"Velkor\" \r\n");
    KxRegistry r;
    EXPECT_STREQ(r.getString("GAME", "Missing", "fallback").c_str(), "fallback");
    EXPECT_STREQ(r.getString("GAME", "Empty", "fallback").c_str(), "fallback");
    // Section and key match regardless of case, and the blanks and quotes around the value are
    // dropped.
    EXPECT_STREQ(r.getString("game", "name", "").c_str(), "Velkor");
    const KxString cut = r.getString("GAME", "Long", "");
    EXPECT_EQ(cut.length(), 255u);
    EXPECT_EQ(std::string(cut.c_str()), longValue.substr(0, 255));
}

TEST_F(Registry, WriteThenRead) {
    KxRegistry r;
    EXPECT_TRUE(r.writeString("SOUNDS", "Volume", "80"));
    EXPECT_TRUE(r.writeString("SOUNDS", "Mute", "off"));
    // Differs only in case, so it must replace 80 in place: the file keeps the first spelling, the
    // key order and a single section.
    EXPECT_TRUE(r.writeString("sounds", "VOLUME", "90"));
    EXPECT_STREQ(r.getString("SOUNDS", "Volume", "").c_str(), "90");
    EXPECT_FALSE(r.getBool("SOUNDS", "Mute", true));
    EXPECT_EQ(fstest::readBytes(mTmp.at("config.ini")), "[SOUNDS]\r\nVolume=90\r\nMute=off\r\n");
    // A line break in the value would start a new section in the file, so the write is refused.
    EXPECT_FALSE(r.writeString("SOUNDS", "Volume", "1\r\n[GAME]"));
}

TEST_F(Registry, PathIsFixedAtConstruction) {
    KxRegistry r;
    std::filesystem::create_directory(mTmp.at("elsewhere"));
    std::filesystem::current_path(mTmp.at("elsewhere"));
    EXPECT_TRUE(r.writeString("GAME", "Key", "v"));
    EXPECT_TRUE(fstest::exists(mTmp.at("config.ini")));
    EXPECT_FALSE(fstest::exists(mTmp.at("elsewhere/config.ini")));
    EXPECT_STREQ(r.getString("GAME", "Key", "").c_str(), "v");
}

TEST_F(Registry, TooLongADirectoryGivesNoFile) {
    // A cut path could name some other file; none is used instead.
    std::string deep = mTmp.path();
    // Adds one level per pass because create_directory does not make missing parents. Each pass
    // adds 19 characters, so the length ends between 300 and 318.
    while (deep.size() < 300) {
        deep += "/deeper-folder-name";
        std::filesystem::create_directory(deep);
    }
    std::filesystem::current_path(deep);
    KxRegistry r;
    // With an empty path, reads fall back to the default and writes report failure.
    EXPECT_STREQ(r.getPath(), "");
    EXPECT_STREQ(r.getString("GAME", "Key", "d").c_str(), "d");
    EXPECT_FALSE(r.writeString("GAME", "Key", "v"));
}

} // namespace
