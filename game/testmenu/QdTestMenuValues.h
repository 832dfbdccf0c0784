// Values of the backup records as the menus print them.
#pragma once
#include <cstdint>

class cQdBackupDataSystem;
class cQdBackupDataCenter;
class cQdUnitSatelliteManager;
class cQdUnitSound;
class cQdUnitTestMenuBase;
struct QdTestMenuItem;

namespace qdmenu {

// A float of the records truncated toward zero for an integer field: a
// damaged record may hold NaN (read as 0) or a value no int32 holds (held
// at the nearest end), whose plain conversion is undefined.
inline int32_t truncToInt(float v) {
    if (!(v == v)) return 0;
    if (v <= -2147483648.0f) return INT32_MIN;
    if (v >= 2147483647.0f) return INT32_MAX;
    return int32_t(v);
}

// The records and units the settings pages change; null while absent.
cQdBackupDataSystem* systemRecord();
cQdBackupDataCenter* centreRecord();
cQdUnitSatelliteManager* stationManager(int32_t station);
cQdUnitSound* soundUnit();

// One input of a confirmation whose cursor is `cursor` over `items`: the
// cursor inputs move it (when `canMove`), a decide answers the action of
// its item, cancel returns to the game. kNoAction when no decide came.
// The caller has checked the release latch and the pending requests.
int32_t takeConfirmInput(cQdUnitTestMenuBase& menu, uint32_t& cursor, const QdTestMenuItem* items,
                         bool canMove = true);

// The initial sound levels: BGM, SE, BGM in JP, SE in JP, error.
constexpr uint8_t kInitialLevels[5] = {12, 14, 12, 14, 8};

} // namespace qdmenu
