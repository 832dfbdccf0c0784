#include "content/PartyJumpContent.h"

#include "content/SampleEffects.h"
#include "engine/effect/unit/rEffectList.h"

#include "content/ArcWriter.h"
#include "content/CabinetGuiLayouts.h"
#include "content/PackRecipe.h"
#include "content/GuiWriter.h"
#include "content/LmtWriter.h"
#include "content/ModWriter.h"
#include "content/MrlWriter.h"
#include "content/ReelStageContent.h"
#include "content/SampleFigureWriter.h"
#include "content/SdlWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/core/KxPropertyList.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "engine/model/uModel.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/rMaterial.h"

#include <algorithm>
#include <cmath>

namespace content {

namespace partyjump {

uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | uint32_t(b) << 16 | uint32_t(g) << 8 | r; }

// Boxes, one primitive a part (skinned when asked), and joints at their places.
ModModel boxModel(const std::vector<JointAt>& joints, const std::vector<Box>& boxes, bool skinned) {
    ModModel m;
    for (const JointAt& a : joints) {
        ModJoint j;
        j.number = a.number;
        j.parent = a.parent;
        float px = 0, py = 0, pz = 0;
        for (const JointAt& p : joints)
            if (p.number == a.parent) px = p.x, py = p.y, pz = p.z;
        j.offset[0] = a.x - px, j.offset[1] = a.y - py, j.offset[2] = a.z - pz;
        j.rest[12] = j.offset[0], j.rest[13] = j.offset[1], j.rest[14] = j.offset[2];
        j.invBind[12] = -a.x, j.invBind[13] = -a.y, j.invBind[14] = -a.z;
        j.length = std::sqrt(j.offset[0] * j.offset[0] + j.offset[1] * j.offset[1] + j.offset[2] * j.offset[2]);
        // A model with joints is culled by the spheres round its joints:
        // each reaches the farthest box corner, so no box is cut away.
        j.radius = 1.0f;
        for (const Box& b : boxes) {
            float d2 = 0;
            const float at[3] = {a.x, a.y, a.z};
            for (int k = 0; k < 3; ++k) {
                const float d = std::fabs(b.c[k] - at[k]) + b.h[k];
                d2 += d * d;
            }
            j.radius = std::max(j.radius, std::sqrt(d2));
        }
        m.joints.push_back(j);
    }
    m.materials = {"body"};
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (const Box& b : boxes) {
        ModPrimitive p;
        p.vertexDecl = shobj::kQuadFormat;
        if (skinned) p.flags = 1 | 1 << 3;
        p.partId = b.part;
        p.lodMask = 7;
        p.firstIndex = appendBox(m, b.c, b.h, b.colour);
        p.indexCount = 36;
        ModBounds bounds;
        float r = 0;
        for (int k = 0; k < 3; ++k) {
            bounds.sphere[k] = b.c[k];
            bounds.min[k] = b.c[k] - b.h[k];
            bounds.max[k] = b.c[k] + b.h[k];
            bounds.obb[12 + k] = b.c[k];
            bounds.extent[k] = b.h[k];
            r += b.h[k] * b.h[k];
            lo[k] = std::min(lo[k], bounds.min[k]);
            hi[k] = std::max(hi[k], bounds.max[k]);
        }
        bounds.sphere[3] = std::sqrt(r);
        p.bounds = {bounds};
        m.primitives.push_back(p);
    }
    float r = 0;
    for (int k = 0; k < 3; ++k) {
        m.boxMin[k] = lo[k], m.boxMax[k] = hi[k];
        m.sphere[k] = (lo[k] + hi[k]) / 2;
        r += (hi[k] - lo[k]) * (hi[k] - lo[k]) / 4;
    }
    m.sphere[3] = std::sqrt(r);
    m.lod[0] = 100000, m.lod[1] = 200000;
    return m;
}

// The plain face (part 0) covers the red one (part 2) while both show;
// red coins hide the plain face.
ModModel coinModel() {
    return boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, 0, 0}, {5, 6, 1.5f}, rgb(255, 210, 0)},
                                           {2, {0, 0, 0}, {4.8f, 5.8f, 1.4f}, rgb(230, 30, 30)}}, true);
}

