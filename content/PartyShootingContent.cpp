#include "content/PartyShootingContent.h"

#include "content/ArcWriter.h"
#include "content/CabinetGuiLayouts.h"
#include "content/EnemyDamageSchedule.h"
#include "content/GuiWriter.h"
#include "content/PackRecipe.h"
#include "content/SampleEffects.h"
#include "content/SdlWriter.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/rMotionList.h"
#include "engine/model/uMaterialControl.h"

#include <algorithm>

namespace content {

std::vector<PartyResource> shootingResources() {
    using namespace partyjump;
    std::vector<PartyResource> out;
    const int32_t none[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> seq = writeSqs(none);
    // The bomb: a black body (part 0, whose sequence bits hide it when it
    // explodes), its fuse on top; feet at y 0.
    addModel(out, "QD/cmn/mod/enm/fuzebo/FUZEBO",
             boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, 7, 0}, {7, 7, 7}, rgb(30, 30, 40)},
                                             {0, {0, 15, 0}, {1.5f, 2, 1.5f}, rgb(230, 200, 120)},
                                             {0, {-4, 1, 0}, {3, 1, 3}, rgb(240, 180, 60)},
                                             {0, {4, 1, 0}, {3, 1, 3}, rgb(240, 180, 60)}}));
    out.push_back({"QD/cmn/mod/enm/fuzebo/fuzebo", &cResSeqSetting::DTI, seq});
    out.push_back({"QD/p_stg/mot/fuzebo/p_stg_fuzebo", &rMotionList::DTI, motionList({{0, 30, true}, {1, 12, true}})});
    // The giant bullet, about its middle, facing +z before its quarter turn.
    // The reel stage shares the file and places it by its root joint's
    // motion alone: it is skinned to that joint (here at the origin, so the
    // shooting game sees it as before).
    const float s = 4.0f;
    addModel(out, "QD/cmn/mod/enm/bolter_mag/BOLTER_MAG",
             boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, 0, 0}, {7 * s, 7 * s, 9 * s}, rgb(40, 30, 35)},
                                             {0, {0, 0, -9 * s}, {5 * s, 5 * s, 1 * s}, rgb(110, 90, 100)},
                                             {0, {3 * s, 3 * s, 6 * s}, {1.5f * s, 2 * s, 3 * s}, rgb(250, 250, 250)},
                                             {0, {-3 * s, 3 * s, 6 * s}, {1.5f * s, 2 * s, 3 * s}, rgb(250, 250, 250)}},
                      true));
    out.push_back({"QD/cmn/mod/enm/bolter_mag/bolter_mag", &cResSeqSetting::DTI, seq});
    // The player's step (its four station parts 1-4) and the rail's ends and middle.
    std::vector<Box> step;
    const uint32_t colours[4] = {rgb(230, 60, 60), rgb(60, 110, 230), rgb(60, 190, 80), rgb(230, 200, 40)};
    for (uint32_t p = 1; p <= 4; ++p) step.push_back({p, {0, -3, 0}, {30, 3, 12}, colours[p - 1]});
    addModel(out, "QD/p_stg/mod/obj/soroban/obj_soroban", boxModel({{0, 0xFF, 0, 0, 0}}, step));
    addModel(out, "QD/p_stg/mod/obj/rail/rail_end",
             boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, 0, 0}, {5, 3, 3}, rgb(160, 160, 170)}}));
    addModel(out, "QD/p_stg/mod/obj/rail/rail_mid",
             boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, 8, 0}, {2, 8, 2}, rgb(120, 120, 130)}}));
    // A foothold block of the floors, placed at its floor's top less 8:
    // 16.5 wide, the floor's 10.667 high.
    addModel(out, "QD/p_stg/mod/obj/ashiba/obj_stg_ashi",
             boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, 2.6667f, 0}, {8.0f, 5.3333f, 6}, rgb(190, 120, 60)},
                                             {0, {0, 7.6f, 0}, {8.1f, 0.4f, 6.1f}, rgb(230, 170, 100)}}));
    // The Pelkwit's stage: its left end, two middle pieces and its right
    // end, each 16 wide and 8 high above its place.
    for (const char* piece : {"l", "m", "r"})
        addModel(out, std::string("QD/p_stg/mod/obj/lift_wood/lift_wood_") + piece,
                 boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, 4, 0}, {8.0f, 4, 8}, rgb(150, 100, 50)},
                                                 {0, {0, 7.5f, 0}, {8.0f, 0.5f, 8.1f}, rgb(200, 150, 90)}}));
    // The fire plant, feet at y 0 in its pipe: joint 3 the stem's foot, 8
    // the head (the capsule between them, the reward at 8), 6 the mouth
    // facing +z before its turn. Its ten motions are its rise, sink, watch,
    // head raise and lower, shot and defeat. The reel stage shares the
    // file and moves it by its root joint, so it is skinned to that joint.
    std::vector<JointAt> plant = {{0, 0xFF, 0, 0, 0}};
    for (uint8_t j = 1; j <= 8; ++j) plant.push_back({j, 0, 0, j == 3 ? 4.0f : j == 6 ? 20.0f : j == 8 ? 22.0f : 0.0f,
                                                      j == 6 ? 6.0f : 0.0f});
    addModel(out, "QD/cmn/mod/enm/vellu/VELLU",
             boxModel(plant, {{0, {0, 7, 0}, {1.5f, 7, 1.5f}, rgb(40, 150, 50)},
                              {0, {0, 21, 0}, {6, 6, 6}, rgb(220, 40, 40)},
                              {0, {0, 21, 6}, {3, 2, 1}, rgb(250, 250, 240)},
                              {0, {-4, 9, 0}, {3, 1, 2}, rgb(60, 180, 60)},
                              {0, {4, 9, 0}, {3, 1, 2}, rgb(60, 180, 60)}},
                      true));
    out.push_back({"QD/cmn/mod/enm/vellu/vellu", &cResSeqSetting::DTI, seq});
    out.push_back({"QD/p_stg/mot/vellu/p_stg_vellu", &rMotionList::DTI,
                   motionList({{0, 24, false}, {1, 24, false}, {2, 30, true}, {3, 30, true}, {4, 10, false},
                               {5, 10, false}, {6, 16, false}, {7, 16, false}, {8, 20, false}, {9, 24, false}})});
    // The wizard, feet at y 0, facing +z before its turn: joint 6 the
    // capsule's foot and the rewards' place, 23 its top, 28 the wand's tip
    // where the wand effect and the fire start. Its motions: the hit
    // reaction, vanishing, warps, pose, throw, appearances and last motion.
    std::vector<JointAt> wizard = {{0, 0xFF, 0, 0, 0}};
    for (uint8_t j = 1; j <= 28; ++j)
        wizard.push_back({j, 0, j == 28 ? 9.0f : 0.0f, j == 6 ? 4.0f : j == 23 ? 30.0f : j == 28 ? 30.0f : 0.0f,
                          j == 28 ? 6.0f : 0.0f});
    addModel(out, "QD/cmn/mod/enm/murla/murla",
             boxModel(wizard, {{0, {0, 12, 0}, {7, 12, 5}, rgb(110, 40, 150)},
                               {0, {0, 29, 0}, {5, 5, 5}, rgb(240, 200, 160)},
                               {0, {0, 36, 0}, {7, 2, 7}, rgb(70, 20, 100)},
                               {0, {0, 41, 0}, {3, 4, 3}, rgb(70, 20, 100)},
                               {0, {0, 28, 5}, {3, 1, 1}, rgb(250, 250, 250)},
                               {0, {9, 20, 6}, {1, 10, 1}, rgb(140, 90, 40)},
                               {0, {9, 31, 6}, {2, 2, 2}, rgb(250, 220, 60)}},
                      true));
    out.push_back({"QD/cmn/mod/enm/murla/murla", &cResSeqSetting::DTI, seq});
    out.push_back({"QD/cmn/mot/enm/murla/murla", &rMotionList::DTI,
                   motionList({{1, 32, true}, {6, 20, false}, {10, 16, false}, {11, 30, true}, {12, 20, false},
                               {13, 20, true}, {15, 16, false}, {16, 120, false}, {18, 120, false}, {19, 24, false}})});
    return out;
}

