#include "content/SpeedGameContent.h"

#include <cmath>

namespace content {

std::vector<PartyResource> speedGameResources() {
    using namespace partyjump;
    std::vector<PartyResource> out;
    const uint32_t steel = rgb(150, 150, 165);
    const float l = kSpeedRailPiece, r = kSpeedRailRadius;
    addModel(out, kSpeedRailMid,
             boxModel({{0, 0xFF, 0, 0, 0}, {1, 0, 0, l, 0}}, {{1, {0, l * 0.5f, 0}, {1.5f, l * 0.5f, 6}, steel}}));
    // From (0, 0) heading +y round the centre (-r, 0) to (-r, r) heading -x;
    // the piece after it turns by its own angle.
    const float c = std::cos(0.78539816f), s = std::sin(0.78539816f);
    addModel(out, kSpeedRailCurve,
             boxModel({{0, 0xFF, 0, 0, 0}, {1, 0, -r + r * c, r * s, 0}, {2, 0, -r, r, 0}},
                      {{1, {-r * 0.5f, r * 0.5f, 0}, {r * 0.5f + 1.5f, r * 0.5f + 1.5f, 6}, steel}}));
    return out;
}

bool addSpeedGameModels(ArcWriter& archive) { return addPartyResources(archive, speedGameResources()); }

} // namespace content