void addModel(std::vector<PartyResource>& out, const std::string& path, const ModModel& m) {
    out.push_back({path, &rMaterial::DTI, plainBodyMaterial()});
    out.push_back({path, &rModel::DTI, writeMod(m)});
}

std::vector<uint8_t> motionList(const std::vector<MotionAt>& motions) {
    uint32_t count = 0;
    for (const MotionAt& a : motions) count = std::max(count, a.no + 1);
    std::vector<MotionDesc> descs(count);
    std::vector<const MotionDesc*> list(count, nullptr);
    for (const MotionAt& a : motions) {
        descs[a.no].frameNum = a.frames;
        descs[a.no].loopFrame = a.loop ? 0 : -1;
        list[a.no] = &descs[a.no];
    }
    return writeMotionList(list);
}

const int32_t kNoChannels[4] = {0, 0, 0, 0};

// A disc of rows round (cx, cy), in the plane behind z 0.
std::vector<Box> disc(float cx, float cy, float r, uint32_t colour, uint32_t rim) {
    std::vector<Box> boxes;
    const int rows = 24;
    for (int i = 0; i < rows; ++i) {
        const float y0 = -r + 2 * r * float(i) / rows, y1 = -r + 2 * r * float(i + 1) / rows;
        const float ym = (y0 + y1) / 2, w = std::sqrt(std::max(0.0f, r * r - ym * ym));
        boxes.push_back({0, {cx, cy + ym, -10}, {w, (y1 - y0) / 2, 10}, (i % 2) ? colour : rim});
    }
    return boxes;
}

Box cube(uint32_t part, float x, float y, float z, float half, uint32_t colour) {
    return {part, {x, y, z}, {half, half, half}, colour};
}

const char* const kCharacter[4] = {"renzil", "pelk_b", "brem", "pelk_y"};
const char* const kMotionFolder[4] = {"QD/cmn/mot/play/renzil/", "QD/cmn/mot/play/pelk/", "QD/cmn/mot/play/brem/",
                                      "QD/cmn/mot/play/pelk/"};
const char* const kMotionStem[4] = {"renzil", "pelk", "brm", "pelk"};
const char* const kSmallStem[4] = {"renzil", "pelk", "brem", "pelk"};

// The player: hips, head (joint 2) and propeller (joint 3); the body's
// boxes by form: 0 big, 1 propeller, 2 small.
// The players' motions of both lists: 4-14, 55-57 and 73-78 of the party
// games, 0-2, 41, 42, 54, 58 and 70-72 of the reach games, 37 and 38 of the
// fall out. Their channel 0 shows the standing arms of the figure's poses
// but in the fall (the reel stage's motions, which share the figures,
// switch the others).
std::vector<uint8_t> playerMotionList() {
    std::vector<MotionAt> moves;
    for (uint32_t n : {0u, 1u, 2u, 4u, 5u, 6u, 7u, 8u, 9u, 11u, 54u, 55u, 57u, 70u, 71u, 72u, 74u, 75u, 78u})
        moves.push_back({n, 30, true});
    for (uint32_t n : {10u, 13u, 14u, 42u, 58u, 73u, 76u, 77u}) moves.push_back({n, 20, false});
    for (uint32_t n : {12u, 41u, 56u}) moves.push_back({n, n == 41u ? 12u : 6u, false});
    moves.push_back({53, 60, false});   // the pay-out's ending pose
    // The happy show's: the winner's two poses, two idles and two cheers.
    for (uint32_t n : {43u, 103u, 104u}) moves.push_back({n, 30, false});
    for (uint32_t n : {113u, 114u}) moves.push_back({n, 30, true});
    // The jackpot lottery's: the battle stances, the hip drop and the stomp.
    for (uint32_t n : {44u, 45u}) moves.push_back({n, 30, true});
    for (uint32_t n : {100u, 101u}) moves.push_back({n, 30, false});
    // The small form's fall out of the stamp and jump games: the hit,
    // bent (held through the frames before the take-off), then the fall,
    // arms thrown up.
    moves.push_back({37, 18, false});
    moves.push_back({38, 24, true});
    uint32_t count = 0;
    for (const MotionAt& a : moves) count = std::max(count, a.no + 1);
    std::vector<MotionDesc> descs(count);
    std::vector<const MotionDesc*> list(count, nullptr);
    for (const MotionAt& a : moves) {
        MotionDesc& d = descs[a.no];
        d.frameNum = a.frames;
        d.loopFrame = a.loop ? 0 : -1;
        for (uint32_t p = kPoseStand; p <= kPoseThrow; ++p) d.channels[0].target[p] = int16_t(p);
        const uint32_t pose = a.no == 37 ? kPoseCrouch : a.no == 38 ? kPoseJump : kPoseStand;
        d.channels[0].entries.push_back({1u << pose, a.frames});
        list[a.no] = &d;
    }
    return writeMotionList(list);
}