std::vector<ScheduleFile> shootingSchedules() {
    auto flash = [] {
        SdlWriter w(SdlWriter::signatureOfGameLines());
        w.setLength(16);
        w.addUnit("MaterialControl", &uMaterialControl::DTI, 13);
        return w.build();
    };
    return {{"QD/cmn/mod/enm/fuzebo/dam_mat", flash()}, {kEnemyDamageSchedulePath, enemyDamageSchedule()}};
}

// The bomb's explosion and burning fuse; the rewards', the power-up's and
// the bullets' lists are the jump game's writer's.
std::vector<std::pair<std::string, std::vector<uint8_t>>> shootingEffects() {
    SpriteBurstLook fuse = spriteBurstOnce(3, 0.6f, 0xFFFFB040u, 0.2f, 405);
    fuse.repeat = {0, 0};   // sparks for as long as it burns
    // The plant's shot glows for as long as it flies.
    SpriteBurstLook shot = spriteBurstOnce(4, 0.3f, 0xFFFF6020u, 0.5f, 407);
    shot.repeat = {0, 0};
    // The wizard's fire and its charging wand glow for as long as they last.
    SpriteBurstLook fire = spriteBurstOnce(5, 0.4f, 0xFFD040FFu, 0.5f, 409);
    fire.repeat = {0, 0};
    SpriteBurstLook wand = spriteBurstOnce(3, 0.3f, 0xFFFFF080u, 0.3f, 410);
    wand.repeat = {0, 0};
    const std::pair<const char*, SpriteBurstLook> looks[] = {
        {"eff_bom_a", spriteBurstOnce(40, 2.4f, 0xFFFF8030u, 0.8f, 406)}, {"eff_bom_c", fuse},
        {"eff_velu_a", shot}, {"eff_velu_c", shot}, {"eff_velu_b", spriteBurstOnce(20, 1.2f, 0xFF60E060u, 0.4f, 408)},
        {"eff_kobun_r", fire}, {"eff_kobun_d", fire}, {"eff_kobun_r_t", wand}, {"eff_kobun_d_t", wand},
        {"eff_kobun_r_h", spriteBurstOnce(16, 1.0f, 0xFFFF40C0u, 0.4f, 411)},
        {"eff_kobun_d_h", spriteBurstOnce(16, 1.0f, 0xFFFF40C0u, 0.4f, 412)},
        {"eff_warp_a", spriteBurstOnce(24, 1.4f, 0xFFE0A0FFu, 0.5f, 413)},
        {"eff_bos_hit_a", spriteBurstOnce(30, 1.8f, 0xFFFFFF80u, 0.5f, 414)}};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    for (const auto& [name, look] : looks) out.push_back({std::string("QD/cmn/eff/efl/") + name, spriteBurstList(look)});
    return out;
}

