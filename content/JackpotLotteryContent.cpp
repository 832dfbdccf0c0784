#include "content/JackpotLotteryContent.h"

#include "content/CabinetGuiLayouts.h"
#include "content/EnemyDamageSchedule.h"
#include "content/JackpotPayContent.h"
#include "content/PartyShootingContent.h"
#include "content/SdlWriter.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/light/uLight.h"
#include "engine/model/cUnitModelEx.h"
#include "engine/scene/uCamera.h"

namespace content {

namespace {

constexpr uint16_t kJpPart = 30;    // begins, ends
constexpr uint16_t kJpHold = 60;    // loops
constexpr uint16_t kJpPage = 90;    // an instruction page, a result

// The windows stand at their station's place, turned for the far side:
// what lies at x 128-1088, y 0-540 of a layout fills the station's
// quarter of the screen. Panels are 320 x 180.
constexpr PanelPlace kUpper = {448, 40}, kMiddle = {448, 200}, kLower = {448, 340};

// By station, as the lottery's windows name the stations' characters.
const char* const kCharacter[4] = {"renzil", "pelk_b", "brem", "pelk_y"};
const char* const kKindText[2] = {"JP-M", "JP-P"};

// begin, loop and end of one text; the end takes the window away (the
// windows are not hidden after it).
void threeParts(std::vector<CabinetAnimation>& list, const std::string& prefix, const std::string& text,
                int32_t counter = -1) {
    list.push_back(labelledAnimation(prefix + "begin", kJpPart, text, counter));
    list.push_back(labelledAnimation(prefix + "loop", kJpHold, text, counter));
    list.push_back(labelledAnimation(prefix + "end", kJpPart, text, counter));
    list.back().closes = true;
}

GuiLayout titleLayout() {
    std::vector<CabinetAnimation> list;
    for (int k = 0; k < 2; ++k)
        for (int s = 0; s < 4; ++s)
            threeParts(list, std::string(k ? "p_" : "m_") + kCharacter[s] + "_",
                       std::string(kKindText[k]) + "チャレンジ " + stationLabel(s));
    return cabinetLayout(list, kUpper);
}

GuiLayout ruleLayout() {
    return cabinetLayout({labelledAnimation("p0_begin", kJpPart, "あそびかた"), labelledAnimation("p0_loop", kJpHold, "あそびかた"),
                          labelledAnimation("p1_m_loop", kJpPage, "ルーレットでJP-Mをねらえ！"),
                          labelledAnimation("p1_p_loop", kJpPage, "ルーレットでJP-Pをねらえ！"),
                          labelledAnimation("p2_loop", kJpPage, "メダル1枚で1かいうてるぞ！"),
                          labelledAnimation("p0_end", kJpPart, "あそびかた")},
                         kMiddle);
}

// The won jackpot (m_ and p_) or the consolation grade (a_, b_, c_), the
// amount in counter 0, and the bonus part that follows.
GuiLayout resultLayout(bool won) {
    std::vector<CabinetAnimation> list;
    if (won) {
        for (int k = 0; k < 2; ++k) threeParts(list, k ? "p_" : "m_", std::string(kKindText[k]) + " ゲット！");
    } else {
        threeParts(list, "a_", "おまけ 100枚");
        threeParts(list, "b_", "おまけ 70枚");
        threeParts(list, "c_", "おまけ 40枚");
    }
    threeParts(list, "omake_", "おまけボーナス");
    return cabinetLayout(list, kMiddle);
}

GuiLayout medalCounterLayout() {
    std::vector<CabinetAnimation> list;
    for (int k = 0; k < 2; ++k) {
        const std::string p = k ? "p_" : "m_";
        list.push_back(labelledAnimation(p + "begin", kJpPart, std::string(kKindText[k]) + " メダル", k));
        list.push_back(labelledAnimation(p + "loop", kJpHold, std::string(kKindText[k]) + " メダル", k));
    }
    return cabinetLayout(list, {768, kLower.y});
}

GuiLayout announceLayout() {
    std::vector<CabinetAnimation> list;
    for (int s = 0; s < 4; ++s) threeParts(list, std::string(kCharacter[s]) + "_", std::string(stationLabel(s)) + " JPゲット！");
    return cabinetLayout(list, kUpper);
}

GuiLayout battleStartLayout() {
    std::vector<CabinetAnimation> list;
    threeParts(list, "", "バトルスタート！");
    return cabinetLayout(list, kLower);
}

// The cover stands over a station's whole screen (960 x 540 from its place):
// a border in the station's colour with its name at the top, over nothing
// the station's screen shows (the credit in the corner, the shooting
// players below the top's middle).
GuiLayout frameCoverLayout() {
    constexpr float kW = 3 * kPanelWidth, kH = 3 * kPanelHeight, kEdge = 10;
    std::vector<CabinetAnimation> list;
    for (int s = 0; s < 4; ++s) {
        const Colour& c = stationColour(s);
        list.push_back({"st_jp_" + std::string(kCharacter[s]) + "_cov", kJpHold, -1,
                        {panelNode(0, 0, kW, kEdge, c), panelNode(0, kH - kEdge, kW, kEdge, c), panelNode(0, 0, kEdge, kH, c),
                         panelNode(kW - kEdge, 0, kEdge, kH, c),
                         textNode(std::string(stationLabel(s)) + " JP", ScreenFont::Small, kW / 2, kEdge, c, TextAlign::Centre)},
                        false});
    }
    return cabinetLayout(list);
}

// A schedule's units by class and name, and its camera. Its lights are in
// no model's group, as the happy scenes' are: the lottery's models are
// boxes without normals, and a light in their group (every light's is 1
// unless written) has them ask for lit programs, which no box draw has.
struct JpScheduleUnit {
    const KxDTI* type;
    const char* name;
};

std::vector<uint8_t> jpSchedule(const std::vector<JpScheduleUnit>& units, const char* camera, float cameraX = 0,
                                uint32_t length = kBackgroundFrames) {
    SdlWriter w(SdlWriter::signatureOfGameLines());
    w.setLength(length);
    if (camera) addCamera(w, camera, cameraX);
    for (const JpScheduleUnit& u : units) {
        const uint32_t unit = w.addUnit(u.name, u.type, kSceneLine);
        if (u.type->isKindOf(&uLight::DTI)) w.addInteger("mGroup", unit, PT_U32, {{0, 0}}, {0});
    }
    return w.build();
}

std::vector<JpScheduleUnit> named(const KxDTI* type, std::initializer_list<const char*> names) {
    std::vector<JpScheduleUnit> out;
    for (const char* n : names) out.push_back({type, n});
    return out;
}

std::vector<JpScheduleUnit> joined(std::initializer_list<std::vector<JpScheduleUnit>> parts) {
    std::vector<JpScheduleUnit> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

std::vector<ScheduleFile> jackpotLotterySchedules() {
    const KxDTI* inf = &uInfiniteLight::DTI;
    const KxDTI* point = &uPointLight::DTI;
    const std::vector<JpScheduleUnit> lottery = joined(
        {named(inf, {"Infinite01G3", "Infinite01G4", "Infinite02G4", "Infinite01G5", "Infinite02G5", "Infinite03G5",
                     "Infinite01G6", "Infinite02G6", "Infinite01G8", "Infinite02G8", "Infinite03G8"}),
         named(point, {"Point01G3", "Point02G3", "Point03G3", "Point04G3", "Point05G3", "Point01G4", "Point01G6",
                       "Point01G7"}),
         named(&uModel::DTI, {"bg_lot00", "bg_lot00b", "bg_lot00c", "bg_lot00d", "bg_lot00e", "bg_lot00f"})});
    const std::vector<JpScheduleUnit> stage = joined(
        {named(&uModel::DTI, {"bg_stg00", "bg_stg00b", "bg_stg00c", "bg_stg00d", "bg_stg00e", "bg_stg00f"}),
         named(inf, {"Infinite01G01", "Infinite01G02", "Infinite01G03", "Infinite02G03", "Infinite02G04"})});
    std::vector<ScheduleFile> out = {
        {"QD/jp/sch/bg/bg_lot00/bg_lot00_all", jpSchedule(lottery, "cam_l", -115.5f)},
        {"QD/jp/sch/bg/bg_lot00/bg_lot00_all_r", jpSchedule(lottery, "cam_l", 115.5f)},
        {"QD/jp/sch/bg/bg_stg01/bg_stg00_all", jpSchedule(stage, "cam")},
        {"QD/p_stg/sch/play_lgt_stg", jpSchedule(named(inf, {"Infinite_stg00", "Infinite_stg01"}), nullptr)},
        {"QD/jp/sch/obj/obj_lot00/obj_lot00_cam", jpSchedule({}, "cam_l")},
        {"QD/jp/sch/obj/obj_lot00/obj_lot00_lgt",
         jpSchedule(joined({named(inf, {"Infinite01G1", "Infinite02G1"}),
                            named(point, {"Point01G1", "Point02G1", "Point01G2", "Point02G2"})}),
                    nullptr)},
        {"QD/jp/sch/obj/obj_lot10/obj_lot10_lgt", jpSchedule(named(point, {"Point01G3", "Point01G4", "Point02G3"}), nullptr)},
        {"QD/jp/sch/play/play_lgt", jpSchedule(named(inf, {"Infinite01G0", "Infinite02G1"}), nullptr)},
        {"QD/cmn/sch/obj/obj_lgt_st",
         jpSchedule(named(inf, {"Infinite01G11", "Infinite02G11", "Infinite03G11", "Infinite04G11", "Infinite05G11"}),
                    nullptr)},
    };
    // The shooting game's damage flashes, for its jackpot modes and its party;
    // the enemies' shared flash is the lottery models' own (one file a pack).
    for (ScheduleFile& f : shootingSchedules())
        if (f.first != kEnemyDamageSchedulePath) out.push_back(std::move(f));
    return out;
}

bool addJackpotLotterySchedules(ArcWriter& archive) { return addSchedules(archive, jackpotLotterySchedules()); }

namespace {

// The first scene: the pay-out's stage under two white lights, its camera
// framing the characters and the fireworks over them.
// A happy scene's camera (view height 200) and white lights. The lights
// are in no model's group: the models show their own colours, as on the
// pay-out's stage.
void happySceneFrame(SdlWriter& w, uint32_t frames, std::initializer_list<const char*> lights) {
    w.setLength(frames);
    addCamera(w, "cam_l", 0.0f);
    w.addFloat("mViewHeight", 0, PT_F32, {{0, 0}}, {200.0f});
    const float dirs[2][3] = {{0.3f, -0.6f, -1.0f}, {-0.4f, -0.2f, -1.0f}};
    int i = 0;
    for (const char* name : lights) {
        const uint32_t l = w.addUnit(name, &uInfiniteLight::DTI, kSceneLine);
        w.addFloat4("mColor", l, PT_VECTOR3, {{0, 0}}, {{0.8f, 0.8f, 0.8f, 0.0f}});
        w.addFloat4("mDir", l, PT_VECTOR3, {{0, 0}}, {{dirs[i & 1][0], dirs[i & 1][1], dirs[i & 1][2], 0.0f}});
        w.addInteger("mGroup", l, PT_U32, {{0, 0}}, {0});
        ++i;
    }
}

void placeAt(SdlWriter& w, uint32_t unit, float x, float y, float z) {
    w.addFloat4("mPos", unit, PT_VECTOR3, {{0, 0}}, {{x, y, z, 0.0f}});
}

// The scene's "Effect": a written list, looping so that it plays whenever
// its scene shows. In the schedule's mode it sleeps at its end instead of
// ending: the schedule and the area keep their pointers to it.
void happyEffect(SdlWriter& w, const char* list, float x, float y, float z, int32_t loop) {
    const uint32_t e = w.addUnit("Effect", &uEffect::DTI, kSceneLine);
    w.addFlag("SchedulerMode", e, PT_BOOL, {{0, 0}}, {1});
    std::string path = list;
    for (char& c : path)
        if (c == '/') c = '\\';
    w.addResource("mpEffectList", e, 0, {{0, 0}}, {{rEffectList::DTI.getClassId(), path}});
    placeAt(w, e, x, y, z);
    w.addInteger("mLoopFrame", e, PT_U32, {{0, 0}}, {loop});
}

std::vector<uint8_t> happyFirstScene() {
    SdlWriter w(SdlWriter::signatureOfGameLines());
    happySceneFrame(w, kBackgroundFrames, {"Infinite01G0", "Infinite02G0"});
    addPayStageModels(w);
    return w.build();
}

// The treasure room: the red pelk fire the cannon (cue 90) and the two
// boxes before it jump at the shot; gold rains from the muzzle.
std::vector<uint8_t> happySecondScene() {
    SdlWriter w(SdlWriter::signatureOfGameLines());
    happySceneFrame(w, kHappyScene2Frames, {"Infinite01G0", "Infinite02G1", "Infinite_a", "Infinite_b"});
    addStageModel(w, "pay00", kHappyRoom);
    placeAt(w, addStageModel(w, "red_pelk_a", kHappyRedPelk), -70.0f, 0.0f, 120.0f);
    placeAt(w, addStageModel(w, "red_pelk_b", kHappyRedPelk), 70.0f, 0.0f, 120.0f);
    placeAt(w, addStageModel(w, "cannon", kHappyCannon), 0.0f, 0.0f, 100.0f);
    placeAt(w, addStageModel(w, "t_box_bg", kHappyHeap), 0.0f, 0.0f, 0.0f);
    const float side[2] = {-35.0f, 35.0f};
    const char* const boxes[2] = {"t_box_a", "t_box_b"};
    for (int i = 0; i < 2; ++i) {
        const uint32_t b = addStageModel(w, boxes[i], kPayBoxModel);
        w.addFloat4("mPos", b, PT_VECTOR3, {{0, 3}, {90, 3}, {105, 3}, {120, 3}},
                    {{side[i], 0, 180, 0}, {side[i], 0, 180, 0}, {side[i], 40, 180, 0}, {side[i], 0, 180, 0}});
    }
    happyEffect(w, "QD/cmn/eff/efl/eff_takara_b", 0.0f, 30.0f, 200.0f, 60);
    return w.build();
}

// The castle over the pay-out's stage, four boxes before it and confetti.
std::vector<uint8_t> happyThirdScene() {
    SdlWriter w(SdlWriter::signatureOfGameLines());
    happySceneFrame(w, kHappyScene3Frames, {"Infinite01G0", "Infinite02G0"});
    addPayStageModels(w);
    placeAt(w, addStageModel(w, "siro", kHappyCastle), 0.0f, 0.0f, 0.0f);
    const char* const boxes[4] = {"t_box00", "t_box01", "t_box02", "t_box03"};
    for (int i = 0; i < 4; ++i) placeAt(w, addStageModel(w, boxes[i], kPayBoxModel), -90.0f + 60.0f * float(i), 0.0f, 250.0f);
    happyEffect(w, "QD/cmn/eff/efl/eff_kamifbk_e", 0.0f, 230.0f, 280.0f, 150);
    return w.build();
}

} // namespace

// Scene 2 runs past its last cue (frame 226), scene 3 past the 130 frames
// its end leaves and its cue at 27.
std::vector<ScheduleFile> jackpotHappySchedules() {
    return {
        {"QD/cmn/sch/bg/bg_pay01/bg_pay01b_all", happyFirstScene()},
        {"QD/cmn/sch/bg/bg_pay00/bg_pay00_all", happySecondScene()},
        {"QD/cmn/sch/bg/bg_pay01/bg_pay01_all", happyThirdScene()},
    };
}

bool addJackpotHappySchedules(ArcWriter& archive) { return addSchedules(archive, jackpotHappySchedules()); }

// The happy show's banner of the winner's character (m_ and p_ by kind)
// and its medal count (counter 0), on the centre screen.
std::vector<std::pair<std::string, GuiLayout>> jackpotHappyLayouts() {
    std::vector<CabinetAnimation> banner, medal;
    for (int k = 0; k < 2; ++k)
        for (int s = 0; s < 4; ++s) {
            const std::string prefix = std::string(k ? "p_" : "m_") + kCharacter[s] + "_";
            const std::string text = std::string(kKindText[k]) + " ゲット！ " + stationLabel(s);
            banner.push_back(labelledAnimation(prefix + "begin", kJpPart, text));
            banner.push_back(labelledAnimation(prefix + "loop", kJpHold, text));
        }
    medal = {labelledAnimation("begin", kJpPart, "メダル", 0), labelledAnimation("loop", kJpHold, "メダル", 0)};
    return {{"QD/jp/gui/pay_full", cabinetLayout(banner, {480, 80})},
            {"QD/jp/gui/pay_full_medal", cabinetLayout(medal, {480, 420})}};
}

std::vector<std::pair<std::string, GuiLayout>> jackpotLotteryLayouts() {
    const std::string jp = "QD/jp/gui/";
    return {
        {jp + "title_jpch", titleLayout()},
        {jp + "rule_jpch", ruleLayout()},
        {jp + "get_jp", resultLayout(true)},
        {jp + "get_omake", resultLayout(false)},
        {jp + "get_jp_info", announceLayout()},
        {jp + "get_jp_info_rev", announceLayout()},
        {jp + "jpch_medal", medalCounterLayout()},
        {jp + "pop_jpch_l", battleStartLayout()},
        {jp + "pop_jpch_r", battleStartLayout()},
        {"QD/cmn/cpt/gui/st_frame_cov", frameCoverLayout()},
    };
}

} // namespace content

namespace content {

std::vector<std::pair<std::string, GuiLayout>> jackpotBonusLayouts() {
    const std::string jp = "QD/jp/gui/";
    std::vector<CabinetAnimation> title, rule, banner, count, countDown, result, mark, medal;
    threeParts(title, "", "ボーナスゲーム");
    rule = {labelledAnimation("p0_begin", kJpPart, "あそびかた"), labelledAnimation("p0_loop", kJpHold, "あそびかた"),
            labelledAnimation("p1_loop", kJpPage, "ルーレットをとめろ！"),
            labelledAnimation("p2_loop", kJpPage, "まとでメダルゲット！"),
            labelledAnimation("p3_loop", kJpPage, "パネルにおたから！"),
            labelledAnimation("p4_loop", kJpPage, "0ばんで ぜんぶゲット！"),
            labelledAnimation("p5_loop", kJpPage, "チャンスは6かい"), labelledAnimation("p0_end", kJpPart, "あそびかた")};
    banner.push_back(labelledAnimation("tag_loop", kJpHold, "ボーナスゲーム"));
    for (const char* g : {"c", "b", "a"}) {
        const std::string text = std::string("グレード ") + char(g[0] - 'a' + 'A');
        banner.push_back(labelledAnimation(std::string(g) + "_begin", kJpPart, text));
        banner.push_back(labelledAnimation(std::string(g) + "_loop_1", kJpHold, text));
        banner.push_back(labelledAnimation(std::string(g) + "_loop_2", kJpPart, text));
    }
    for (int32_t s = 0; s < 4; ++s) {
        count.push_back(labelledAnimation(kCharacter[s], kJpHold, "のこり", s));
        threeParts(countDown, std::string(kCharacter[s]) + "_", "のこりかいすう", s);
    }
    threeParts(result, "", "ビッグボーナス！", 0);
    // A popup over the play field: a small tag, not a screen panel.
    const auto popup = [](const char* name, int32_t counter) {
        constexpr float kDot = 3, kWidth = 120, kHeight = 70;
        return CabinetAnimation{name, kJpPart, -1,
                                {panelNode(0, 0, kWidth, kHeight, {0.1f, 0.15f, 0.35f, 0.8f}),
                                 textNode("メダル", ScreenFont::Small, kWidth / 2, 2, {1, 0.85f, 0.3f, 1}, TextAlign::Centre),
                                 counterNode(counter, (kWidth - 4 * kCounterAdvance / kCounterDotSize * kDot) / 2, 30, kDot)},
                                false};
    };
    medal = {popup("dmg_a_loop", 0), popup("dmg_b_loop", 1)};
    // A panel's mark: a small tag centred on the panel it stands over, so
    // the eight of a wheel leave the wheel in sight.
    {
        constexpr float kSide = 44;
        mark.push_back(CabinetAnimation{"hatena", kJpPart, -1,
                                        {panelNode(-kSide / 2, -kSide / 2, kSide, kSide, {0.1f, 0.15f, 0.35f, 0.8f}),
                                         textNode("？", ScreenFont::Small, 0, -14, kWhite, TextAlign::Centre)},
                                        false});
    }
    return {
        {jp + "title_bonus", cabinetLayout(title, kUpper)},
        {jp + "rule_bonus", cabinetLayout(rule, kMiddle)},
        {jp + "bonus_ann", cabinetLayout(banner, {448, 0})},
        {jp + "bonus_cnt_s", cabinetLayout(count, {768, kUpper.y})},
        {jp + "bonus_cnt", cabinetLayout(countDown, kLower)},
        {jp + "get_bonus", cabinetLayout(result, kMiddle)},
        {jp + "panel_obj", cabinetLayout(mark)},
        {"QD/cmn/txt/gui/get_dmg", cabinetLayout(medal)},
    };
}

} // namespace content
