// The lottery stage's models in boxes: the boss, the wheel's body, disc,
// segments and star, the bonus wheel's targets, panels, board, gear and
// key motion, the aim, the axis, the bridge and the cage, the
// princess's and the characters' lottery motions, and the boss's damage
// schedule. Each has the joints, parts and motion numbers the game asks
// for, with motions long enough for every frame cue.
#include "content/ArcWriter.h"
#include "content/EnemyDamageSchedule.h"
#include "content/GuiWriter.h"
#include "content/JackpotLotteryContent.h"
#include "content/LmtWriter.h"
#include "content/PartyJumpContent.h"
#include "engine/app/rScheduler.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/rMotionList.h"

#include <algorithm>
#include <cmath>

namespace content {

using namespace partyjump;

namespace {

const int32_t kLotNoChannels[4] = {0, 0, 0, 0};

// The boss: a body and head facing +z (the game turns it to the
// opponent), joint 39 its mouth, 46 the jaw's tip (18 ahead: the head's
// sphere), 76 and 81 the feet, 77 and 82 the arms' ends.
ModModel draxoModel() {
    const uint32_t skin = rgb(120, 40, 150), belly = rgb(230, 190, 90), claw = rgb(60, 20, 70);
    return boxModel({{0, 0xFF, 0, 30, 0},
                     {39, 0, 0, 70, 4},
                     {46, 0, 0, 66, 22},
                     {76, 0, -12, 4, 0},
                     {77, 0, -22, 44, 4},
                     {81, 0, 12, 4, 0},
                     {82, 0, 22, 44, 4}},
                    {{0, {0, 36, 0}, {18, 22, 14}, skin},
                     {1, {0, 34, 12}, {12, 16, 3}, belly},
                     {2, {0, 68, 10}, {12, 10, 14}, skin},
                     {3, {0, 62, 24}, {8, 3, 4}, rgb(240, 240, 240)},
                     {4, {-12, 7, 2}, {6, 7, 8}, claw},
                     {5, {12, 7, 2}, {6, 7, 8}, claw},
                     {6, {-22, 44, 4}, {4, 10, 4}, skin},
                     {7, {22, 44, 4}, {4, 10, 4}, skin},
                     {8, {0, 30, -20}, {6, 6, 12}, skin}});
}

// The wheel lies in the z = 0 plane; segment plates point up (+y) and the
// game turns each by its place.
ModModel wheelBody() {
    std::vector<JointAt> joints = {{0, 0xFF, 0, 0, 0}};
    std::vector<Box> boxes = {{0, {0, 0, -6}, {96, 96, 2}, rgb(90, 60, 40)}};
    for (uint8_t j = 1; j <= 7; ++j) {
        const float r = 20.0f + 10.0f * float(j);
        joints.push_back({j, 0, 0, 0, 0});
        boxes.push_back({uint32_t(j), {0, r, -4}, {4, 3, 1.5f}, rgb(uint8_t(120 + 15 * j), 200, 80)});
    }
    return boxModel(joints, boxes);
}

ModModel segments() {
    std::vector<Box> boxes;
    const uint32_t rest[3] = {rgb(200, 200, 210), rgb(70, 140, 230), rgb(230, 90, 60)};
    for (uint32_t p = 0; p < 57; ++p) {
        uint32_t c;
        if (p < 3) {
            c = rest[p];
        } else {
            // The JP plates' cycles brighten and fade: gold for M, pink for P.
            const bool m = p < 30;
            const float t = float((p - (m ? 3 : 30))) / 26.0f;
            const uint8_t k = uint8_t(140 + 110 * std::sin(t * 3.14159265f));
            c = m ? rgb(k, uint8_t(k * 0.8f), 40) : rgb(k, 80, uint8_t(k * 0.8f));
        }
        boxes.push_back({p, {0, 66, -2}, {16, 24, 1.5f}, c});
    }
    return boxModel({{0, 0xFF, 0, 0, 0}}, boxes);
}

ModModel single(const Box& b) { return boxModel({{0, 0xFF, 0, 0, 0}}, {b}); }

// The bonus wheel. A target's parts (0-3 by level) stand up the wheel at
// radius 66 with joint 1 on them; a panel's face (part 0 plain, 1 prize)
// lies 45 degrees round from its own angle, so panel i sits behind target
// i, with joint 1 on it for the flip; the board is the hub, the gear the
// cogs behind the disc (joints 0-6).
ModModel bonusTarget() {
    const uint32_t colours[4] = {rgb(230, 60, 50), rgb(60, 140, 240), rgb(250, 200, 40), rgb(190, 80, 230)};
    std::vector<Box> boxes;
    for (uint32_t p = 0; p < 4; ++p) boxes.push_back({p, {0, 66, 3}, {11, 11, 2}, colours[p]});
    return boxModel({{0, 0xFF, 0, 0, 0}, {1, 0, 0, 66, 3}}, boxes);
}

ModModel bonusPanel() {
    const float x = -46.669f, y = 46.669f;
    return boxModel({{0, 0xFF, 0, 0, 0}, {1, 0, x, y, 0}},
                    {{0, {x, y, 0}, {13, 13, 1}, rgb(200, 200, 210)}, {1, {x, y, 0}, {13, 13, 1}, rgb(255, 170, 20)}});
}

ModModel bonusBoard() {
    return boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, 0, 2}, {20, 20, 2}, rgb(110, 70, 40)},
                                           {0, {0, 0, 4.5f}, {8, 8, 1}, rgb(240, 210, 80)}});
}

