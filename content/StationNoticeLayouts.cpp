#include "content/StationNoticeLayouts.h"

#include "content/CabinetGuiLayouts.h"

namespace content {

namespace {

constexpr uint16_t kShort = 30;   // begins, ends and one-shot pulses
constexpr uint16_t kLoop = 60;

const char* const kCharacters[4] = {"renzil", "brem", "pelk_b", "pelk_y"};

// Each notice base plays base_begin, base_loop and base_end.
void addNotice(std::vector<CabinetAnimation>& list, const std::string& base, bool counter) {
    const int32_t c = counter ? 0 : -1;
    list.push_back({base + "_begin", kShort, c});
    list.push_back({base + "_loop", kLoop, c});
    list.push_back({base + "_end", kShort, c});
}

GuiLayout notices(const std::vector<std::string>& bases, bool counter = false) {
    std::vector<CabinetAnimation> list;
    for (const std::string& b : bases) addNotice(list, b, counter);
    return cabinetLayout(list);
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

GuiLayout frameLayout() {
    std::vector<CabinetAnimation> list;
    for (const char* mode : {"st_nom_", "st_pg_", "st_jp_"})
        for (const char* c : kCharacters) list.push_back({std::string(mode) + c, kLoop, -1});
    list.push_back({"st_jpget", kLoop, -1});
    return cabinetLayout(list);
}

GuiLayout jpKeyLayout() {
    return cabinetLayout({{"m_begin", kShort, -1},
                                 {"p_begin", kShort, -1},
                                 {"m_loop", kLoop, -1},
                                 {"p_loop", kLoop, -1},
                                 {"m_end", kShort, -1},
                                 {"p_end", kShort, -1},
                                 {"num_inc", kShort, 0},
                                 {"num_end", kShort, 0}});
}

GuiLayout telopLayout() {
    std::vector<CabinetAnimation> list = {
        {"window_begin", kShort, -1}, {"window_loop", kShort, -1}, {"window_end", kShort, -1}};
    // A message runs three seconds.
    for (const std::string& n : telopAnimationNames()) list.push_back({n, 3 * kLoop, -1});
    return cabinetLayout(list);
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
    return {
        {"QD/cmn/cpt/gui/cnt_medal_red", cabinetLayout({{"loop", kLoop, 0}, {"inc", kShort, 0}})},
        {"QD/cmn/cpt/gui/get_item", jpKeyLayout()},
        {"QD/cmn/cpt/gui/get_item_eff",
         cabinetLayout({{"begin", kShort, -1}, {"loop", kLoop, -1}, {"end", kShort, -1}})},
        {"QD/cmn/cpt/gui/info", telopLayout()},
        {"QD/cmn/cpt/gui/st_frame", frameLayout()},
        {"QD/cmn/cpt/gui/time", cabinetLayout({{"time_loop", kLoop, 0}, {"time_count", kShort, 0}})},
        {"QD/cmn/txt/gui/ann_result", notices({"cong", "wonder", "good", "bad", "win", "lose", "draw"})},
        {"QD/cmn/txt/gui/count", cabinetLayout({{"count", kShort, 0}})},
        {"QD/cmn/txt/gui/get_event", eventLayout()},
        {"QD/cmn/txt/gui/get_item", notices({"get_item", "get_super"}, true)},
        {"QD/cmn/txt/gui/get_medal", notices({"get_medal"}, true)},
        {"QD/cmn/txt/gui/start_end",
         notices({"start", "finish", "go", "fever_continue", "fever_end", "star_end", "fight"})},
    };
}

} // namespace content
