// Shared pieces of the input system tests: a main system whose timer the
// test steps, and the injected devices reset around each test.
#pragma once
#include "engine/app/sMain.h"
#include "platform/input/TestInput.h"
#include "platform/window/TestDesktop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

struct InputTest : testing::Test {
    std::unique_ptr<sMain> main;
    void SetUp() override {
        plat::input::resetInputForTest();
        plat::resetDesktopInputForTest();
        main.reset(new sMain);
        main->mFps = 30.0f;
        main->mTimer = 5000;
    }
    void TearDown() override {
        main.reset();
        plat::input::resetInputForTest();
        plat::resetDesktopInputForTest();
    }
    void advance(uint64_t ms) { main->mTimer += ms; }
};

// A 272-byte extended joystick state, centred: axes 0, hats centred.
struct JoyState {
    uint8_t bytes[272] = {};
    JoyState() { std::memset(bytes + 32, 0xFF, 16); }
    JoyState& axis(uint32_t offset, int32_t v) {
        std::memcpy(bytes + offset, &v, 4);
        return *this;
    }
    JoyState& hat(int32_t v) { return axis(32, v); }
    JoyState& button(uint32_t n, uint8_t v = 0x80) {
        bytes[48 + n] = v;
        return *this;
    }
};
