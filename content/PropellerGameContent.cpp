#include "content/PropellerGameContent.h"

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

std::vector<PartyResource> propellerGameResources() {
    using namespace partyjump;
    std::vector<PartyResource> out;
    // The block hangs from its middle, 8 above the place the game gives it.
    addModel(out, kPropellerPow,
             boxModel({{0, 0xFF, 0, 0, 0}, {100, 0, 0, 8, 0}},
                      {{0, {0, 8, 0}, {8, 8, 4}, rgb(60, 90, 220)}, {0, {0, 8, 4.5f}, {5, 3, 0.5f}, rgb(250, 250, 250)}}));
    out.push_back({kPropellerPowMotions, &rMotionList::DTI, motionList({{0, 30, true}, {1, 12, false}})});
    // The brem's propeller motions go by its own list's name here.
    out.push_back({"QD/cmn/mot/play/brem/bs_brex", &rMotionList::DTI, playerMotionList()});
    return out;
}

std::vector<ScheduleFile> propellerGameSchedules() {
    std::vector<ScheduleFile> out;
    const auto camera = [&out](const std::string& path, const char* name, float x, float height) {
        SdlWriter w(SdlWriter::signatureOfGameLines());
        w.setLength(kBackgroundFrames);
        const uint32_t cam = w.addUnit(name, &uOrthoCamera::DTI, kSceneLine);
        w.addFloat4("mCameraPos", cam, PT_VECTOR3, {{0, 0}}, {{x, kPropellerViewY, 1000.0f, 0.0f}});
        w.addFloat4("mTargetPos", cam, PT_VECTOR3, {{0, 0}}, {{x, kPropellerViewY, 0.0f, 0.0f}});
        w.addFloat("mViewHeight", cam, PT_F32, {{0, 0}}, {height});
        out.push_back({path, w.build()});
    };
    const std::string sch = "QD/mini/c_game03/sch/";
    camera(sch + "c_game03_cam_l", "cam_l", -kPropellerViewX, kPropellerViewHeight);
    camera(sch + "c_game03_cam_r", "cam_r", kPropellerViewX, kPropellerViewHeight);
    // The POW hit's view: a little closer on the same grid.
    camera(sch + "c_game03_s_cam_l", "s_cam_l", -kPropellerViewX, kPropellerViewHeight * 0.9f);
    camera(sch + "c_game03_s_cam_r", "s_cam_r", kPropellerViewX, kPropellerViewHeight * 0.9f);
    return out;
}

std::vector<std::pair<std::string, GuiLayout>> propellerGameLayouts() {
    return {{"QD/mini/c_game03/gui/title_pro", cabinetLayout({labelledAnimation("title_pro", 60, "プロペラジャンプ")}, {320, 180})}};
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> propellerGameEffects() {
    return {{"QD/cmn/eff/efl/eff_pow_a", spriteBurstList(spriteBurstOnce(24, 1.6f, 0xFFFFE070u, 0.20f, 931))}};
}

bool addPropellerGameModels(ArcWriter& archive) { return addPartyResources(archive, propellerGameResources()); }
bool addPropellerGameSchedules(ArcWriter& archive) { return addSchedules(archive, propellerGameSchedules()); }
bool addPropellerGameLayouts(ArcWriter& archive) { return addGuiLayouts(archive, propellerGameLayouts()); }

bool addPropellerGameEffects(ArcWriter& archive) {
    for (const auto& [path, bytes] : propellerGameEffects()) {
        std::string win = path;
        for (char& c : win)
            if (c == '/') c = '\\';
        if (!archive.add(win, &rEffectList::DTI, bytes)) return false;
    }
    return true;
}

} // namespace content
