#include "content/RouletteGameContent.h"

#include "content/CabinetGuiLayouts.h"
#include "content/PackRecipe.h"
#include "content/SdlWriter.h"
#include "engine/core/KxPropertyNode.h"

#include <cmath>

namespace content {

std::vector<PartyResource> rouletteGameResources() {
    using namespace partyjump;
    std::vector<PartyResource> out;
    const float hy = kRouletteHubY, r = kRouletteSlotRadius;
    std::vector<JointAt> joints = {{0, 0xFF, 0, 0, 0}, {1, 0, 0, hy, 0}};
    for (uint8_t s = 0; s < 6; ++s) {
        // Slot 0 faces the pointer at the start; the others follow round.
        const float a = 3.14159265f + float(s) * 1.04719755f;
        joints.push_back({uint8_t(100 + s), 1, r * std::cos(a), hy + r * std::sin(a), 0});
    }
    addModel(out, kRouletteWheel,
             boxModel(joints, {{0, {0, hy, -4}, {r + 12, r + 12, 2}, rgb(200, 160, 60)},
                               {1, {0, hy * 0.5f, -6}, {4, hy * 0.5f, 2}, rgb(120, 90, 40)}}));
    addModel(out, "QD/mini/c_game04/mod/obj/fluit/fluit",
             boxModel({{0, 0xFF, 0, 0, 0}}, {{16, {0, 0, 0}, {7, 7, 7}, rgb(230, 60, 60)},
                                             {17, {0, 0, 0}, {6, 6, 6}, rgb(250, 200, 40)},
                                             {18, {0, 8, 0}, {1, 2, 1}, rgb(60, 160, 60)}}));
    addModel(out, "QD/mini/c_game04/mod/obj/draxo_mark/draxo_mark",
             boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, 0, 0}, {7, 7, 2}, rgb(90, 40, 120)}}));
    // The companion stands at the origin; its tongue's tip reaches the pointer
    // of the station-0 wheel at (-90 - 32, hub).
    addModel(out, kRouletteCompanion,
             boxModel({{0, 0xFF, 0, 0, 0}, {2, 0, -20, 30, 0}, {35, 0, -122, hy, -30}},
                      {{0, {0, 20, 0}, {12, 20, 8}, rgb(60, 170, 80)}}));
    addModel(out, "QD/mini/c_game04/mod/obj/asiba/asiba",
             boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, -4, 0}, {40, 4, 20}, rgb(120, 100, 80)}}));
    return out;
}

// The wheel's two lights; the game draws them in its station's view only.
std::vector<ScheduleFile> rouletteGameSchedules() {
    SdlWriter w(SdlWriter::signatureOfGameLines());
    w.setLength(kBackgroundFrames);
    for (const char* n : {"infi_lgt01", "infi_lgt02"}) w.addUnit(n, &uCoord::DTI, kSceneLine);
    return {{kRouletteLights, w.build()}};
}

std::vector<std::pair<std::string, GuiLayout>> rouletteGameLayouts() {
    const std::string gui = "QD/mini/c_game04/gui/";
    std::vector<std::pair<std::string, GuiLayout>> out;
    out.push_back({gui + "title_zorpa", cabinetLayout({labelledAnimation("title_zorpa", 60, "ルーレットチャンス")}, {320, 180})});
    // The medals won so far (counter 0), on the side away from the wheel.
    out.push_back({gui + "window_l", cabinetLayout({labelledAnimation("loop", 60, "メダル", 0)}, {600, 40})});
    out.push_back({gui + "window_r", cabinetLayout({labelledAnimation("loop", 60, "メダル", 0)}, {40, 40})});
    out.push_back({gui + "miss", cabinetLayout({labelledAnimation("miss", 40, "ざんねん")}, {-160, -90})});
    return out;
}

bool addRouletteGameModels(ArcWriter& archive) { return addPartyResources(archive, rouletteGameResources()); }
bool addRouletteGameSchedules(ArcWriter& archive) { return addSchedules(archive, rouletteGameSchedules()); }
bool addRouletteGameLayouts(ArcWriter& archive) { return addGuiLayouts(archive, rouletteGameLayouts()); }

} // namespace content
