// The operator test unit of one station. The station manager creates it
// and hands it to the unit manager; its running flag says whether the
// station's operator test mode runs, and gates the station's game inputs,
// the medal road and the I/O unit's test readers. The menu pages go on the
// move line kept in mPageLine.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdUnitTest : public cUnit {
    KX_DECLARE_CLASS(cQdUnitTest, cUnit)
public:
    explicit cQdUnitTest(int32_t station = 0);

    bool isRunning() const { return mRunning; }

    int32_t mStation = 0;
    uint32_t mPageLine = 27;
    // Set while the station's test mode runs; the menus come with the
    // operator test mode itself.
    bool mRunning = false;
};