// The arms of each pose, as the parts channel 0 switches (arms held by
// the figure's sides, up, out, up and wide, one thrown forward).
void addPoseArms(std::vector<Box>& boxes, float s) {
    const uint32_t skin = rgb(250, 220, 180);
    for (const float side : {-1.0f, 1.0f}) {
        boxes.push_back({kPoseStand, {side * 9.5f * s, 9 * s, 0}, {2 * s, 6 * s, 3 * s}, skin});
        boxes.push_back({kPoseCheer, {side * 9.5f * s, 23 * s, 0}, {2 * s, 7 * s, 3 * s}, skin});
        boxes.push_back({kPoseCrouch, {side * 14 * s, 12 * s, 0}, {6 * s, 2 * s, 3 * s}, skin});
        boxes.push_back({kPoseJump, {side * 13 * s, 24 * s, 0}, {2 * s, 8 * s, 3 * s}, skin});
    }
    boxes.push_back({kPoseThrow, {14 * s, 13 * s, 0}, {7 * s, 2 * s, 3 * s}, skin});
    boxes.push_back({kPoseThrow, {-9.5f * s, 9 * s, 0}, {2 * s, 6 * s, 3 * s}, skin});
}

ModModel playerModel(int32_t station, int32_t form) {
    const uint32_t colour[4] = {rgb(220, 40, 40), rgb(40, 90, 230), rgb(40, 180, 60), rgb(240, 200, 30)};
    const float s = form == 2 ? 0.7f : 1.0f;
    const float head = form == 2 ? 15.0f : 22.0f;
    std::vector<JointAt> joints = {{0, 0xFF, 0, 0, 0}, {1, 0, 0, 10 * s, 0}, {2, 1, 0, head, 0}};
    std::vector<Box> boxes = {{1, {0, 8 * s, 0}, {7 * s, 8 * s, 5 * s}, colour[station]},
                              {2, {0, head + 2, 0}, {6 * s, 6 * s, 6 * s}, rgb(250, 220, 180)},
                              {3, {0, 1.5f, 0}, {5 * s, 1.5f, 4 * s}, rgb(90, 50, 20)}};
    if (form == 1) {
        joints.push_back({3, 2, 0, head + 10, 0});
        boxes.push_back({4, {0, head + 10, 0}, {12, 1.5f, 3}, rgb(255, 255, 255)});
    }
    addPoseArms(boxes, s);
    return boxModel(joints, boxes, true);
}

} // namespace partyjump

