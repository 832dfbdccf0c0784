/*
 * Builds an outdoor scene of grass, wind, a walking figure, a stone and a bush, and writes it as a
 * start document plus loose files. The model, texture and field functions produce resource bytes;
 * the make functions create the live units that refer to those resources by path.
 * meadowSceneDocument hands the make functions to the shared document writer, while meadowSchedule
 * animates the sky's clock, the camera and the figure. writeMeadowScene brings these together, so
 * each path set on a resource must match a file written there. The schedule reaches the camera and
 * the figure by line and index, which makes the order of units part of the contract.
 */
#include "content/MeadowScene.h"

#include "content/Gr2Writer.h"
#include "content/Gr2sWriter.h"
#include "content/LightScene.h"
#include "content/ModWriter.h"
#include "content/SampleFigure.h"
#include "content/SampleFigureWriter.h"
#include "content/SdlWriter.h"
#include "content/SkyScene.h"
#include "content/TexWriter.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/environment/rGrass.h"
#include "engine/environment/rGrass2.h"
#include "engine/environment/uGrass2.h"
#include "engine/environment/uGrass.h"
#include "engine/environment/uGrassMark.h"
#include "engine/environment/uGrassReceiver.h"
#include "engine/environment/uGrassWind.h"
#include "engine/environment/uSky.h"
#include "engine/environment/uWind.h"
#include "engine/light/uLight.h"
#include "engine/light/uShadow.h"
#include "engine/model/rModel.h"
#include "engine/model/uBaseModel.h"
#include "engine/model/uModel.h"
#include "engine/model/uSwingModel.h"
#include "engine/environment/rSwing.h"
#include "engine/scene/ShaderObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace content {

// Holds only parameters; writeMeadowScene passes them to grs::field to make the field itself. A
// side of 2000 in 8 cells gives cells of 250.
grs::FieldPlan meadowFieldPlan() {
    grs::FieldPlan plan;
    plan.seed = 111;
    plan.size = 2000.0f;
    plan.cellsPerSide = 8;
    plan.bladesPerCluster = 300;
    plan.bladeScale = 3.0f;    // knee-high blades of 30
    plan.bladeAspect = 5.0f;
    plan.share0 = 0.6f;
    // The same two paths receive the textures from meadowBladeTexture, with the same index.
    for (uint32_t i = 0; i < 2; ++i) plan.albedo[i] = kMeadowBladePaths[i];
    return plan;
}

// The result must be a uShadow: makeMeadowUnits casts it statically and writes to it without a
// check.
cUnit* makeMeadowShadow() {
    cUnit* shadow = makeLightSceneShadow(LightSceneShadow::StableDepth);
    // Over the walk and the near field alone: a finer map there.
    if (auto* s = kxCast<uShadow>(shadow)) s->mShadowViewDistance = 1500.0f;
    return shadow;
}

ModModel meadowFigureModel() {
    ModModel m = sampleFigureModel();
    // Casting is switched on in two places, here on the primitives and in makeMeadowFigure on the
    // unit's draw mode.
    for (ModPrimitive& p : m.primitives) p.passMask |= uBaseModel::PASS_SHADOW;
    return m;
}

