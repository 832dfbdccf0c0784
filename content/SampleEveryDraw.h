// The sample pack's "every draw type" list: one entry per particle draw
// type, in both forms where the type has two, each still or slow in its own
// cell of a grid in front of the camera (100 units along +z looks at all of
// it), additive, on the sample pack's sheets and model.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

constexpr const char* kSampleEveryDrawList = "QD\\cmn\\eff\\efl\\eff_every_draw";

struct EveryDrawCell {
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    std::string name;          // what the entry draws
    uint32_t entry = 0, moveType = 0, drawType = 0;
    bool second = false;       // the second form (a fade record)
    bool moving = false;       // what it lights changes as it plays
    bool flare = false;        // drawn in pixels along the line through the screen's middle
    float centre[2] = {};      // world x, y (z 0)
    float half[2] = {};        // the cell's half width and height
};

// The cells in entry order.
std::vector<EveryDrawCell> everyDrawCells();
std::vector<uint8_t> sampleEveryDrawList();

} // namespace content
