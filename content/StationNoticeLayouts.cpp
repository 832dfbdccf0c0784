#include "content/StationNoticeLayouts.h"

#include "content/CabinetGuiLayouts.h"

#include <map>

namespace content {

namespace {

constexpr uint16_t kShort = 30;   // begins, ends and one-shot pulses
constexpr uint16_t kLoop = 60;

const char* const kCharacters[4] = {"renzil", "brem", "pelk_b", "pelk_y"};
constexpr int kStationOf[4] = {0, 2, 1, 3};   // by character: renzil 1P, brem 3P, pelk_b 2P, pelk_y 4P

// Notices show on the top row's middle cell, on either side.
constexpr PanelPlace kNoticePlace = {kPanelWidth, 0};

// The timer's plate about its place, and its figures 3 pixels a dot.
constexpr float kTimerPlateWidth = 200, kTimerPlateHeight = 48;
constexpr float kTimerDotSize = 3, kTimerFiguresLeft = 8, kTimerFiguresTop = 6;

// What a notice or a telop message says, by its base name ("info_" left
// off). A character's name stands for its station's label, a closing
// number is shown after the text.
std::string noticeText(std::string base) {
    static const std::map<std::string, std::string> kTexts = {
        {"fever", "フィーバー"},          {"mame", "まめ"},
        {"jpstep", "JPステップ"},        {"jpstep_dx", "JPステップDX"},
        {"jp_st", "JP"},                  {"jpm_st", "JP-M"},
        {"jpp_st", "JP-P"},               {"challenge", "チャレンジ"},
        {"party", "パーティー"},          {"mini", "ミニ"},
        {"chance", "チャンス"},           {"chance_dx", "チャンスDX"},
        {"cong", "おめでとう！"},         {"wonder", "すごい！"},
        {"good", "グッド！"},             {"bad", "ざんねん"},
        {"win", "かち！"},                {"lose", "まけ"},
        {"draw", "ひきわけ"},             {"get_item", "アイテムゲット"},
        {"get_super", "スーパーゲット"},  {"get_medal", "メダルゲット"},
        {"start", "スタート"},            {"finish", "フィニッシュ"},
        {"go", "ゴー！"},                 {"fever_continue", "フィーバーつづく"},
        {"fever_end", "フィーバーおわり"}, {"star_end", "スターおわり"},
        {"fight", "ファイト！"},          {"star", "スター"},
        {"step_jpm", "JP-Mステップ"},     {"step_jpp", "JP-Pステップ"},
        {"ad", "おしらせ"},               {"key", "キーゲット"},
        {"challenge_jpm", "JP-Mチャレンジ"}, {"challenge_jpp", "JP-Pチャレンジ"},
        {"get_jp", "JPゲット"},           {"pay", "はらいだし"},
        {"wait_jp", "JPまち"},            {"wait_jp_12over", "JPまち 12+"},
        {"wait_jpm", "JP-Mまち"},         {"wait_jpp", "JP-Pまち"},
        {"wait_stg", "ステージまち"},     {"stg", "ステージ"},
        {"wait_bonus", "ボーナスまち"},   {"bonus", "ボーナス"},
        {"bonus_bom", "ボーナスボム"},    {"wait_boss", "ボスまち"},
        {"boss", "ボス"},                 {"wait_party", "パーティーまち"},
        {"pelk", "ペルク"},               {"bonus_omake", "おまけボーナス"}};
    std::string before, after;
    for (int c = 0; c < 4; ++c) {
        const std::string suffix = std::string("_") + kCharacters[c];
        if (base.size() > suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0) {
            base.resize(base.size() - suffix.size());
            before = std::string(stationLabel(kStationOf[c])) + " ";
        }
    }
    if (!kTexts.count(base)) {
        const size_t cut = base.rfind('_');
        if (cut != std::string::npos && base.find_first_not_of("0123456789", cut + 1) == std::string::npos) {
            after = base.substr(cut);
            after[0] = ' ';
            base.resize(cut);
        }
    }
    const auto it = kTexts.find(base);
    return before + (it == kTexts.end() ? base : it->second) + after;
}

// Each notice base plays base_begin, base_loop and base_end.
void addNotice(std::vector<CabinetAnimation>& list, const std::string& base, bool counter) {
    const int32_t c = counter ? 0 : -1;
    const std::string text = noticeText(base);
    list.push_back(labelledAnimation(base + "_begin", kShort, text, c));
    list.push_back(labelledAnimation(base + "_loop", kLoop, text, c));
    list.push_back(labelledAnimation(base + "_end", kShort, text, c));
}

GuiLayout notices(const std::vector<std::string>& bases, bool counter = false) {
    std::vector<CabinetAnimation> list;
    for (const std::string& b : bases) addNotice(list, b, counter);
    return cabinetLayout(list, kNoticePlace);
}

GuiLayout eventLayout() {
    std::vector<std::string> bases = {"fever",        "mame",         "jpstep",        "jpstep_dx",
                                      "jp_st_renzil", "jp_st_pelk_b", "jp_st_brem",    "jp_st_pelk_y",
                                      "challenge_300", "challenge_200", "challenge_100", "party",
                                      "mini",          "chance",        "chance_dx"};
    for (const char* c : kCharacters) bases.push_back(std::string("jpm_st_") + c);
    for (const char* c : kCharacters) bases.push_back(std::string("jpp_st_") + c);
    return notices(bases, true);
}

// The frame of a station's screen: a border in the station's colour and,
// in the corner away from the centre screen, its badge and name.
std::vector<GuiNode> stationFrame(int station, const Colour& border) {
    constexpr float kW = 3 * kPanelWidth, kH = 3 * kPanelHeight, kEdge = 6;
    const bool right = station & 1;   // the "_r" side
    const float badgeX = right ? kW - 10 - 104 : 10;
    return {panelNode(0, 0, kW, kEdge, border),
            panelNode(0, kH - kEdge, kW, kEdge, border),
            panelNode(0, 0, kEdge, kH, border),
            panelNode(kW - kEdge, 0, kEdge, kH, border),
            panelNode(badgeX, 16, 104, 68, stationColour(station)),
            textNode(stationLabel(station), ScreenFont::Large, badgeX + 52, 18, {0.05f, 0.05f, 0.1f, 1}, TextAlign::Centre),
            textNode(stationName(station), ScreenFont::Small, right ? kW - 10 : 10, 96, {1, 1, 1, 1},
                     right ? TextAlign::Right : TextAlign::Left)};
}

GuiLayout frameLayout() {
    constexpr Colour kGold = {1, 0.75f, 0.1f, 1};
    std::vector<CabinetAnimation> list;
    for (const char* mode : {"st_nom_", "st_pg_", "st_jp_"})
        for (int c = 0; c < 4; ++c) {
            const int s = kStationOf[c];
            const bool jp = std::string(mode) == "st_jp_";
            list.push_back({std::string(mode) + kCharacters[c], kLoop, -1, stationFrame(s, jp ? kGold : stationColour(s)),
                            false});
        }
    std::vector<GuiNode> got = stationFrame(0, kGold);
    got.resize(4);   // the border alone: the same for every station
    got.push_back(textNode("JPゲット！", ScreenFont::Label, 1.5f * kPanelWidth, 24, kGold, TextAlign::Centre));
    list.push_back({"st_jpget", kLoop, -1, got, false});
    return cabinetLayout(list);
}

GuiLayout jpKeyLayout() {
    return cabinetLayout({labelledAnimation("m_begin", kShort, "JP-Mキー"), labelledAnimation("p_begin", kShort, "JP-Pキー"),
                          labelledAnimation("m_loop", kLoop, "JP-Mキー"), labelledAnimation("p_loop", kLoop, "JP-Pキー"),
                          labelledAnimation("m_end", kShort, "JP-Mキー"), labelledAnimation("p_end", kShort, "JP-Pキー"),
                          labelledAnimation("num_inc", kShort, "キー", 0), labelledAnimation("num_end", kShort, "キー", 0)},
                         kNoticePlace);
}

// The timer's plate: the unit stands it at the top row's middle, where the
// games' characters stand below it, so it is a thin strip centred on its
// place: the label and small figures side by side. The warning pulse
// lights it up.
GuiLayout timerLayout() {
    const auto plate = [](const char* name, uint16_t frames, const Colour& colour) {
        return CabinetAnimation{name, frames, -1,
                                {panelNode(-kTimerPlateWidth / 2, 0, kTimerPlateWidth, kTimerPlateHeight, colour),
                                 textNode("タイム", ScreenFont::Small, -kTimerPlateWidth / 2 + 8, 10, {1, 0.85f, 0.3f, 1}),
                                 counterNode(0, kTimerFiguresLeft, kTimerFiguresTop, kTimerDotSize)},
                                false};
    };
    return cabinetLayout({plate("time_loop", kLoop, kPanelColour), plate("time_count", kShort, {0.55f, 0.12f, 0.1f, 1})});
}

GuiLayout telopLayout() {
    std::vector<CabinetAnimation> list = {
        {"window_begin", kShort, -1}, {"window_loop", kShort, -1}, {"window_end", kShort, -1}};
    // The closed window stays displayed on its last frame: an empty one,
    // so that it leaves the top row's middle to the games.
    list.back().closes = true;
    // A message runs three seconds, over the window.
    for (const std::string& n : telopAnimationNames())
        list.push_back({n, 3 * kLoop, -1,
                        {textNode(noticeText(n.substr(5)), ScreenFont::Label, kPanelWidth / 2, 70, {1, 1, 1, 1},
                                  TextAlign::Centre)},
                        false});
    return cabinetLayout(list, kNoticePlace);
}

} // namespace

const std::vector<std::string>& telopAnimationNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {"info_star"};
        for (int k = 1; k <= 4; ++k) n.push_back("info_step_jpm_" + std::to_string(k));
        for (int k = 1; k <= 4; ++k) n.push_back("info_step_jpp_" + std::to_string(k));
        for (const char* s : {"info_fever", "info_ad", "info_key", "info_challenge_jpm", "info_challenge_jpp",
                              "info_get_jp_renzil", "info_get_jp_brem", "info_get_jp_pelk_b", "info_get_jp_pelk_y",
                              "info_pay"})
            n.push_back(s);
        for (int k = 1; k <= 12; ++k) n.push_back((k < 10 ? "info_wait_jp_0" : "info_wait_jp_") + std::to_string(k));
        for (const char* s : {"info_wait_jp_12over", "info_wait_jpm", "info_wait_jpp", "info_wait_stg", "info_stg",
                              "info_wait_bonus", "info_bonus_100", "info_bonus_200", "info_bonus_300", "info_bonus_bom",
                              "info_wait_boss", "info_boss", "info_wait_party", "info_mame", "info_pelk",
                              "info_bonus_omake"})
            n.push_back(s);
        return n;
    }();
    return names;
}