std::vector<std::pair<std::string, GuiLayout>> shootingLayouts() {
    constexpr uint16_t kPart = 20, kHold = 60;
    // The result in the middle of the station's screen; the bonus and the
    // total below it, each with its figures. The party result moves its
    // bonus by (480, 220) when it shows it, so that panel is drawn that much
    // back; the jackpot result shows its bonus where it stands.
    const PanelPlace result = {320, 60}, counts = {320, 260}, bonusCount = {counts.x - 480, counts.y - 220};
    auto resultLayout = [&](const char* title) {
        return cabinetLayout({labelledAnimation("begin", kPart, title), labelledAnimation("loop_b", kHold, title),
                              labelledAnimation("loop_c", kHold, title), labelledAnimation("end", kPart, title)},
                             result);
    };
    auto bonusLayout = [&](PanelPlace place) {
        return cabinetLayout({labelledAnimation("loop", kHold, "ペルクウィットボーナス", 0, true),
                              labelledAnimation("off", kHold, "ペルクウィットボーナス", 0, true)},
                             place);
    };
    auto totalLayout = [&] {
        return cabinetLayout({labelledAnimation("get_loop", kHold, "かくとくメダル", 1, true),
                              labelledAnimation("use_loop", kHold, "つかったメダル", 0, true)},
                             counts);
    };
    // The balloon over the Pelkwit, centred on the point it follows.
    const CabinetAnimation balloon = {"fukidashi_loop", 40, -1,
                                      {panelNode(-50, -44, 100, 30, {1, 1, 1, 1}),
                                       textNode("たすけて！", ScreenFont::Small, 0, -42, {0.1f, 0.1f, 0.2f, 1}, TextAlign::Centre)},
                                      false};
    // The titles and rules pages over the middle of the station's screen.
    const PanelPlace middle = {320, 180};
    auto titleLayout = [&](std::vector<std::pair<std::string, std::string>> parts) {
        std::vector<CabinetAnimation> anims;
        for (const auto& [prefix, text] : parts)
            for (const auto& [step, frames] : {std::pair<const char*, uint16_t>{"begin", kPart}, {"loop", kHold}, {"end", kPart}}) {
                std::string name = prefix;
                name += step;
                anims.push_back(labelledAnimation(name, frames, text));
            }
        return cabinetLayout(anims, middle);
    };
    auto rulesLayout = [&](std::vector<const char*> pages) {
        std::vector<CabinetAnimation> anims = {labelledAnimation("p0_begin", kPart, pages[0]),
                                               labelledAnimation("p0_end", kPart, pages[0])};
        for (size_t i = 0; i < pages.size(); ++i) {
            std::string name = "p";
            name += std::to_string(i);
            name += "_loop";
            anims.push_back(labelledAnimation(name, kHold, pages[i]));
        }
        return cabinetLayout(anims, middle);
    };
    // The bonus text over the Pelkwit, centred on the point it is placed at.
    const CabinetAnimation bonusText = {"loop", 60, -1,
                                        {panelNode(-70, -16, 140, 30, {1, 0.9f, 0.3f, 1}),
                                         textNode("ボーナス！", ScreenFont::Small, 0, -14, {0.5f, 0.1f, 0.1f, 1}, TextAlign::Centre)},
                                        false};
    return {{"QD/p_stg/gui/title_fire", titleLayout({{"", "ファイアシューティング"}})},
            {"QD/jp/gui/title_stg", titleLayout({{"pelk_", "ペルクウィットをまもれ！"}, {"omake_", "おまけシューティング"}})},
            {"QD/p_stg/gui/rule_fire",
             rulesLayout({"あそびかた", "ボタンでファイア！", "てきをたおしてメダル！", "まほうつかいをねらえ！",
                          "ペルクウィットをまもれ！", "さいごまでがんばれ！"})},
            {"QD/jp/gui/rule_stg",
             rulesLayout({"あそびかた", "ボタンでファイア！", "てきをたおしてメダル！", "まほうつかいをねらえ！",
                          "ペルクウィットをまもれ！"})},
            {"QD/jp/gui/rule_stg_2", rulesLayout({"あそびかた", "ボタンでファイア！"})},
            {"QD/cmn/txt/gui/stg_p_bonus", cabinetLayout({bonusText})},
            {"QD/p_stg/gui/pelk_help", cabinetLayout({balloon})},
            {"QD/p_stg/gui/res_win", resultLayout("けっかはっぴょう")},
            {"QD/p_stg/gui/res_i_bonus", bonusLayout(bonusCount)},
            {"QD/p_stg/gui/res_end", totalLayout()},
            {"QD/jp/gui/res_stg_win", resultLayout("けっかはっぴょう")},
            {"QD/jp/gui/res_stg_bonus", bonusLayout(counts)},
            {"QD/jp/gui/res_stg_end", totalLayout()}};
}

bool addShootingLayouts(ArcWriter& archive) { return addGuiLayouts(archive, shootingLayouts()); }

bool addShootingModels(ArcWriter& archive) { return addPartyResources(archive, shootingResources()); }

bool addShootingEffects(ArcWriter& archive) {
    for (auto& [path, bytes] : shootingEffects()) {
        std::replace(path.begin(), path.end(), '/', '\\');
        if (!archive.add(path, &rEffectList::DTI, std::move(bytes))) return false;
    }
    return true;
}

} // namespace content