ModModel meadowStoneModel() {
    ModModel m;
    m.materials = {"body"};
    ModPrimitive stone;
    stone.vertexDecl = shobj::kQuadFormat;
    stone.passMask |= uBaseModel::PASS_SHADOW;
    // The position is built into the vertices, so the unit that shows this model needs no position
    // of its own.
    stone.firstIndex = appendBox(m, kMeadowStoneAt, kMeadowStoneHalf, 0xFF8C9296u);
    // Counts what appendBox added after the first index, so it would still be right if other boxes
    // came before.
    stone.indexCount = uint32_t(m.indices.size()) - stone.firstIndex;
    // Half the box's diagonal, so the sphere passes through the corners: half sizes of 3, 4 and 12
    // would give 13.
    const float r = std::sqrt(kMeadowStoneHalf[0] * kMeadowStoneHalf[0] + kMeadowStoneHalf[1] * kMeadowStoneHalf[1] +
                              kMeadowStoneHalf[2] * kMeadowStoneHalf[2]);
    ModBounds b;
    for (int k = 0; k < 3; ++k) {
        b.sphere[k] = kMeadowStoneAt[k];
        b.min[k] = kMeadowStoneAt[k] - kMeadowStoneHalf[k], b.max[k] = kMeadowStoneAt[k] + kMeadowStoneHalf[k];
        // Elements 12 to 14 of the oriented box's matrix hold its centre; the other elements keep
        // their defaults, as the box is not turned.
        b.obb[12 + k] = kMeadowStoneAt[k], b.extent[k] = kMeadowStoneHalf[k];
        m.sphere[k] = kMeadowStoneAt[k];
        m.boxMin[k] = b.min[k], m.boxMax[k] = b.max[k];
    }
    b.sphere[3] = m.sphere[3] = r;
    stone.bounds = {b};
    m.primitives = {stone};
    m.lod[0] = 5000, m.lod[1] = 10000;
    return m;
}

namespace {

// The bush's clumps (centre above its root, half sizes) and colours.
struct BushClump {
    // Offsets are from kMeadowBushAt, and a clump spans its centre plus and minus the half size:
    // the stem at 20 with half 20 runs from 0 to 40.
    float at[3], half[3];
    uint32_t colour;
};
// The lowest leaves start at 37, inside the stem's top at 40, and the highest clump ends at 108 +
// 12 = 120. A change here should keep the clumps overlapping and within the bounds set in
// meadowBushModel.
constexpr BushClump kBushClumps[] = {
    {{0, 20, 0}, {4, 20, 4}, 0xFF305070u},          // the stem
    {{-22, 55, 0}, {22, 18, 20}, 0xFF2A7A30u},
    {{20, 62, 6}, {24, 20, 22}, 0xFF36903Au},
    {{0, 85, -4}, {26, 18, 24}, 0xFF44A048u},
    {{-6, 108, 4}, {16, 12, 16}, 0xFF58B65Au},
};

} // namespace

ModModel meadowBushModel() {
    ModModel m;
    m.materials = {"body"};
    ModPrimitive bush;
    bush.vertexDecl = shobj::kQuadFormat;
    bush.firstIndex = 0;
    // All clumps go into one primitive, so its index range is simply the whole model.
    for (const BushClump& c : kBushClumps) {
        const float at[3] = {kMeadowBushAt[0] + c.at[0], kMeadowBushAt[1] + c.at[1], kMeadowBushAt[2] + c.at[2]};
        appendBox(m, at, c.half, c.colour);
    }
    bush.indexCount = uint32_t(m.indices.size());
    ModBounds b;
    // The clumps reach 44 from the root in x and 28 in z, so 50 leaves some room on each side.
    const float half[3] = {50.0f, kMeadowBushHeight / 2.0f, 50.0f};
    for (int k = 0; k < 3; ++k) {
        // kMeadowBushAt is the root on the ground, so only y is raised by half the height to reach
        // the centre.
        const float c = kMeadowBushAt[k] + (k == 1 ? half[1] : 0.0f);
        b.sphere[k] = m.sphere[k] = c;
        b.min[k] = m.boxMin[k] = c - half[k];
        b.max[k] = m.boxMax[k] = c + half[k];
        b.obb[12 + k] = c, b.extent[k] = half[k];
    }
    // This radius is a fixed number while the box follows kMeadowBushHeight, so a change of height
    // does not carry over to it.
    b.sphere[3] = m.sphere[3] = 90.0f;
    bush.bounds = {b};
    m.primitives = {bush};
    m.lod[0] = 5000, m.lod[1] = 10000;
    return m;
}

