#include "content/RouletteGameContent.h"

#include "content/CabinetGuiLayouts.h"
#include "content/PackRecipe.h"
#include "content/SdlWriter.h"
#include "engine/app/cUnit.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/model/rMotionList.h"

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
    // The companion stands on the stand, before the chance background's pipe
    // and taller than it: an orange dinosaur with a cream belly, its head
    // and mouth turned to the wheel, a tail behind. Its tongue's tip reaches
    // the pointer of the station-0 wheel at (-90 - 32, hub).
    const uint32_t body = rgb(235, 120, 40), dark = rgb(190, 80, 30);
    addModel(out, kRouletteCompanion,
             boxModel({{0, 0xFF, 0, 0, 0}, {2, 0, -24, 48, 12}, {35, 0, -122, hy, -30}},
                      {{0, {6, 22, 14}, {14, 20, 10}, body},
                       {0, {-4, 20, 25}, {6, 12, 1}, rgb(250, 225, 160)},
                       {0, {-8, 52, 14}, {16, 10, 10}, body},
                       {0, {-22, 47, 16}, {4, 3, 8}, dark},
                       {0, {-12, 56, 25}, {3, 3, 1}, rgb(255, 255, 255)},
                       {0, {-13, 56, 26}, {1.5f, 1.5f, 1}, rgb(20, 20, 20)},
                       {0, {26, 10, 12}, {10, 5, 6}, body},
                       {0, {-2, 1, 14}, {4, 3, 6}, dark},
                       {0, {14, 1, 14}, {4, 3, 6}, dark}}));
    // Its motions: 0 the entrance, 1 and 3 standing (looping), 2 the ready
    // pose, 4 the tongue, 5 the swallow, 6 and 7 the win, 8 the miss; the
    // game's events fall on frames 7, 15 and 27.
    for (const char* list : {"QD/mini/c_game04/mot/npc/zorpa/c_zorpa_l", "QD/mini/c_game04/mot/npc/zorpa/c_zorpa_r"})
        out.push_back({list, &rMotionList::DTI,
                       motionList({{0, 30, false}, {1, 30, true}, {2, 20, false}, {3, 30, true}, {4, 20, false},
                                   {5, 20, false}, {6, 30, false}, {7, 30, false}, {8, 30, false}})});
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
