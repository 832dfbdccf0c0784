// The sample pack's cabinet (SoundPackRig.h) ready for its operator test
// modes: the station screens shown and station 0's buttons fed, a frame a
// tick.
#pragma once
#include "tests/game/cabinet/SoundPackRig.h"

#include "TestMenuRig.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace menurig {

struct MenuSoundTest : soundpack::SoundPackTest {
    Buttons buttons;
    void SetUp() override {
        SoundPackTest::SetUp();
        if (HasFatalFailure()) return;
        allowTestMode(*cab->sys);
        buttons.feed(cab->units, *cab->sys);
        tick();
    }
    void tick() {
        frame();
        buttons.next();
    }
    void press(Button b) {
        buttons.tap(0, b);
        tick();
    }
};

// The root mean square of the sink's samples over a span of mixed frames.
inline double loudness(const std::vector<int16_t>& out, uint16_t channels, std::pair<uint64_t, uint64_t> span) {
    double sum = 0;
    for (uint64_t f = span.first; f < span.second && (f + 1) * channels <= out.size(); ++f)
        for (uint16_t c = 0; c < channels; ++c) sum += double(out[f * channels + c]) * out[f * channels + c];
    return span.second > span.first ? std::sqrt(sum / double((span.second - span.first) * channels)) : 0.0;
}

} // namespace menurig
