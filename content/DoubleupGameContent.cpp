/*
 * Builds the sample resources and window layouts of one minigame as lists of path and content,
 * then hands them to an archive. The two list functions only build data, and the two add functions
 * pass a fresh list on and return the result of the shared archive helpers. Paths are the link
 * between the parts, so a changed path must also change wherever the game looks it up.
 */
#include "content/DoubleupGameContent.h"

#include "content/CabinetGuiLayouts.h"
#include "content/PackRecipe.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"

namespace content {

std::vector<PartyResource> doubleupGameResources() {
    using namespace partyjump;
    std::vector<PartyResource> out;
    const int32_t none[4] = {0, 0, 0, 0};
    // The three faces sit at the same position in front of the base, so they overlap if more than
    // one is shown at a time.
    addModel(out, kDoubleupPanel,
             boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, 22, 0}, {8, 8, 1}, rgb(250, 250, 250)},
                                             {16, {0, 22, 1.5f}, {6, 2, 0.5f}, rgb(240, 200, 40)},
                                             {17, {0, 22, 1.5f}, {6, 6, 0.5f}, rgb(60, 200, 80)},
                                             {18, {0, 22, 1.5f}, {6, 6, 0.5f}, rgb(220, 50, 50)}}));
    // Shares the model's path; the resource type tells the two entries apart.
    out.push_back({kDoubleupPanel, &cResSeqSetting::DTI, writeSqs(none)});
    out.push_back({"QD/mini/c_game05/mot/obj/p_double/p_double", &rMotionList::DTI,
                   motionList({{0, 20, false}, {1, 30, false}, {2, 24, false}})});
    return out;
}

std::vector<std::pair<std::string, GuiLayout>> doubleupGameLayouts() {
    const std::string gui = "QD/mini/c_game05/gui/";
    // Makes the begin, loop and end set of one window. The prefix is joined directly to the name,
    // so "title_wup_" gives "title_wup_begin" and an empty prefix gives plain "begin".
    const auto three = [](const std::string& prefix, const std::string& text, int32_t counter = -1) {
        return std::vector<CabinetAnimation>{labelledAnimation(prefix + "begin", 20, text, counter),
                                             labelledAnimation(prefix + "loop", 60, text, counter),
                                             labelledAnimation(prefix + "end", 20, text, counter)};
    };
    std::vector<CabinetAnimation> select;
    // The text is chosen by searching the name for "on", which gives the selected wording with the
    // exclamation mark. A new name containing "on" anywhere, even inside another word, would get
    // it too.
    for (const char* a : {"a_off_begin", "a_off_loop", "a_on_begin", "a_on_loop", "a_on_decide"})
        select.push_back(labelledAnimation(a, 20, std::string(a).find("on") != std::string::npos ? "ちょうせん！" : "ちょうせん", 0));
    for (const char* b : {"b_on_begin", "b_on_loop", "b_off_loop", "b_on_decide"})
        select.push_back(labelledAnimation(b, 20, std::string(b).find("on") != std::string::npos ? "メダルをもらう！" : "メダルをもらう", 2));
    // The empty prefix leaves "begin", "loop" and "end" next to the separate "x2" animation in the
    // same layout.
    std::vector<CabinetAnimation> result = three("", "メダル", 0);
    result.push_back(labelledAnimation("x2", 20, "ばい！"));
    return {
        {gui + "title_wup", cabinetLayout(three("title_wup_", "ダブルアップチャンス"), {320, 120})},
        {gui + "sub_wup", cabinetLayout({labelledAnimation("loop", 60, "ばいにしよう", 1)}, {320, 40})},
        {gui + "select_wup", cabinetLayout(select, {320, 300})},
        {gui + "ann_wup", cabinetLayout({labelledAnimation("loop", 60, "えらんでね")}, {0, 360})},
        {gui + "panel_win", cabinetLayout({labelledAnimation("begin", 20, "かち", 1), labelledAnimation("loop", 60, "かち", 1)}, {640, 40})},
        {gui + "res_wup", cabinetLayout(result, {320, 200})},
        {gui + "miss", cabinetLayout({labelledAnimation("miss", 40, "ざんねん")}, {-160, -90})},
    };
}

bool addDoubleupGameModels(ArcWriter& archive) { return addPartyResources(archive, doubleupGameResources()); }
bool addDoubleupGameLayouts(ArcWriter& archive) { return addGuiLayouts(archive, doubleupGameLayouts()); }

} // namespace content