std::vector<uint8_t> meadowBushSwing() {
    // Rebuilds the model to read its vertices. The weights pair with vertices by position in the
    // list, so both files must come from the same clumps in the same order.
    const ModModel m = meadowBushModel();
    SwgFile f;
    SwgRecord r;
    // Across the ground with the winds, not up; a slight lean down-wind.
    r.a[0] = 0.6f, r.a[1] = 0.0f, r.a[2] = 0.6f;
    r.b[0] = 4.0f;
    // Four floats a vertex, as the swing stream's layout reads them: the
    // record's weight, an after-swing one (unused), two spare.
    r.stride = 16;
    f.records = {r};
    for (uint32_t v = 0; v < m.vertexNum; ++v) {
        float y;
        // Vertices are 28 bytes apart with y as the second float. Copying the bytes avoids reading
        // a float through a byte buffer.
        std::memcpy(&y, &m.vertices[size_t(v) * 28 + 4], 4);
        // Height as a fraction from root to top, squared so the bend grows toward the tip: the
        // root gets 0, halfway 0.25 and the top 1. Clamping keeps the weight in that range for any
        // vertex outside the nominal height.
        const float t = std::clamp((y - kMeadowBushAt[1]) / kMeadowBushHeight, 0.0f, 1.0f);
        const float w[4] = {t * t, 0.0f, 0.0f, 0.0f};
        const auto* b = reinterpret_cast<const uint8_t*>(w);
        f.vertexData.insert(f.vertexData.end(), b, b + sizeof w);
    }
    return writeSwg(f);
}

// The disc is 600 across on a patch 800 wide, so it does not fill the patch.
std::vector<uint8_t> meadowPaintedField() {
    gr2::PatchPlan plan;
    plan.size = 800.0f;
    plan.blocks = 2;
    plan.quads = 8;
    plan.discRadius = 300.0f;
    plan.density = 150.0f;
    plan.centre[0] = 250.0f, plan.centre[1] = 450.0f;
    plan.online = true;
    // Every slot names the same settings file, which writeMeadowScene writes from
    // meadowPaintedSettings.
    for (std::string& s : plan.settings) s = kMeadowPaintedSettingPath;
    return gr2::write(gr2::paintedPatch(plan));
}

std::vector<uint8_t> meadowPaintedSettings() {
    std::vector<grs::Setting> settings = gr2s::sampleSettings();
    for (size_t k = 0; k < settings.size(); ++k) {
        // Divides the range from 0 to 1 evenly and without gaps: four settings would begin at 0,
        // 0.25, 0.5 and 0.75, each 0.25 wide.
        settings[k].begin = float(k) / float(settings.size());
        settings[k].width = 1.0f / float(settings.size());
        // Straw, from ochre at the root to pale at the tip.
        const float t = float(k) / float(settings.size() - 1);
        const float one[4] = {0.62f + 0.1f * t, 0.5f + 0.08f * t, 0.2f, 1.0f}, two[4] = {0.95f, 0.86f, 0.5f, 1.0f};
        // The second colour is stored as a difference from the first: for red at k = 0, 0.95 -
        // 0.62 = 0.33.
        for (int c = 0; c < 4; ++c) settings[k].colorOne[c] = one[c], settings[k].colorDiff[c] = two[c] - one[c];
    }
    return gr2s::write(settings);
}

