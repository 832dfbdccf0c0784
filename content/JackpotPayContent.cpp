#include "content/JackpotPayContent.h"

#include "content/ArcWriter.h"
#include "content/CabinetGuiLayouts.h"
#include "content/PackRecipe.h"
#include "content/SampleEffects.h"
#include "content/SdlWriter.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "engine/model/uModel.h"
#include "engine/scene/uCamera.h"

namespace content {

namespace {

using namespace partyjump;

constexpr uint16_t kPayPart = 30, kPayHold = 60;
const char* const kPayKindText[2] = {"JP-M ペイアウト", "JP-P ペイアウト"};

std::vector<CabinetAnimation> payThree(const std::string& text, int32_t counter = -1) {
    return {labelledAnimation("begin", kPayPart, text, counter), labelledAnimation("loop", kPayHold, text, counter),
            labelledAnimation("end", kPayPart, text, counter)};
}

// The stage's backdrop, floor and flowers under their model paths.
const char* const kPayBackdrop = "QD/cmn/mod/bg/bg_pay01/pay01";
const char* const kPayFloor = "QD/cmn/mod/bg/bg_pay01/pay01b";
const char* const kPayFlowers = "QD/cmn/mod/bg/bg_pay01/hana";

} // namespace

uint32_t addStageModel(SdlWriter& w, const char* name, const char* model) {
    const uint32_t u = w.addUnit(name, &uModel::DTI, kSceneLine);
    std::string path = model;
    for (char& c : path)
        if (c == '/') c = '\\';
    w.addResource("mpModel", u, 0, {{0, 0}}, {{rModel::DTI.getClassId(), path}});
    return u;
}

void addPayStageModels(SdlWriter& w) {
    addStageModel(w, "pay01", kPayBackdrop);
    addStageModel(w, "pay01b", kPayFloor);
    addStageModel(w, "hana", kPayFlowers);
}

std::vector<std::pair<std::string, GuiLayout>> jackpotPayLayouts() {
    // The result banner, "QD/cmn/txt/gui/ann_result", is the station notices'.
    std::vector<CabinetAnimation> pay, medal, pop, red;
    pay = {labelledAnimation("m_loop", kPayHold, kPayKindText[0]), labelledAnimation("p_loop", kPayHold, kPayKindText[1])};
    medal = {labelledAnimation("loop", kPayHold, "のこりメダル", 0)};
    pop = payThree("おちてくるメダルをとれ！");
    red = {labelledAnimation("loop", kPayPart, "レッドコイン", 0)};
    return {
        {"QD/pay/gui/pay_st", cabinetLayout(pay, {448, 0})},
        {"QD/pay/gui/pay_st_medal", cabinetLayout(medal, {768, 360})},
        {"QD/pay/gui/pop_pay", cabinetLayout(pop, {448, 180})},
        {"QD/cmn/txt/gui/get_dmg_red", cabinetLayout(red)},
    };
}

// The station camera looks at the depth the touches lie at (z 500) from
// the front. The cockpit's top and bottom rows of panels are opaque and
// drawn over the stage, so the play field (the floor at y 0 up to the
// fireworks at y 152, the walls at x -165 and 165) is framed into the
// middle row between them.
std::vector<ScheduleFile> jackpotPaySchedules() {
    SdlWriter bg(SdlWriter::signatureOfGameLines());
    bg.setLength(kBackgroundFrames);
    const uint32_t cam = bg.addUnit("cam_l", &uOrthoCamera::DTI, kSceneLine);
    bg.addFloat4("mCameraPos", cam, PT_VECTOR3, {{0, 0}}, {{0.0f, kPayStageTargetY, 1200.0f, 0.0f}});
    bg.addFloat4("mTargetPos", cam, PT_VECTOR3, {{0, 0}}, {{0.0f, kPayStageTargetY, 0.0f, 0.0f}});
    bg.addFloat("mViewHeight", cam, PT_F32, {{0, 0}}, {kPayStageViewHeight});
    // The lights are named places, as the main area's are: the models
    // show their own colours.
    for (const char* l : {"Infinite01G0", "Infinite02G0"}) bg.addUnit(l, &uCoord::DTI, kSceneLine);
    addPayStageModels(bg);
    // The coin lights' schedule, "QD/cmn/sch/obj/light_coin00", is the main area's.
    return {{"QD/cmn/sch/bg/bg_pay01/bg_pay01c_all", bg.build()}};
}

std::vector<PartyResource> jackpotPayResources() {
    std::vector<PartyResource> out;
    const int32_t none[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> seq = writeSqs(none);
    const JointAt root = {0, 0xFF, 0, 0, 0};
    // Backdrop and floor fill the station's screen around the framed field.
    addModel(out, kPayBackdrop,
             boxModel({root}, {{0, {0, 74, -30}, {440, 246, 4}, rgb(60, 40, 120)},
                               {1, {0, 200, -25}, {440, 8, 2}, rgb(250, 200, 60)}}));
    addModel(out, kPayFloor, boxModel({root}, {{0, {0, -86, 400}, {440, 86, 120}, rgb(150, 100, 50)}}));
    {
        std::vector<Box> flowers;
        for (int32_t i = 0; i < 8; ++i)
            flowers.push_back({uint32_t(i), {-175.0f + 50.0f * float(i), 8, 320}, {6, 6, 2},
                               i & 1 ? rgb(250, 120, 170) : rgb(255, 240, 90)});
        addModel(out, kPayFlowers, boxModel({root}, flowers));
    }
    // The box stands on the floor; its lid (joint 40) and its inside (joint 37).
    addModel(out, kPayBoxModel,
             boxModel({root, {37, 0, 0, 12, 0}, {40, 0, 0, 20, 0}},
                      {{0, {0, 6, 0}, {13, 6, 8}, rgb(170, 90, 30)},
                       {1, {0, 16, 0}, {13, 4, 8}, rgb(200, 120, 40)},
                       {2, {0, 9, 8.5f}, {3, 3, 0.5f}, rgb(255, 220, 60)}}));
    out.push_back({kPayBoxModel, &cResSeqSetting::DTI, seq});
    addModel(out, "QD/cmn/mod/obj/t_coin/t_coin_model",
             boxModel({root}, {{0, {-5, 24, 0}, {4, 4, 1}, rgb(255, 210, 0)},
                               {1, {5, 28, 0}, {4, 4, 1}, rgb(255, 210, 0)},
                               {2, {0, 33, 0}, {4, 4, 1}, rgb(255, 230, 80)}}));
    out.push_back({"QD/cmn/mod/obj/t_coin/t_coin", &cResSeqSetting::DTI, seq});
    out.push_back({"QD/pay/mot/obj/t_box/pay_t_box", &rMotionList::DTI,
                   motionList({{0, kPayBoxDropFrames, false}, {1, kPayBoxOpenFrames, false}})});
    out.push_back({"QD/pay/mot/obj/t_coin/t_coin", &rMotionList::DTI, motionList({{0, kPayMedalFrames, false}})});
    out.push_back({"QD/pay/mot/obj/coin/pay_coin_s", &rMotionList::DTI,
                   motionList({{0, kPayCoinAppearFrames, false}, {1, 30, true}})});
    out.push_back({"QD/pay/mot/obj/key/pay_key", &rMotionList::DTI, motionList({{0, 30, true}})});
    // The princess of the happy show: a dress, a head and a crown; three idles.
    addModel(out, "QD/cmn/mod/npc/vesna/vesna",
             boxModel({root}, {{0, {0, 14, 0}, {9, 14, 6}, rgb(250, 150, 200)},
                               {1, {0, 34, 0}, {5, 6, 5}, rgb(255, 220, 190)},
                               {2, {0, 42, 0}, {4, 2, 4}, rgb(255, 215, 0)}}));
    out.push_back({"QD/cmn/mod/npc/vesna/vesna", &cResSeqSetting::DTI, seq});
    out.push_back({"QD/cmn/mot/npc/vesna/vesna", &rMotionList::DTI,
                   motionList({{0, 40, false}, {4, 30, false}, {5, 30, false}})});
    // The happy show's second scene: the treasure room, its heap of boxes,
    // the cannon and the red pelk who fire it; its third: the castle.
    addModel(out, kHappyRoom,
             boxModel({root}, {{0, {0, 90, -40}, {220, 120, 4}, rgb(110, 30, 40)},
                               {1, {0, -40, 100}, {220, 40, 160}, rgb(90, 60, 40)}}));
    {
        std::vector<Box> heap;
        for (int32_t i = 0; i < 9; ++i)
            heap.push_back({uint32_t(i), {-120.0f + 30.0f * float(i), 10.0f + 14.0f * float(i % 3), -20},
                            {13, 7, 6}, i & 1 ? rgb(200, 120, 40) : rgb(255, 200, 50)});
        addModel(out, kHappyHeap, boxModel({root}, heap));
    }
    addModel(out, kHappyCannon,
             boxModel({root}, {{0, {0, 8, 0}, {16, 8, 10}, rgb(80, 60, 50)},
                               {1, {0, 22, 8}, {7, 7, 16}, rgb(70, 70, 80)}}));
    addModel(out, kHappyRedPelk,
             boxModel({root}, {{0, {0, 10, 0}, {8, 10, 6}, rgb(220, 40, 40)},
                               {1, {0, 26, 0}, {6, 6, 6}, rgb(240, 90, 80)},
                               {2, {0, 34, 0}, {7, 2, 7}, rgb(255, 230, 230)}}));
    addModel(out, kHappyCastle,
             boxModel({root}, {{0, {0, 70, -20}, {60, 70, 10}, rgb(235, 225, 240)},
                               {1, {-70, 90, -20}, {14, 90, 12}, rgb(225, 215, 235)},
                               {2, {70, 90, -20}, {14, 90, 12}, rgb(225, 215, 235)},
                               {3, {0, 150, -18}, {20, 16, 8}, rgb(120, 80, 200)},
                               {4, {0, 20, -8}, {14, 20, 2}, rgb(120, 70, 40)}}));
    return out;
}

bool addJackpotPayLayouts(ArcWriter& archive) { return addGuiLayouts(archive, jackpotPayLayouts()); }
bool addJackpotPaySchedules(ArcWriter& archive) { return addSchedules(archive, jackpotPaySchedules()); }

bool addJackpotPayModels(ArcWriter& archive) { return addPartyResources(archive, jackpotPayResources()); }

namespace {

constexpr float kHalfTurn = 3.1415927f;

} // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> jackpotPayEffects() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    const auto add = [&out](const char* name, const SpriteBurstLook& k) {
        out.push_back({std::string("QD/cmn/eff/efl/") + name, spriteBurstList(k)});
    };
    // A caught coin: a short spray upwards.
    SpriteBurstLook coin = spriteBurstOnce(14, 1.2f, 0xFFFFE060u, 0.18f, 201);
    coin.angles[0] = {-0.9f, 1.8f};
    coin.angles[2] = {-0.9f, 1.8f};
    coin.gravity = {0.06f, 0.0f};
    coin.hold = {12, 6};
    add("eff_coin", coin);
    SpriteBurstLook red = coin;
    red.perFrame = {22, 0};
    red.count = 30;
    red.colour = 0xFFFF3020u;
    red.seed = 202;
    add("eff_coin_r", red);
    // The box landing: gold dust around the lid.
    SpriteBurstLook land = spriteBurstOnce(24, 0.9f, 0xFFFFC040u, 0.16f, 203);
    land.gravity = {0.0f, 0.0f};
    add("eff_takara_a", land);
    // The box opening: a gold fountain for 24 frames.
    SpriteBurstLook open;
    open.seed = 204;
    open.count = 160;
    open.perFrame = {3, 0};
    open.burst = {24, 0};
    open.repeat = {1, 0};
    open.speed = {2.0f, 0.6f};
    open.size = {0.2f, 0.06f};
    add("eff_takara_b", open);
    // The key coming: a glitter that falls with it for three seconds.
    SpriteBurstLook keyCome;
    keyCome.seed = 205;
    keyCome.perFrame = {1, 0};
    keyCome.burst = {180, 0};
    keyCome.repeat = {1, 0};
    keyCome.speed = {0.6f, 0.3f};
    keyCome.colour = 0xFFC0E0FFu;
    add("eff_key_c", keyCome);
    add("eff_key_b", spriteBurstOnce(40, 1.8f, 0xFFA0D0FFu, 0.22f, 206));
    // The fireworks: bursts of five colours and a larger one of all four tints.
    const uint32_t sky[5] = {0xFFFF4040u, 0xFF40FF60u, 0xFF5080FFu, 0xFFFFE040u, 0xFFFF60E0u};
    const char* const names[5] = {"eff_hanabi_a", "eff_hanabi_b", "eff_hanabi_c", "eff_hanabi_d", "eff_hanabi_e"};
    for (int32_t i = 0; i < 5; ++i) add(names[i], spriteBurstOnce(48, 1.6f, sky[i], 0.24f, 210 + i));
    add("eff_hanabi_sp", spriteBurstOnce(96, 2.2f, 0xFFFFFFFFu, 0.28f, 216));
    // Confetti: a wide sheet of slow flakes falling through the stage, for ever.
    SpriteBurstLook flakes;
    flakes.seed = 220;
    flakes.count = 512;
    flakes.perFrame = {1, 1};
    flakes.volumeKind = 1;
    flakes.volume[0] = {170.0f, 0.0f};
    flakes.volume[1] = {4.0f, 0.0f};
    flakes.volume[2] = {30.0f, 0.0f};
    flakes.angles[0] = {kHalfTurn - 0.5f, 1.0f};
    // About 240 units down in their 200 frames, from above the stage to the floor.
    flakes.speed = {0.9f, 0.3f};
    flakes.gravity = {0.002f, 0.001f};
    flakes.hold = {170, 30};
    flakes.fadeOut = {20, 0};
    flakes.colour = 0xFFFFFFFFu;
    flakes.size = {0.12f, 0.05f};
    flakes.sizeSpeed = {0.0f, 0.0f};
    add("eff_kamifbk_e", flakes);
    return out;
}

bool addJackpotPayEffects(ArcWriter& archive) {
    for (const auto& [path, bytes] : jackpotPayEffects()) {
        std::string win = path;
        for (char& c : win)
            if (c == '/') c = '\\';
        if (!archive.add(win, &rEffectList::DTI, bytes)) return false;
    }
    return true;
}

} // namespace content
