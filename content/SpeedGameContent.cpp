#include "content/SpeedGameContent.h"

#include "content/CabinetGuiLayouts.h"
#include "content/GuiWriter.h"
#include "content/PackRecipe.h"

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
    // The floors the character stands on (joint 0 tilts), one a side.
    for (int32_t side = 0; side < 2; ++side) {
        const float x = side == 0 ? -kSpeedPlayerX : kSpeedPlayerX;
        addModel(out, side == 0 ? kSpeedFloorLeft : kSpeedFloorRight,
                 boxModel({{0, 0xFF, x, 0, kSpeedPlayerZ}},
                          {{0, {x, -3, kSpeedPlayerZ}, {34, 3, 26}, rgb(110, 180, 90)},
                           {1, {x, -9, kSpeedPlayerZ}, {30, 3, 22}, rgb(120, 80, 50)}}));
    }
    // The backdrop behind the rail: sky, hills and the ground line.
    addModel(out, kSpeedBackground,
             boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, 90, -200}, {420, 160, 2}, rgb(110, 170, 235)},
                                             {1, {-140, 20, -190}, {120, 40, 2}, rgb(80, 160, 80)},
                                             {2, {140, 30, -190}, {120, 50, 2}, rgb(70, 150, 70)},
                                             {3, {0, -30, 100}, {420, 4, 320}, rgb(150, 120, 80)}}));
    return out;
}

std::vector<std::pair<std::string, GuiLayout>> speedGameLayouts() {
    const std::string gui = "QD/mini/c_game01/gui/";
    std::vector<std::pair<std::string, GuiLayout>> out;
    out.push_back({gui + "title_block", cabinetLayout({labelledAnimation("title_block", 60, "ブロックチャンス")}, {320, 180})});
    // The balloon: the hits still wanted for the next chance block.
    for (const char* side : {"fukidashi_l", "fukidashi_r"})
        out.push_back({gui + side, cabinetLayout({labelledAnimation("begin", 10, "あと", 0), labelledAnimation("loop", 60, "あと", 0),
                                                  labelledAnimation("end", 10, "あと", 0)},
                                                 {side[10] == 'l' ? 40.0f : 600.0f, 40})});
    return out;
}

bool addSpeedGameModels(ArcWriter& archive) { return addPartyResources(archive, speedGameResources()); }
bool addSpeedGameLayouts(ArcWriter& archive) { return addGuiLayouts(archive, speedGameLayouts()); }

} // namespace content
