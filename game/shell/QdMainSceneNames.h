// The schedules the main area's backgrounds and demo plays load and the
// names of the nodes they look up in them. The sample pack's writers read
// the same names, so a schedule and its lookups cannot drift apart.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nQdScene {

// ---- the backgrounds ----

// By display mode.
inline constexpr const char* kStagePath[3] = {"QD/reel/sch/bg/bg_st01/bg_st01_all",
                                              "QD/reel/sch/bg/bg_st02/bg_st02_all",
                                              "QD/reel/sch/bg/bg_st03/bg_st03_all"};
inline constexpr const char* kFeverStagePath = "QD/reel/sch/bg/bg_st00/bg_st00_all";
// Play light, play light 2, roulette light, coin light.
inline constexpr const char* kLightPath[4] = {"QD/cmn/sch/play/play_lgt", "QD/cmn/sch/play/play_lgt_st",
                                              "QD/cmn/sch/obj/light_roulette_bl", "QD/cmn/sch/obj/light_coin00"};
// Chance game, propeller game, double-up; left and right.
inline constexpr const char* kCameraPath[3][2] = {
    {"QD/mini/cam/c_game_cam_l", "QD/mini/cam/c_game_cam_r"},
    {"QD/mini/c_game03/sch/c_game03_cam_l", "QD/mini/c_game03/sch/c_game03_cam_r"},
    {"QD/mini/c_game05/sch/double_caml", "QD/mini/c_game05/sch/double_camr"}};
// Same order as the second index of kCameraPath: 0 is left, 1 is right.
inline constexpr const char* kCameraNode[2] = {"cam_l", "cam_r"};

// The width of each kStageNode row. Shorter rows are filled with null, so a reader must check each
// name: the third mode has only "st03".
inline constexpr uint32_t kStageNodes = 3;
// By display mode; null past a mode's last node.
inline constexpr const char* kStageNode[3][kStageNodes] = {
    {"st01", "st01_hata_root", "flower"}, {"st02", "st02b", "Infinite01G02"}, {"st03", nullptr, nullptr}};
inline constexpr const char* kFeverNode[3] = {"st00", "st00b", "aurora"};

// Ties a node to the schedule that holds it, so a lookup goes to the right one of the four loaded
// lights.
struct LightNode {
    const char* name;
    uint32_t light;   // index into kLightPath
};
inline constexpr uint32_t kLightNodes = 7;
// Keep kLightNodes in step with this list: too many entries fail to build, but too few leave null
// names at the end.
inline constexpr LightNode kLightNode[kLightNodes] = {{"Infinite01G0", 0},      {"Infinite02G1", 0},
                                                      {"Infinite03G21", 1},     {"Infinite_rblock", 2},
                                                      {"HemiSphere_rblock", 2}, {"Infinite01G11", 3},
                                                      {"Infinite02G11", 3}};

// ---- the demo plays ----

// A name with "{00-04}" stands for all the numbers in between, with as
// many digits.
struct DemoScene {
    const char* path;
    const char* camera;
    uint32_t endFrame;
    // The place in the array decides the class a name is looked up as, so the order is fixed. Each
    // list ends with null, which is how forEachDemoName() finds its end.
    const char* const* names[5];   // infinite lights, hemisphere lights, cUnitModelEx, uModel, uEffect
};

// Stands in for a class the demo has no nodes of; the walk stops at its first entry.
inline constexpr const char* kNone[] = {nullptr};

inline constexpr const char* k00Lights[] = {"Infinite01G0", "Infinite02G1", "Infinite01G11", "Infinite02G11",
                                            nullptr};
inline constexpr const char* k00Hemi[] = {"HemiSphereLight", nullptr};
// The list, not the name, sets the class: "eff_key{00-04}" gives five cUnitModelEx names,
// eff_key00 to eff_key04, in spite of the prefix.
inline constexpr const char* k00ModelEx[] = {"demo00_bg", "demo00_renzil", "eff_key{00-04}", nullptr};
inline constexpr const char* k00Models[] = {"demo00_panel{00-15}", nullptr};
inline constexpr const char* k00Effects[] = {"eff_hit",      "eff_n_smo",     "eff_drx_smo",   "eff_getkey00",
                                             "eff_getkey01", "eff_getcoin00", "eff_getcoin01", nullptr};

inline constexpr const char* k01Lights[] = {"Infinite02G12", "Infinite01G0", "Infinite02G1", "Infinite01G11",
                                            "Infinite02G11", nullptr};
inline constexpr const char* k01Hemi[] = {"HemiSphere01G12", nullptr};
// The digits matter: "coin{000-059}" gives sixty names from coin000 to coin059, whereas demo 04's
// "coin{00-19}" gives twenty from coin00 to coin19.
inline constexpr const char* k01Models[] = {"coin{000-059}", "demo01_bg00", "demo01_bg01",   "demo01_tsuta",
                                            "demo01_kumo",   "demo01_renzil", nullptr};
inline constexpr const char* k01Effects[] = {"kumo_eff", "jump_eff", "coin_eff{00-48}", nullptr};

inline constexpr const char* k02Lights[] = {"bg_chance00_light", "Infiniteballoon1", "Infinite01G0", "Infinite02G1",
                                            nullptr};
inline constexpr const char* k02ModelEx[] = {"demo02_renzil", "demo02_guide", nullptr};
// The balloons have even numbers only, so they are written singly; a range would also ask for
// balloon01 and the other odd ones.
inline constexpr const char* k02Models[] = {"obj_wall",  "obj_floor", "obj_rail",  "bareru",    "base",      "gear",
                                            "balloon00", "balloon02", "balloon04", "balloon06", "balloon08", nullptr};
