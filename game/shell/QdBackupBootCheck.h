// The backup boot's hand-shake with the backup unit: wait until the image
// is loaded, offer the operator a cleared backup (advance held at stations
// 0 and 1, test and cancel released), then let the unit restore its
// records. The boot area of the area flow runs it once a frame.
#pragma once
#include <cstdint>

class cQdUnitBackup;

class QdBackupBootCheck {
public:
    // Level bytes of a station's 32-byte input block.
    static constexpr uint32_t kTestLevel = 22;
    static constexpr uint32_t kAdvanceLevel = 25;
    static constexpr uint32_t kCancelLevel = 28;

    // One frame; true once the go flag is set. The input blocks of
    // stations 0 and 1 may be null (no I/O unit: nothing held).
    bool step(cQdUnitBackup* unit, const uint8_t* station0, const uint8_t* station1);

    // The boot line to show: checking, done, or the card error.
    const char* getMessage() const { return mpMessage; }
    bool isDone() const { return mDone; }
    bool wasCleared() const { return mCleared; }

private:
    const char* mpMessage = "バックアップＲＡＭ確認中";
    bool mDone = false;
    bool mCleared = false;
};
