#include "content/StationCockpitLayouts.h"

namespace content {

namespace {

using Named = std::vector<std::pair<std::string, GuiLayout>>;

const std::string kRoot = "QD/cmn/cpt/gui/";

// A station's screen (960 x 540) as three rows of three panels: the JP step,
// prompts and JP wait list at the top, the paying panel and the control
// panel at the sides of the middle row, whose centre the reel window shows
// through (the white flash, idle, draws nothing there), the medal use,
// credit and medal count below (the centre screen's panels reach into the
// quarters' inner corners).
PanelPlace cell(int column, int row) { return {float(column) * kPanelWidth, float(row) * kPanelHeight}; }

void bothSides(Named& out, const std::string& name, const std::vector<CabinetAnimation>& animations,
               PanelPlace place) {
    out.emplace_back(kRoot + name + "_l", cabinetLayout(animations, place));
    out.emplace_back(kRoot + name + "_r", cabinetLayout(animations, place));
}

CabinetAnimation anim(const std::string& name, int32_t counter = -1, uint16_t frames = 60) {
    return {name, frames, counter};
}

std::vector<CabinetAnimation> jpStep() {
    std::vector<CabinetAnimation> a = {anim("win_loop"),   anim("gauge_inc", -1, kGaugeLevelFrames),
                                       anim("gauge_inc_2"), anim("gauge_loop"),
                                       anim("gauge_limit"), anim("gauge_max"),
                                       anim("gauge_max_eff")};
    for (const char* kind : {"m", "p"}) {
        const std::string k = std::string("jpstep_") + kind;
        a.push_back(anim(k + "_empty"));
        for (int n = 1; n <= 7; ++n) {
            a.push_back(anim(k + "_inc_" + std::to_string(n)));
            a.push_back(anim(k + "_loop_" + std::to_string(n)));
        }
        a.push_back(anim(k + "_max"));
    }
    return a;
}

std::vector<CabinetAnimation> navigation() {
    std::vector<CabinetAnimation> a;
    for (const char* prompt : {"credit_0", "credit_max", "gauge", "step_m", "step_p"})
        for (const char* part : {"_begin", "_loop", "_end"}) a.push_back(anim(std::string(prompt) + part, -1, kNaviFrames));
    return a;
}

// Each animation shows the variable of the slot it plays in: position 1
// in slot 0, 2 in slot 1 and 3 in slot 2; a "dec" moves an entry up.
std::vector<CabinetAnimation> jpWait() {
    std::vector<CabinetAnimation> a = {anim("wait_1_empty"), anim("wait_2_empty"), anim("wait_3_empty")};
    for (const char* kind : {"m", "p"}) {
        const std::string k = kind;
        a.push_back(anim(k + "_1_dec", 0));
        for (int n = 2; n <= 4; ++n) a.push_back(anim(k + "_" + std::to_string(n) + "_dec", n - 2));
        for (int n = 1; n <= 3; ++n) a.push_back(anim(k + "_" + std::to_string(n) + "_begin", n - 1));
    }
    return a;
}

} // namespace

std::vector<std::pair<std::string, GuiLayout>> stationCockpitLayouts() {
    Named out;
    bothSides(out, "credit",
              {anim("win_loop"), anim("medal_loop", 0), anim("medal_loop_2", 0), anim("medal_inc_nom", 0),
               anim("medal_inc_mid", 0), anim("medal_inc_high", 0)},
              kCreditPanelPlace);
    bothSides(out, "paying", {anim("loop", 0)}, cell(0, 1));
    bothSides(out, "jpstep", jpStep(), cell(0, 0));
    bothSides(out, "navi", navigation(), cell(1, 0));
    bothSides(out, "jpwait", jpWait(), cell(2, 0));
    bothSides(out, "medal_use", {anim("loop")}, cell(0, 2));
    // Shared with the station score, which counts into it and pulses it.
    out.emplace_back(kRoot + "cnt_medal",
                     cabinetLayout({anim("cnt_medal_loop", 0), anim("cnt_medal_inc", 0, 30)}, cell(2, 2)));
    out.emplace_back(kRoot + "flash_white",
                     cabinetLayout({anim("close", -1, kFlashFrames), anim("open", -1, kFlashFrames)}, cell(1, 1)));
    return out;
}

std::vector<std::pair<std::string, GuiLayout>> controlPanelLayouts() {
    std::vector<CabinetAnimation> prompts;
    for (const char* name : {"op_a_skip", "op_b_jump", "op_b_1jump", "op_b_fire", "op_b_1fire", "op_b_ice",
                             "op_b_launch", "op_c_ok", "op_d_move", "op_c_jump", "op_c_1fire", "op_c_turn_jump",
                             "op_a_skip_stop", "op_a_bet", "op_a_start", "op_a_bet_start", "op_a_bet_re", "op_b_eat",
                             "op_c_launch", "op_c_jump_2"})
        prompts.push_back(anim(name));
    for (const char* push : {"push_a", "push_c", "push_b", "push_jump", "push_squat", "push_pick"})
        for (const char* part : {"_begin", "_loop", "_end"}) prompts.push_back(anim(std::string(push) + part));
    Named out;
    bothSides(out, "op", prompts, cell(2, 1));
    out.emplace_back(kRoot + "op_s", cabinetLayout({anim("cancel_loop"), anim("skip_loop")}, cell(2, 1)));
    return out;
}

std::vector<std::pair<std::string, GuiLayout>> centreCockpitLayouts() {
    Named out;
    out.emplace_back(kRoot + "pstep", cabinetLayout({anim("win_loop")}));
    out.emplace_back(kRoot + "pstep_jp_m", cabinetLayout({anim("m_2_loop", 0), anim("m_2_1000_loop", 0)}));
    out.emplace_back(kRoot + "pstep_jp_p", cabinetLayout({anim("p_2_loop", 1)}));
    // A plate shows its station's colour through variable 0.
    for (int k = 1; k <= 7; ++k)
        out.emplace_back(kRoot + "pstep_" + std::to_string(k),
                         cabinetLayout({anim("empty"), anim("inc", 0), anim("loop", 0), anim("limit", 0),
                                        anim("max", 0), anim("dec", 0), anim("loop_p", 0)}));
    return out;
}

} // namespace content
