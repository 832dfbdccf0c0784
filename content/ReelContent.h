// The reel game's sample content: the thirteen symbol pictures of the reel
// strips (a coloured tile each with its digit or mark drawn large) and the
// layouts of its GUI overlays: the bet-line display, the chance
// announcements and the symbol picture layer steered by their two layout
// variables, and the named animations of the navigator, the fever
// roulette and counters, the ice-chance pop-up, the symbol overlays, the
// party and super-star announcements and the reel window.
#pragma once
#include "content/GuiWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace content {

class ArcWriter;

constexpr uint32_t kReelSymbolSize = 128;   // pixels of a symbol picture
// The layouts' screen: a station's, in the reel camera's pixels.
constexpr uint32_t kReelScreenWidth = 960, kReelScreenHeight = 540;

// The symbol pictures by symbol 0-12, under their resource paths ('/').
std::vector<std::pair<std::string, std::vector<uint8_t>>> reelSymbolTextures();
// One picture's ARGB texels (row 0 at the top), as the texture holds them.
std::vector<uint32_t> reelSymbolPixels(int32_t symbol);

// "QD/reel/gui/..." layouts.
std::vector<std::pair<std::string, GuiLayout>> reelLayouts();

bool addReelContent(ArcWriter& archive);

} // namespace content
