/*
 * Builds the reel stage's sample players, pipe, schedules and tinted effect lists in memory and
 * adds them to archives. Frame counts from kLengths go through playerMotionListOf to motionOf,
 * which gives each motion fixed joint tracks and a channel that says which pose shows when.
 * playerModel makes one primitive for each pose under the same pose number, so model and motion
 * have to agree on those numbers and on the root x of their side. Table paths use forward slashes
 * and are turned by win on their way into an archive. Adding stops at the first failure, and
 * nothing here takes back the files already added.
 */
#include "content/ReelStageContent.h"

#include "content/ArcWriter.h"
#include "content/GuiWriter.h"
#include "content/MrlWriter.h"
#include "content/SampleEffects.h"
#include "content/SampleFigureWriter.h"
#include "content/SdlWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/rModel.h"
#include "engine/model/motion/MotionTrack.h"
#include "engine/model/rMotionList.h"
#include "engine/model/uModel.h"
#include "engine/app/rScheduler.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/rMaterial.h"

#include <algorithm>
#include <cmath>

namespace content {

namespace {

// Frame counts: the rests 40, every other motion 12 frames past the last
// frame its waits or cues name, and at least 30.
const PlayerMotionLength kLengths[] = {
    {0, 40, true},
    {1, 30, false},
    {2, 40, true},
    {4, 30, false},
    {5, 30, false},
    {6, 106, false},
    {7, 75, false},
    {9, 81, false},
    {10, 104, false},
    {11, 146, false},
    {12, 174, false},
    {14, 30, false},
    {15, 30, false},
    {16, 115, false},
    {17, 149, false},
    {18, 115, false},
    {19, 186, false},
    {20, 138, false},
    {21, 240, false},
    {22, 411, false},
    {23, 185, false},
    {24, 193, false},
    {27, 34, false},
    {28, 72, false},
    {29, 30, true},
    {30, 70, false},
    {31, 106, false},
    {32, 30, false},
    {33, 30, true},
    {35, 88, false},
    {36, 40, false},
    {37, 30, true},
    {38, 66, false},
    {39, 30, false},
    {40, 62, false},
    {41, 30, true},
    {42, 72, false},
    {43, 54, false},
    {44, 123, false},
    {45, 30, false},
    {47, 30, false},
    {101, 228, false},
    {102, 138, false},
    {103, 115, false},
    {104, 110, false},
    {105, 130, false},
    {106, 117, false},
    {107, 99, false},
    {108, 30, false},
    {109, 39, false},
    {110, 30, false},
    {111, 30, false},
    {112, 30, false},
    {113, 30, true},
    {114, 30, false},
    {115, 30, false},
    {116, 30, true},
    {117, 30, false},
    {118, 30, true},
    {119, 30, false},
    {120, 102, false},
    {121, 112, false},
    {122, 40, true},
    {123, 40, true},
    {124, 40, true},
    {125, 40, true},
    {126, 30, false},
    {127, 30, false},
    {128, 30, false},
    {150, 30, false},
    {154, 30, false},
    {256, 40, true},
    {257, 30, false},
    {259, 36, false},
    {260, 30, true},
    {261, 56, false},
    {262, 112, false},
    {263, 93, false},
    {264, 140, false},
    {265, 311, false},
    {266, 117, false},
    {267, 140, false},
    {268, 307, false},
    {269, 118, false},
    {270, 167, false},
    {271, 107, false},
    {272, 118, false},
    {273, 192, false},
    {274, 116, false},
    {275, 352, false},
    {276, 157, false},
    {277, 116, false},
    {278, 312, false},
    {279, 232, false},
    {512, 222, false},
    {513, 237, false},
    {514, 212, false},
    {515, 207, false},
    {516, 252, false},
    {517, 242, false},
};

// One player's look in five forms: models[f] and settings[f] belong to the same form f, the number
// poseBoxes tests for colour, scale and extra parts. right picks the side the model is built on,
// and has to match the side its motion list is written for.
struct Character {
    const char* models[5];
    const char* settings[5];
    uint32_t shirt, trousers, skin;
    bool right;
};
// Indexed by character number. The second row names one model path for forms 0 and 1 but two
// different settings, so addModels handles models and settings separately.
const Character kCharacters[4] = {
    {{"QD/cmn/mod/play/renzil/bs/QD", "QD/cmn/mod/play/renzil/st/QD", "QD/cmn/mod/play/renzil/sm/SRB",
      "QD/cmn/mod/play/renzil/pr/PLRB", "QD/cmn/mod/play/renzil/pn/PRB"},
     {"QD/cmn/mod/play/renzil/bs/bs_renzil", "QD/cmn/mod/play/renzil/st/bs_renzil",
      "QD/cmn/mod/play/renzil/sm/sm_renzil", "QD/cmn/mod/play/renzil/pr/pr_renzil",
      "QD/cmn/mod/play/renzil/pn/pn_renzil"},
     0xFF2020E0u, 0xFFE04020u, 0xFF90C0F0u, false},
    {{"QD/cmn/mod/play/brem/bs/WB", "QD/cmn/mod/play/brem/bs/WB", "QD/cmn/mod/play/brem/sm/SWB",
      "QD/cmn/mod/play/brem/pr/PLWB", "QD/cmn/mod/play/brem/pn/PWB"},
     {"QD/cmn/mod/play/brem/bs/bs_brem", "QD/cmn/mod/play/brem/st/bs_brem", "QD/cmn/mod/play/brem/sm/sm_brem",
      "QD/cmn/mod/play/brem/pr/pr_brem", "QD/cmn/mod/play/brem/pn/pn_brem"},
     0xFF20C020u, 0xFF804010u, 0xFF90C0F0u, false},
    {{"QD/cmn/mod/play/pelk_b/bs/TBB", "QD/cmn/mod/play/pelk_b/st/TBB", "QD/cmn/mod/play/pelk_b/sm/STB",
      "QD/cmn/mod/play/pelk_b/pr/PRTB", "QD/cmn/mod/play/pelk_b/pn/PTB"},
     {"QD/cmn/mod/play/pelk_b/bs/bs_pelk_b", "QD/cmn/mod/play/pelk_b/st/bs_pelk_b",
      "QD/cmn/mod/play/pelk_b/sm/sm_pelk_b", "QD/cmn/mod/play/pelk_b/pr/pr_pelk_b",
      "QD/cmn/mod/play/pelk_b/pn/pn_pelk_b"},
     0xFFE08020u, 0xFFF0F0F0u, 0xFFFFFFFFu, true},
    {{"QD/cmn/mod/play/pelk_y/bs/TBY", "QD/cmn/mod/play/pelk_y/st/TBY", "QD/cmn/mod/play/pelk_y/sm/STY",
      "QD/cmn/mod/play/pelk_y/pr/PRTY", "QD/cmn/mod/play/pelk_y/pn/PTY"},
     {"QD/cmn/mod/play/pelk_y/bs/bs_pelk_y", "QD/cmn/mod/play/pelk_y/st/bs_pelk_y",
      "QD/cmn/mod/play/pelk_y/sm/sm_pelk_y", "QD/cmn/mod/play/pelk_y/pr/pr_pelk_y",
      "QD/cmn/mod/play/pelk_y/pn/pn_pelk_y"},
     0xFF20E0F0u, 0xFFF0F0F0u, 0xFFFFFFFFu, true},
};

// Rows are the first character, the second, and one row shared by the last two. Columns are the
// slot, the high byte of a motion number: 22 is in column 0, 265 (0x109) in column 1, 512 (0x200)
// in column 2.
const char* const kMotionLists[3][3] = {
    {"QD/reel/mot/play/renzil/reel_renzil", "QD/fever/mot/play/renzil/bs/fvr_bs_renzil",
     "QD/fever/mot/play/renzil/sm/fvr_sm_renzil"},
    {"QD/reel/mot/play/brem/reel_brem", "QD/fever/mot/play/brem/bs/fvr_bs_brem",
     "QD/fever/mot/play/brem/sm/fvr_sm_brem"},
    {"QD/reel/mot/play/pelk/reel_pelk", "QD/fever/mot/play/pelk/bs/fvr_bs_pelk",
     "QD/fever/mot/play/pelk/sm/fvr_sm_pelk"},
};

// Archive paths use backslashes. addReelFileOnce compares paths as plain text, so a path that
// skipped this step would not match an entry already held.
std::string win(std::string p) {
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

// Joints of the figure: number, parent index, rest offset from the parent.
struct FigureJoint {
    // parent is an index into kFigure, not a joint number; 0xFF marks the root.
    uint8_t number, parent;
    float x, y, z;
};
// A parent has to stand before its children, because playerModel reads the parent's world place
// while it walks the table once. The entry numbered 5 has parent 1, the chest: its world place is
// x -8, y 20 + 10 + 6 = 36. Inserting a row shifts the indices that later rows name as parents.
constexpr FigureJoint kFigure[] = {
    {kJointHips, 0xFF, 0, 20, 0},   {kJointChest, 0, 0, 10, 0},    {kJointHead, 1, 0, 14, 0},
    {kJointPropeller, 2, 0, 12, 0}, {5, 1, -8, 6, 0},              {6, 4, -4, -8, 0},
    {kJointHandR, 5, 0, -7, 0},     {9, 1, 8, 6, 0},               {10, 7, 4, -8, 0},
    {kJointHandL, 8, 0, -7, 0},     {13, 0, -4, -2, 0},            {14, 10, 0, -9, 0},
    {15, 11, 0, -8, 0},             {16, 0, 4, -2, 0},             {17, 13, 0, -9, 0},
    {18, 14, 0, -8, 0},             {kJointCap, 2, 0, 9, 0},
};
constexpr uint32_t kFigureJoints = sizeof(kFigure) / sizeof(kFigure[0]);

// What each motion shows: its poses in turn, each for a stretch of frames.
uint32_t poseOf(uint32_t motion, uint32_t frame) {
    // Flips every 8 frames, starting false: frames 0 to 7 show the second choice of each pair
    // below, frames 8 to 15 the first.
    const bool alt = (frame / 8) & 1;
    switch (motion) {
    case 108: case 103: case 104: case 105: case 106: case 107: case 109: case 110: case 111: case 112:
        return alt ? kPoseCheer : kPoseStand;   // the bet and rest gestures wave
    case 27: case 14: case 15: case 1: case 5: case 114: case 43:
        return kPoseCrouch;                     // the reach and the misses crouch
    // 4 is the pay gesture of every line or picture that pays.
    case 4: case 28: case 29: case 30: case 31: case 101: case 102: case 120: case 121: case 115: case 116: case 119:
    case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24:
    case 35: case 36: case 37: case 38: case 39: case 40: case 41: case 44: case 45:
        return alt ? kPoseJump : kPoseCheer;    // wins, hits and power-ups jump
    case 47: case 265: case 268: case 270: case 273: case 275:
        return kPoseThrow;
    default:
        // Motions not named above: those from 256 up wave, the lower ones stand still. So 256
        // alternates while 0 holds one pose.
        return motion >= 256 ? (alt ? kPoseCheer : kPoseStand) : kPoseStand;
    }
}

// Makes one motion whose joints never move; what is seen to move comes from switching between the
// model's pose parts. rootX has to be the x the model was built with, because the boxes follow the
// hips and would be shifted by any difference.
MotionDesc motionOf(uint32_t motion, uint32_t frames, bool loop, float rootX) {
    MotionDesc d;
    d.frameNum = frames;
    // A looping motion goes back to frame 0; -1 means it plays once.
    d.loopFrame = loop ? 0 : -1;
    // The joints at their rest places, the root beside the reels: the cues
    // read the joints' world places.
    for (const FigureJoint& j : kFigure) {
        MotionTrackDesc t;
        t.codec = MotionTrack::CODEC_CONST_VECTOR;
        t.kind = MotionTrack::KIND_TRANS;
        t.jointNo = j.number;
        // Only the root takes rootX. The other offsets are relative to their parent, so adding it
        // there would shift a joint once more at each level.
        t.reference[0] = j.parent == 0xFF ? j.x + rootX : j.x, t.reference[1] = j.y, t.reference[2] = j.z;
        t.reference[3] = 0;
        d.tracks.push_back(t);
    }
    MotionSequenceDesc& s = d.channels[0];
    // Bit p of an entry's mask stands for part p, the partId playerModel gives that pose.
    for (uint32_t p = kPoseStand; p <= kPoseThrow; ++p) s.target[p] = int16_t(p);
    uint32_t at = 0;
    // Joins neighbouring frames of equal pose into one entry, so the runs add up to exactly
    // frames. Motion 108 with 30 frames gives runs of 8, 8, 8 and 6: stand, cheer, stand, cheer.
    // With frames at 0 there are no entries.
    while (at < frames) {
        const uint32_t pose = poseOf(motion, at);
        uint32_t run = 1;
        while (at + run < frames && poseOf(motion, at + run) == pose) ++run;
        // A single bit is set, so one pose shows at a time.
        s.entries.push_back({1u << pose, run});
        at += run;
    }
    return d;
}

void box(ModModel& m, float x, float y, float z, float hx, float hy, float hz, uint32_t colour) {
    const float c[3] = {x, y, z}, h[3] = {hx, hy, hz};
    appendBox(m, c, h, colour);
}

// One pose of the figure as boxes, s the form's scale, dx its place.
void poseBoxes(ModModel& m, uint32_t pose, const Character& ch, uint32_t form, float dx) {
    // Form 2 is the small one. The scale works about the ground line and leaves dx alone, so the
    // figure stays on its spot.
    const float s = form == 2 ? 0.6f : 1.0f;
    const float lift = pose == kPoseJump ? 14.0f : 0.0f, squat = pose == kPoseCrouch ? -6.0f : 0.0f;
    const uint32_t shirt = form == 4 ? 0xFF202020u : form == 1 ? 0xFF40F0FFu : ch.shirt;
    const uint32_t trousers = form == 4 ? 0xFFF0F0F0u : ch.trousers;
    auto b = [&](float x, float y, float hx, float hy, uint32_t colour) {
        // Lift raises everything, while squat lowers only what lies above y 12, so the legs keep
        // their place in a crouch and the body sinks from 24 to 18. Both are applied before the
        // scale: a small jumping head stands at (40 + 14) * 0.6 = 32.4.
        box(m, dx + x * s, (y + lift + (y > 12 ? squat : 0)) * s, 0, hx * s, hy * s, 5 * s, colour);
    };
    b(-4, 8, 3, 8, trousers);   // legs
    b(4, 8, 3, 8, trousers);
    b(0, 24, 8, 9, shirt);      // body
    b(0, 40, 6, 6, ch.skin);    // head
    b(0, 48, 7, 2.5f, shirt);   // cap
    const bool up = pose == kPoseCheer || pose == kPoseJump;
    // Raised arms are centred at head height, 40, instead of beside the body.
    const float armY = up ? 40 : 24;
    b(-11, armY, 2.5f, 8, shirt);
    // The throw swaps the hanging arm on the +x side for one stretched out level.
    if (pose == kPoseThrow) b(14, 32, 8, 2.5f, shirt);
    else b(11, armY, 2.5f, 8, shirt);
    if (form == 3) b(0, 56, 10, 1.5f, 0xFF00C0FFu);   // the propeller
}

// Bounds of a cube of half side r centred on x, y. Its corners lie about 1.73 r from the centre,
// so a sphere of 1.8 r holds them: r 40 gives 72 against 69.3.
ModBounds boundsAround(float x, float y, float r) {
    ModBounds b;
    b.sphere[0] = x, b.sphere[1] = y, b.sphere[2] = 0, b.sphere[3] = r * 1.8f;
    b.min[0] = x - r, b.min[1] = y - r, b.min[2] = -r;
    b.max[0] = x + r, b.max[1] = y + r, b.max[2] = r;
    b.obb[12] = x, b.obb[13] = y;
    b.extent[0] = b.extent[1] = b.extent[2] = r;
    return b;
}

} // namespace

// Built on the first call and kept for the whole run, so callers may hold the reference.
const std::vector<PlayerMotionLength>& playerMotionLengths() {
    static const std::vector<PlayerMotionLength> v(std::begin(kLengths), std::end(kLengths));
    return v;
}

// Builds the skeleton, then the poses one after another into shared buffers. character wraps at 4.
// form changes only the boxes: the joints stay full size in each form, as motionOf places them
// from the same kFigure offsets.
ModModel playerModel(uint32_t character, uint32_t form) {
    const Character& ch = kCharacters[character & 3];
    const float dx = ch.right ? kPlayerRightX : kPlayerLeftX;
    ModModel m;
    float world[kFigureJoints][3];
    for (uint32_t i = 0; i < kFigureJoints; ++i) {
        const FigureJoint& f = kFigure[i];
        ModJoint j;
        j.number = f.number;
        j.parent = f.parent;
        j.radius = 4.0f;
        // Moves the root to its side; the children follow through their parents, just as in
        // motionOf.
        const float ox = i == 0 ? f.x + dx : f.x;
        j.offset[0] = ox, j.offset[1] = f.y, j.offset[2] = f.z;
        j.rest[12] = ox, j.rest[13] = f.y, j.rest[14] = f.z;
        const float* p = f.parent == 0xFF ? nullptr : world[f.parent];
        world[i][0] = ox + (p ? p[0] : 0), world[i][1] = f.y + (p ? p[1] : 0), world[i][2] = f.z + (p ? p[2] : 0);
        // No joint is turned at rest, so the inverse of its bind place is simply the negated world
        // place. With the hips at rest the two cancel and the boxes stay where poseBoxes put them.
        j.invBind[12] = -world[i][0], j.invBind[13] = -world[i][1], j.invBind[14] = -world[i][2];
        m.joints.push_back(j);
    }
    m.materials = {"body"};
    for (uint32_t pose = kPoseStand; pose <= kPoseThrow; ++pose) {
        ModPrimitive p;
        p.vertexDecl = shobj::kQuadFormat;
        p.flags = 1 | 1 << 3;   // skinned to the hips: the motions place the figure
        // Has to equal the bit motionOf sets for this pose, or the channel would switch the wrong
        // part.
        p.partId = pose;
        // poseBoxes appends to the model's index buffer, so the start is taken before it and the
        // count from the growth after it.
        p.firstIndex = uint32_t(m.indices.size());
        poseBoxes(m, pose, ch, form, dx);
        p.indexCount = uint32_t(m.indices.size()) - p.firstIndex;
        // One box serves all poses and reaches y 72, just above the highest part: the propeller in
        // a jump, at 56 + 14 + 1.5 = 71.5. Taller poses need this and boxMax raised.
        p.bounds = {boundsAround(dx, 32.0f, 40.0f)};
        m.primitives.push_back(p);
    }
    m.sphere[0] = dx, m.sphere[1] = 32.0f, m.sphere[2] = 0.0f, m.sphere[3] = 60.0f;
    m.boxMin[0] = dx - 30, m.boxMin[1] = 0, m.boxMin[2] = -10;
    m.boxMax[0] = dx + 30, m.boxMax[1] = 72, m.boxMax[2] = 10;
    m.lod[0] = 100000, m.lod[1] = 200000;   // the stage camera stands 1000 away
    return m;
}

// Writes the motions whose high byte is slot, each at the place given by its low byte. Motion 265
// goes to place 9 of slot 1. If a number appears twice in lengths, the later entry wins.
std::vector<uint8_t> playerMotionListOf(uint32_t slot, const std::vector<PlayerMotionLength>& lengths, bool right) {
    std::vector<MotionDesc> descs;
    std::vector<uint32_t> index;
    for (const PlayerMotionLength& l : lengths)
        if (l.motion >> 8 == slot) {
            descs.push_back(motionOf(l.motion, l.frames, l.loop, right ? kPlayerRightX : kPlayerLeftX));
            index.push_back(l.motion & 0xFF);
        }
    // The list is as long as its highest number plus one, and unused numbers stay null so the
    // others keep their places. Slot 1 ends at 279, so it has 24 places, and place 2 is null as
    // there is no 258.
    uint32_t count = 0;
    for (uint32_t i : index) count = std::max(count, i + 1);
    std::vector<const MotionDesc*> list(count, nullptr);
    // Pointers are taken only now that descs has stopped growing; a push_back could move its
    // elements and leave earlier pointers dangling.
    for (size_t k = 0; k < descs.size(); ++k) list[index[k]] = &descs[k];
    return writeMotionList(list);
}

std::vector<uint8_t> playerMotionList(uint32_t slot, bool right) {
    return playerMotionListOf(slot, playerMotionLengths(), right);
}

// The same setting bytes serve each character and form.
std::vector<uint8_t> playerSeqSetting() {
    const int32_t kinds[4] = {0x1000, 0, 0, 0};
    return writeSqs(kinds);
}

ModModel pipeModel() {
    ModModel m;
    m.materials = {"body"};
    ModPrimitive p;
    p.vertexDecl = shobj::kQuadFormat;
    // Unlike the players' primitives this one leaves bit 3 clear, and the model has no joints.
    p.flags = 1;
    p.firstIndex = 0;
    // The stem fills y 0 to 28 and the rim sits on it from 28 to 34, which is where boxMax ends.
    box(m, 0, 14, 0, 12, 14, 8, 0xFF20A020u);
    box(m, 0, 31, 0, 15, 3, 10, 0xFF30C030u);
    p.indexCount = uint32_t(m.indices.size());
    p.bounds = {boundsAround(0, 17, 20)};
    m.primitives = {p};
    m.sphere[1] = 17, m.sphere[3] = 30;
    m.boxMin[0] = -15, m.boxMin[1] = 0, m.boxMin[2] = -10;
    m.boxMax[0] = 15, m.boxMax[1] = 34, m.boxMax[2] = 10;
    m.lod[0] = 100000, m.lod[1] = 200000;
    return m;
}

// Returns paths still with forward slashes, so the caller has to pass them through win.
std::vector<std::pair<std::string, std::vector<uint8_t>>> stageSchedules() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    const std::pair<const char*, std::vector<const char*>> stages[2] = {
        {"QD/reel/sch/bg/bg_st00/bg_st00_all", {"st00", "aurora"}},
        {"QD/reel/sch/bg/bg_st01/bg_st01_all", {"st01", "st01_kumo_root", "st01_hata_root", "flower"}},
    };
    for (const auto& [path, names] : stages) {
        SdlWriter w(SdlWriter::signatureOfGameLines());
        w.setLength(120);
        // The names are what tells the units of a schedule apart; type and last argument are the
        // same for each.
        for (const char* n : names) w.addUnit(n, &uModel::DTI, 11);
        out.push_back({path, w.build()});
    }
    return out;
}

// The order matters for looks: addReelStageEffects derives each tint from the position, so a name
// put in the middle changes the tints after it.
const std::vector<const char*>& reelStageEffectNames() {
    static const std::vector<const char*> names = {
        "eff_spin_a", "eff_dgmb_b", "eff_hit_a", "eff_hit_b", "eff_hip_a", "eff_hip_b",
        "eff_item_e2", "eff_pengin_a", "eff_leef_a", "eff_star", "eff_fb_a", "eff_fb_b",
        "eff_fb_c", "eff_ib_a", "eff_ib_b", "eff_ib_c", "eff_draxu_j_b", "eff_draxu_j_a_0",
        "eff_draxu_j_a_1", "eff_draxu_j_a_2", "eff_draxu_j_a_3"};
    return names;
}

// The party games share some of the players' files (the lead character's
// basic model, the basic, small and propeller settings): a file the archive
// already holds is left as it is.
bool addReelFileOnce(ArcWriter& archive, const std::string& path, const KxDTI* type, const std::vector<uint8_t>& bytes) {
    const uint32_t id = type->getClassId();
    // Class and path both have to match, because a material and a model share one path. path must
    // already have backslashes. The first file in wins, and finding one counts as success.
    for (const ArcWriter::Entry& e : archive.entries())
        if (e.classId == id && e.path == path) return true;
    return archive.add(path, type, bytes);
}

namespace {

bool addModels(ArcWriter& archive, bool materials) {
    // Materials before the models that name them.
    std::vector<std::string> done;
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t f = 0; f < 5; ++f) {
            // f picks both the path and the look, so where two forms share a path the lower form's
            // figure is the one stored.
            const std::string path = win(kCharacters[c].models[f]);
            // The second character's star form names its basic model again.
            if (std::find(done.begin(), done.end(), path) == done.end()) {
                done.push_back(path);
                if ((materials && !addReelFileOnce(archive, path, &rMaterial::DTI, plainBodyMaterial())) ||
                    !addReelFileOnce(archive, path, &rModel::DTI, writeMod(playerModel(c, f))))
                    return false;
            }
            // Outside the check above, because a form that repeats a model path can still have a
            // setting path of its own.
            if (!addReelFileOnce(archive, win(kCharacters[c].settings[f]), &cResSeqSetting::DTI, playerSeqSetting()))
                return false;
        }
    // c == 2 has to agree with the right flag of the characters using that row. If not, the
    // motion's root would carry the figure over to the other side.
    for (uint32_t c = 0; c < 3; ++c)   // lead and second on the left, the mushroom-folk on the right
        for (uint32_t slot = 0; slot < 3; ++slot)
            if (!archive.add(win(kMotionLists[c][slot]), &rMotionList::DTI, playerMotionList(slot, c == 2))) return false;
    const std::string pipe = "QD\\reel\\mod\\obj\\dokan\\st01dokan";
    // The material is skipped when materials is false; when it is wanted and fails, the model is
    // not tried.
    return (!materials || archive.add(pipe, &rMaterial::DTI, plainBodyMaterial())) &&
           archive.add(pipe, &rModel::DTI, writeMod(pipeModel()));
}
} // namespace