std::vector<PartyResource> keyModelFiles() {
    using namespace partyjump;
    std::vector<PartyResource> out;
    // The head and shaft (parts 3 and 4) always show; parts 16 and 17 are
    // the two kinds' marks (17 in front while both show), 18 the ring.
    // Every game switches 16-18 through sequence channel 0, so that
    // channel switches parts.
    addModel(out, "QD/cmn/mod/obj/key/obj_key",
             boxModel({{0, 0xFF, 0, 0, 0}}, {{3, {0, 3, 0}, {3, 3, 1.5f}, rgb(230, 230, 240)},
                                             {4, {0, -4, 0}, {1.2f, 5, 1.5f}, rgb(230, 230, 240)},
                                             {16, {0, 3, 1.6f}, {1.5f, 1.5f, 0.3f}, rgb(40, 90, 230)},
                                             {17, {0, 3, 1.8f}, {1.5f, 1.5f, 0.3f}, rgb(230, 40, 40)},
                                             {18, {0, 6.5f, 0}, {1.5f, 0.8f, 1.0f}, rgb(255, 210, 0)}}, true));
    const int32_t parts[4] = {cResSeqSetting::kParts, 0, 0, 0};
    out.push_back({"QD/cmn/mod/obj/key/obj_key", &cResSeqSetting::DTI, writeSqs(parts)});
    return out;
}