// Paints a tapering blade in near-grey, its outline in alpha. Setting 0 stays neutral and any
// other value shifts the colour toward yellow.
std::vector<uint8_t> meadowBladeTexture(uint32_t setting) {
    constexpr uint32_t kW = 16, kH = 64;
    TexWriter w(2, kEffectArgbFormat, kW, kH);
    w.setStoredLevels(1);
    std::vector<uint8_t> px(size_t(kW) * kH * 4);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            // u across the blade, t up it (the blades' v is 1 at the root).
            const float u = (float(x) + 0.5f) / float(kW), t = 1.0f - (float(y) + 0.5f) / float(kH);
            // The half width shrinks from 0.5 at the root to 0.1 at the tip, both as parts of the
            // texture's width.
            const float half = 0.5f * (1.0f - 0.8f * t), off = std::fabs(u - 0.5f);
            // Alpha is 0.5 on the outline and goes from 0 to 1 over an eighth of the width, two
            // texels of sixteen, which softens the edge.
            const float a = std::clamp((half - off) * 8.0f + 0.5f, 0.0f, 1.0f);
            const float rib = 1.0f - off / 0.5f;
            // Brightest along the middle and toward the tip: 0.72 * 0.8 = 0.576 at the root's
            // edge, up to nearly 0.92 at the tip's middle.
            const float shade = (0.72f + 0.2f * rib) * (0.8f + 0.2f * t);
            const float yellow = setting ? 0.12f : 0.0f;
            uint8_t* p = &px[(size_t(y) * kW + x) * 4];
            // Bytes in memory order: blue, green, red, alpha.
            p[0] = uint8_t(255.0f * std::clamp(shade * (1.0f - 2.0f * yellow), 0.0f, 1.0f));
            p[1] = uint8_t(255.0f * std::clamp(shade, 0.0f, 1.0f));
            // The clamp matters here: near the tip's middle the yellow setting gives about 0.906 *
            // 1.12 = 1.015, which would exceed a byte.
            p[2] = uint8_t(255.0f * std::clamp(shade * (1.0f + yellow), 0.0f, 1.0f));
            p[3] = uint8_t(255.0f * a);
        }
    w.setLevel(0, 0, px);
    return w.build();
}

std::vector<uint8_t> meadowSchedule() {
    SdlWriter w(SdlWriter::signatureOfGameLines());
    w.setLength(kMeadowWalkFrames);
    w.addPlain("meadow");
    const std::vector<SdlWriter::Key> once = {{0, 0}};
    // The sky scene's weather and its sky: its clouds drift over the field.
    const uint32_t sky = addSkySceneWeather(w, kMeadowLine).sky;
    // By day: the sky's own fog would fade the near field into its air.
    w.addFlag("UseFog", sky, PT_BOOL, once, {1});
    // The clock runs forward for half the walk and back for the rest. First and last values are
    // equal, so a repeat starts without a jump.
    w.addInteger("mTime", sky, PT_U32, {{0, 3}, {kMeadowWalkFrames / 2, 3}, {kMeadowWalkFrames, 3}},
                 {int32_t(kMeadowClockFrom), int32_t(kMeadowClockTo), int32_t(kMeadowClockFrom)});
    const uint32_t units = w.addObject("units", &sUnit::DTI);
    // The viewer's camera over the field, looking down at the walk.
    const uint32_t cameraLine = w.addMember("mMoveLine", units, PT_CLASS, kSkySceneCameraLine);
    const uint32_t camera = w.addMember("Unit", cameraLine, PT_CLASSREF, 0);
    w.addFloat4("mCameraPos", camera, PT_VECTOR3, once, {{kMeadowEye[0], kMeadowEye[1], kMeadowEye[2], 0.0f}});
    w.addFloat4("mTargetPos", camera, PT_VECTOR3, once, {{kMeadowLookAt[0], kMeadowLookAt[1], kMeadowLookAt[2], 0.0f}});
    // The figure walks from the left of the field to its right and back.
    const uint32_t line = w.addMember("mMoveLine", units, PT_CLASS, kMeadowFigureLine);
    // The figure is found by its index, not by a name. Putting another unit ahead of it in
    // makeMeadowFigure would make the walk move the wrong one.
    const uint32_t figure = w.addMember("Unit", line, PT_CLASSREF, kMeadowFigureIndex);
    const std::vector<SdlWriter::Key> walk = {{0, 3}, {kMeadowWalkFrames / 2, 3}, {kMeadowWalkFrames, 3}};
    std::vector<std::vector<float>> places;
    // The walk ends where it began, and its keys share their frames with the clock, so both turn
    // round at the same moment.
    for (float x : {-kMeadowWalk, kMeadowWalk, -kMeadowWalk}) places.push_back({x, 0.0f, kMeadowFigureZ, 0.0f});
    w.addFloat4("mPos", figure, PT_VECTOR3, walk, places);
    return w.build();
}

