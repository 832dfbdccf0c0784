// The phase hand-shake between a host area and its station sub-areas: the
// host writes a phase number with the pending byte set, only while the
// byte is clear; the sub-area starts the phase when the number reaches it
// and clears the byte when the phase is over.
#pragma once
#include <cstdint>

struct QdPartyCommand {
    int32_t mNumber = 0;
    uint8_t mPending = 0;

    // Never overwrites a number the sub-area has not taken yet.
    bool send(int32_t n) {
        if (mPending) return false;
        mNumber = n;
        mPending = 1;
        return true;
    }
    // The sub-area has finished phase n.
    bool finished(int32_t n) const { return !mPending && mNumber == n; }
    void ack() { mPending = 0; }
};
