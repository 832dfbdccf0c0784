/*
 * Checks that a fatal error formats its message, passes it to the current handler and ends the
 * process with code 1, even if the handler returns or raises again. The cases that raise run in
 * child processes, so the handlers they install do not reach the parent. The last test runs in the
 * parent and therefore puts the default back itself.
 */
#include "engine/core/KxFatal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

void recordingHandler(const char* message, void* user) {
    // Report what the handler saw through the exit path of the child.
    std::fprintf(stderr, "handler[%s] len=%zu user=%p\n", static_cast<const char*>(user),
                 std::string(message).size(), user);
}

TEST(FatalDeathTest, DefaultHandlerPrintsAndExitsWithOne) {
    EXPECT_EXIT(raiseFatalError("Failed open file. %s %d\n", "z:\\missing.bin", 2), testing::ExitedWithCode(1),
                "Fatal error\\.\nFailed open file\\. z:\\\\missing\\.bin 2");
}

TEST(FatalDeathTest, InstalledHandlerSeesTheMessageCutTo1023) {
    // The handler prints this text through its user pointer, which proves that the pointer given
    // at installation is the one passed on.
    static char tag[] = "tag";
    EXPECT_EXIT(
        {
            setFatalErrorHandler(&recordingHandler, tag);
            raiseFatalError("%s", std::string(2000, 'x').c_str());
        },
        testing::ExitedWithCode(1), "handler\\[tag\\] len=1023");
}

void raisingHandler(const char* message, void*) {
    // Printed before raising again, so the expected output can require the outer message to come
    // ahead of the inner one.
    std::fprintf(stderr, "outer[%s]\n", message);
    raiseFatalError("inner %d", 2);
}

TEST(FatalDeathTest, HandlerThatRaisesAgainStillExitsWithOne) {
    // Bounded: a hang would park the child for ever, so the alarm turns it into a signal death.
    EXPECT_EXIT(
        {
            alarm(10);
            setFatalErrorHandler(&raisingHandler, nullptr);
            raiseFatalError("outer %d", 1);
        },
        testing::ExitedWithCode(1), "outer\\[outer 1\\].*inner 2");
}

TEST(Fatal, NullHandlerRestoresTheDefault) {
    const KxFatalErrorHandler def = getFatalErrorHandler();
    setFatalErrorHandler(&recordingHandler, nullptr);
    EXPECT_EQ(getFatalErrorHandler(), &recordingHandler);
    setFatalErrorHandler(nullptr, nullptr);
    EXPECT_EQ(getFatalErrorHandler(), def);
}

} // namespace
