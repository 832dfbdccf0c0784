#include "content/JpStepContent.h"

#include "content/ArcWriter.h"
#include "content/CabinetGuiLayouts.h"
#include "content/GuiWriter.h"
#include "content/PackRecipe.h"
#include "content/ScreenFonts.h"
#include "content/SdlWriter.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/light/uLight.h"
#include "engine/scene/uCamera.h"

#include <cmath>
#include <cstdio>

namespace content {

namespace {

using namespace partyjump;

constexpr uint16_t kStepShort = 20, kStepHold = 60;

// The windows stay shown with the last frame of their "end": it closes them.
std::vector<CabinetAnimation> stepThree(const std::string& prefix, const std::string& text, int32_t counter = -1) {
    std::vector<CabinetAnimation> out = {labelledAnimation(prefix + "begin", kStepShort, text, counter),
                                         labelledAnimation(prefix + "loop", kStepHold, text, counter),
                                         labelledAnimation(prefix + "end", kStepShort, text, counter)};
    out.back().closes = true;
    return out;
}

// The pictures by kind, as the result board and the panel name them.
const char* const kStepItemText[13] = {"", "", "ドラクソ", "ドラクソのてした", "ダイレクトJP M", "ダイレクトJP P", "コイン5枚",
                                       "コイン10枚", "コイン15枚", "コイン20枚", "コイン30枚", "JPステップ M", "JPステップ P"};
// Item numbers of the pictures (i01 boss ... i11 direct JP P) and their kinds.
const int32_t kStepItemKind[12] = {-1, 2, 3, 11, 12, 6, 7, 8, 9, 10, 4, 5};

std::string itemName(int32_t n) {
    char b[8];
    std::snprintf(b, sizeof b, "i%02d", n);
    return b;
}

// A picture's colour: bosses dark, medals gold, steps blue, direct JPs red.
uint32_t kindColour(int32_t k) {
    if (k == 2) return rgb(90, 20, 110);
    if (k == 3) return rgb(140, 60, 160);
    if (k == 4 || k == 5) return k == 4 ? rgb(230, 40, 40) : rgb(240, 110, 150);
    if (k >= 6 && k <= 10) return rgb(255, uint8_t(150 + 20 * (k - 6)), 30);
    if (k == 11 || k == 12) return k == 11 ? rgb(40, 120, 240) : rgb(40, 210, 230);
    return rgb(230, 230, 230);   // the backs (kinds 0 and 1)
}

// The result board's item windows stand 136 apart across and 160 down
// (the result's places, 344-616 by 220 and 380 of the station screen):
// each is a 128 x 116 panel, centred across its place and from 40 above it
// down, so that the medal and step notices over the screen's top 180 lines
// leave the first row clear. In it the picture's name in two lines of
// small type at 0.8 over its count of pairs.
constexpr float kItemWidth = 128, kItemHeight = 116, kItemAbove = 40, kItemTextScale = 0.8f, kItemDot = 4;
constexpr Colour kItemColour = {0.2f, 0.28f, 0.55f, 1};
// The board behind the six places.
constexpr float kBoardLeft = 264, kBoardTop = 172, kBoardWidth = 432, kBoardHeight = 296;

// A line of small type scaled about its left edge, centred on x.
GuiNode itemLine(const std::string& text, float x, float y, const Colour& colour) {
    const float width = screenText(text, ScreenFont::Small).width * kItemTextScale;
    GuiNode g = groupNode(std::round(x - width / 2), y, {textNode(text, ScreenFont::Small, 0, 0, colour, TextAlign::Left)});
    g.object.tracks.push_back(guiFloatTrack("SclX", {{0, kItemTextScale}}, 0));
    g.object.tracks.push_back(guiFloatTrack("SclY", {{0, kItemTextScale}}, 0));
    return g;
}

// A result item: its name in two lines (split where the picture's name has
// its count or kind) and, when counted, the pairs left in counter 0.
CabinetAnimation resultItem(const std::string& name, const std::string& first, const std::string& second,
                            bool counted) {
    constexpr Colour kLabel = {1, 0.85f, 0.3f, 1}, kOff = {0.55f, 0.55f, 0.6f, 1};
    const Colour& c = counted ? kLabel : kOff;
    std::vector<GuiNode> nodes = {panelNode(0, 0, kItemWidth, kItemHeight, kItemColour), itemLine(first, kItemWidth / 2, 6, c),
                                  itemLine(second, kItemWidth / 2, 31, c)};
    if (counted) {
        const float advance = kCounterAdvance / kCounterDotSize * kItemDot;
        const float width = (kCounterFigures - 1) * advance + kCounterDigitWidth / kCounterDotSize * kItemDot;
        nodes.push_back(counterNode(0, std::round((kItemWidth - width) / 2), 60, kItemDot));
    }
    return CabinetAnimation(name, kStepShort, -1, nodes, false);
}

// The two lines of a result picture's name.
std::pair<std::string, std::string> itemLines(int32_t kind) {
    static const char* const kMedals[5] = {"5枚", "10枚", "15枚", "20枚", "30枚"};
    if (kind >= 6 && kind <= 10) return {"コイン", kMedals[kind - 6]};
    if (kind == 11 || kind == 12) return {"JPステップ", kind == 11 ? "M" : "P"};
    return {"ダイレクト", kind == 4 ? "JP M" : "JP P"};
}

} // namespace

std::vector<std::pair<std::string, GuiLayout>> jpStepLayouts() {
    const std::string step = "QD/step/gui/";
    std::vector<std::pair<std::string, GuiLayout>> out;
    out.push_back({step + "title_jps", cabinetLayout({labelledAnimation("title_jps_0", kStepHold, "カギゲットチャンス"),
                                                      labelledAnimation("title_jps_1", kStepHold, "カギゲットチャンスDX")},
                                                     {320, 180})});
    std::vector<CabinetAnimation> rule = {labelledAnimation("p0_begin", kStepShort, "あそびかた"),
                                          labelledAnimation("p0_loop", kStepHold, "パネルをめくって"),
                                          labelledAnimation("p0_end", kStepShort, "あそびかた")};
    const char* const kPages[4] = {"おなじえをそろえよう", "メダルやカギがもらえる", "ドラクソにちゅうい", "じかんは90びょう"};
    for (int32_t i = 0; i < 4; ++i) {
        // Appended, not "p" + ...: the optimiser's overlap warning misfires on that form.
        std::string page = "p";
        page += std::to_string(i + 1);
        page += "_loop";
        rule.push_back(labelledAnimation(page, kStepHold, kPages[i]));
    }
    out.push_back({step + "rule_jps", cabinetLayout(rule, {320, 180})});
    out.push_back({step + "ann_jps", cabinetLayout({labelledAnimation("ann_jps_loop", kStepHold, "パネルをたたこう")}, {320, 40})});
    out.push_back({step + "ann_ch_jps_a", cabinetLayout({labelledAnimation("chance", kStepHold, "チャンス！")}, {320, 180})});
    out.push_back({step + "ann_ch_jps_b", cabinetLayout({labelledAnimation("fukidashi_loop", kStepShort, "パネルがひらくよ")})});
    out.push_back({step + "win_jps", cabinetLayout({labelledAnimation("win_jps_loop", kStepHold, "そろえたえ")})});
    std::vector<CabinetAnimation> panel;
    for (int32_t n = 1; n <= 2; ++n) panel.push_back(labelledAnimation(itemName(n) + "_turn", kStepShort, kStepItemText[kStepItemKind[n]]));
    for (int32_t n = 1; n <= 11; ++n) panel.push_back(labelledAnimation(itemName(n) + "_pair", kStepShort, kStepItemText[kStepItemKind[n]]));
    out.push_back({step + "panel", cabinetLayout(panel, {-160, -90})});
    for (int32_t n = 3; n <= 11; ++n) {
        const auto [first, second] = itemLines(kStepItemKind[n]);
        out.push_back({step + "result_" + itemName(n),
                       cabinetLayout({resultItem(itemName(n) + "_loop", first, second, true),
                                      resultItem(itemName(n) + "_off", first, second, false)},
                                     {-kItemWidth / 2, -kItemAbove})});
    }
    std::vector<CabinetAnimation> board;
    for (const char* a : {"p0_begin", "p0_loop", "p0_end"})
        board.push_back(CabinetAnimation(a, kStepShort, -1, {panelNode(0, 0, kBoardWidth, kBoardHeight)}, false));
    out.push_back({step + "result_win", cabinetLayout(board, {kBoardLeft, kBoardTop})});
    // The windows every chance game shares, and the games' explanations.
    out.push_back({"QD/cmn/txt/gui/medal_use_ann", cabinetLayout(stepThree("", "メダルをつかいます"), {320, 180})});
    out.push_back({"QD/cmn/txt/gui/timelimit", cabinetLayout(stepThree("", "のこりじかん", 0), {320, 180})});
    out.push_back({"QD/mini/c_game01/gui/pop_block", cabinetLayout(stepThree("", "ブロックをこわせ"), {320, 180})});
    out.push_back({"QD/mini/c_game03/gui/pop_pro", cabinetLayout(stepThree("", "プロペラでとべ"), {320, 180})});
    out.push_back({"QD/mini/c_game04/gui/pop_zorpa", cabinetLayout(stepThree("", "ルーレットをとめろ"), {320, 180})});
    return out;
}

// The camera in front of the wall; the lights are named places, as the
// main area's are (the models show their own colours).
std::vector<ScheduleFile> jpStepSchedules() {
    std::vector<ScheduleFile> out;
    {
        SdlWriter w(SdlWriter::signatureOfGameLines());
        w.setLength(kBackgroundFrames);
        const uint32_t cam = w.addUnit("OrthoCamera", &uOrthoCamera::DTI, kSceneLine);
        w.addFloat4("mCameraPos", cam, PT_VECTOR3, {{0, 0}}, {{0.0f, kStepTargetY, 1200.0f, 0.0f}});
        w.addFloat4("mTargetPos", cam, PT_VECTOR3, {{0, 0}}, {{0.0f, kStepTargetY, 0.0f, 0.0f}});
        w.addFloat("mViewHeight", cam, PT_F32, {{0, 0}}, {kStepViewHeight});
        out.push_back({"QD/step/sch/bg/sc_kg00/cam", w.build()});
    }
    const auto lights = [&out](const char* path, std::initializer_list<const char*> names) {
        SdlWriter w(SdlWriter::signatureOfGameLines());
        w.setLength(kBackgroundFrames);
        for (const char* n : names) w.addUnit(n, &uCoord::DTI, kSceneLine);
        out.push_back({path, w.build()});
    };
    lights("QD/step/sch/obj/light_pnl00", {"Infinite01G11", "Infinite02G11"});
    lights("QD/step/sch/bg/sc_kg00/light_kg00", {"HemiSphereLight"});
    // The play lights "QD/cmn/sch/play/play_lgt" are the main area's, with the two the game looks for.
    return out;
}

// The panel: its base (part 0), the frames of both modes, normal and
// touched, the looks (face, matched, boss) as borders and the pictures'
// faces (parts 9 + k and 22 + k) as a square and a bar in the kind's colour.
std::vector<PartyResource> jpStepResources() {
    std::vector<PartyResource> out;
    const JointAt root = {0, 0xFF, 0, 0, 0};
    std::vector<Box> p;
    p.push_back({0, {0, 0, 0}, {32, 26, 2}, rgb(70, 60, 50)});
    p.push_back({1, {0, 0, 2.5f}, {33, 27, 0.5f}, rgb(200, 170, 90)});
    p.push_back({2, {0, 0, 2.5f}, {33, 27, 0.5f}, rgb(255, 255, 160)});
    p.push_back({39, {0, 0, 2.5f}, {33, 27, 0.5f}, rgb(160, 170, 220)});
    p.push_back({40, {0, 0, 2.5f}, {33, 27, 0.5f}, rgb(220, 240, 255)});
    const uint32_t looks[6][2] = {{3, 6}, {4, 7}, {5, 8}, {35, 37}, {36, 38}, {5, 8}};
    const uint32_t lookColour[6] = {rgb(240, 240, 240), rgb(255, 230, 120), rgb(60, 20, 60),
                                    rgb(230, 240, 255), rgb(180, 255, 200), rgb(60, 20, 60)};
    for (int32_t l = 0; l < 5; ++l) {
        p.push_back({looks[l][0], {0, 0, 3.0f}, {30, 24, 0.3f}, lookColour[l]});
        p.push_back({looks[l][1], {0, -22, 3.4f}, {28, 2, 0.2f}, lookColour[l]});
    }
    for (int32_t k = 0; k < 13; ++k) {
        p.push_back({uint32_t(9 + k), {0, 3, 3.8f}, {16, 16, 0.3f}, kindColour(k)});
        p.push_back({uint32_t(22 + k), {0, -15, 3.8f}, {22, 3, 0.3f}, kindColour(k)});
    }
    addModel(out, kStepPanelModel, boxModel({root}, p));
    // The castle wall behind the panels, the floor, and the two modes' banners.
    addModel(out, kStepBackground,
             boxModel({root}, {{0, {0, 130, -40}, {230, 150, 4}, rgb(90, 80, 110)},
                               {1, {0, -20, 60}, {240, 20, 100}, rgb(120, 90, 60)},
                               {16, {0, 272, -35}, {140, 8, 2}, rgb(240, 200, 60)},
                               {17, {0, 272, -35}, {140, 8, 2}, rgb(120, 220, 255)}}));
    return out;
}

bool addJpStepLayouts(ArcWriter& archive) { return addGuiLayouts(archive, jpStepLayouts()); }
bool addJpStepSchedules(ArcWriter& archive) { return addSchedules(archive, jpStepSchedules()); }
bool addJpStepModels(ArcWriter& archive) { return addPartyResources(archive, jpStepResources()); }

} // namespace content
