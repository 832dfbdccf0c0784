// Test access to the sound system's queues: what the callers asked for,
// in order, taken out as the update would take it.
#pragma once
#include "engine/core/KxThread.h"
#include "engine/sound/sSound.h"

#include <vector>

struct SoundQueueAccess {
    static std::vector<sSound::RequestCommand> takeSe(sSound& s) { return take(s, s.mSeQueue, s.mSeQueueLength, true); }
    static std::vector<sSound::RequestCommand> takeStream(sSound& s) {
        return take(s, s.mStreamQueue, s.mStreamQueueLength, false);
    }
    static void setEngineReady(sSound& s, bool on) { s.mRunning = on; }
    // Ends the stream thread for good: the test serves the streams itself
    // (sSound::serviceStreams), in step with the mixer.
    static void stopStreamThread(sSound& s) {
        if (KxThread* t = s.getStreamThread()) t->stopAndWait();
    }

private:
    static std::vector<sSound::RequestCommand> take(sSound& s, const sSound::RequestCommand* q, uint32_t n, bool se) {
        std::vector<sSound::RequestCommand> out(q, q + n);
        for (auto& c : out) c.mpHeld = nullptr;   // the copies hold nothing
        if (se) s.clearSeQueue();
        else s.clearStreamQueue();
        return out;
    }
};