// There is no demo02_eff02 here, which is why these five are not a range.
inline constexpr const char* k02Effects[] = {"demo02_eff00", "demo02_eff01",      "demo02_eff03", "demo02_eff04",
                                             "demo02_eff05", "demo02_hit{00-04}", nullptr};

inline constexpr const char* k03Lights[] = {"Infinite01G0", "Infinite02G1", "infi_lgt01", "infi_lgt02", nullptr};
// These are lookup keys and must match the schedule's node names letter for letter, so spellings
// such as "dmo03_roulette" must not be tidied. The first three are also the nodes of the first
// stage in kStageNode.
inline constexpr const char* k03Models[] = {"st01",  "st01_hata_root", "flower",        "fluit{00-05}",
                                            "drx00", "drx01",          "drx02",         "demo03_renzil",
                                            "dmo03_roulette", "demo0_zorpa", "asiba",   "dokan",
                                            nullptr};
// fluit00 to fluit02 also come out of the model range "fluit{00-05}"; the two lists keep the model
// and the effect of the same name apart.
inline constexpr const char* k03Effects[] = {"smk00",   "smk01",      "fluit00",    "fluit01",
                                             "fluit02", "mark_drx00", "mark_drx01", "mark_drx02", nullptr};

inline constexpr const char* k04Lights[] = {"Infinite01G0", "Infinite02G1", "Infinite01G11", "Infinite02G11",
                                            nullptr};
inline constexpr const char* k04Models[] = {"st01",         "st01_hata_root", "flower",    "coin{00-19}",
                                            "demo04_dokan", "demo04_renzil",  "block_pow", nullptr};
// Fifty names. The kumo, kumo_b and kumo_c numbers each run without a gap, but they are
// interleaved here; ranges would give the same names to the callback in a different order.
inline constexpr const char* k04Effects[] = {
    "play00",   "play01",   "cent_kumo_down", "kumo_b00", "kumo_b01", "kumo_c00", "cent_kumo_up", "kumo_b02",
    "kumo_b03", "kumo_c01", "kumo00",         "kumo01",   "kumo_c02", "kumo_c03", "kumo_b04",     "kumo_b05",
    "kumo02",   "kumo03",   "kumo_b06",       "kumo_b07", "kumo_c04", "kumo_c05", "kumo04",       "kumo05",
    "kumo_b08", "kumo_b09", "kumo_c06",       "kumo_c07", "kumo06",   "kumo07",   "kumo_b10",     "kumo_b11",
    "kumo_c08", "kumo_c09", "kumo08",         "kumo09",   "kumo_b12", "kumo_b13", "kumo_c10",     "kumo_c11",
    "kumo10",   "kumo11",   "kumo_c12",       "kumo_c13", "kumo12",   "kumo13",   "kumo_b14",     "kumo_b15",
    "kumo_c14", "kumo_c15", nullptr};

// Demos 00 to 04.
inline constexpr DemoScene kDemo[5] = {
    {"QD/demo/sch/demo00/demo00_all", "OrthoCamera", 688, {k00Lights, k00Hemi, k00ModelEx, k00Models, k00Effects}},
    {"QD/demo/sch/demo01/demo01_all", "OrthoCamera", 398, {k01Lights, k01Hemi, kNone, k01Models, k01Effects}},
    {"QD/demo/sch/demo02/demo02_all", "cam_chance_intro", 388, {k02Lights, kNone, k02ModelEx, k02Models, k02Effects}},
    {"QD/demo/sch/demo03/demo3_all", "cam_l", 468, {k03Lights, kNone, kNone, k03Models, k03Effects}},
    {"QD/demo/sch/demo04/sch/demo04_all", "cam_l", 298, {k04Lights, kNone, kNone, k04Models, k04Effects}}};

// Calls fn with every name of the list, ranges spelt out.
template <class Fn>
void forEachDemoName(const char* const* names, Fn&& fn) {
    // Holds a spelt-out name of up to 63 characters; snprintf cuts a longer one. It is overwritten
    // for each number, so fn must copy the text if it needs it after the call.
    char buf[64];
    // A null list is allowed and calls nothing.
    for (; names && *names; ++names) {
        const char* n = *names;
        const char* open = std::strchr(n, '{');
        if (!open) {
            fn(static_cast<const char*>(n));
            continue;
        }
        // The search starts at the brace, so a dash earlier in the name does no harm. A name with
        // "{" must have a "-" after it.
        const char* dash = std::strchr(open, '-');
        // The digits of the first number set the width: "{000-059}" gives 3. atoi stops at the
        // dash and at the closing brace, so first is 0 and last is 59.
        const int width = int(dash - open - 1);
        const int first = std::atoi(open + 1), last = std::atoi(dash + 1);
        // Both ends are included; a range whose first number is above its last calls nothing.
        for (int i = first; i <= last; ++i) {
            // Prints the text before the brace, then the number padded with zeros. For
            // "eff_key{00-04}" that is 7 characters and a width of 2, giving eff_key00 first. Text
            // after the closing brace is not copied, so a range has to end its name.
            std::snprintf(buf, sizeof buf, "%.*s%0*d", int(open - n), n, width, i);
            fn(static_cast<const char*>(buf));
        }
    }
}

} // namespace nQdScene