std::vector<PartyResource> partyResources() {
    using namespace partyjump;
    std::vector<PartyResource> out;
    // The wheel: joint 0 at the stage centre of its side; its boxes follow
    // the joint, so the wheel's turn shows.
    for (int side = 0; side < 2; ++side) {
        const float cx = side ? 285.26f : -285.26f, cy = -240.15f;
        std::vector<Box> boxes = disc(cx, cy, 219.2939f, rgb(150, 110, 60), rgb(120, 85, 45));
        addModel(out, side ? "QD/p_jmp/mod/obj/obj_pj_yuka/obj_pj_yuka_b" : "QD/p_jmp/mod/obj/obj_pj_yuka/obj_pj_yuka_a",
                 boxModel({{0, 0xFF, cx, cy, 0}}, boxes, true));
    }
    // Blocks: the body is part 2; part 0 the used look, part 1 the attack look,
    // parts 16-19 the brick's and chance block's shine.
    auto block = [&](const char* path, uint32_t colour, bool shine) {
        std::vector<Box> boxes = {cube(2, 0, 0, 0, 8, colour), cube(0, 0, 0, 1, 7.5f, rgb(110, 80, 50)),
                                  cube(1, 0, 0, 1, 7.5f, rgb(120, 30, 120))};
        if (shine)
            for (uint32_t i = 0; i < 4; ++i) boxes.push_back(cube(16 + i, -6.0f + 4.0f * float(i), 6, 9, 1.2f, rgb(255, 255, 255)));
        else
            for (uint32_t i = 0; i < 16; ++i) boxes.push_back(cube(16 + i, 0, 0, 9, 3.0f + 0.1f * float(i), rgb(255, 240, 120)));
        addModel(out, path, boxModel({{0, 0xFF, 0, 0, 0}}, boxes, true));
    };
    block("QD/cmn/mod/obj/b_renga/B_RENGA", rgb(190, 80, 40), true);
    block("QD/cmn/mod/obj/b_chance/b_chance", rgb(60, 190, 90), true);
    block("QD/p_jmp/mod/obj/b_hatena/B_HATENA", rgb(240, 170, 20), false);
    {
        std::vector<Box> arrow = {cube(2, 0, 0, 0, 8, rgb(70, 120, 240))};
        for (uint32_t i = 0; i < 4; ++i)
            arrow.push_back({i, {i < 2 ? 3.0f : -3.0f, 0, 9}, {4, 2.0f + float(i & 1), 1}, rgb(255, 255, 255)});
        addModel(out, "QD/p_jmp/mod/obj/y_block/y_block", boxModel({{0, 0xFF, 0, 0, 0}}, arrow));
    }
    // The files the reel stage shares are skinned to the root joint: the
    // stage places them by its motions alone.
    addModel(out, "QD/cmn/mod/obj/coin/obj_coin", coinModel());
    for (PartyResource& r : keyModelFiles()) out.push_back(std::move(r));
    const std::vector<uint8_t> seq = writeSqs(kNoChannels);
    out.push_back({"QD/cmn/mod/obj/coin/obj_coin", &cResSeqSetting::DTI, seq});
    out.push_back({"QD/cmn/mot/obj/obj_block/obj_block", &rMotionList::DTI, motionList({{0, 8, false}})});
    out.push_back({"QD/cmn/mot/obj/coin/obj_coin", &rMotionList::DTI, motionList({{0, 10, false}, {1, 30, true}})});
    out.push_back({"QD/p_jmp/mot/obj/key/obj_key", &rMotionList::DTI,
                   motionList({{0, 12, false}, {1, 30, true}, {2, 30, true}})});
    const std::vector<uint8_t> playerMotions = playerMotionList();
    for (int32_t s = 0; s < 4; ++s) {
        const std::string c = kCharacter[s];
        const std::string dir = "QD/cmn/mod/play/" + c + "/";
        addModel(out, s == 0 ? dir + "bs/QD" : dir + "bs/bs_" + c + "_m", playerModel(s, 0));
        addModel(out, dir + "pr/pr_" + c + "_m", playerModel(s, 1));
        addModel(out, dir + "sm/sm_" + c + "_m", playerModel(s, 2));
        for (const char* form : {"bs", "pr", "sm"})
            out.push_back({dir + form + "/" + form + "_" + c, &cResSeqSetting::DTI, playerSeqSetting()});
        if (s < 3) {
            out.push_back({std::string(kMotionFolder[s]) + "bs_" + kMotionStem[s], &rMotionList::DTI, playerMotions});
            out.push_back({std::string(kMotionFolder[s]) + "mn/mn_" + kSmallStem[s], &rMotionList::DTI, playerMotions});
        }
    }
    // The jump game's enemies, feet at y 0 (the bullets about their middle,
    // facing +z before their quarter turn). The grumb is the reach games'.
    const std::vector<uint8_t> enemySeq = writeSqs(kNoChannels);
    // The tarpo: part 1 the shell, 16 the head and feet of the walker,
    // 18 the shell's rim shown when it is a shell; 0, 17 and 19 hidden looks.
    addModel(out, "QD/cmn/mod/enm/tarpo/TARPO",
             boxModel({{0, 0xFF, 0, 0, 0}}, {{1, {0, 8, 0}, {7, 6, 8}, rgb(40, 160, 60)},
                                             {16, {0, 16, 8}, {4, 4, 4}, rgb(240, 220, 120)},
                                             {16, {0, 1, 0}, {6, 1, 6}, rgb(240, 200, 90)},
                                             {18, {0, 3, 0}, {8, 1.5f, 9}, rgb(250, 250, 250)},
                                             {0, {0, 14, 0}, {2, 2, 2}, rgb(200, 40, 40)},
                                             {17, {0, 14, 0}, {2, 2, 2}, rgb(200, 40, 40)},
                                             {19, {0, 14, 0}, {2, 2, 2}, rgb(200, 40, 40)}}, true));
    out.push_back({"QD/cmn/mod/enm/tarpo/tarpo", &cResSeqSetting::DTI, enemySeq});
    out.push_back({"QD/cmn/mot/enm/tarpo/p_stg_tarpo", &rMotionList::DTI, motionList({{0, 30, true}, {2, 24, true}, {3, 20, false}, {4, 20, false}})});
    addModel(out, "QD/cmn/mod/enm/krintz/KRINTZ",
             boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, 7, 0}, {7, 6, 7}, rgb(210, 40, 30)},
                                             {0, {0, 15, 0}, {2, 3, 2}, rgb(250, 250, 240)},
                                             {0, {-6, 12, 0}, {2, 2, 2}, rgb(250, 250, 240)},
                                             {0, {6, 12, 0}, {2, 2, 2}, rgb(250, 250, 240)},
                                             {0, {0, 1, 0}, {6, 1, 6}, rgb(240, 200, 90)}}));
    out.push_back({"QD/cmn/mod/enm/krintz/krintz", &cResSeqSetting::DTI, enemySeq});
    out.push_back({"QD/cmn/mot/enm/krintz/krintz", &rMotionList::DTI, motionList({{0, 30, true}, {1, 20, false}})});
    auto bullet = [&](const std::string& model, const std::string& seq, const std::string& motions, float s,
                      std::vector<MotionAt> list) {
        addModel(out, model,
                 boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, 0, 0}, {7 * s, 7 * s, 9 * s}, rgb(30, 30, 35)},
                                                 {0, {0, 0, -9 * s}, {5 * s, 5 * s, 1 * s}, rgb(90, 90, 100)},
                                                 {0, {3 * s, 3 * s, 6 * s}, {1.5f * s, 2 * s, 3 * s}, rgb(250, 250, 250)},
                                                 {0, {-3 * s, 3 * s, 6 * s}, {1.5f * s, 2 * s, 3 * s}, rgb(250, 250, 250)}}, true));
        out.push_back({seq, &cResSeqSetting::DTI, enemySeq});
        out.push_back({motions, &rMotionList::DTI, motionList(list)});
    };
    bullet("QD/cmn/mod/enm/bolter/BOLTER", "QD/cmn/mod/enm/bolter/bolter", "QD/p_stg/mot/bolter/p_stg_bolter", 1.0f,
           {{1, 30, true}, {4, 20, false}, {5, 20, false}});
    bullet("QD/cmn/mod/enm/bolter_mag_seach/bolter_mag_sc", "QD/cmn/mod/enm/bolter_mag_seach/bolter_mag_sc",
           "QD/p_stg/mot/bolter_mag/p_stg_bolterm", 3.5f, {{0, 30, true}, {1, 20, false}, {2, 20, false}});
    // The jump game's items, standing on y 0: the mushroom (red cap, cream
    // stem), the propeller mushroom (its propeller on joint 1) and the
    // switch. Motion 0 is the rise out of the block, 1 the flight (the
    // switch's: its press).
    const std::vector<Box> cap = {{0, {0, 10, 0}, {9, 5, 9}, rgb(220, 40, 40)},
                                  {0, {0, 12, 9.2f}, {3, 2, 0.5f}, rgb(250, 250, 250)},
                                  {0, {0, 3, 0}, {5, 3, 5}, rgb(245, 225, 180)}};
    addModel(out, "QD/cmn/mod/obj/I_cappel/I_CAPPEL", boxModel({{0, 0xFF, 0, 0, 0}}, cap, true));
    out.push_back({"QD/cmn/mod/obj/I_cappel/I_cappel", &cResSeqSetting::DTI, writeSqs(kNoChannels)});
    out.push_back({"QD/cmn/mot/obj/I_cappel/I_cappel", &rMotionList::DTI, motionList({{0, 16, false}, {1, 30, true}})});
    {
        std::vector<Box> prop = cap;
        prop[0].colour = rgb(60, 140, 230);
        prop.push_back({0, {0, 17, 0}, {1, 2, 1}, rgb(90, 90, 90)});
        prop.push_back({0, {0, 19.5f, 0}, {12, 0.8f, 2}, rgb(250, 200, 40)});
        addModel(out, "QD/cmn/mod/obj/I_propeller/I_PROPELLER", boxModel({{0, 0xFF, 0, 0, 0}, {1, 0, 0, 19.5f, 0}}, prop, true));
    }
    addModel(out, "QD/p_jmp/mod/obj/t/t",
             boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, 2, 0}, {8, 2, 8}, rgb(80, 80, 90)},
                                             {0, {0, 5.5f, 0}, {5, 1.5f, 5}, rgb(60, 110, 240)}}));
    out.push_back({"QD/p_jmp/mot/obj/t_button/t_button", &rMotionList::DTI, motionList({{0, 16, false}, {1, 12, false}})});
    // The shooting game's scenery.
    // Each pair spans both sides' views: the left station's camera sees
    // x -222..222 of the left pair, the right station's 223..667 of the
    // right pair (placed 445 to the left); both see y 0..250.
    addModel(out, "QD/p_stg/mod/bg_stg01/bg_stg01",
             boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {222.5f, 4, 0}, {450, 12, 20}, rgb(120, 90, 60)},
                                             {0, {222.5f, 17, -10}, {450, 2, 10}, rgb(70, 150, 60)},
                                             {1, {222.5f, 80, 0}, {60, 8, 20}, rgb(150, 110, 70)},
                                             {1, {-150, 30, -20}, {40, 12, 10}, rgb(50, 120, 50)},
                                             {1, {60, 26, -20}, {28, 8, 10}, rgb(50, 120, 50)},
                                             {1, {385, 26, -20}, {28, 8, 10}, rgb(50, 120, 50)},
                                             {1, {595, 30, -20}, {40, 12, 10}, rgb(50, 120, 50)}}));
    // The far pair is placed 1700 nearer the cameras than the near pair:
    // its backdrop lies 2000 behind its origin, so that it stays behind
    // the ground and the figures (z 500).
    addModel(out, "QD/p_stg/mod/bg_stg01/bg_stg01b",
             boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {222.5f, 125, -2000}, {450, 135, 5}, rgb(60, 40, 110)}}));
    addModel(out, "QD/p_stg/mod/bg_stg01/bg_stg01c",
             boxModel({{0, 0xFF, 0, 0, 0}}, {{0, {0, -330, 0}, {640, 30, 5}, rgb(40, 30, 60)},
                                             {1, {0, 330, 0}, {640, 30, 5}, rgb(40, 30, 60)}}));
    return out;
}

