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

// A window's picture: a panel of its own colour with its texts, drawn
// from the layout's corner.
struct ReachPanel {
    float width, height;
    Colour colour;
    std::vector<GuiNode> texts;
};

// "begin" slides the picture up into its place and "end" down out of the
// station's screen, where it stays once the window has closed; the other
// animations hold it in place.
std::vector<CabinetAnimation> reachAnims(std::initializer_list<const char*> names, uint16_t frames,
                                         const ReachPanel& look) {
    constexpr float kBelow = 600;   // under the 540 rows of a station's screen
    std::vector<CabinetAnimation> out;
    for (const char* n : names) {
        std::vector<GuiNode> nodes = {panelNode(0, 0, look.width, look.height, look.colour)};
        nodes.insert(nodes.end(), look.texts.begin(), look.texts.end());
        GuiNode group = groupNode(0, 0, std::move(nodes));
        const std::string name = n;
        if (name == "begin") group.object.tracks.push_back(guiFloatTrack("PosY", {{0, kBelow}, {frames, 0.0f}}));
        if (name == "end") group.object.tracks.push_back(guiFloatTrack("PosY", {{0, 0.0f}, {frames, kBelow}}));
        out.push_back({n, frames, -1, {std::move(group)}, false});
    }
    return out;
}

} // namespace

// The places are in a station's screen of 960 x 540, clear of the
// cockpit's panels where the stage shows through.
std::vector<std::pair<std::string, GuiLayout>> reachLayouts() {
    const std::string root = "QD/reel/gui/";
    const auto text = [](const char* t, ScreenFont font, float w, float y, const Colour& c = kWhite) {
        return textNode(t, font, w / 2, y, c, TextAlign::Centre);
    };
    constexpr Colour kTitle = {1, 0.9f, 0.3f, 1};
    // How to play, over the reels before the game.
    const auto instruction = [&](const Colour& colour, const char* title, const char* line1, const char* line2) {
        return ReachPanel{480, 150, colour,
                          {text(title, ScreenFont::Label, 480, 8, kTitle), text(line1, ScreenFont::Small, 480, 66),
                           text(line2, ScreenFont::Small, 480, 106)}};
    };
    const ReachPanel fire = instruction({0.75f, 0.25f, 0.05f, 0.95f}, "ファイアリーチ", "AかBでファイアボール!",
                                        "ずがらにあてたらかち!");
    const ReachPanel prop = instruction({0.1f, 0.55f, 0.8f, 0.95f}, "プロペラリーチ", "レバーでいどう Aでジャンプ!",
                                        "くものなかのずがらをさがせ!");
    const ReachPanel info = {300, 56, {0.1f, 0.5f, 0.45f, 0.95f}, {text("Aでジャンプ!", ScreenFont::Label, 300, 8)}};
    const ReachPanel window = {64, 30, {0.95f, 0.75f, 0.1f, 1}, {text("WIN", ScreenFont::Small, 64, 1, {0.3f, 0.1f, 0, 1})}};
    std::vector<CabinetAnimation> select = reachAnims({"on"}, 20, {60, 24, {0.95f, 0.9f, 0.4f, 1}, {}});
    for (CabinetAnimation& a : reachAnims({"off"}, 20, {60, 24, {0.3f, 0.3f, 0.35f, 0.6f}, {}})) select.push_back(std::move(a));
    std::vector<std::pair<std::string, GuiLayout>> out;
    out.emplace_back(root + "pop_re_fire", cabinetLayout(reachAnims({"begin", "loop", "end"}, 30, fire), {320, 210}));
    out.emplace_back(root + "pop_re_pro", cabinetLayout(reachAnims({"begin", "loop", "end"}, 30, prop), {320, 210}));
    out.emplace_back(root + "re_pro_ann", cabinetLayout(reachAnims({"begin", "loop", "end"}, 12, info), {650, 470}));
    out.emplace_back(root + "re_pro_win", cabinetLayout(reachAnims({"begin", "loop", "end"}, 12, window), {0, 0}));
    out.emplace_back(root + "re_pro_select", cabinetLayout(select, {0, 0}));
    return out;
}

