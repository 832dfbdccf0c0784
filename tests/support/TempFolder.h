// A fresh temporary folder made the current directory for one test; the
// single-instance lock goes there too, so parallel test processes never meet.
#pragma once
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <unistd.h>

struct TempFolderTest : testing::Test {
    const char* dir = nullptr;   // the folder's POSIX path
    char saved[4096] = {};
    void SetUp() override {
        mFolder.emplace();
        dir = mFolder->path().c_str();
        ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
        ASSERT_EQ(chdir(dir), 0);
        setenv("QD7_LOCK_DIR", dir, 1);
        onEnter();
    }
    void TearDown() override {
        ASSERT_EQ(chdir(saved), 0);
        unsetenv("QD7_LOCK_DIR");
        mFolder.reset();
        dir = nullptr;
    }
    virtual void onEnter() {}

private:
    std::optional<fstest::TempDir> mFolder;
};