ModModel bonusGear() {
    std::vector<JointAt> joints = {{0, 0xFF, 0, 0, 0}};
    std::vector<Box> boxes;
    for (uint8_t j = 1; j <= 6; ++j) {
        const float a = float(j) * 1.0471976f;
        const float x = 100.0f * std::cos(a), y = 100.0f * std::sin(a);
        joints.push_back({j, 0, x, y, -10});
        boxes.push_back({0, {x, y, -10}, {14, 14, 2}, rgb(120, 120, 135)});
    }
    return boxModel(joints, boxes);
}

std::vector<uint8_t> motions(std::initializer_list<MotionAt> list) { return motionList(list); }

// The bonus game's cast stands at the origin as the game places it; the
// boxes lie where each shows on the centre screen: the cannon with its
// muzzle (joint 1) and guide lower left, the plinth under it, the enemies
// and the clown car (propeller joint 1, effect joint 2) lower right.
ModModel bonusCannon() {
    const uint32_t iron = rgb(70, 70, 90);
    return boxModel({{0, 0xFF, -300, -200, 0}, {1, 0, -270, -170, 0}},
                    {{0, {-300, -200, 0}, {22, 14, 14}, iron}, {0, {-276, -176, 0}, {10, 10, 10}, iron}});
}

ModModel bonusEnemy(uint32_t colour, float size) {
    return boxModel({{0, 0xFF, 280, -190, -20}, {6, 0, 280, -190 + 2 * size, -20}},
                    {{0, {280, -190 + size, -20}, {size * 0.8f, size, size * 0.6f}, colour},
                     {1, {280, -190 + 1.8f * size, -16}, {size * 0.5f, size * 0.4f, size * 0.4f}, colour}});
}

// The enemies' motion pairs 0-13: the attacks (10/11) outlast the hit
// frames 18, 27 and 42, the reactions (4/5) the clown car's cues at 78 and 98.
std::vector<uint8_t> enemyMotions(uint32_t attack, uint32_t reaction) {
    std::vector<MotionAt> list;
    for (uint32_t m = 0; m < 14; ++m) {
        const uint32_t pair = m & ~1u;
        list.push_back({m, pair == 10 ? attack : pair == 4 ? reaction : 30, pair == 2});
    }
    return motionList(list);
}

} // namespace