// The reach games' effect lists, sprites on the sample sheet in a tint of
// their own so each cue tells apart. The clouds float for ever, a sprite a
// frame drifting slowly, wide enough to make one bank over the columns 40
// units apart; the rest are one-shot bursts.
std::vector<std::pair<std::string, std::vector<uint8_t>>> reachEffects() {
    const auto cloud = [](uint32_t colour, float size, int32_t seed) {
        SpriteBurstLook k = spriteBurstOnce(1, 0.25f, colour, size, seed);
        k.count = 48;
        k.repeat = {0, 0};   // a sprite every frame for ever
        k.speed.range = 0.15f;
        k.gravity = {0.0f, 0.0f};
        k.fadeIn = {6, 0};
        k.hold = {24, 6};
        k.fadeOut = {8, 0};
        k.size.range = size * 0.2f;
        k.sizeSpeed = {0.0f, 0.0f};
        return k;
    };
    const std::pair<const char*, SpriteBurstLook> looks[] = {
        {"eff_smk_puro_a", cloud(0xFFF4F8FFu, 1.4f, 301)},
        {"eff_smk_puro_b", cloud(0xFFC8D8F0u, 1.2f, 302)},
        {"eff_smk_puro_c", spriteBurstOnce(16, 1.6f, 0xFFFFFFFFu, 0.8f, 303)},
        {"eff_reach_get_a", spriteBurstOnce(24, 2.0f, 0xFFFFD040u, 0.5f, 304)},
        {"eff_puro_b", spriteBurstOnce(6, 0.8f, 0xFFA0E0FFu, 0.3f, 305)},
        {"eff_puro_c", spriteBurstOnce(6, 0.8f, 0xFF80C0FFu, 0.3f, 306)},
        {"eff_puro_d", spriteBurstOnce(6, 0.8f, 0xFFC0F0FFu, 0.3f, 307)},
        {"eff_spin_down", spriteBurstOnce(10, 1.0f, 0xFFFFA0E0u, 0.3f, 308)},
        {"eff_dgmb_a", spriteBurstOnce(8, 0.6f, 0xFFB08050u, 0.4f, 309)},
        // The ice chance's shattered ice and the kept symbol's sparkle.
        {"eff_ib_d", spriteBurstOnce(14, 1.4f, 0xFFC0F0FFu, 0.4f, 310)},
        {"eff_reach_get_b", spriteBurstOnce(20, 1.6f, 0xFFFFF0A0u, 0.4f, 311)}};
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
    // comes from); the big one four times the small one's size. The reel
    // stage shares these files and places them by the root joint alone, so
    // they are skinned to it.
    for (const float s : {1.0f, 4.0f}) {
        const bool big = s > 1.0f;
        const std::string dir = big ? "QD/cmn/mod/enm/grumb_max/" : "QD/cmn/mod/enm/grumb/";
        const uint32_t colour = big ? rgb(150, 70, 30) : rgb(180, 110, 50);
        addModel(out, dir + (big ? "GRUMB_MAX" : "GRUMB"),
                 boxModel({{0, 0xFF, 0, 0, 0}, {1, 0, -3 * s, 0, 0}, {2, 0, 3 * s, 0, 0}},
                          {{0, {0, 5 * s, 0}, {6 * s, 5 * s, 5 * s}, colour},
                           {1, {0, 1 * s, 0}, {7 * s, 1 * s, 4 * s}, rgb(60, 30, 10)}},
                          true));
        out.push_back({dir + (big ? "grumb_max" : "grumb"), &cResSeqSetting::DTI, seq});
    }
    out.push_back({"QD/cmn/mot/enm/grumb/p_stg_grumb", &rMotionList::DTI,
                   motionList({{0, 60, true}, {1, 8, false}, {2, 20, false}, {3, 20, false}})});
    out.push_back({"QD/cmn/mot/enm/grumb_max/p_stg_grumax", &rMotionList::DTI,
                   motionList({{2, 90, true}, {3, 20, false}, {4, 20, false}})});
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
