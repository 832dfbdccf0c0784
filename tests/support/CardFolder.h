// A test folder with its own SRAM file for the emulated card: QD7_CARD
// points into it, the card's volatile state and faults start afresh.
#pragma once
#include "platform/base/TestClock.h"
#include "platform/card/Faults.h"

#include "tests/support/FsTestUtil.h"
#include "tests/support/TempFolder.h"

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>

struct CardFolderTest : TempFolderTest {
    void onEnter() override {
        setenv("QD7_CARD", sramPath().c_str(), 1);
        plat::card::resetEmulatedCard();
        // The card's writer runs at idle priority; the tests wait on it.
        plat::keepLowPrioritiesAsHintsForTest(true);
        onCardReady();
    }
    void TearDown() override {
        onLeave();
        plat::keepLowPrioritiesAsHintsForTest(false);
        plat::card::clearFaults();
        unsetenv("QD7_CARD");
        unsetenv("QD7_PARENT_CARD");
        TempFolderTest::TearDown();
    }
    virtual void onCardReady() {}
    virtual void onLeave() {}

    std::string sramPath() const { return std::string(dir) + "/card.sram"; }

    // Death tests re-run the test in a child, whose set-up makes a folder
    // of its own: the parent names its SRAM file before the child starts
    // (shareCardWithChild), the child takes it and drops its own folder.
    // The child runs the test body again: it keeps the name it inherited.
    void shareCardWithChild() { setenv("QD7_PARENT_CARD", sramPath().c_str(), 0); }
    void useParentCard() {
        if (const char* p = std::getenv("QD7_PARENT_CARD")) setenv("QD7_CARD", p, 1);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    static std::string readFile(const std::string& path) { return fstest::readBytes(path); }
    static void writeFile(const std::string& path, const std::string& bytes) { fstest::writeBytes(path, bytes); }
};
