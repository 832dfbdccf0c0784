#include "content/ReachContent.h"

#include "content/ArcWriter.h"
#include "content/CabinetGuiLayouts.h"
#include "content/PackRecipe.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/rMotionList.h"

namespace content {

namespace {

std::vector<CabinetAnimation> reachAnims(std::initializer_list<const char*> names, uint16_t frames = 30) {
    std::vector<CabinetAnimation> out;
    for (const char* n : names) out.push_back({n, frames});
    return out;
}

} // namespace

std::vector<std::pair<std::string, GuiLayout>> reachLayouts() {
    const std::string root = "QD/reel/gui/";
    std::vector<std::pair<std::string, GuiLayout>> out;
    out.emplace_back(root + "pop_re_fire", cabinetLayout(reachAnims({"begin", "loop", "end"}), {320, 180}));
    out.emplace_back(root + "pop_re_pro", cabinetLayout(reachAnims({"begin", "loop", "end"}), {320, 180}));
    out.emplace_back(root + "re_pro_ann", cabinetLayout(reachAnims({"begin", "loop", "end"}, 12), {320, 0}));
    out.emplace_back(root + "re_pro_win", cabinetLayout(reachAnims({"begin", "loop", "end"}, 12), {0, 0}));
    out.emplace_back(root + "re_pro_select", cabinetLayout(reachAnims({"on", "off"}, 20), {0, 0}));
    return out;
}

std::vector<PartyResource> reachResources() {
    using namespace partyjump;
    std::vector<PartyResource> out;
    const int32_t none[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> seq = writeSqs(none);
    // The enemies: a body and a head (joints 1 and 2 are the feet the dust
    // comes from); the big one four times the small one's size.
    for (const float s : {1.0f, 4.0f}) {
        const bool big = s > 1.0f;
        const std::string dir = big ? "QD/cmn/mod/enm/grumb_max/" : "QD/cmn/mod/enm/grumb/";
        const uint32_t colour = big ? rgb(150, 70, 30) : rgb(180, 110, 50);
        addModel(out, dir + (big ? "GRUMB_MAX" : "GRUMB"),
                 boxModel({{0, 0xFF, 0, 0, 0}, {1, 0, -3 * s, 0, 0}, {2, 0, 3 * s, 0, 0}},
                          {{0, {0, 5 * s, 0}, {6 * s, 5 * s, 5 * s}, colour},
                           {1, {0, 1 * s, 0}, {7 * s, 1 * s, 4 * s}, rgb(60, 30, 10)}}));
        out.push_back({dir + (big ? "grumb_max" : "grumb"), &cResSeqSetting::DTI, seq});
    }
    out.push_back({"QD/cmn/mot/enm/grumb/p_stg_grumb", &rMotionList::DTI,
                   motionList({{0, 60, true}, {1, 8, false}, {2, 20, false}})});
    out.push_back({"QD/cmn/mot/enm/grumb_max/p_stg_grumax", &rMotionList::DTI,
                   motionList({{2, 90, true}, {3, 20, false}})});
    // The characters at the reach games' paths; brem's list has its own name here.
    const char* const plain[4] = {nullptr, "pelk_b/bs/TBB", "brem/bs/WB", "pelk_y/bs/TBY"};
    const char* const prop[4] = {"renzil/pr/PLRB", "pelk_b/pr/PRTB", "brem/pr/PLWB", "pelk_y/pr/PRTY"};
    for (int32_t s = 0; s < 4; ++s) {
        if (plain[s]) addModel(out, std::string("QD/cmn/mod/play/") + plain[s], playerModel(s, 0));
        addModel(out, std::string("QD/cmn/mod/play/") + prop[s], playerModel(s, 1));
    }
    out.push_back({"QD/cmn/mot/play/brem/bs_brex", &rMotionList::DTI, playerMotionList()});
    return out;
}

bool addReachLayouts(ArcWriter& archive) { return addGuiLayouts(archive, reachLayouts()); }

bool addReachModels(ArcWriter& archive) { return addPartyResources(archive, reachResources()); }

} // namespace content