namespace {

// The figure (the schedule walks it) and the mark at its feet.
void makeMeadowFigure(std::vector<cUnit*>& all, std::vector<cResource*>& named) {
    auto* figureModel = new rModel;
    // The path must fit the fixed buffer: snprintf cuts a longer one short, and it would then no
    // longer match the written file.
    std::snprintf(figureModel->mPath, sizeof figureModel->mPath, "%s", kMeadowFigurePath);
    named.push_back(figureModel);
    auto* figure = new uModel;
    figure->setModel(figureModel);
    figure->mLightGroup = 0;   // its boxes have no normals to light
    figure->mDrawMode |= uBaseModel::PASS_SHADOW;   // it casts onto the grass
    // The same place as the schedule's first key, so the figure does not jump when the schedule
    // takes over.
    figure->mPos = {-kMeadowWalk, 0.0f, kMeadowFigureZ, 0.0f};
    all.push_back(figure);
    // The mark at its feet, following it (after it on the line).
    auto* mark = new uGrassMarkPoint(0.0f, 0.0f, 0.0f, kMeadowMarkReach);
    mark->mMark = 1.0f;
    // The mark's own offset is zero, so it sits at the parent's origin, which is at the feet.
    mark->mpParent = figure;
    all.push_back(mark);
    auto* stoneModel = new rModel;
    std::snprintf(stoneModel->mPath, sizeof stoneModel->mPath, "%s", kMeadowStonePath);
    named.push_back(stoneModel);
    // No position is set, because the stone's vertices already stand at kMeadowStoneAt.
    auto* stone = new uBaseModel;
    stone->setModel(stoneModel);
    stone->mLightGroup = 0;   // vertex-coloured, as the figure
    stone->mDrawMode |= uBaseModel::PASS_SHADOW;
    all.push_back(stone);
}

// Fills the same two lists as makeMeadowFigure. The sun and the wind field are made before the
// units that keep pointers to them.
void makeMeadowUnits(std::vector<cUnit*>& all, std::vector<cResource*>& named) {
    // Picks the infinite light out of the shared sky lights; with several, the last one wins. It
    // stays null if there is none, and the shadow then has no target.
    uInfiniteLight* sun = nullptr;
    for (cUnit* light : makeSkySceneLights()) {
        if (auto* l = kxCast<uInfiniteLight>(light)) sun = l;
        all.push_back(light);
    }
    if (sun) {
        // Changes the shared light's direction and colour for this scene only, since the lights
        // were just made for it.
        sun->mDir = {kMeadowSunDir[0], kMeadowSunDir[1], kMeadowSunDir[2], 0.0f};
        sun->mColor = {kMeadowSunColor[0], kMeadowSunColor[1], kMeadowSunColor[2], 0.0f};
    }
    // The sun's shadow: the grass takes it through the point map.
    auto* shadow = static_cast<uShadow*>(makeMeadowShadow());
    shadow->mpTargetLight = sun;
    all.push_back(shadow);
    auto* groundModel = new rModel;
    std::snprintf(groundModel->mPath, sizeof groundModel->mPath, "%s", kMeadowGroundPath);
    named.push_back(groundModel);
    auto* ground = new uBaseModel;
    ground->setModel(groundModel);
    ground->mLightGroup = kSkySceneLightGroup;
    all.push_back(ground);
    // The wind field over the patch, struck by a gust on its left.
    auto* field = new uWind;
    // Forty steps of 50 span 2000, the same as the grass field's side; a change of field size
    // needs a matching change here.
    field->setIteratorX(40);
    field->setIteratorZ(40);
    field->setGridPitch(50.0f);
    uWind::WindGenerator& gust = field->mWindGenerator[0];
    gust.mBeFlag = true;
    gust.mGeneratorType = uWind::WindGenerator::TYPE_SPHERE;
    // Centred at x -600 with radius 300, the gust covers x from -900 to -300.
    gust.mLocalSphere = {{-600.0f, 0.0f, 300.0f}, 300.0f};
    gust.mMaxForce = 4.0f;
    all.push_back(field);
    auto* global = new uGrassWindGlobal;
    global->mpWind = field;
    all.push_back(global);
    // A steady breeze along x and a swirl round a point behind the walk.
    auto* breeze = new uGrassWindDirection;
    breeze->mDirection = {1.0f, 0.0f, 0.3f, 0.0f};
    breeze->mAmplification = 25.0f;
    breeze->mFrequency = 0.004f;
    breeze->mPhase = 2.0f;
    all.push_back(breeze);
    auto* swirl = new uGrassWindPoint;
    swirl->mPoint = {400.0f, 0.0f, 500.0f, 0.0f};
    swirl->mAttenuation = 400.0f;
    swirl->mAmplification = 40.0f;
    swirl->mFrequency = 0.01f;
    swirl->mPhase = 3.0f;
    all.push_back(swirl);
    auto* grass = new rGrass;
    std::snprintf(grass->mPath, sizeof grass->mPath, "%s", kMeadowGrassPath);
    named.push_back(grass);
    // The resource is passed to the constructor, whereas uGrass2 below takes its own through
    // setGrass.
    auto* meadow = new uGrass(grass);
    meadow->setShaderMode(kMeadowGrassMode);
    meadow->mDrawMode |= kMeadowGrassShadowGroup;
    meadow->mAlphaTestThreshold = 0.1f;
    meadow->mLightGroup = kSkySceneLightGroup;   // under the sky's sun and hemisphere
    meadow->mSH = true;                          // the hemisphere's light as its ambient term
    // The grass holds the wind field directly, besides the global wind unit that refers to the
    // same field.
    meadow->mpWind = field;
    all.push_back(meadow);
    // The painted disc, grown a hundred candidates a block a frame.
    auto* paintedGrass = new rGrass2;
    std::snprintf(paintedGrass->mPath, sizeof paintedGrass->mPath, "%s", kMeadowPaintedPath);
    named.push_back(paintedGrass);
    auto* painted = new uGrass2;
    painted->setGrass(paintedGrass);
    painted->mLightGroup = kSkySceneLightGroup;
    painted->mSH = true;
    painted->mDrawMode |= kMeadowGrassShadowGroup;
    all.push_back(painted);
    // The bush, swaying in the same winds as the grass.
    auto* bushModel = new rModel;
    std::snprintf(bushModel->mPath, sizeof bushModel->mPath, "%s", kMeadowBushPath);
    named.push_back(bushModel);
    auto* bushSwing = new rSwing;
    // The swing data shares the bush model's path; the two files differ only in their extension,
    // swg and mod.
    std::snprintf(bushSwing->mPath, sizeof bushSwing->mPath, "%s", kMeadowBushPath);
    named.push_back(bushSwing);
    // Like the stone, the bush carries its place in its vertices and gets no position here.
    auto* bush = new uSwingModel;
    bush->setModel(bushModel);
    bush->mSwing.setSwing(bushSwing);
    bush->mLightGroup = 0;   // vertex-coloured, as the figure
    all.push_back(bush);
    // Both fields read the point map, which the receiver draws.
    all.push_back(new uGrassReceiver);
}

} // namespace

