/*
 * Builds placeholder resources for the reel game's stage objects and writes them into an archive.
 * Two tables drive it: one gives each model a path, colour and size, the other gives each motion
 * list its motions, lengths and place on the stage. From them come box models with switchable
 * marks, and motions that hold a figure still at its place, with a mirrored copy for the
 * right-hand side. The add functions turn the slashes of each path into backslashes and stop at
 * the first file that fails, leaving the earlier ones in the archive. Effects and one GUI layout
 * are added by a separate call.
 */
#include "content/ReelObjectContent.h"
#include "content/ReelStageContent.h"

#include "content/ArcWriter.h"
#include "content/CabinetGuiLayouts.h"
#include "content/GuiWriter.h"
#include "content/LmtWriter.h"
#include "content/PartyJumpContent.h"
#include "content/SampleEffects.h"
#include "content/SampleFigureWriter.h"
#include "engine/app/rScheduler.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/gui/rGUI.h"
#include "engine/model/motion/MotionTrack.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/rMaterial.h"

#include <algorithm>

namespace content {

namespace {

// The joints the cues and placements name: the root, two feet (the dust
// cues) and the head, with a hand (8) for the plant's and thrower's cues.
struct ObjectJoint {
    // The joint's own number, which motion tracks use to address it, so it need not match the
    // position in the table: joint 8 is the fourth entry. A parent of 0xFF marks the root.
    uint8_t number, parent;
    // Offset from the parent in the figure's plane; z stays 0 for every joint.
    float x, y;
};
// Both the model and its motions are built from this table, so a joint added here gets its rest
// pose and a track in every motion together. Each further joint must hang directly from the root,
// and the root must stay at 0, 0, because the inverse bind offsets are taken from the local ones
// without walking up the parents.
constexpr ObjectJoint kJoints[] = {{0, 0xFF, 0, 0}, {1, 0, -6, -8}, {2, 0, 6, -8}, {8, 0, 0, 10}};

// Takes its argument by value and edits that copy, so the tables keep their forward slashes.
std::string winPath(std::string p) {
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

// Frame counts: every waited motion 12 frames past the last frame its
// action or cues name, at least 30; idle and held motions loop. The
// figures on the floor stand clear of the pipe at the origin (half width
// 15), between it and the reels; the box's key and medal come out over it.
// The blocks hang over the player, their items and coins come out over
// and beside them, all below the station's credit panel (which covers the
// stage from about y 125 up).
const std::vector<ObjectMotionList> kLists = {
    {"QD/reel/mot/obj/b_renga/reel_b_renga_l", {{0, 30, false}, {1, 30, false}, {2, 40, true}}, -232, 70, false},
    {"QD/reel/mot/obj/b_hatena/reel_b_hatena_l", {{0, 30, false}, {6, 40, false}}, -232, 70, false},
    {"QD/reel/mot/obj/p_step/s_p_step_l", {{0, 67, false}, {1, 40, true}, {2, 40, false}}, -232, 70, false},
    {"QD/reel/mot/obj/tsuta/reel_tsuta_l", {{0, 58, false}}, -232, 70, false},
    {"QD/fever/mot/obj/b_roulette/fvr_roulette_l",
     {{0, 30, false}, {1, 40, true}, {2, 30, false}, {3, 30, false}, {4, 30, false}}, -232, 70, false},
    {"QD/reel/mot/obj/roulette_block/reel_roulette_l", {{0, 30, false}, {1, 30, false}}, -232, 70, false},
    {"QD/reel/mot/obj/chance/reel_chance_l",
     {{0, 30, false}, {1, 30, false}, {2, 30, false}, {3, 30, false}, {4, 30, false}, {5, 30, false},
      {6, 30, false}, {7, 30, false}, {8, 30, false}}, -30, 80, false},
    {"QD/reel/mot/obj/I_star/reel_I_star_l", {{0, 132, false}}, -232, 100, false},
    {"QD/fever/mot/obj/I_star/fvr_star_l", {{0, 62, false}}, -232, 100, false},
    {"QD/fever/mot/obj/I_blazebloom/fvr_flower_l", {{0, 59, false}}, -232, 100, false},
    {"QD/reel/mot/obj/I_blazebloom/reel_blazebloom_l", {{0, 66, false}}, -232, 100, false},
    {"QD/reel/mot/obj/I_penguin/reel_penguin_l", {{0, 66, false}}, -232, 100, false},
    {"QD/reel/mot/obj/I_puropeller/reel_puropeller_l", {{0, 88, false}}, -232, 100, false},
    {"QD/reel/mot/obj/coin/reel_coin_l",
     {{0, 30, false}, {6, 30, false}, {7, 66, false}, {10, 38, false}, {11, 97, false}, {12, 97, false}}, -205, 100,
     false},
    {"QD/fever/mot/obj/coin/fvr_coin_l", {{0, 30, false}}, -205, 100, false},
    {"QD/reel/mot/obj/key/reel_key_l", {{0, 304, false}, {1, 182, false}}, -40, 90, false},
    {"QD/reel/mot/obj/jp_medal/reel_jp_medal_l", {{0, 50, false}, {1, 50, false}, {2, 111, false}, {3, 111, false}},
     -40, 60, false},
    {"QD/reel/mot/obj/zorpa_egg/reel_zorpa_egg_l", {{0, 30, false}, {5, 40, true}, {6, 30, false}}, -40, 30, false},
    {"QD/fever/mot/obj/I_cappel/fvr_capl_l", {{0, 240, false}}, -232, 100, false},
    {"QD/reel/mot/obj/t_box/reel_t_box_l",
     {{0, 59, false},  {1, 59, false},  {2, 40, true},   {3, 40, true},   {8, 30, false},  {9, 30, false},
      {10, 30, false}, {11, 30, false}, {12, 30, false}, {13, 30, false}, {14, 30, false}, {15, 30, false},
      {16, 30, false}, {17, 30, false}, {18, 30, false}, {19, 30, false}}, -40, 10, false},
    {"QD/reel/mot/npc/red_pelk/reel_red_pelk_l",
     {{0, 30, false}, {1, 40, true}, {2, 30, false}, {3, 30, false}, {4, 30, false}}, -40, 0, false},
    {"QD/fever/mot/npc/red_pelk/fvr_bs_rpelk_l", {{0, 240, false}}, -40, 0, false},
    {"QD/reel/mot/npc/zorpa/reel_zorpa_l",
     {{0, 102, false}, {1, 110, false}, {2, 119, false}, {3, 102, false}, {4, 110, false}, {5, 119, false},
      {6, 102, false}, {7, 110, false}, {8, 119, false}}, -40, 0, false},
    {"QD/reel/mot/enm/grumb/reel_grumb_l",
     {{0, 30, false}, {1, 30, false}, {2, 30, false}, {3, 30, false}, {4, 30, false}, {5, 30, false},
      {6, 30, false}},
     -40, 0, false},
    {"QD/fever/mot/enm/grumb/fvr_grumb_l",
     {{0, 30, false}, {1, 40, false}, {2, 30, false}, {3, 240, false}, {4, 30, false}, {5, 310, false},
      {6, 30, false}, {7, 40, false}}, -40, 0, false},
    {"QD/reel/mot/enm/grumb_big/reel_grumb_big_l", {{0, 188, false}, {1, 347, false}, {2, 327, false}}, -130, 0,
     false},
    {"QD/reel/mot/enm/grumb_max/reel_grumb_max_l", {{0, 311, false}}, -45, 0, false},
    {"QD/reel/mot/enm/tarpo/reel_tarpo_l",
     {{0, 126, false}, {1, 176, false}, {2, 30, false}, {3, 30, false}, {4, 30, false}, {5, 30, false},
      {6, 30, false}, {7, 30, false}, {8, 30, false}, {9, 30, false}}, -40, 0, false},
    {"QD/reel/mot/enm/vellu/reel_vellu_l",
     {{0, 30, false}, {1, 30, false}, {2, 40, true}, {3, 30, false}, {4, 30, false}}, -40, 0, false},
    {"QD/reel/mot/enm/bolter/reel_bolter_l",
     {{0, 84, false}, {1, 84, false}, {2, 92, false}, {3, 102, false}, {4, 115, false}, {5, 125, false}}, -100, 70,
     false},
    {"QD/reel/mot/enm/bolter_mag/reel_bolter_mag_l", {{0, 87, false}, {1, 87, false}, {2, 162, false}}, -100, 90,
     false},
    {"QD/fever/mot/enm/dulks/fvr_dulkes_l",
     {{0, 30, false}, {1, 40, false}, {2, 71, false}, {3, 210, false}, {4, 40, false}, {5, 190, false},
      {6, 41, false}, {7, 40, false}, {8, 40, false}}, -40, 0, false},
    {"QD/fever/mot/obj/hammer/hammer", {{0, 40, true}}, 0, 0, true},
    {"QD/fever/mot/enm/draxo_Jr/fvr_draxajr_l",
     {{0, 122, false}, {1, 40, true}, {2, 192, false}, {3, 240, false}, {4, 302, false}, {5, 310, false},
      {6, 112, false}}, -10, 62, false},
    {"QD/fever/mot/obj/draxoJr_clown/fvr_draxac_l",
     {{0, 122, false}, {1, 40, true}, {2, 192, false}, {3, 240, false}, {4, 302, false}, {5, 310, false},
      {6, 112, false}}, -10, 40, false},
};

// Each row holds the model path, the path of its parts setting, the body colour and half the
// body's edge length. A size of 12 gives a cube 24 units wide standing on y 0. A null setting
// means no setting file is written, as for the hammer. The model and setting paths can differ in
// letter case, so neither can be derived from the other.
const std::vector<ObjectModel> kModels = {
    {"QD/cmn/mod/obj/b_renga/B_RENGA", "QD/cmn/mod/obj/b_renga/b_renga", 0xFF2050B0u, 12},
    {"QD/reel/mod/obj/b_hatena/B_HATENA", "QD/reel/mod/obj/b_hatena/b_hatena", 0xFF20C0F0u, 12},
    {"QD/reel/mod/obj/p_step/PSTEP", "QD/reel/mod/obj/p_step/p_step", 0xFF20A0F0u, 12},
    {"QD/reel/mod/obj/tsuta/obj_tsuta", "QD/reel/mod/obj/tsuta/tsuta", 0xFF30C030u, 12},
    {"QD/cmn/mod/obj/roulette_block/block_roulette", "QD/cmn/mod/obj/roulette_block/block_roulette", 0xFFC0C0C0u, 12},
    {"QD/reel/mod/obj/chance/chance", "QD/reel/mod/obj/chance/chance", 0xFFC040C0u, 14},
    {"QD/cmn/mod/obj/I_star/I_STAR", "QD/cmn/mod/obj/I_star/I_star", 0xFF00F0FFu, 8},
    {"QD/cmn/mod/obj/I_blazebloom/I_BLAZEBLOOM", "QD/cmn/mod/obj/I_blazebloom/I_blazebloom", 0xFF2060FFu, 8},
    {"QD/cmn/mod/obj/I_penguin/I_PENGUIN", "QD/cmn/mod/obj/I_penguin/I_PENGUIN", 0xFFF0F0F0u, 8},
    {"QD/cmn/mod/obj/I_propeller/I_PROPELLER", "QD/cmn/mod/obj/I_propeller/I_PROPELLER", 0xFFF0A020u, 8},
    {"QD/cmn/mod/obj/coin/obj_coin", "QD/cmn/mod/obj/coin/obj_coin", 0xFF10D0FFu, 6},
    {"QD/reel/mod/obj/jp_medal/jp_medal", "QD/reel/mod/obj/jp_medal/jp_medal", 0xFF00C8FFu, 8},
    {"QD/cmn/mod/obj/I_zorpa_egg/I_ZORPA_EGG", "QD/cmn/mod/obj/I_zorpa_egg/I_zorpa_egg", 0xFF40D040u, 9},
    {"QD/cmn/mod/obj/I_cappel/I_CAPPEL", "QD/cmn/mod/obj/I_cappel/I_cappel", 0xFF30C030u, 8},
    {"QD/cmn/mod/obj/t_box/obj_t_box", "QD/cmn/mod/obj/t_box/obj_t_box", 0xFF2070C0u, 14},
    {"QD/cmn/mod/npc/red_pelk/red_pelk", "QD/cmn/mod/npc/red_pelk/red_pelk", 0xFF2020E0u, 10},
    {"QD/cmn/mod/npc/zorpa_g/zorpa_g", "QD/cmn/mod/npc/zorpa_g/zorpa_g", 0xFF30D030u, 14},
    {"QD/cmn/mod/enm/grumb/GRUMB", "QD/cmn/mod/enm/grumb/grumb", 0xFF2050A0u, 9},
    {"QD/cmn/mod/enm/grumb_big/GRUMB_BIG", "QD/cmn/mod/enm/grumb_big/grumb_big", 0xFF2050A0u, 16},
    {"QD/cmn/mod/enm/grumb_max/GRUMB_MAX", "QD/cmn/mod/enm/grumb_max/grumb_max", 0xFF2050A0u, 26},
    {"QD/cmn/mod/enm/tarpo/TARPO", "QD/cmn/mod/enm/tarpo/tarpo", 0xFF20B020u, 10},
    {"QD/cmn/mod/enm/vellu/VELLU", "QD/cmn/mod/enm/vellu/vellu", 0xFF3030E0u, 11},
    {"QD/cmn/mod/enm/bolter/BOLTER", "QD/cmn/mod/enm/bolter/bolter", 0xFF202020u, 9},
    {"QD/cmn/mod/enm/bolter_mag/BOLTER_MAG", "QD/cmn/mod/enm/bolter_mag/bolter_mag", 0xFF303030u, 20},
    {"QD/cmn/mod/enm/dulks/dulks", "QD/cmn/mod/enm/dulks/dulks", 0xFF20A050u, 12},
    {"QD/cmn/mod/obj/hammer/hammer", nullptr, 0xFF808080u, 5},
    {"QD/fever/mod/enm/draxo_Jr/draxo_jr", "QD/fever/mod/enm/draxo_Jr/draxo_jr", 0xFF20B0E0u, 11},
    {"QD/fever/mod/obj/draxoJr_clown/draxjr_clown", "QD/fever/mod/obj/draxoJr_clown/draxjr_clown", 0xFFE0E0E0u, 16},
};

// Appends a box centred on x, y, z to the model; h is half its width and also half its depth, hy
// half its height.
void objectBox(ModModel& m, float x, float y, float z, float h, float hy, uint32_t colour) {
    const float c[3] = {x, y, z}, half[3] = {h, hy, h};
    appendBox(m, c, half, colour);
}

// Bounds of a cube of half edge r standing on y 0, so its centre is at y = r. The sphere's radius
// of 2r leaves room around the corners: for r = 12 they lie about 20.8 from the centre, inside 24.
ModBounds objectBounds(float r) {
    ModBounds b;
    b.sphere[0] = 0, b.sphere[1] = r, b.sphere[2] = 0, b.sphere[3] = r * 2.0f;
    b.min[0] = -r, b.min[1] = 0, b.min[2] = -r;
    b.max[0] = r, b.max[1] = 2 * r, b.max[2] = r;
    b.extent[0] = b.extent[1] = b.extent[2] = r;
    return b;
}

} // namespace

// This and the next function hand out the file's own tables by reference. The tables are filled
// during static initialisation, so don't call these from another source file's static
// initialisers, where the order isn't fixed.
const std::vector<ObjectMotionList>& reelObjectMotionLists() { return kLists; }
const std::vector<ObjectModel>& reelObjectModels() { return kModels; }

// Builds the joints first, then one primitive for the body and one for each switchable part, all
// sharing a single material and appending to the same index list.
ModModel reelObjectModel(const ObjectModel& o) {
    ModModel m;
    for (const ObjectJoint& j : kJoints) {
        ModJoint mj;
        mj.number = j.number;
        mj.parent = j.parent;
        mj.radius = 3.0f;
        mj.offset[0] = j.x, mj.offset[1] = j.y;
        // Elements 12 and 13 are the matrix's x and y translation; the inverse bind below negates
        // them, so at rest the two cancel out and vertices stay where they were drawn.
        mj.rest[12] = j.x, mj.rest[13] = j.y;
        const float wx = j.x, wy = j.y;   // the parent is the root at the origin
        mj.invBind[12] = -wx, mj.invBind[13] = -wy;
        m.joints.push_back(mj);
    }
    m.materials = {"body"};
    const float s = o.size;
    // The body (part 0, never switched), then parts 16-31: a mark on its
    // front in a colour of its own, so each switched part tells apart.
    auto part = [&](uint32_t id, auto&& draw) {
        ModPrimitive p;
        p.vertexDecl = shobj::kQuadFormat;
        p.flags = 1 | 1 << 3;   // skinned to the root: the motions place it
        p.partId = id;
        // The index range is measured around the draw call: the start is noted before, the count
        // taken after. The draw callback must therefore only append to this model's indices.
        p.firstIndex = uint32_t(m.indices.size());
        draw();
        p.indexCount = uint32_t(m.indices.size()) - p.firstIndex;
        p.bounds = {objectBounds(s)};
        m.primitives.push_back(p);
    };
    part(0, [&] { objectBox(m, 0, s, 0, s, s, o.colour); });
    // Part ids 16 to 31 must match the targets and mask bits set in the motion list, or a mark
    // could not be switched by its number.
    for (uint32_t b = 16; b < 32; ++b) {
        // Each colour byte falls between 0x40 and 0xFF, so no mark is too dark to see. Part 16
        // gives 1168 % 192 + 64 = 0x50, then 0xB0 and 0x90, making 0xFF90B050. As 73 shares no
        // factor with 192, the low byte differs for all sixteen parts.
        const uint32_t tint = 0xFF000000u | ((b * 73u) % 0xC0u + 0x40u) | ((b * 151u) % 0xC0u + 0x40u) << 8 |
                              ((b * 29u) % 0xC0u + 0x40u) << 16;
        // The mark is centred one unit in front of the body's front face, so it sticks out of it.
        // With s = 12 it reaches from z 7.6 to 18.4, while the face is at 12. All marks take the
        // same place, so parts shown together overlap.
        part(b, [&] { objectBox(m, 0, s, s + 1.0f, s * 0.45f, s * 0.45f, tint); });
    }
    // The sphere is centred on the body and is wide enough for the marks too: with s = 12 their
    // farthest corner is about 19.9 away and the radius is 30.
    m.sphere[1] = s, m.sphere[3] = s * 2.5f;
    m.boxMin[0] = -s, m.boxMin[1] = 0, m.boxMin[2] = -s;
    m.boxMax[0] = s, m.boxMax[1] = 2 * s, m.boxMax[2] = s + 2;
    m.lod[0] = 100000, m.lod[1] = 200000;
    return m;
}

// Makes one description per table entry, then places each in the slot of its motion number. The
// figure doesn't move: constant tracks hold it in place and only the frame count and looping
// differ between motions.
std::vector<uint8_t> reelObjectMotionList(const ObjectMotionList& list, bool right) {
    // Only the root is mirrored, for instance from -232 to 232; the other joints keep their
    // offsets, so the figure itself isn't flipped.
    const float rootX = right ? -list.x : list.x;
    std::vector<MotionDesc> descs;
    uint32_t count = 0;
    for (const ObjectMotionLength& l : list.motions) {
        MotionDesc d;
        d.frameNum = l.frames;
        // A looping motion returns to frame 0; -1 marks one that doesn't loop.
        d.loopFrame = l.loop ? 0 : -1;
        for (const ObjectJoint& j : kJoints) {
            MotionTrackDesc t;
            t.codec = MotionTrack::CODEC_CONST_VECTOR;
            t.kind = MotionTrack::KIND_TRANS;
            t.jointNo = j.number;
            const bool root = j.parent == 0xFF;
            // The root takes the list's stage position, while the other joints repeat their rest
            // offsets from the model, so feet, hand and head stay attached to the body wherever it
            // is placed.
            t.reference[0] = root ? rootX : j.x, t.reference[1] = root ? list.y : j.y, t.reference[2] = 0;
            t.reference[3] = 0;
            d.tracks.push_back(t);
        }
        // Parts released to the motion show while it plays. Bit 0 is the
        // body's: a parts channel with no motion writes part 0, so the body
        // must be named by the motion or it stays hidden once shown.
        MotionSequenceDesc& s = d.channels[0];
        // Bit 0 of the entry's mask drives part 0 and bits 16 to 31 drive the parts of the same
        // number.
        s.target[0] = 0;
        for (uint32_t b = 16; b < 32; ++b) s.target[b] = int16_t(b);
        // A single entry lasting the whole motion: the mask has bit 0 and bits 16 to 31 set, the
        // same ones given targets above.
        s.entries.push_back({0xFFFF0001u, l.frames});
        descs.push_back(std::move(d));
        // Motion numbers may have gaps, so the list's size comes from the highest number, not from
        // the number of entries.
        count = std::max(count, uint32_t(l.motion) + 1);
    }
    // Numbers that no entry uses stay null. A list with motions 0 and 6 gets seven slots, of which
    // 1 to 5 are null.
    std::vector<const MotionDesc*> ptrs(count, nullptr);
    // Pointers are taken only now that the vector has stopped growing, since an earlier push could
    // have moved the descriptions. The index works for both because descriptions were added in
    // table order. If a motion number appeared twice, the later entry would win.
    for (size_t i = 0; i < descs.size(); ++i) ptrs[list.motions[i].motion] = &descs[i];
    return writeMotionList(ptrs);
}

// Built on the first call and kept for the rest of the run. The position of a name decides its
// colour when the effects are written, so inserting one in the middle recolours those after it.
const std::vector<const char*>& reelObjectEffectNames() {
    static const std::vector<const char*> names = {
        "eff_key_d",    "eff_tib_d",        "eff_item_a",       "eff_tib_a",   "eff_item_d",    "eff_item_f",
        "eff_key_a",    "eff_key_b",        "eff_key_c",        "eff_tib_f",   "eff_djp_a",     "eff_zorpa_b",
        "eff_1up_a",    "eff_1up_b",        "eff_smk_takara",   "eff_dgmb_b",  "eff_dgmb_d",    "eff_dgmb_a",
        "eff_dgmb_c",   "eff_tib_murl",     "eff_hit_a",        "eff_velu_a_r", "eff_velu_a_l", "eff_bolter_smk_c",
        "eff_bolter_smk_b", "eff_puro_a",   "eff_kobun_g",      "eff_draxu_j_c"};
    return names;
}

namespace {

// Adds the shared key's files, then the models with their settings, then the motion lists. With
// materials false the material files are left out and everything else is the same.
bool addObjects(ArcWriter& archive, bool materials) {
    const int32_t kinds[4] = {0x1000, 0, 0, 0};   // channel 0 switches parts
    // The key is the one every game shares.
    for (const PartyResource& r : keyModelFiles()) {
        // The key's files come as a ready-made mix of types, so its materials have to be filtered
        // out here by type.
        if (!materials && r.type == &rMaterial::DTI) continue;
        if (!addReelFileOnce(archive, winPath(r.path), r.type, r.bytes)) return false;
    }
    for (const ObjectModel& o : kModels) {
        // Material and model go under the same path and are told apart by resource type alone.
        const std::string path = winPath(o.path);
        if ((materials && !addReelFileOnce(archive, path, &rMaterial::DTI, plainBodyMaterial())) ||
            !addReelFileOnce(archive, path, &rModel::DTI, writeMod(reelObjectModel(o))))
            return false;
        if (o.setting && !addReelFileOnce(archive, winPath(o.setting), &cResSeqSetting::DTI, writeSqs(kinds))) return false;
    }
    for (const ObjectMotionList& l : kLists) {
        std::string path = l.path;
        // The path as written in the table is the left-hand version, placed at the table's own x.
        if (!addReelFileOnce(archive, winPath(path), &rMotionList::DTI, reelObjectMotionList(l, false))) return false;
        // A list marked single, such as the hammer's at x 0, has no mirrored twin.
        if (l.single) continue;
        // Turns reel_coin_l into reel_coin_r. This relies on every list not marked single having a
        // path that ends in the side letter l; any other ending would lose its last character.
        path.back() = 'r';
        if (!addReelFileOnce(archive, winPath(path), &rMotionList::DTI, reelObjectMotionList(l, true))) return false;
    }
    return true;
}
} // namespace

bool addReelObjectModels(ArcWriter& archive) { return addObjects(archive, true); }
// For an archive whose materials are supplied some other way: the models written here still refer
// to a material named body.
bool addReelObjectModelsBare(ArcWriter& archive) { return addObjects(archive, false); }


// Writes one effect list per name, then the fever 1UP layout. A failure among the effects returns
// before the layout is added.
bool addReelObjectScreens(ArcWriter& archive) {
    uint32_t n = 0;
    for (const char* name : reelObjectEffectNames()) {
        // Gives each effect its own colour from its position. The low byte stays between 0x60 and
        // 0xFF, while the other two wrap through the whole byte range. Position 0 gives
        // 0xFF509060; at position 3 the second byte is 0x90 + 201 = 345, which wraps to 0x59, for
        // 0xFF5B59DB.
        const uint32_t colour = 0xFF000000u | (0x60u + (n * 41u) % 0xA0u) | ((0x90u + n * 67u) % 0x100u) << 8 |
                                ((0x50u + n * 89u) % 0x100u) << 16;
        ++n;
        if (!addReelFileOnce(archive, winPath(std::string("QD/cmn/eff/efl/") + name), &rEffectList::DTI,
                           sampleSimpleList(1, colour)))
            return false;
    }
    // The four animations differ only in name and share one layout file, so each can be picked by
    // its name from the same resource.
    std::vector<CabinetAnimation> anims;
    for (const char* a : {"renzil_loop", "pelk_b_loop", "brem_loop", "pelk_y_loop"})
        anims.push_back(labelledAnimation(a, 60, "1UP"));
    return addReelFileOnce(archive, winPath("QD/reel/gui/fever_1up"), &rGUI::DTI, writeGui(cabinetLayout(anims)));
}

} // namespace content
