#include "content/StationCockpitLayouts.h"

#include <cmath>

namespace content {

namespace {

using Named = std::vector<std::pair<std::string, GuiLayout>>;

const std::string kRoot = "QD/cmn/cpt/gui/";
constexpr Colour kLabel = {1, 0.85f, 0.3f, 1};
constexpr Colour kDim = {0.2f, 0.22f, 0.3f, 1};
constexpr Colour kGold = {1, 0.75f, 0.1f, 1};
constexpr Colour kInk = {0.05f, 0.05f, 0.1f, 1};

// A station's screen as three rows of three cells: the station's badge and
// the credit beside it, the notices and the timer (over what the games
// show) and the medal use with the payout along the top, the JP step
// and the control panel's prompts at the sides of the middle, whose centre
// the reel window shows through, the JP wait list, the medals won and the
// navigation prompts along the bottom. The centre screen covers the
// corner where a station's screen meets it: the top-right one on the "_l"
// side, the top-left on the "_r" side, whose columns run the other way.
PanelPlace cell(int column, int row, bool right = false) {
    return {float(right ? 2 - column : column) * kPanelWidth, float(row) * kPanelHeight};
}

void bothSides(Named& out, const std::string& name, const std::vector<CabinetAnimation>& animations, int column,
               int row) {
    out.emplace_back(kRoot + name + "_l", cabinetLayout(animations, cell(column, row, false)));
    out.emplace_back(kRoot + name + "_r", cabinetLayout(animations, cell(column, row, true)));
}

// Without a panel: over what another slot shows.
CabinetAnimation bare(const std::string& name, int32_t counter = -1, uint16_t frames = 60,
                      std::vector<GuiNode> nodes = {}) {
    return {name, frames, counter, std::move(nodes), false};
}

// A one-line prompt on a light panel.
CabinetAnimation prompt(const std::string& name, const std::string& text, uint16_t frames = 60) {
    return {name, frames, -1,
            {panelNode(0, 0, kPanelWidth, kPanelHeight, {0.95f, 0.9f, 0.6f, 1}),
             textNode(text, ScreenFont::Small, kPanelWidth / 2, 76, kInk, TextAlign::Centre)},
            false};
}

// The gauge: a bar as long as the level, full at 100 points.
constexpr float kGaugeX = 20, kGaugeY = 46, kGaugeWidth = 280, kGaugeHeight = 18;
GuiNode gaugeBar() {
    GuiNode bar = panelNode(kGaugeX, kGaugeY, 0, kGaugeHeight, kGold);
    for (GuiTrack& t : bar.object.tracks)
        if (t.name == "Size")
            t = guiVectorTrack("Size", {{0, {0, kGaugeHeight, 0, 0}}, {100, {kGaugeWidth, kGaugeHeight, 0, 0}},
                                        {150, {kGaugeWidth, kGaugeHeight, 0, 0}}},
                               3);
    return bar;
}

// A JP step row: its name and seven boxes, the steps reached lit.
std::vector<GuiNode> stepRow(char kind, int reached) {
    const float y = kind == 'm' ? 84 : 128;
    std::vector<GuiNode> row = {textNode(kind == 'm' ? "JP-M" : "JP-P", ScreenFont::Small, 20, y, kLabel)};
    for (int i = 0; i < 7; ++i) row.push_back(panelNode(100 + float(i) * 28, y + 4, 22, 22, i < reached ? kGold : kDim));
    return row;
}

std::vector<CabinetAnimation> jpStep() {
    CabinetAnimation win = labelledAnimation("win_loop", 60, "JPゲージ", -1, true);
    win.nodes.push_back(panelNode(kGaugeX, kGaugeY, kGaugeWidth, kGaugeHeight, kDim));
    std::vector<CabinetAnimation> a = {win,
                                       bare("gauge_inc", -1, kGaugeLevelFrames, {gaugeBar()}),
                                       bare("gauge_inc_2"),
                                       bare("gauge_loop"),
                                       bare("gauge_limit"),
                                       bare("gauge_max", -1, 60, {textNode("MAX", ScreenFont::Small, 300, 6, kGold, TextAlign::Right)}),
                                       bare("gauge_max_eff")};
    for (char kind : {'m', 'p'}) {
        const std::string k = std::string("jpstep_") + kind;
        a.push_back(bare(k + "_empty", -1, 60, stepRow(kind, 0)));
        for (int n = 1; n <= 7; ++n) {
            a.push_back(bare(k + "_inc_" + std::to_string(n), -1, 60, stepRow(kind, n)));
            a.push_back(bare(k + "_loop_" + std::to_string(n), -1, 60, stepRow(kind, n)));
        }
        a.push_back(bare(k + "_max", -1, 60,
                         {textNode("MAX", ScreenFont::Small, 300, kind == 'm' ? 84 : 128, kGold, TextAlign::Right)}));
    }
    return a;
}

std::vector<CabinetAnimation> navigation() {
    struct Prompt {
        const char* name;
        const char* text;
    };
    static const Prompt kPrompts[] = {{"credit_0", "メダルを入れてください"},
                                      {"credit_max", "クレジットいっぱい"},
                                      {"gauge", "JPゲージがたまった！"},
                                      {"step_m", "JP-M ステップアップ！"},
                                      {"step_p", "JP-P ステップアップ！"}};
    std::vector<CabinetAnimation> a;
    for (const Prompt& p : kPrompts)
        for (const char* part : {"_begin", "_loop", "_end"}) a.push_back(prompt(std::string(p.name) + part, p.text, kNaviFrames));
    return a;
}

// An entry of the JP wait list in its row: which JP it waits for and its number.
std::vector<GuiNode> waitEntry(char kind, int row) {
    const float y = float(row) * 60;
    return {panelNode(0, y, kPanelWidth, 54, kind == 'm' ? Colour{0.45f, 0.1f, 0.1f, 1} : Colour{0.1f, 0.2f, 0.5f, 1}),
            textNode(kind == 'm' ? "JP-M待ち" : "JP-P待ち", ScreenFont::Small, 16, y + 13, kWhite)};
}

// Each animation shows the variable of the slot it plays in: position 1
// in slot 0, 2 in slot 1 and 3 in slot 2; a "dec" moves an entry up a row.
std::vector<CabinetAnimation> jpWait() {
    std::vector<CabinetAnimation> a = {bare("wait_1_empty"), bare("wait_2_empty"), bare("wait_3_empty")};
    const auto entry = [](char kind, const std::string& name, int32_t slot, int row) {
        std::vector<GuiNode> nodes = waitEntry(kind, row);
        nodes.push_back(counterNode(slot, 180, float(row) * 60 + 9, 3));
        return bare(std::string(1, kind) + name, -1, 60, std::move(nodes));
    };
    for (char kind : {'m', 'p'}) {
        a.push_back(entry(kind, "_1_dec", 0, 0));
        for (int n = 2; n <= 4; ++n) a.push_back(entry(kind, std::string("_") + char('0' + n) + "_dec", n - 2, n - 2));
        for (int n = 1; n <= 3; ++n) a.push_back(entry(kind, std::string("_") + char('0' + n) + "_begin", n - 1, n - 1));
    }
    return a;
}

// The white flash over the whole station screen: closing fades it in,
// opening out.
CabinetAnimation flash(const std::string& name, bool closing) {
    GuiNode white = panelNode(0, 0, kStationScreenWidth, kStationScreenHeight, kWhite);
    const Colour clear = {1, 1, 1, 0};
    for (GuiTrack& t : white.object.tracks)
        if (t.name == "VertexColor")
            t = guiVectorTrack("VertexColor", {{0, closing ? clear : kWhite}, {kFlashFrames, closing ? kWhite : clear}}, 3);
    return bare(name, -1, kFlashFrames, {white});
}

} // namespace

std::vector<std::pair<std::string, GuiLayout>> stationCockpitLayouts() {
    Named out;
    for (bool right : {false, true}) {
        std::vector<CabinetAnimation> credit = {
            bare("win_loop", -1, 60,
                 {panelNode(0, 0, kCreditPanelWidth, kCreditPanelHeight),
                  textNode("クレジット", ScreenFont::Small, kCreditPanelWidth / 2, kCreditLabelY, kLabel, TextAlign::Centre)})};
        for (const char* name : {"medal_loop", "medal_loop_2", "medal_inc_nom", "medal_inc_mid", "medal_inc_high"})
            credit.push_back(bare(name, -1, 60, {counterNode(0, kCreditFiguresLeft, kCreditFiguresTop, kCreditDotSize)}));
        out.emplace_back(kRoot + (right ? "credit_r" : "credit_l"), cabinetLayout(credit, creditPanelPlace(right)));
    }
    // Over the medal use's cell: a payout and a bet's medal use seldom meet.
    bothSides(out, "paying", {labelledAnimation("loop", 60, "払い出し", 0)}, 2, 0);
    bothSides(out, "jpstep", jpStep(), 0, 1);
    bothSides(out, "navi", navigation(), 2, 2);
    bothSides(out, "jpwait", jpWait(), 0, 2);
    bothSides(out, "medal_use", {labelledAnimation("loop", 60, "使用メダル")}, 2, 0);
    // Shared with the station score, which counts into it and pulses it:
    // its figures alone, without a panel (the party games' stages stand in
    // this cell).
    out.emplace_back(kRoot + "cnt_medal", cabinetLayout({bare("cnt_medal_loop", 0), bare("cnt_medal_inc", 0, 30)}, cell(1, 2)));
    out.emplace_back(kRoot + "flash_white", cabinetLayout({flash("close", true), flash("open", false)}));
    return out;
}

std::vector<std::pair<std::string, GuiLayout>> controlPanelLayouts() {
    // What the station's buttons do now: "A スキップ" for the A button's skip.
    struct Prompt {
        const char* name;
        const char* text;
    };
    static const Prompt kPrompts[] = {
        {"op_a_skip", "A スキップ"},        {"op_b_jump", "B ジャンプ"},     {"op_b_1jump", "B 1かいジャンプ"},
        {"op_b_fire", "B ファイア"},        {"op_b_1fire", "B 1かいファイア"}, {"op_b_ice", "B アイス"},
        {"op_b_launch", "B はっしゃ"},      {"op_c_ok", "C けってい"},       {"op_d_move", "D いどう"},
        {"op_c_jump", "C ジャンプ"},        {"op_c_1fire", "C 1かいファイア"}, {"op_c_turn_jump", "C ターンジャンプ"},
        {"op_a_skip_stop", "A スキップ"},   {"op_a_bet", "A ベット"},        {"op_a_start", "A スタート"},
        {"op_a_bet_start", "A ベット・スタート"}, {"op_a_bet_re", "A もういちどベット"}, {"op_b_eat", "B たべる"},
        {"op_c_launch", "C はっしゃ"},      {"op_c_jump_2", "C ジャンプ"}};
    static const Prompt kPushes[] = {{"push_a", "Aボタンをおしてね"},        {"push_c", "Cボタンをおしてね"},
                                     {"push_b", "Bボタンをおしてね"},        {"push_jump", "ジャンプボタンをおしてね"},
                                     {"push_squat", "しゃがむボタンをおしてね"}, {"push_pick", "ひろうボタンをおしてね"}};
    // Left-aligned, away from the centre screen's edge on the "_l" side.
    const auto line = [](const std::string& name, const std::string& text) {
        return CabinetAnimation{name, 60, -1,
                                {panelNode(0, 60, kPanelWidth, 60, {0.15f, 0.3f, 0.2f, 1}),
                                 textNode(text, ScreenFont::Small, 14, 76, kWhite)},
                                false};
    };
    std::vector<CabinetAnimation> prompts;
    for (const Prompt& p : kPrompts) prompts.push_back(line(p.name, p.text));
    for (const Prompt& p : kPushes)
        for (const char* part : {"_begin", "_loop", "_end"}) prompts.push_back(line(std::string(p.name) + part, p.text));
    Named out;
    bothSides(out, "op", prompts, 2, 1);
    // Shared by both sides: across the medals won, clear of the credit.
    out.emplace_back(kRoot + "op_s", cabinetLayout({line("cancel_loop", "キャンセル"), line("skip_loop", "スキップ")},
                                                   cell(1, 2)));
    return out;
}

namespace {

constexpr float kRingRadius = 232;

// The ring: a band of gold and orange pieces around the centre's title
// and state, which the cockpit turns.
std::vector<GuiNode> ring() {
    std::vector<GuiNode> nodes;
    for (int k = 0; k < 24; ++k) {
        const float a = 15.0f * float(k), r = a * 3.14159265f / 180.0f;
        nodes.push_back(centred(panelNode(kRingRadius * std::cos(r), kRingRadius * std::sin(r), 56, 14,
                                          k % 2 ? Colour{1, 0.5f, 0.1f, 1} : kGold),
                                a + 90));
    }
    nodes.push_back(textNode("QD7 センター", ScreenFont::Label, 0, -44, kLabel, TextAlign::Centre));
    nodes.push_back(textNode("メインエリア", ScreenFont::Small, 0, 4, kWhite, TextAlign::Centre));
    return nodes;
}

// A JP meter: its name and the JP's value along the inside of the ring,
// M above the middle and P below it, turning with the meters.
CabinetAnimation meter(const std::string& name, const char* label, int32_t counter) {
    const bool below = counter == 1;
    GuiNode block = groupNode(0, below ? 156 : -156,
                              {textNode(label, ScreenFont::Small, -96, -14, kLabel), counterNode(counter, -28, -24, 4)});
    if (below) block = centred(std::move(block), 180);
    return bare(name, -1, 60, {block});
}

// Plate k of the P steps sits on the ring, in the colour and with the label
// of the station its variable 0 names.
std::vector<CabinetAnimation> plate(int k) {
    const float degrees = -90.0f + float(k - 1) * 360.0f / 7.0f, a = degrees * 3.14159265f / 180.0f;
    std::vector<std::vector<GuiNode>> badges;
    for (int s = 0; s < 4; ++s)
        badges.push_back({centred(panelNode(0, 0, 64, 44, stationColour(s))),
                          textNode(stationLabel(s), ScreenFont::Label, 0, -20, kInk, TextAlign::Centre)});
    const auto shown = [&](const std::string& name) {
        return bare(name, -1, 60,
                    {centred(groupNode(kRingRadius * std::cos(a), kRingRadius * std::sin(a), {choiceNode(0, badges)}),
                             degrees + 90)});
    };
    std::vector<CabinetAnimation> list = {bare("empty")};
    for (const char* name : {"inc", "loop", "limit", "max", "dec", "loop_p"}) list.push_back(shown(name));
    return list;
}

} // namespace

std::vector<std::pair<std::string, GuiLayout>> centreCockpitLayouts() {
    Named out;
    out.emplace_back(kRoot + "pstep", cabinetLayout({bare("win_loop", -1, 60, ring())}));
    out.emplace_back(kRoot + "pstep_jp_m",
                     cabinetLayout({meter("m_2_loop", "JP-M", 0), meter("m_2_1000_loop", "JP-M", 0)}));
    out.emplace_back(kRoot + "pstep_jp_p", cabinetLayout({meter("p_2_loop", "JP-P", 1)}));
    for (int k = 1; k <= 7; ++k) out.emplace_back(kRoot + "pstep_" + std::to_string(k), cabinetLayout(plate(k)));
    return out;
}

} // namespace content