std::string meadowSceneDocument() {
    std::string doc = scheduledSceneDocument(kMeadowSchedulePath, kMeadowLine, makeMeadowUnits, makeMeadowFigure);
    // The grass system before the units: their resources need it as they load.
    const std::string units = "\t<classref name=\"mpUnit\"";
    const size_t at = doc.find(units);
    // An empty document ends here too; the empty result makes writeMeadowScene return before it
    // writes a file.
    if (at == std::string::npos) return {};
    doc.insert(at, "\t<classref name=\"mpGrass\" type=\"sGrass\"/>\n");
    return doc;
}

bool writeMeadowScene(const std::string& rootDir, uint32_t meshLayout) {
    bool ok = true;
    // Material files go under resource and all the others under nativePC; a model and its material
    // share one path in the two trees.
    const std::string resourceDir = rootDir + "/resource", nativeDir = rootDir + "/nativePC";
    const std::string doc = meadowSceneDocument();
    const std::vector<uint8_t> schedule = meadowSchedule();
    if (doc.empty() || schedule.empty()) return false;
    {
        std::ofstream out(std::filesystem::path(rootDir) / "startup.xfw", std::ios::binary);
        out.write(doc.data(), std::streamsize(doc.size()));
        if (!out) ok = false;
    }
    // The mesh layout affects the ground alone; the figure, stone and bush go through writeMod
    // without it.
    writeViewerSceneFile(nativeDir, kMeadowGroundPath, "mod", lightSceneGround(meshLayout, 12000.0f, 24), &ok);
    writeViewerSceneFile(resourceDir, kMeadowGroundPath, "mrl", lightSceneGroundMaterial(), &ok);
    writeViewerSceneFile(nativeDir, kMeadowFigurePath, "mod", writeMod(meadowFigureModel()), &ok);
    writeViewerSceneFile(resourceDir, kMeadowFigurePath, "mrl", sampleFigureMaterials(), &ok);
    writeViewerSceneFile(nativeDir, kMeadowStonePath, "mod", writeMod(meadowStoneModel()), &ok);
    writeViewerSceneFile(nativeDir, kMeadowBushPath, "mod", writeMod(meadowBushModel()), &ok);
    writeViewerSceneFile(resourceDir, kMeadowBushPath, "mrl", sampleFigureMaterials(), &ok);
    writeViewerSceneFile(nativeDir, kMeadowBushPath, "swg", meadowBushSwing(), &ok);
    writeViewerSceneFile(resourceDir, kMeadowStonePath, "mrl", sampleFigureMaterials(), &ok);
    writeViewerSceneFile(nativeDir, kMeadowGrassPath, "grs", grs::write(grs::field(meadowFieldPlan())), &ok);
    // The loop index picks both the path and the colour variant, so the second path gets the
    // yellower blade.
    for (uint32_t i = 0; i < 2; ++i) writeViewerSceneFile(nativeDir, kMeadowBladePaths[i], "tex", meadowBladeTexture(i), &ok);
    writeViewerSceneFile(nativeDir, kMeadowPaintedSettingPath, "gr2s", meadowPaintedSettings(), &ok);
    writeViewerSceneFile(nativeDir, kMeadowPaintedPath, "gr2", meadowPaintedField(), &ok);
    writeViewerSceneFile(nativeDir, kMeadowSchedulePath, "sdl", schedule, &ok);
    for (const auto& [path, bytes] : skySceneSkyFiles()) {
        // The sky files come as path and bytes only, so the extension is chosen by comparing
        // paths; one that is neither the setting nor the catalogue is written as a texture.
        const char* ext = path == kSkySceneSettingPath ? "sky" : path == kSkySceneCatalogPath ? "stc" : "tex";
        writeViewerSceneFile(nativeDir, path.c_str(), ext, bytes, &ok);
    }
    // The same scheme for the weather: the cloud sheet is a texture and the remaining files are
    // cld.
    for (const auto& [path, bytes] : skySceneWeatherFiles())
        writeViewerSceneFile(nativeDir, path.c_str(), path == kSkySceneCloudSheet ? "tex" : "cld", bytes, &ok);
    return ok;
}

} // namespace content
