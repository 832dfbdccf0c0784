// Test access to the sound system's queues: what the callers asked for,
// in order, taken out as the update would take it.
#pragma once
#include "engine/sound/sSound.h"

#include <vector>

struct SoundQueueAccess {
    static std::vector<SoundCommand> takeSe(sSound& s) { return take(s, s.mSeQueue, &s.mSeCount); }
    static std::vector<SoundCommand> takeStream(sSound& s) { return take(s, s.mStreamQueue, &s.mStreamCount); }

private:
    static std::vector<SoundCommand> take(sSound& s, SoundCommand* q, uint32_t* count) {
        s.lock();
        std::vector<SoundCommand> out(q, q + *count);
        *count = 0;
        s.unlock();
        return out;
    }
};
