// The launcher, run as a program in a folder of stand-in programs that
// record their order, their argument and whether the one before them had
// ended.
#include "tests/support/BuildFile.h"
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Launcher : testing::Test {
    fstest::TempDir folder;
    std::string record() const { return folder.at("record.txt"); }

    void place(const std::string& name) {
        std::filesystem::copy_file(buildFile(QD7_STUB_BINARY), folder.at(name));
        chmod(folder.at(name).c_str(), 0755);
    }
    // Runs the launcher in the folder; its exit code.
    int run(const char* exitCode = nullptr) {
        fstest::ScopedEnv rec("QD7_STUB_RECORD", record().c_str());
        fstest::ScopedEnv code("QD7_STUB_EXIT", exitCode);
        fstest::ScopedEnv path("PATH", folder.at("bin").c_str());
        const std::string program = buildFile(QD7_RUNQD7_BINARY);
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(folder.path().c_str()) != 0) _exit(90);
            char* argv[] = {const_cast<char*>("RunQD7.exe"), nullptr};
            execve(program.c_str(), argv, environ);
            _exit(91);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(fstest::readBytes(record()));
        std::string l;
        while (std::getline(in, l)) {
            // Without the pid, which differs from run to run.
            const size_t pid = l.find(" pid="), end = l.find(' ', pid + 1);
            out.push_back(l.substr(0, pid) + l.substr(end));
        }
        return out;
    }
    std::string line(const char* name, const char* previous) const {
        return std::string(name) + " argc=1 previous=" + previous + " cwd=" + folder.path();
    }
};

TEST_F(Launcher, RunsTheThreeProgramsInTurnEachAfterTheOneBeforeHasEnded) {
    // Our programs carry no ".exe"; one that does is found as it is.
    place("PushRom");
    place("GetKrd700.exe");
    place("qd7");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{line("PushRom.exe", "none"), line("GetKrd700.exe", "ended"),
                                                 line("qd7.exe", "ended")}));
}

TEST_F(Launcher, ExitCodesAreIgnoredAndTheLauncherEndsWithZero) {
    place("PushRom");
    place("GetKrd700");
    place("qd7");
    EXPECT_EQ(run("6"), 0);
    EXPECT_EQ(lines().size(), 3u);
}

TEST_F(Launcher, MissingProgramsAreSkipped) {
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(fstest::exists(record()));
    place("qd7");
    // Not a program: no execute permission.
    fstest::writeBytes(folder.at("GetKrd700"), "not a program");
    // Found only on the search path, which is not looked at.
    std::filesystem::create_directories(folder.at("bin"));
    std::filesystem::copy_file(buildFile(QD7_STUB_BINARY), folder.at("bin/PushRom"));
    chmod(folder.at("bin/PushRom").c_str(), 0755);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{line("qd7.exe", "none")}));
}

} // namespace