std::vector<std::pair<std::string, GuiLayout>> partyJumpLayouts() {
    // The danger warning over the middle of a station's view.
    auto warning = [] {
        return cabinetLayout({labelledAnimation("begin", 10, "キケン！"), labelledAnimation("loop", 12, "キケン！"),
                              labelledAnimation("end", 10, "キケン！")},
                             {320, 160});
    };
    // The title, the rules pages and the result over the middle of the
    // station's screen; the medal count below the result.
    constexpr uint16_t kPart = 20, kHold = 60;
    const PanelPlace middle = {320, 180};
    std::vector<CabinetAnimation> rules = {labelledAnimation("p0_begin", kPart, "あそびかた"),
                                           labelledAnimation("p0_loop", kHold, "あそびかた"),
                                           labelledAnimation("p1_loop", kHold, "ボタンでジャンプ！"),
                                           labelledAnimation("p2_loop", kHold, "ブロックをたたけ！"),
                                           labelledAnimation("p3_loop", kHold, "てきをふんでメダル！"),
                                           labelledAnimation("p4_loop", kHold, "キノコでパワーアップ！"),
                                           labelledAnimation("p0_end", kPart, "あそびかた")};
    // The player's tag over the character, centred on the point it follows.
    std::vector<CabinetAnimation> tags;
    static const char* const kTags[4] = {"renzil", "pelk_b", "brem", "pelk_y"};
    for (int32_t s = 0; s < 4; ++s)
        tags.push_back({kTags[s], kHold, -1,
                        {panelNode(-36, -22, 72, 40, stationColour(s)),
                         textNode(stationLabel(s), ScreenFont::Small, 0, -18, kWhite, TextAlign::Centre)},
                        false});
    return {{"QD/p_jmp/gui/ann_kiken_l", warning()},
            {"QD/p_jmp/gui/ann_kiken_r", warning()},
            {"QD/p_jmp/gui/title_jmp",
             cabinetLayout({labelledAnimation("begin", kPart, "ジャンプゲーム"), labelledAnimation("loop", kHold, "ジャンプゲーム"),
                            labelledAnimation("end", kPart, "ジャンプゲーム")},
                           middle)},
            {"QD/p_jmp/gui/rule_jmp", cabinetLayout(rules, middle)},
            {"QD/p_jmp/gui/res_jmp_win",
             cabinetLayout({labelledAnimation("begin", kPart, "けっかはっぴょう"), labelledAnimation("loop_c", kHold, "けっかはっぴょう"),
                            labelledAnimation("end", kPart, "けっかはっぴょう")},
                           middle)},
            {"QD/p_jmp/gui/res_jmp_end", cabinetLayout({labelledAnimation("get_loop", kHold, "かくとくメダル", 1)}, {320, 360})},
            {"QD/cmn/txt/gui/player", cabinetLayout(tags)}};
}