std::vector<std::pair<std::string, GuiLayout>> stationNoticeLayouts() {
    // The score places its red count itself.
    const auto counted = [](const char* first, const char* second, const char* text) {
        return cabinetLayout({labelledAnimation(first, kLoop, text, 0), labelledAnimation(second, kShort, text, 0)});
    };
    return {
        {"QD/cmn/cpt/gui/cnt_medal_red", counted("loop", "inc", "レッドメダル")},
        {"QD/cmn/cpt/gui/get_item", jpKeyLayout()},
        {"QD/cmn/cpt/gui/get_item_eff",
         cabinetLayout({labelledAnimation("begin", kShort, "ゲット！"), labelledAnimation("loop", kLoop, "ゲット！"),
                        labelledAnimation("end", kShort, "ゲット！")},
                       kNoticePlace)},
        {"QD/cmn/cpt/gui/info", telopLayout()},
        {"QD/cmn/cpt/gui/st_frame", frameLayout()},
        {"QD/cmn/cpt/gui/time", timerLayout()},
        {"QD/cmn/txt/gui/ann_result", notices({"cong", "wonder", "good", "bad", "win", "lose", "draw"})},
        // The sync item counts with "count"; the jackpot's battle counts down
        // from three with "count_3".
        {"QD/cmn/txt/gui/count", cabinetLayout({labelledAnimation("count", kShort, "カウント", 0),
                                                labelledAnimation("count_3", 3 * kLoop, "3・2・1")},
                                               kNoticePlace)},
        {"QD/cmn/txt/gui/get_event", eventLayout()},
        {"QD/cmn/txt/gui/get_item", notices({"get_item", "get_super"}, true)},
        {"QD/cmn/txt/gui/get_medal", notices({"get_medal"}, true)},
        {"QD/cmn/txt/gui/start_end",
         notices({"start", "finish", "go", "fever_continue", "fever_end", "star_end", "fight"})},
    };
}

} // namespace content
