/*
 * Moves a test's queued input edges into the stations' node records.
 */
#include "tests/game/shell/MainAreaRig.h"

KX_IMPLEMENT_CLASS_FLAGS(mainrig::RigEdges, cUnit, "RigEdges", 0)

void mainrig::RigEdges::move() {
    qdRs232C* serial = cQdSysSystem::getInstance()->mpIo->mpSerial;
    for (uint32_t s = 0; s < 4 && serial; ++s) {
        QdIoStationRecord& n = serial->mNode[s + 1];
        n.mPressEdge |= mPress[s];
        n.mReleaseEdge |= mRelease[s];
        // Cleared so each edge is delivered once; without a serial unit they stay queued.
        mPress[s] = mRelease[s] = 0;
    }
}
