// Starting a program from the current directory and waiting for it, and
// the debug output string.
#include "platform/base/Process.h"

#include "tests/support/BuildFile.h"
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>

namespace {

// Each test runs with a fresh temporary folder as its current directory. folder must stay declared
// before cwd: cwd is built from its path, and members are destroyed in reverse order, so cwd ends
// while the folder object still exists.
struct Programs : testing::Test {
    fstest::TempDir folder;
    fstest::ScopedCwd cwd{folder.path()};

    // The mode is set by a separate chmod after writing, so a caller can pass 0644 to get a script
    // that exists but may not be executed.
    void script(const std::string& name, const std::string& body, mode_t mode = 0755) {
        fstest::writeBytes(folder.at(name), "#!/bin/sh\n" + body + "\n");
        chmod(folder.at(name).c_str(), mode);
    }
    void stub(const std::string& name) {
        std::filesystem::copy_file(buildFile(QD7_STUB_BINARY), folder.at(name));
        chmod(folder.at(name).c_str(), 0755);
    }
};

TEST_F(Programs, AProgramRunsToItsEndAndGivesItsExitCode) {
    script("seven", "exit 7");
    const plat::ProcessEnd end = plat::runProgramAndWait("seven");
    EXPECT_TRUE(end.started);
    EXPECT_EQ(end.exitCode, 7u);
    // A program ended by a signal.
    script("killed", "kill -9 $$");
    // The shell kills itself with signal 9, which reads as 128 + 9 = 137, the convention shells
    // use.
    const plat::ProcessEnd k = plat::runProgramAndWait("killed");
    EXPECT_TRUE(k.started);
    EXPECT_EQ(k.exitCode, 128u + SIGKILL);
}

TEST_F(Programs, ItsOnlyArgumentIsItsNameAndItInheritsTheEnvironment) {
    // The variable is set in the parent only. The stub finds its record file through it, so a
    // filled record also proves that the environment was passed on.
    fstest::ScopedEnv record("QD7_STUB_RECORD", folder.at("record.txt").c_str());
    stub("tool");
    EXPECT_TRUE(plat::runProgramAndWait("tool.exe").started);
    // The file is called tool, yet the argument is the name as requested, tool.exe. The 17
    // characters compared end just after the "p" that follows "argc=1 ", so the rest of the record
    // is left open.
    EXPECT_EQ(fstest::readBytes(folder.at("record.txt")).substr(0, 17), "tool.exe argc=1 p");
}

TEST_F(Programs, TheNameIsLookedUpInTheCurrentDirectoryOnly) {
    // Each script has its own exit code, so the code tells which file ran: exact.exe gives 3
    // although exact, which gives 4, lies beside it.
    script("exact.exe", "exit 3");
    script("exact", "exit 4");
    script("plain", "exit 5");
    std::filesystem::create_directories(folder.at("bin"));
    fstest::writeBytes(folder.at("bin/onpath"), "#!/bin/sh\nexit 0\n");
    chmod(folder.at("bin/onpath").c_str(), 0755);
    // PATH now holds nothing but bin, where onpath would run if the search path were used. The
    // scripts themselves don't need PATH, as they name /bin/sh in full and use only the shell's
    // built-in exit.
    fstest::ScopedEnv path("PATH", folder.at("bin").c_str());
    script("notexec", "exit 0", 0644);
    std::filesystem::create_directories(folder.at("dir.exe"));

    const struct {
        const char* name;
        bool started;
        uint32_t code;
        const char* why;
    } cases[] = {
        {"exact.exe", true, 3, "the exact name first"},
        {"plain.exe", true, 5, "then the name without .exe"},
        {"plain.EXE", true, 5, "the suffix in any case"},
        {"plain", true, 5, "a name without suffix as it is"},
        {"missing.exe", false, 0, "no file"},
        {"onpath", false, 0, "the search path is not used"},
        {"./plain", false, 0, "no path, only a name"},
        {"bin\\onpath", false, 0, "no path in Windows form either"},
        {"notexec", false, 0, "not executable"},
        {"dir.exe", false, 0, "a folder"},
        {"", false, 0, "an empty name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const plat::ProcessEnd end = plat::runProgramAndWait(c.name);
        EXPECT_EQ(end.started, c.started);
        // A program that did not start reports code 0, so started is what tells it from one that
        // ended with 0.
        EXPECT_EQ(end.exitCode, c.code);
    }
}

// It has to be a real function: a caught signal goes back to the default in the program that exec
// starts, while an ignored one would stay ignored there.
void countInterrupt(int) {}

// An interrupt from the console during the wait is the child's: the waiting
// parent lives on, and its own handler is back afterwards.
TEST_F(Programs, AnInterruptDuringTheWaitIsTheChildsToHandle) {
    struct sigaction mine {}, before {}, after {};
    mine.sa_handler = countInterrupt;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &mine, &before), 0);
    // The script interrupts its parent first and then itself. It reaches exit 0 only if its own
    // interrupt has no effect; with the default handling it ends as 128 + 2 = 130.
    script("interrupts", "kill -INT $PPID\nkill -INT $$\nexit 0");
    const plat::ProcessEnd end = plat::runProgramAndWait("interrupts");
    EXPECT_TRUE(end.started);
    EXPECT_EQ(end.exitCode, 128u + SIGINT);   // the child had the default handling
    // Putting the old action back also returns the one in force until now, which must still be
    // countInterrupt after the wait.
    ASSERT_EQ(sigaction(SIGINT, &before, &after), 0);
    EXPECT_EQ(after.sa_handler, &countInterrupt);
}

TEST(DebugOutput, GoesToTheFileOfTheSettingOrNowhere) {
    fstest::TempDir folder;
    const std::string file = folder.at("debug.txt");
    {
        fstest::ScopedEnv unset("QD7_DEBUG_OUT", nullptr);
        plat::outputDebugString("lost\n");
    }
    fstest::ScopedEnv out("QD7_DEBUG_OUT", file.c_str());
    plat::outputDebugString("Tx:\n");
    // The control byte goes through unchanged, and the text is appended to what the call before
    // wrote. The empty and the null string after it add nothing.
    plat::outputDebugString("/i\n/e\n\x03");
    plat::outputDebugString("");
    plat::outputDebugString(nullptr);
    EXPECT_EQ(fstest::readBytes(file), "Tx:\n/i\n/e\n\x03");
    // debug.txt is the only entry in the folder, so the text written without the setting made no
    // file here either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1);
}

} // namespace
