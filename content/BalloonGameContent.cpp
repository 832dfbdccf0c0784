/*
 * Builds the balloon game's models, motions, schedules, layouts and effects in code and adds them
 * to an archive. Each kind has one function that returns a list of paths and contents, and one
 * that puts this list into an ArcWriter. The models are made of coloured boxes whose part numbers
 * let one model hold several looks. The schedules name the stage models by the same path constants
 * under which the resources are stored, so both lists belong together in what the game loads.
 */
#include "content/BalloonGameContent.h"

#include "content/ArcWriter.h"
#include "content/JackpotPayContent.h"
#include "content/CabinetGuiLayouts.h"
#include "content/PackRecipe.h"
#include "content/SampleEffects.h"
#include "content/SdlWriter.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/light/uLight.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "engine/scene/uCamera.h"

namespace content {

namespace {

// Used both to store the models and to refer to them in the background schedule, so the two can't
// drift apart.
const char* const kWall = "QD/mini/c_game00/mod/bg/obj_wall";
const char* const kFloor = "QD/mini/c_game00/mod/bg/obj_floor";
const char* const kRail = "QD/mini/c_game00/mod/bg/obj_rail";
// Five levels, 55 apart from top to bottom; the rails are placed 40 above them.
constexpr float kHeights[5] = {370.0f, 315.0f, 260.0f, 205.0f, 150.0f};

// Eye and target share x and y, so the camera looks straight along z. A view height of 446 around
// y 200 shows y -23 to 423.
void camera(SdlWriter& w, const char* name) {
    const uint32_t cam = w.addUnit(name, &uOrthoCamera::DTI, kSceneLine);
    w.addFloat4("mCameraPos", cam, PT_VECTOR3, {{0, 0}}, {{0.0f, kBalloonViewCentreY, 1200.0f, 0.0f}});
    w.addFloat4("mTargetPos", cam, PT_VECTOR3, {{0, 0}}, {{0.0f, kBalloonViewCentreY, 0.0f, 0.0f}});
    w.addFloat("mViewHeight", cam, PT_F32, {{0, 0}}, {kBalloonViewHeight});
}

// Lights in no model's group: the models show their own colours.
void light(SdlWriter& w, const char* name) {
    const uint32_t l = w.addUnit(name, &uInfiniteLight::DTI, kSceneLine);
    w.addFloat4("mColor", l, PT_VECTOR3, {{0, 0}}, {{0.8f, 0.8f, 0.8f, 0.0f}});
    w.addFloat4("mDir", l, PT_VECTOR3, {{0, 0}}, {{0.3f, -0.6f, -1.0f, 0.0f}});
    w.addInteger("mGroup", l, PT_U32, {{0, 0}}, {0});
}

} // namespace

std::vector<PartyResource> balloonGameResources() {
    using namespace partyjump;
    std::vector<PartyResource> out;
    // The single joint that most models here consist of; the cannon's base adds a second one.
    const JointAt root = {0, 0xFF, 0, 0, 0};
    const int32_t none[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> seq = writeSqs(none);
    // The balloon: its body, knot and string, and one mark per medal of its value.
    {
        // A box is a part number, a centre, half sizes and a colour. Parts 25 and 26 fill the same
        // space, so only one of them should be shown at a time; the knot and string are part 0 and
        // belong to both.
        std::vector<Box> b = {{25, {0, 0, 0}, {20, 24, 10}, rgb(60, 150, 240)},
                              {26, {0, 0, 0}, {20, 24, 10}, rgb(235, 60, 60)},
                              {0, {0, -26, 0}, {3, 2, 3}, rgb(200, 200, 200)},
                              {0, {0, -38, 0}, {0.8f, 10, 0.8f}, rgb(240, 240, 240)}};
        // Value v has its own part 15 + v with v marks in it, so showing one part shows the whole
        // row. The marks are centred 9 apart: v = 3 puts them at x -9, 0 and 9. At z 11 they stand
        // just in front of the body, whose front face is at z 10.
        for (uint32_t v = 1; v <= 9; ++v)
            for (uint32_t k = 0; k < v; ++k)
                b.push_back({15 + v, {(float(k) - float(v - 1) * 0.5f) * 9.0f, 4, 11}, {3, 3, 0.5f}, rgb(255, 240, 120)});
        addModel(out, kBalloonModel, boxModel({root}, b));
        // The same path as the model is no clash, as the type is part of a resource's key.
        out.push_back({kBalloonModel, &cResSeqSetting::DTI, seq});
    }
    out.push_back({"QD/mini/c_game00/mot/obj/balloon/balloon", &rMotionList::DTI, motionList({{0, 60, true}})});
    // The cannon: a foot and wheels (part 0), its cradle in the station's
    // colour (17-20) or grey (16); the barrel and gear hang from the pivot.
    const uint32_t colour[5] = {rgb(150, 150, 150), rgb(220, 40, 40), rgb(40, 90, 230), rgb(40, 180, 60), rgb(240, 200, 30)};
    // Paired by index with the colours above. Parts 18 and 19 are swapped on purpose of the
    // station order: station 1 is part 19 in blue and station 2 is part 18 in green. Changing one
    // array alone would give a station another's colour.
    const uint32_t cradle[5] = {16, 17, 19, 18, 20};   // grey, then stations 0-3
    {
        std::vector<Box> b = {{0, {0, 8, 0}, {26, 8, 14}, rgb(90, 60, 40)}};
        // The five cradles occupy the same space, y 16 to 32 on top of the foot, and differ only
        // in part and colour.
        for (int32_t i = 0; i < 5; ++i) b.push_back({cradle[i], {0, 24, 0}, {16, 8, 12}, colour[i]});
        // Joint 100 sits at the pivot height, y 36, where the barrel and gear are attached.
        addModel(out, kCannonBase, boxModel({root, {100, 0, 0, kCannonPivotY, 0}}, b));
        std::vector<Box> barrel;
        // The grey ring at the muzzle is repeated in each part, so that whichever part is shown
        // gives a complete barrel. Heights count from the barrel's own origin, the pivot.
        for (int32_t i = 0; i < 5; ++i) {
            barrel.push_back({cradle[i], {0, 22, 2}, {11, 24, 11}, colour[i]});
            barrel.push_back({cradle[i], {0, 46, 2}, {13, 3, 13}, rgb(60, 60, 60)});
        }
        addModel(out, kCannonBarrel, boxModel({root}, barrel));
        addModel(out, kCannonGear, boxModel({root}, {{0, {0, 0, 14}, {9, 9, 2}, rgb(200, 170, 60)}}));
        // The guide's model, "QD/jp/mod/obj/obj_cannon_guide/CANNON_GUIDE", is the jackpot bonus cannon's.
    }
    const auto list = [&out](const char* path, std::vector<MotionAt> m) { out.push_back({path, &rMotionList::DTI, motionList(m)}); };
    // Each entry is a motion number, its length in frames and a flag. Code that plays these lists
    // picks motions by number, so the numbers must stay even if entries are reordered.
    list("QD/mini/c_game00/mot/obj/cannon/base/cannon_base", {{0, 20, false}, {1, 12, false}, {2, 30, true}});
    list("QD/mini/c_game00/mot/obj/cannon/barrel/cannon_barrel", {{0, 12, false}});
    list("QD/mini/c_game00/mot/obj/cannon/gear/cannon_gear", {{0, 12, false}});
    list("QD/mini/c_game00/mot/obj/obj_cannon_guide/jp_cannon_guide", {{0, 30, true}, {1, 10, false}});
    // The characters' game motions: standing (0), the walk to the cannon (1)
    // and the flight (23).
    for (const char* p : {"QD/mini/c_game00/mot/play/renzil/c_game00_renzil", "QD/mini/c_game00/mot/play/pelk/c_game00_pelk",
                          "QD/mini/c_game00/mot/play/brem/c_game00_brem"})
        list(p, {{0, 30, true}, {1, 30, false}, {23, 10, true}});
    // The stage: a sky wall, a floor and the rails the balloons hang under.
    addModel(out, kWall,
             boxModel({root}, {{0, {0, 200, -300}, {440, 260, 4}, rgb(120, 190, 240)},
                               {1, {-250, 120, -290}, {150, 60, 2}, rgb(250, 250, 250)},
                               {2, {200, 330, -290}, {120, 40, 2}, rgb(250, 250, 250)}}));
    // Centre -15 with half height 15 puts the floor's top at y 0, the level of the cannon's foot.
    addModel(out, kFloor, boxModel({root}, {{0, {0, -15, 0}, {440, 15, 200}, rgb(110, 180, 90)}}));
    {
        std::vector<Box> rails;
        // One part per rail, 0 to 4 from the top: y 410, 355, 300, 245 and 190. At z -120 they lie
        // behind the balloons' plane and in front of the wall.
        for (int32_t i = 0; i < 5; ++i)
            rails.push_back({uint32_t(i), {0, kHeights[i] + 40.0f, -120}, {250, 1.5f, 2}, rgb(150, 110, 70)});
        addModel(out, kRail, boxModel({root}, rails));
    }
    return out;
}

// Gives four schedules of equal length: the stage with its light, a light alone, and two cameras.
std::vector<ScheduleFile> balloonGameSchedules() {
    std::vector<ScheduleFile> out;
    {
        SdlWriter w(SdlWriter::signatureOfGameLines());
        w.setLength(kBackgroundFrames);
        light(w, "bg_chance00_light");
        addStageModel(w, "obj_wall", kWall);
        addStageModel(w, "obj_floor", kFloor);
        addStageModel(w, "obj_rail", kRail);
        out.push_back({"QD/mini/c_game00/sch/bg_chance00_all", w.build()});
    }
    {
        SdlWriter w(SdlWriter::signatureOfGameLines());
        w.setLength(kBackgroundFrames);
        light(w, "Infiniteballoon1");
        out.push_back({"QD/mini/c_game00/sch/light_balloon", w.build()});
    }
    // Both cameras get the same view; only the file and unit names differ.
    for (const char* name : {"cam_chance", "cam_chance_intro"}) {
        SdlWriter w(SdlWriter::signatureOfGameLines());
        w.setLength(kBackgroundFrames);
        camera(w, name);
        out.push_back({std::string("QD/mini/c_game00/sch/") + name, w.build()});
    }
    return out;
}

// The explanation shows the same words in its begin, loop and end animations, so the text stays
// put as one follows the other.
std::vector<std::pair<std::string, GuiLayout>> balloonGameLayouts() {
    const std::string gui = "QD/mini/c_game00/gui/";
    return {
        {gui + "title_bal", cabinetLayout({labelledAnimation("title_bal", 60, "メダルふうせんわり")}, {320, 180})},
        {gui + "pop_bal", cabinetLayout({labelledAnimation("begin", 20, "ふうせんをねらえ"), labelledAnimation("loop", 60, "ふうせんをねらえ"),
                                         labelledAnimation("end", 20, "ふうせんをねらえ")},
                                        {320, 180})},
    };
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> balloonGameEffects() {
    struct Look {
        const char* name;
        uint16_t sprites;
        float speed;
        uint32_t colour;
        float size;
    };
    static const Look kLooks[] = {{"eff_hit_e", 24, 2.0f, 0xFFFFF0A0u, 0.22f},
                                  {"eff_taiho_a", 20, 2.2f, 0xFFFFB040u, 0.24f},
                                  {"eff_taiho_c", 12, 0.8f, 0xFFFFFFFFu, 0.16f},
                                  {"eff_taiho_d", 6, 0.3f, 0xFFE0E0E0u, 0.18f}};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    // The seeds run from 1701 to 1704 in table order. A row inserted before the end would give the
    // effects after it other seeds.
    int32_t seed = 1701;
    for (const Look& l : kLooks) out.push_back({std::string("QD/cmn/eff/efl/") + l.name, spriteBurstList(spriteBurstOnce(l.sprites, l.speed, l.colour, l.size, seed++))});
    return out;
}

bool addBalloonGameModels(ArcWriter& archive) { return addPartyResources(archive, balloonGameResources()); }
bool addBalloonGameSchedules(ArcWriter& archive) { return addSchedules(archive, balloonGameSchedules()); }
bool addBalloonGameLayouts(ArcWriter& archive) { return addGuiLayouts(archive, balloonGameLayouts()); }
// Effects go to the archive directly, not through a shared helper, so the path's slashes are
// changed here to the backslashes that archive entries use. The first refused entry ends the loop,
// and those added before it stay in the archive.
bool addBalloonGameEffects(ArcWriter& archive) {
    for (const auto& [path, bytes] : balloonGameEffects()) {
        std::string win = path;
        for (char& c : win)
            if (c == '/') c = '\\';
        if (!archive.add(win, &rEffectList::DTI, bytes)) return false;
    }
    return true;
}

} // namespace content
