#include "content/ReachContent.h"

#include "content/ArcWriter.h"
#include "content/CabinetGuiLayouts.h"
#include "content/PackRecipe.h"
#include "content/SampleEffects.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/rMotionList.h"

#include <algorithm>

namespace content {

namespace {

// Each named animation the same picture: a panel of its own colour with
// its texts, drawn from the layout's corner.
struct ReachPanel {
    float width, height;
    Colour colour;
    std::vector<GuiNode> texts;
};

std::vector<CabinetAnimation> reachAnims(std::initializer_list<const char*> names, uint16_t frames,
                                         const ReachPanel& look) {
    std::vector<CabinetAnimation> out;
    for (const char* n : names) {
        std::vector<GuiNode> nodes = {panelNode(0, 0, look.width, look.height, look.colour)};
        nodes.insert(nodes.end(), look.texts.begin(), look.texts.end());
        out.push_back({n, frames, -1, std::move(nodes), false});
    }
    return out;
}

// How to play, over the stage before the game: a title and two lines.
ReachPanel instructionPanel(const Colour& colour, const char* title, const char* line1, const char* line2) {
    constexpr float w = 1280, h = 720;
    return {w, h, colour,
            {textNode(title, ScreenFont::Label, w / 2, 120, {1, 0.9f, 0.3f, 1}, TextAlign::Centre),
             textNode(line1, ScreenFont::Label, w / 2, 320, kWhite, TextAlign::Centre),
             textNode(line2, ScreenFont::Label, w / 2, 440, kWhite, TextAlign::Centre)}};
}

} // namespace

std::vector<std::pair<std::string, GuiLayout>> reachLayouts() {
    const std::string root = "QD/reel/gui/";
    const auto text = [](const char* t, float w, float y) {
        return textNode(t, ScreenFont::Label, w / 2, y, kWhite, TextAlign::Centre);
    };
    const ReachPanel fire = instructionPanel({0.75f, 0.25f, 0.05f, 0.92f}, "ファイアリーチ", "AかBでファイアボール!",
                                             "ずがらにあてたらかち!");
    const ReachPanel prop = instructionPanel({0.1f, 0.55f, 0.8f, 0.92f}, "プロペラリーチ", "レバーでいどう Aでジャンプ!",
                                             "くものなかのずがらをさがせ!");
    const ReachPanel info = {480, 72, {0.1f, 0.45f, 0.4f, 0.9f}, {text("Aでジャンプ!", 480, 14)}};
    const ReachPanel window = {120, 64, {0.95f, 0.75f, 0.1f, 1}, {text("WIN", 120, 10)}};
    const ReachPanel column = {72, 40, {0.95f, 0.9f, 0.4f, 1}, {}};
    const ReachPanel unlit = {72, 40, {0.3f, 0.3f, 0.35f, 0.6f}, {}};
    std::vector<CabinetAnimation> select = reachAnims({"on"}, 20, column);
    for (CabinetAnimation& a : reachAnims({"off"}, 20, unlit)) select.push_back(std::move(a));
    std::vector<std::pair<std::string, GuiLayout>> out;
    out.emplace_back(root + "pop_re_fire", cabinetLayout(reachAnims({"begin", "loop", "end"}, 30, fire), {320, 180}));
    out.emplace_back(root + "pop_re_pro", cabinetLayout(reachAnims({"begin", "loop", "end"}, 30, prop), {320, 180}));
    out.emplace_back(root + "re_pro_ann", cabinetLayout(reachAnims({"begin", "loop", "end"}, 12, info), {720, 0}));
    out.emplace_back(root + "re_pro_win", cabinetLayout(reachAnims({"begin", "loop", "end"}, 12, window), {0, 0}));
    out.emplace_back(root + "re_pro_select", cabinetLayout(select, {0, 0}));
    return out;
}

// The reach games' effect lists, sprites on the sample sheet in a tint of
// their own so each cue tells apart. The clouds float for ever, a sprite a
// frame drifting slowly, wide enough to make one bank over the columns 40
// units apart; the rest are one-shot bursts.
std::vector<std::pair<std::string, std::vector<uint8_t>>> reachEffects() {
    constexpr float kFull = 6.2831855f, kHalf = 3.1415927f;
    const auto cloud = [](uint32_t colour, float size, int32_t seed) {
        SpriteBurstLook k;
        k.count = 48;
        k.seed = seed;
        k.perFrame = {1, 0};
        k.volumeKind = 0;
        k.angles[0] = {-kHalf, kFull};
        k.angles[2] = {-kHalf, kFull};
        k.speed = {0.25f, 0.15f};
        k.gravity = {0.0f, 0.0f};
        k.fadeIn = {6, 0};
        k.hold = {24, 6};
        k.fadeOut = {8, 0};
        k.colour = colour;
        k.size = {size, size * 0.2f};
        k.sizeSpeed = {0.0f, 0.0f};
        return k;
    };
    const auto burst = [](uint16_t sprites, float speed, uint32_t colour, float size, int32_t seed) {
        SpriteBurstLook k;
        k.count = uint16_t(sprites + 8);
        k.seed = seed;
        k.perFrame = {sprites, 0};
        k.repeat = {1, 0};
        k.volumeKind = 0;
        k.angles[0] = {-kHalf, kFull};
        k.angles[2] = {-kHalf, kFull};
        k.speed = {speed, speed * 0.25f};
        k.gravity = {0.02f, 0.0f};
        k.hold = {18, 6};
        k.fadeOut = {10, 0};
        k.colour = colour;
        k.size = {size, size * 0.3f};
        return k;
    };
    const std::pair<const char*, SpriteBurstLook> looks[] = {
        {"eff_smk_puro_a", cloud(0xFFF4F8FFu, 1.4f, 301)},
        {"eff_smk_puro_b", cloud(0xFFC8D8F0u, 1.2f, 302)},
        {"eff_smk_puro_c", burst(16, 1.6f, 0xFFFFFFFFu, 0.8f, 303)},
        {"eff_reach_get_a", burst(24, 2.0f, 0xFFFFD040u, 0.5f, 304)},
        {"eff_puro_b", burst(6, 0.8f, 0xFFA0E0FFu, 0.3f, 305)},
        {"eff_puro_c", burst(6, 0.8f, 0xFF80C0FFu, 0.3f, 306)},
        {"eff_puro_d", burst(6, 0.8f, 0xFFC0F0FFu, 0.3f, 307)},
        {"eff_spin_down", burst(10, 1.0f, 0xFFFFA0E0u, 0.3f, 308)},
        {"eff_dgmb_a", burst(8, 0.6f, 0xFFB08050u, 0.4f, 309)}};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    for (const auto& [name, look] : looks) out.push_back({std::string("QD/cmn/eff/efl/") + name, spriteBurstList(look)});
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
                   motionList({{0, 60, true}, {2, 20, false}})});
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

bool addReachEffects(ArcWriter& archive) {
    for (auto& [path, bytes] : reachEffects()) {
        std::replace(path.begin(), path.end(), '/', '\\');
        if (!archive.add(path, &rEffectList::DTI, std::move(bytes))) return false;
    }
    return true;
}

bool addReachModels(ArcWriter& archive) { return addPartyResources(archive, reachResources()); }

} // namespace content