bool addReelStageModels(ArcWriter& archive) { return addModels(archive, true); }
// Leaves out the materials only; models, settings and motion lists are the same.
bool addReelStageModelsBare(ArcWriter& archive) { return addModels(archive, false); }

bool addReelStageSchedules(ArcWriter& archive) {
    // Empty bytes count as a failure, so no schedule without content is stored.
    for (const auto& [path, bytes] : stageSchedules())
        if (bytes.empty() || !archive.add(win(path), &rScheduler::DTI, bytes)) return false;
    return true;
}

bool addReelStageEffects(ArcWriter& archive) {
    uint32_t n = 0;
    for (const char* name : reelStageEffectNames()) {
        // A tint of its own for each list, so the cues tell apart on screen.
        const uint32_t colour = 0xFF000000u | (0x40u + (n * 53u) % 0xC0u) | ((0x80u + n * 97u) % 0x100u) << 8 |
                                ((0xC0u + n * 31u) % 0x100u) << 16;
        // Counts names, not files written, so a list the archive already holds still uses up its
        // tint and the later ones keep theirs.
        ++n;
        if (!addReelFileOnce(archive, win(std::string("QD/cmn/eff/efl/") + name), &rEffectList::DTI, sampleSimpleList(1, colour)))
            return false;
    }
    return true;
}

} // namespace content
