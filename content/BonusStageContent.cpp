/*
 * Builds the bonus stage's sample content and adds it to an archive, one pair of functions per
 * kind of resource: one makes the list, the other stores it. The background is a row of boxes wide
 * enough for the cloud's path, and the cloud is a separate model with its own motion list. The
 * paths and view constants that come from the header tie these resources to the code that uses
 * them.
 */
#include "content/BonusStageContent.h"

#include "content/ArcWriter.h"
#include "content/CabinetGuiLayouts.h"
#include "content/PackRecipe.h"
#include "content/SampleEffects.h"
#include "content/SdlWriter.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/model/rMotionList.h"
#include "engine/scene/uCamera.h"

namespace content {

std::vector<PartyResource> bonusStageResources() {
    using namespace partyjump;
    std::vector<PartyResource> out;
    const JointAt root = {0, 0xFF, 0, 0, 0};
    // The sky behind the field, far hills and a band of ground under the cloud's path.
    std::vector<Box> bg = {{0, {400, 80, -60}, {900, 260, 4}, rgb(120, 190, 250)},
                           {0, {400, -70, -40}, {900, 40, 10}, rgb(90, 170, 80)}};
    // Nine hills at x -100 to 860, each 100 wide with a gap of 20. k % 3 varies the half height
    // through 30, 38 and 46, so the tops lie at y 10, 18 and 26. Their feet reach below y -30,
    // where the band of ground in front hides them.
    for (int32_t k = 0; k < 9; ++k)
        bg.push_back({0, {float(-100 + 120 * k), -20, -50}, {50, 30 + 8.0f * float(k % 3), 4}, rgb(70, 150, 70)});
    addModel(out, kBonusBackground, boxModel({root}, bg));
    // The ivy's only motion has number 1, not 0, so a request for motion 0 finds none in this
    // list.
    out.push_back({kBonusIvyMotions, &rMotionList::DTI, motionList({{1, 60, true}})});
    // A flat cloud of three puffs the character stands on (its top at y 0).
    addModel(out, kBonusCloud,
             boxModel({root}, {{0, {0, -6, 0}, {22, 6, 12}, rgb(250, 250, 250)},
                               {0, {-12, -3, 4}, {10, 5, 8}, rgb(235, 240, 250)},
                               {0, {12, -3, 4}, {10, 5, 8}, rgb(235, 240, 250)}}));
    out.push_back({kBonusCloudMotions, &rMotionList::DTI, motionList({{0, 40, true}})});
    // Every entrance list gets one motion of the same length, so the shared frame constant holds
    // for whichever is played.
    for (const char* list : kBonusEntrance)
        out.push_back({list, &rMotionList::DTI, motionList({{0, kBonusEntranceFrames, false}})});
    return out;
}

std::vector<ScheduleFile> bonusStageSchedules() {
    std::vector<ScheduleFile> out;
    {
        SdlWriter w(SdlWriter::signatureOfGameLines());
        w.setLength(kBackgroundFrames);
        // As the eye and the target have the same x and y, the view is straight along z, centred
        // on the target constants.
        const uint32_t cam = w.addUnit("OrthoCamera", &uOrthoCamera::DTI, kSceneLine);
        w.addFloat4("mCameraPos", cam, PT_VECTOR3, {{0, 0}}, {{kBonusTargetX, kBonusTargetY, 1200.0f, 0.0f}});
        w.addFloat4("mTargetPos", cam, PT_VECTOR3, {{0, 0}}, {{kBonusTargetX, kBonusTargetY, 0.0f, 0.0f}});
        w.addFloat("mViewHeight", cam, PT_F32, {{0, 0}}, {kBonusViewHeight});
        out.push_back({kBonusCamera, w.build()});
    }
    SdlWriter w(SdlWriter::signatureOfGameLines());
    w.setLength(kBackgroundFrames);
    // These two units are plain uCoord objects without properties: the schedule supplies units of
    // these names but adds no light.
    for (const char* n : {"Infinite02G12", "HemiSphere01G12"}) w.addUnit(n, &uCoord::DTI, kSceneLine);
    out.push_back({kBonusStageLights, w.build()});
    return out;
}

std::vector<std::pair<std::string, GuiLayout>> bonusStageLayouts() {
    std::vector<CabinetAnimation> panel = {labelledAnimation("begin", 20, "ボタンでジャンプ！"),
                                           labelledAnimation("loop", 60, "ボタンでジャンプ！"),
                                           labelledAnimation("end", 20, "ボタンでジャンプ！")};
    // Only the last animation, "end", closes the panel. The flag has to be set before
    // cabinetLayout takes the list below.
    panel.back().closes = true;
    return {{"QD/reel/gui/title_mame", cabinetLayout({labelledAnimation("title_mame", 60, "まめのきボーナス")}, {320, 180})},
            {"QD/reel/gui/pop_mame", cabinetLayout(panel, {320, 180})}};
}

// The second burst has more than twice the sprites, 14 against 6, and twice the speed. Fixed seeds
// keep the arguments the same on each build.
std::vector<std::pair<std::string, std::vector<uint8_t>>> bonusStageEffects() {
    return {{"QD/cmn/eff/efl/eff_mame_smk_a", spriteBurstList(spriteBurstOnce(6, 0.6f, 0xFFF0F0F0u, 0.25f, 881))},
            {"QD/cmn/eff/efl/eff_mame_smk_b", spriteBurstList(spriteBurstOnce(14, 1.2f, 0xFFFFFFFFu, 0.30f, 882))}};
}

bool addBonusStageModels(ArcWriter& archive) { return addPartyResources(archive, bonusStageResources()); }
bool addBonusStageSchedules(ArcWriter& archive) { return addSchedules(archive, bonusStageSchedules()); }
bool addBonusStageLayouts(ArcWriter& archive) { return addGuiLayouts(archive, bonusStageLayouts()); }

// Returns false at the first entry the archive refuses, without removing the earlier ones. The
// type passed to add becomes part of the entry, so it must match what the bytes hold.
bool addBonusStageEffects(ArcWriter& archive) {
    for (const auto& [path, bytes] : bonusStageEffects()) {
        std::string win = path;
        for (char& c : win)
            if (c == '/') c = '\\';
        if (!archive.add(win, &rEffectList::DTI, bytes)) return false;
    }
    return true;
}

} // namespace content