std::vector<PartyResource> jackpotLotteryModels() {
    std::vector<PartyResource> out;
    const std::vector<uint8_t> seq = writeSqs(kLotNoChannels);
    addModel(out, "QD/jp/mod/enm/draxo/draxo", draxoModel());
    out.push_back({"QD/jp/mod/enm/draxo/draxo", &cResSeqSetting::DTI, seq});
    for (const char* side : {"l", "r"})
        out.push_back({std::string("QD/jp/mot/enm/draxo/lot/lot_draxo_") + side, &rMotionList::DTI,
                       motions({{0, 60, false}, {1, 30, false}, {2, 150, false}, {3, 60, false}})});
    // 256 stance, 257 walk, 262 shot, 263-265 the jump, 266 the breath.
    out.push_back({"QD/jp/mot/enm/draxo/draxo", &rMotionList::DTI,
                   motions({{0, 40, true}, {1, 60, false}, {6, 60, false}, {7, 10, false}, {8, 60, true},
                            {9, 12, false}, {10, 80, false}})});

    addModel(out, "QD/jp/mod/obj/obj_lot00/obj_lot00", wheelBody());
    addModel(out, "QD/jp/mod/obj/obj_lot01/obj_lot01b", single({0, {0, 0, -4}, {90, 90, 1}, rgb(160, 120, 60)}));
    addModel(out, "QD/jp/mod/obj/obj_lot01/obj_lot01", segments());
    addModel(out, "QD/jp/mod/obj/obj_lot02/obj_lot02", single({0, {0, 0, 0}, {14, 14, 4}, rgb(240, 210, 60)}));
    addModel(out, "QD/jp/mod/obj/obj_sho00/obj_sho00", single({0, {0, 98, 2}, {6, 8, 2}, rgb(255, 40, 40)}));
    addModel(out, "QD/jp/mod/obj/jp_star/I_STAR_JP", single({0, {0, 0, 0}, {14, 14, 3}, rgb(255, 230, 40)}));
    // The announcement's band stands at x 1120; its strip reaches back over the centre.
    addModel(out, "QD/jp/mod/obj/obj_obi00/obj_obi00", single({0, {-1120, 0, -2}, {1200, 60, 1}, rgb(200, 30, 60)}));
    out.push_back({"QD/jp/mod/obj/jp_star/I_STAR_JP", &cResSeqSetting::DTI, seq});
    for (const char* side : {"l", "r"})
        out.push_back({std::string("QD/jp/mot/obj/jp_star/lot/lot_jp_star_") + side, &rMotionList::DTI,
                       motions({{0, 160, false}, {1, 30, true}, {2, 30, false}, {3, 30, false}, {4, 30, false}})});

    addModel(out, "QD/jp/mod/obj/obj_lot10/obj_lot10", bonusTarget());
    addModel(out, "QD/jp/mod/obj/obj_lot11/obj_lot11", bonusPanel());
    addModel(out, "QD/jp/mod/obj/obj_lot12/obj_lot12", bonusBoard());
    addModel(out, "QD/jp/mod/obj/obj_lot14/obj_lot14", bonusGear());
    // The key's appearance: frame 45 lets it fly.
    out.push_back({"QD/jp/mot/obj/key/key", &rMotionList::DTI, motions({{0, 50, false}})});

    // The bonus cast: cannon, guide and shot, plinth, enemies and clown car.
    addModel(out, "QD/jp/mod/obj/obj_cannon/CANNON", bonusCannon());
    out.push_back({"QD/jp/mod/obj/obj_cannon/cannon", &cResSeqSetting::DTI, seq});
    {
        // 0-5 for the left-hand layout, 12-17 for the right-hand one.
        std::vector<MotionAt> cannon;
        for (uint32_t b : {0u, 12u})
            for (uint32_t m = 0; m < 6; ++m) cannon.push_back({b + m, m == 0 ? 30u : 20u, m == 0});
        out.push_back({"QD/jp/mot/obj/obj_cannon/bonus/bns_cannon", &rMotionList::DTI, motionList(cannon)});
    }
    // The guide: the bonus cannon's marker (part 1) and, as parts 16-19, a
    // station's dotted aiming line from the muzzle outwards for the balloon
    // game, which shows one of them alone. The bonus motions keep 16-19 off
    // through channel 0, whose table switches only those parts.
    {
        std::vector<Box> guide = {{1, {0, 6, 0}, {3, 6, 3}, rgb(255, 220, 60)}};
        for (uint32_t p = kGuideLineFirstPart; p < kGuideLineFirstPart + 4; ++p)
            for (uint32_t k = 0; k < kGuideLineDots; ++k)
                guide.push_back({p, {0, kGuideLineFrom + kGuideLineStep * float(k), 0}, {2.5f, 6, 1.5f}, rgb(255, 240, 120)});
        addModel(out, "QD/jp/mod/obj/obj_cannon_guide/CANNON_GUIDE", boxModel({{0, 0xFF, 0, 0, 0}}, guide));
        const int32_t parts[4] = {cResSeqSetting::kParts, 0, 0, 0};
        out.push_back({"QD/jp/mod/obj/obj_cannon_guide/obj_cannon_guid", &cResSeqSetting::DTI, writeSqs(parts)});
        std::vector<MotionDesc> d(2);
        const uint32_t frames[2] = {30, 20};
        for (uint32_t m = 0; m < 2; ++m) {
            d[m].frameNum = frames[m];
            d[m].loopFrame = m == 0 ? 0 : -1;
            for (uint32_t p = kGuideLineFirstPart; p < kGuideLineFirstPart + 4; ++p) d[m].channels[0].target[p] = int16_t(p);
            d[m].channels[0].entries.push_back({0u, frames[m]});
        }
        out.push_back({"QD/jp/mot/obj/obj_cannon_guide/jp_cannon_guide", &rMotionList::DTI, writeMotionList({&d[0], &d[1]})});
    }
    addModel(out, "QD/jp/mod/obj/obj_lot15/obj_lot15", single({0, {0, 0, 0}, {6, 6, 6}, rgb(250, 250, 250)}));
    addModel(out, "QD/jp/mod/obj/obj_lot13/dodai", single({0, {-300, -222, 0}, {40, 6, 20}, rgb(150, 110, 70)}));
    out.push_back({"QD/jp/mot/obj/obj_lot13/dodai", &rMotionList::DTI, motions({{0, 30, true}, {1, 30, false}})});
    addModel(out, "QD/cmn/mod/enm/gorvin/GORVIN", bonusEnemy(rgb(120, 160, 60), 20));
    out.push_back({"QD/cmn/mod/enm/gorvin/GORVIN", &cResSeqSetting::DTI, seq});
    addModel(out, "QD/cmn/mod/enm/draxo_Jr/draxo_jr", bonusEnemy(rgb(150, 60, 170), 14));
    out.push_back({"QD/cmn/mod/enm/draxo_Jr/draxo_jr", &cResSeqSetting::DTI, seq});
    out.push_back({"QD/jp/mot/enm/dulks/bonus/bns_dulks", &rMotionList::DTI, enemyMotions(30, 40)});
    out.push_back({"QD/jp/mot/enm/gorvin/bonus/bns_gorvin", &rMotionList::DTI, enemyMotions(40, 50)});
    out.push_back({"QD/jp/mot/enm/draxo_Jr/bonus/bns_draxj", &rMotionList::DTI, enemyMotions(60, 50)});
    addModel(out, "QD/jp/mod/obj/draxoJr_clown/draxjr_clown",
             boxModel({{0, 0xFF, 280, -196, -20}, {1, 0, 280, -150, -20}, {2, 0, 280, -200, -20}},
                      {{0, {280, -196, -20}, {26, 10, 16}, rgb(230, 230, 235)},
                       {0, {280, -150, -20}, {22, 1.5f, 3}, rgb(220, 60, 60)}}));
    out.push_back({"QD/jp/mod/obj/draxoJr_clown/draxjr_clown", &cResSeqSetting::DTI, seq});
    out.push_back({"QD/jp/mot/obj/draxoJr_clown/bonus/bns_clown", &rMotionList::DTI, enemyMotions(30, 110)});
    // The characters' bonus motions: 0 into the cannon (past its cues 21
    // and 24), 1-3 the flights, 4-6 the landings, 7 the stance, 8 the
    // closing pose, 9 the celebration.
    {
        std::vector<MotionAt> bonus;
        for (uint32_t m = 0; m < 10; ++m) bonus.push_back({m, m == 0 ? 30u : 24u, m == 7 || m == 9});
        for (const char* path : {"QD/jp/mot/play/renzil/bonus/bns_renzil", "QD/jp/mot/play/pelk/bonus/bns_pelk",
                                 "QD/jp/mot/play/brem/bonus/bns_brem"})
            out.push_back({path, &rMotionList::DTI, motionList(bonus)});
    }

    addModel(out, "QD/jp/mod/obj/bridge/obj_cmn00", single({0, {0, -4, 0}, {240, 4, 30}, rgb(130, 90, 50)}));
    {
        // A roof, a floor and bars, so that the princess shows inside.
        const uint32_t iron = rgb(150, 150, 170);
        std::vector<Box> cage = {{0, {0, 47, 0}, {16, 1.5f, 12}, iron}, {0, {0, 1, 0}, {16, 1, 12}, iron}};
        for (float x : {-15.0f, -7.5f, 0.0f, 7.5f, 15.0f})
            for (float z : {-11.0f, 11.0f}) cage.push_back({0, {x, 24, z}, {0.8f, 22, 0.8f}, iron});
        for (float x : {-15.0f, 15.0f})
            for (float z : {-5.5f, 0.0f, 5.5f}) cage.push_back({0, {x, 24, z}, {0.8f, 22, 0.8f}, iron});
        addModel(out, "QD/jp/mod/obj/cage/cage", boxModel({{0, 0xFF, 0, 0, 0}}, cage));
    }
    out.push_back({"QD/jp/mod/obj/cage/cage", &cResSeqSetting::DTI, seq});
    for (const char* side : {"l", "r"}) {
        const std::string s = side;
        out.push_back({"QD/jp/mot/obj/bridge/lot/lot_bridge_" + s, &rMotionList::DTI,
                       motions({{0, 30, true}, {1, 40, false}})});
        out.push_back({"QD/jp/mot/obj/cage/lot/lot_cage_" + s, &rMotionList::DTI,
                       motions({{0, 30, true}, {1, 30, true}, {2, 360, false}, {3, 40, false}})});
        out.push_back({"QD/jp/mot/npc/vesna/lot/lot_vesna_" + s, &rMotionList::DTI,
                       motions({{0, 30, true}, {1, 60, false}, {2, 30, true}, {3, 40, false}})});
    }
    // The characters' lottery motions (slot 0); the basic ones (266-270,
    // 297, 300, 301, 356, 357) are in the characters' basic lists.
    const std::vector<uint8_t> lot = motions({{0, 30, true}, {1, 40, false}, {2, 20, false}, {3, 20, false},
                                              {4, 30, false}, {5, 30, false}, {6, 30, true}, {7, 30, false}});
    for (const char* path : {"QD/jp/mot/play/renzil/lot/lot_renzil", "QD/jp/mot/play/pelk/lot/lot_pelk",
                             "QD/jp/mot/play/brem/lot/lot_brem"})
        out.push_back({path, &rMotionList::DTI, lot});
    out.push_back({kEnemyDamageSchedulePath, &rScheduler::DTI, enemyDamageSchedule()});
    return out;
}

bool addJackpotLotteryModels(ArcWriter& archive) { return addPartyResources(archive, jackpotLotteryModels()); }

} // namespace content
