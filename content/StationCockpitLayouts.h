// The layouts of the station cockpit, the station control panel and the
// centre cockpit ("QD/cmn/cpt/gui/..."), each with the named animations
// those units play and the counters of the slot variables they set, and
// the texts that say what each shows.
#pragma once
#include "content/CabinetGuiLayouts.h"

#include <string>
#include <utility>
#include <vector>

namespace content {

// Frames of the animations whose length the units' timing shows: the white
// flash, the navigation prompts and the gauge level (one frame per gauge
// point up to 150). Every other animation runs 60 frames.
constexpr uint16_t kFlashFrames = 20;
constexpr uint16_t kNaviFrames = 30;
constexpr uint16_t kGaugeLevelFrames = 151;

// A station's screen (960 x 540) as three rows of three cells of a panel
// each. The credit counter's panel lies in the middle.
constexpr float kStationScreenWidth = 3 * kPanelWidth, kStationScreenHeight = 3 * kPanelHeight;
constexpr PanelPlace kCreditPanelPlace = {kPanelWidth, kPanelHeight};

// Path and layout, for "_l" and "_r" both sides.
std::vector<std::pair<std::string, GuiLayout>> stationCockpitLayouts();
std::vector<std::pair<std::string, GuiLayout>> controlPanelLayouts();
std::vector<std::pair<std::string, GuiLayout>> centreCockpitLayouts();

} // namespace content