bool addPartyJumpLayouts(ArcWriter& archive) { return addGuiLayouts(archive, partyJumpLayouts()); }

std::vector<ScheduleFile> partySchedules() {
    SdlWriter stage(SdlWriter::signatureOfGameLines());
    stage.setLength(kBackgroundFrames);
    stage.addUnit("st03", &uModel::DTI, kSceneLine);
    // The play lights "QD/cmn/sch/play/play_lgt" are the main area's, with the two the parties look for.
    return {{"QD/p_jmp/sch/bg/bg_pa00/bg_pa00_bg", stage.build()}};
}

bool addPartyResources(ArcWriter& archive, const std::vector<PartyResource>& resources) {
    for (const PartyResource& r : resources) {
        std::string win = r.path;
        for (char& c : win)
            if (c == '/') c = '\\';
        if (!archive.add(win, r.type, r.bytes)) return false;
    }
    return true;
}

bool addPartyModels(ArcWriter& archive) { return addPartyResources(archive, partyResources()); }

bool addPartySchedules(ArcWriter& archive) { return addSchedules(archive, partySchedules()); }

std::vector<std::pair<std::string, std::vector<uint8_t>>> partyJumpEffects() {
    struct Look {
        const char* name;
        uint16_t sprites;
        float speed;
        uint32_t colour;
        float size;
        bool rising;
    };
    // Short one-shot bursts, each tinted for what it marks.
    static const Look kLooks[] = {
        {"eff_bolter_smk_a", 10, 0.5f, 0xFF909090u, 0.20f, true},  {"eff_bolter_smk_b", 16, 0.8f, 0xFF707070u, 0.22f, true},
        {"eff_coin_b", 14, 1.2f, 0xFFFFD040u, 0.16f, true},        {"eff_item_a", 18, 1.0f, 0xFFFFFFFFu, 0.14f, true},
        {"eff_item_b", 24, 1.4f, 0xFFFFF080u, 0.16f, false},       {"eff_item_e", 24, 1.2f, 0xFF80E0FFu, 0.16f, false},
        {"eff_key_e", 20, 1.2f, 0xFFFFE0A0u, 0.14f, false},        {"eff_kg_drx_c", 28, 1.6f, 0xFFFF4040u, 0.18f, false},
        {"eff_puro_a", 8, 0.6f, 0xFFA0E0FFu, 0.12f, true},         {"eff_renga_a", 16, 1.8f, 0xFFC06030u, 0.20f, false},
        {"eff_tbn_a", 30, 1.8f, 0xFF60A0FFu, 0.18f, false},        {"eff_tbn_b", 12, 0.8f, 0xFF60A0FFu, 0.14f, true},
        {"eff_tib_b", 16, 1.0f, 0xFFFFE060u, 0.16f, true},         {"eff_tib_e", 20, 1.2f, 0xFFFFE060u, 0.16f, false},
        {"eff_tib_murl", 12, 0.8f, 0xFFFFFFFFu, 0.14f, true},
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    int32_t seed = 901;
    for (const Look& l : kLooks) {
        SpriteBurstLook k = spriteBurstOnce(l.sprites, l.speed, l.colour, l.size, seed++);
        if (l.rising) {
            k.angles[0] = {-0.5f, 1.0f};
            k.angles[2] = {-0.5f, 1.0f};
        }
        // The rewards' flying glows spark for as long as they fly, each
        // spark short-lived and slow: the glow is where the flight is, a
        // short trail behind it. A single burst would stay where it began.
        const std::string name = l.name;
        if (name == "eff_tib_b" || name == "eff_tib_e") {
            k.count = 64;
            k.perFrame = {3, 0};
            k.repeat = {0, 0};
            k.hold = {4, 2};
            k.fadeOut = {6, 0};
            k.speed = {0.3f, 0.1f};
        }
        out.push_back({"QD/cmn/eff/efl/" + name, spriteBurstList(k)});
    }
    return out;
}

bool addPartyJumpEffects(ArcWriter& archive) {
    for (const auto& [path, bytes] : partyJumpEffects()) {
        std::string win = path;
        for (char& c : win)
            if (c == '/') c = '\\';
        if (!archive.add(win, &rEffectList::DTI, bytes)) return false;
    }
    return true;
}

} // namespace content
