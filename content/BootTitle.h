// The boot's title: the schedule the start-up area plays ("logo\title\title")
// and the title logo's layout ("QD/demo/gui/title") with its begin, loop
// and end animations.
#pragma once
#include "content/GuiWriter.h"

#include <cstdint>
#include <vector>

namespace content {

class ArcWriter;

constexpr uint32_t kTitleScheduleFrames = 60;
constexpr uint16_t kTitleBeginFrames = 30;
constexpr uint16_t kTitleLoopFrames = 60;
constexpr uint16_t kTitleEndFrames = 30;

GuiLayout titleLogoLayout();
// Signed for the game's 32 move lines.
std::vector<uint8_t> titleSchedule();

bool addTitleLogo(ArcWriter& archive);
bool addTitleSchedule(ArcWriter& archive);

} // namespace content
