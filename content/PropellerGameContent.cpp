/*
 * Generates the POW block's model and motions, a camera for each side, a title layout and a burst
 * effect, and puts them into an archive. Each kind has a function that returns paths with their
 * content, and an add function that builds that list afresh and passes it on. No state is kept
 * between them.
 */
#include "content/PropellerGameContent.h"

#include "content/ArcWriter.h"
#include "content/CabinetGuiLayouts.h"
#include "content/PackRecipe.h"
#include "content/SampleEffects.h"
#include "content/SdlWriter.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/model/rMotionList.h"

namespace content {

std::vector<PartyResource> propellerGameResources() {
    using namespace partyjump;
    std::vector<PartyResource> out;
    // The block hangs from its middle, 8 above the place the game gives it.
    addModel(out, kPropellerPow,
             boxModel({{0, 0xFF, 0, 0, 0}, {100, 0, 0, 8, 0}},
                      {{0, {0, 8, 0}, {8, 8, 4}, rgb(60, 90, 220)}, {0, {0, 8, 4.5f}, {5, 3, 0.5f}, rgb(250, 250, 250)}}));
    out.push_back({kPropellerPowMotions, &rMotionList::DTI, motionList({{0, 30, true}, {1, 12, false}})});
    return out;
}

// The POW hit's cameras frame the game as its own cameras (c_game03_cam_l,
// _r) do: the drop and the pick-up stay on the same screen.
std::vector<ScheduleFile> propellerGameSchedules() {
    std::vector<ScheduleFile> out;
    for (uint32_t side = 0; side < 2; ++side) {
        // Each side gets a writer and a file of its own. Only the name and x differ; y and the
        // view height are shared, so both sides show the same framing.
        SdlWriter w(SdlWriter::signatureOfGameLines());
        w.setLength(kBackgroundFrames);
        addCamera(w, side ? "s_cam_r" : "s_cam_l", kPropellerView.x[side], kPropellerView.y, kPropellerView.viewHeight);
        out.push_back({side ? "QD/mini/c_game03/sch/c_game03_s_cam_r" : "QD/mini/c_game03/sch/c_game03_s_cam_l", w.build()});
    }
    return out;
}

std::vector<std::pair<std::string, GuiLayout>> propellerGameLayouts() {
    return {{"QD/mini/c_game03/gui/title_pro", cabinetLayout({labelledAnimation("title_pro", 60, "プロペラジャンプ")}, {320, 180})}};
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> propellerGameEffects() {
    // 0.20 is the sprite size and 931 the seed, which fixes this burst's random draw.
    return {{"QD/cmn/eff/efl/eff_pow_a", spriteBurstList(spriteBurstOnce(24, 1.6f, 0xFFFFE070u, 0.20f, 931))}};
}

bool addPropellerGameModels(ArcWriter& archive) { return addPartyResources(archive, propellerGameResources()); }
bool addPropellerGameSchedules(ArcWriter& archive) { return addSchedules(archive, propellerGameSchedules()); }
bool addPropellerGameLayouts(ArcWriter& archive) { return addGuiLayouts(archive, propellerGameLayouts()); }

bool addPropellerGameEffects(ArcWriter& archive) {
    for (const auto& [path, bytes] : propellerGameEffects()) {
        // The list's path is const, so the separators are changed in a copy:
        // "QD/cmn/eff/efl/eff_pow_a" goes in with backslashes.
        std::string win = path;
        for (char& c : win)
            if (c == '/') c = '\\';
        // The first refused entry ends the loop; those added before it are not taken back.
        if (!archive.add(win, &rEffectList::DTI, bytes)) return false;
    }
    return true;
}

} // namespace content
