// The operator test mode of one station. The station's manager creates it
// and keeps it on move line 26; the test/decide button of the station's
// maintenance box opens the top menu, and from then on the unit carries out
// what the top menu asks for: open a sub-menu, go back, return to the game.
// While the test mode is open the station's play pauses (the game manager's
// test-mode byte) and its start, BET and payout lamps are off.
#pragma once
#include "game/shell/cHvtUnitTest.h"

#include <cstdint>

class cQdUnitTest : public cHvtUnitTest {
    KX_DECLARE_CLASS(cQdUnitTest, cHvtUnitTest)
public:
    static constexpr uint32_t kUnitLine = 26;
    static constexpr uint32_t kMenuLine = 27;

    explicit cQdUnitTest(int32_t station = 0);

    void move() override;
    // The top menu of the station, pushed; false when it could not be made.
    bool openFirstMenu() override;

    bool isRunning() const { return mTestActive != 0; }

    int32_t mStation = 0;

private:
    bool mayEnter() const;
    void enterTestMode();
    void leaveTestMode();
};
