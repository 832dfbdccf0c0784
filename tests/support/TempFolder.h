// A fresh temporary folder made the current directory for one test; the
// single-instance lock goes there too, so parallel test processes never meet.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

struct TempFolderTest : testing::Test {
    char dir[64] = "/tmp/qd7testXXXXXX";
    char saved[4096] = {};
    void SetUp() override {
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
        ASSERT_EQ(chdir(dir), 0);
        setenv("QD7_LOCK_DIR", dir, 1);
        onEnter();
    }
    void TearDown() override {
        ASSERT_EQ(chdir(saved), 0);
        unsetenv("QD7_LOCK_DIR");
        std::system((std::string("rm -rf ") + dir).c_str());
    }
    virtual void onEnter() {}
};
