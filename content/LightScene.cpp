#include "content/LightScene.h"

#include "content/ModWriter.h"
#include "content/SampleFigure.h"
#include "content/SampleFigureWriter.h"
#include "content/SdlWriter.h"
#include "engine/app/rScheduler.h"
#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/light/uAmbientShadow.h"
#include "engine/light/uDirectionalShadow.h"
#include "engine/light/uLight.h"
#include "engine/light/sOccluder.h"
#include "engine/light/uOccluder.h"
#include "engine/light/uSceneProbe.h"
#include "engine/light/uShadow.h"
#include "engine/model/rModel.h"
#include "engine/model/uBaseModel.h"
#include "engine/model/uModel.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scenefx/uDPEnvMap.h"
#include "engine/scenefx/uEnvMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace content {

namespace {

constexpr float kSceneGroundHalf = 900.0f;
// The ground lies at y 0; the viewer's camera looks from (0, 200, -700) at
// (0, 200, 0), so the ground shows from about z -150 on. The figure, the
// spot and the pools stand a little behind the point it looks at.
constexpr float kSceneSpotHeight = 700.0f;
constexpr float kSceneFigureZ = 100.0f;

void sceneWriteBytes(const std::filesystem::path& p, const void* data, size_t n, bool* ok) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(n));
    if (!out) *ok = false;
}

// A resource path ("a\\b") as a file below a folder, with its extension.
std::filesystem::path sceneFileOf(const std::string& dir, const char* path, const char* ext) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    return std::filesystem::path(dir) / (p + "." + ext);
}

// The element of one saved object without the document's root.
std::string sceneInnerOf(const std::string& doc) {
    const size_t open = doc.find("<class ");
    const size_t body = open == std::string::npos ? open : doc.find('>', open);
    const size_t close = doc.rfind("</class>");
    if (body == std::string::npos || close == std::string::npos || close < body) return {};
    return doc.substr(body + 1, close - body - 1);
}

} // namespace

std::vector<uint8_t> lightSceneGround(uint32_t meshLayout, float half, uint32_t cells, bool receives) {
    // The lit square turned from x-y into x-z: its normal points up.
    ModModel m = litSquare(meshLayout, half > 0.0f ? half : kSceneGroundHalf);
    // Cut into cells x cells squares, so that what is worked out at the
    // corners (the fog) follows the ground across it.
    if (cells > 1 && cells < 128) {
        const size_t stride = 64;
        const std::vector<uint8_t> corners = m.vertices;
        float f0[16], f3[16];
        std::memcpy(f0, corners.data(), sizeof f0);
        std::memcpy(f3, corners.data() + 3 * stride, sizeof f3);
        m.vertices.clear();
        m.indices.clear();
        for (uint32_t j = 0; j <= cells; ++j)
            for (uint32_t i = 0; i <= cells; ++i) {
                const float s = float(i) / float(cells), t = float(j) / float(cells);
                float f[16];
                std::memcpy(f, f0, sizeof f);
                f[0] = f0[0] + (f3[0] - f0[0]) * s, f[1] = f0[1] + (f3[1] - f0[1]) * t;
                f[10] = f0[10] + (f3[10] - f0[10]) * s, f[11] = f0[11] + (f3[11] - f0[11]) * t;
                const auto* b = reinterpret_cast<const uint8_t*>(f);
                m.vertices.insert(m.vertices.end(), b, b + sizeof f);
            }
        for (uint32_t j = 0; j < cells; ++j)
            for (uint32_t i = 0; i < cells; ++i) {
                const uint16_t a = uint16_t(j * (cells + 1) + i), c = uint16_t(a + cells + 1);
                // The corners' order of the square's own two triangles.
                for (uint16_t k : {a, uint16_t(a + 1), c, uint16_t(a + 1), uint16_t(c + 1), c}) m.indices.push_back(k);
            }
        m.vertexNum = (cells + 1) * (cells + 1);
        m.polygonNum = 2 * cells * cells;
        m.primitives[0].indexCount = uint32_t(m.indices.size());
    }
    m.materials = {"body"};
    const size_t stride = 64;
    for (size_t v = 0; v + stride <= m.vertices.size(); v += stride) {
        float f[16];
        std::memcpy(f, m.vertices.data() + v, sizeof f);
        const float y = f[1];
        f[1] = 0.0f, f[2] = y;                 // position (x, 0, y)
        f[3] = 0.0f, f[4] = 1.0f, f[5] = 0.0f;  // normal up (the tangent stays along x)
        // A grey base: the viewer's own hemisphere light alone would light
        // a white ground white, and the lights' pools would not show.
        f[12] = f[13] = f[14] = 0.25f;
        std::memcpy(m.vertices.data() + v, f, sizeof f);
    }
    // The winding seen from above, as the square's was from in front.
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) std::swap(m.indices[i + 1], m.indices[i + 2]);
    for (ModPrimitive& p : m.primitives)
        for (ModBounds& b : p.bounds) {
            b.min[2] = b.min[1], b.max[2] = b.max[1], b.extent[2] = b.extent[1];
            b.min[1] = b.max[1] = b.extent[1] = 0.0f;
        }
    m.boxMin[2] = m.boxMin[1], m.boxMax[2] = m.boxMax[1];
    m.boxMin[1] = m.boxMax[1] = 0.0f;
    // A receiver draws in the caster and receive passes of both shadow
    // groups (its unit's draw mode chooses).
    if (receives)
        for (ModPrimitive& p : m.primitives)
            p.passMask |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW_RECEIVE | uBaseModel::PASS_SHADOW2 |
                          uBaseModel::PASS_SHADOW2_RECEIVE;
    return writeMod(m);
}

std::vector<uint8_t> lightSceneGroundMaterial(bool fogged) { return plainBodyMaterial(fogged); }

void setLightSceneSpot(uSpotLight& spot, float swing) {
    spot.mPos = {0.0f, kSceneSpotHeight, kSceneFigureZ, 0.0f};
    // From straight down, tilted along x by up to 35 degrees.
    const float a = swing * 0.61f;
    spot.mDir = {std::sin(a), -std::cos(a), 0.0f, 0.0f};
    spot.mStart = 600.0f;
    spot.mEnd = 1600.0f;
    spot.mCone = 40.0f;
    spot.mSpread = 10.0f;
    spot.mColor = {1.6f, 1.4f, 0.9f, 0.0f};
}

std::vector<cUnit*> makeLightSceneLights() {
    auto* sun = new uInfiniteLight;
    sun->mDir = {0.4f, -1.0f, 0.6f, 0.0f};
    sun->mColor = {0.35f, 0.35f, 0.4f, 0.0f};
    auto* sky = new uHemiSphereLight;
    sky->mColor = {0.25f, 0.27f, 0.32f, 0.0f};
    auto* point = new uPointLight;
    point->mPos = {-350.0f, 120.0f, kSceneFigureZ, 0.0f};
    point->mStart = 50.0f;
    point->mEnd = 450.0f;
    point->mColor = {0.5f, 0.8f, 1.8f, 0.0f};
    // The region darkens the direct light of group 0 on the right.
    auto* region = new uPointShadowRegion;
    region->mPos = {350.0f, 0.0f, kSceneFigureZ, 0.0f};
    region->mStart = 100.0f;
    region->mEnd = 300.0f;
    region->mIntensity = 0.8f;
    // The blob lies on the ground under the figure.
    auto* blob = new uAmbientShadow;
    blob->mPos = {0.0f, 60.0f, kSceneFigureZ, 0.0f};
    blob->mDir = {0.0f, -1.0f, 0.0f, 0.0f};
    blob->mSize = 90.0f;
    blob->mEnd = 200.0f;
    return {sun, sky, point, region, blob};
}

std::vector<uint8_t> lightSceneSchedule(bool walking, bool bothGroups, bool wall) {
    SdlWriter w(SdlWriter::signatureOfGameLines());
    w.setLength(kLightSceneSwingFrames);
    w.addPlain("lights");
    const uint32_t spot = w.addUnit("spot", &uSpotLight::DTI, kLightSceneLine);
    uSpotLight at[3];
    const float swings[3] = {-1.0f, 1.0f, -1.0f};
    for (int k = 0; k < 3; ++k) setLightSceneSpot(at[k], swings[k]);
    auto v4 = [](const auto& v) { return std::vector<float>{v.x, v.y, v.z, v.w}; };
    const std::vector<SdlWriter::Key> once = {{0, 0}};
    w.addFloat4("mPos", spot, PT_VECTOR3, once, {v4(at[0].mPos)});
    w.addFloat4("mColor", spot, PT_VECTOR3, once, {v4(at[0].mColor)});
    w.addFloat("mStart", spot, PT_F32, once, {at[0].mStart});
    w.addFloat("mEnd", spot, PT_F32, once, {at[0].mEnd});
    w.addFloat("mCone", spot, PT_F32, once, {at[0].mCone});
    w.addFloat("mSpread", spot, PT_F32, once, {at[0].mSpread});
    const std::vector<SdlWriter::Key> swing = {{0, 5}, {kLightSceneSwingFrames / 2, 5}, {kLightSceneSwingFrames, 5}};
    w.addFloat4("mDir", spot, PT_VECTOR3, swing, {v4(at[0].mDir), v4(at[1].mDir), v4(at[2].mDir)});
    if (walking) {
        // The figure walks out to the right (seen from the viewer's camera)
        // and back with the spot's swing: its shadow has to follow it. On the
        // line after the schedule's: it takes each place in the update that writes it.
        const uint32_t figure = w.addUnit("figure", &uModel::DTI, kLightSceneFigureLine);
        w.addResource("mpModel", figure, 0, once, {{rModel::DTI.getClassId(), kLightSceneFigurePath}});
        w.addInteger("mLightGroup", figure, PT_U32, once, {0});   // its boxes have no normals to light
        uModel plain;
        const uint32_t casts = uBaseModel::PASS_SHADOW | (bothGroups ? uint32_t(uBaseModel::PASS_SHADOW2) : 0u);
        w.addInteger("mDrawMode", figure, PT_U32, once, {int32_t(plain.mDrawMode | casts)});
        const std::vector<SdlWriter::Key> walk = {{0, 3}, {kLightSceneSwingFrames / 2, 3}, {kLightSceneSwingFrames, 3}};
        std::vector<std::vector<float>> places;
        for (float x : {0.0f, -kLightSceneWalk, 0.0f}) places.push_back({x, 0.0f, kSceneFigureZ, 0.0f});
        w.addFloat4("mPos", figure, PT_VECTOR3, walk, places);
    }
    if (wall) {
        const uint32_t units = w.addObject("units", &sUnit::DTI);
        const std::vector<SdlWriter::Key> there = {{0, 3}, {kLightSceneSwingFrames / 2, 3}, {kLightSceneSwingFrames, 3}};
        // The wall's mover, first on its line, slides out and back.
        const uint32_t moverLine = w.addMember("mMoveLine", units, PT_CLASS, kLightSceneMoverLine);
        const uint32_t mover = w.addMember("Unit", moverLine, PT_CLASSREF, 0);
        std::vector<std::vector<float>> slides;
        for (float x : {0.0f, kLightSceneWallSlide, 0.0f}) slides.push_back({x, 0.0f, 0.0f, 0.0f});
        w.addFloat4("mPos", mover, PT_VECTOR3, there, slides);
        // The viewer's camera, first on line 1, turns to the side and back.
        const uint32_t cameraLine = w.addMember("mMoveLine", units, PT_CLASS, 1);
        const uint32_t camera = w.addMember("Unit", cameraLine, PT_CLASSREF, 0);
        w.addFloat4("mCameraPos", camera, PT_VECTOR3, once, {{0.0f, 200.0f, -700.0f, 0.0f}});
        const float* t = kLightSceneTurnTarget;
        w.addFloat4("mTargetPos", camera, PT_VECTOR3, there,
                    {{0.0f, 200.0f, 0.0f, 0.0f}, {t[0], t[1], t[2], 0.0f}, {0.0f, 200.0f, 0.0f, 0.0f}});
    }
    return w.build();
}

std::string lightSceneDocument() { return lightSceneDocumentWith({}); }

std::string lightSceneDocumentWith(const std::vector<cUnit*>& extra, bool walking, bool wall,
                                   const std::vector<const char*>& litModels, uint32_t groundOff, uint32_t groundOn) {
    // The resource manager registers the reference type the models and the
    // schedule player are saved with; it moves into its resource folder,
    // so the folder is taken back afterwards.
    const std::filesystem::path here = std::filesystem::current_path();
    const std::unique_ptr<sResource> resources(new sResource(0x10000));
    std::error_code back;
    std::filesystem::current_path(here, back);
    // The wall's occluder registers with the occlusion system as it is made.
    const std::unique_ptr<sOccluder> occluders(wall && !IOccluder() ? new sOccluder : nullptr);
    std::string saved;
    {
        sUnit units(32, 32);   // as the game's
        std::vector<cUnit*> all = makeLightSceneLights();
        // The models and the schedule by their paths: the document names
        // them, the files beside it hold them.
        std::vector<cResource*> named;
        for (const char* path : {kLightSceneGroundPath, kLightSceneFigurePath}) {
            if (walking && path == kLightSceneFigurePath) continue;   // the schedule makes it
            auto* model = new rModel;
            std::snprintf(model->mPath, sizeof model->mPath, "%s", path);
            const bool figure = path == kLightSceneFigurePath;
            uBaseModel* u = figure ? new uModel : new uBaseModel;
            u->setModel(model);
            if (figure) {
                u->mLightGroup = 0;   // its boxes have no normals to light
                u->mPos = {0.0f, 0.0f, kSceneFigureZ, 0.0f};
                u->mDrawMode |= uBaseModel::PASS_SHADOW;   // casts in group 0
            } else {
                u->mDrawMode |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW_RECEIVE;   // receives group 0
                u->mDrawMode = (u->mDrawMode & ~groundOff) | groundOn;
            }
            all.push_back(u);
            named.push_back(model);
        }
        for (const char* path : litModels) {
            auto* model = new rModel;
            std::snprintf(model->mPath, sizeof model->mPath, "%s", path);
            auto* u = new uBaseModel;
            u->setModel(model);
            u->mDrawMode |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW_RECEIVE;
            all.push_back(u);
            named.push_back(model);
        }
        addSceneSchedulePlayer(kLightSceneSchedulePath, all, named);
        // A shadow that follows a light takes the scene's infinite light,
        // a point shadow the scene's point light.
        // A light whose shadow is of group 1 takes that group alone, and
        // the models cast and receive in it too.
        bool group1 = false;
        for (cUnit* x : extra)
            if (auto* shadow = kxCast<uShadow>(x)) group1 = group1 || shadow->mShadowGroup == 1;
        for (cUnit* x : extra)
            if (auto* shadow = kxCast<uShadow>(x); shadow && shadow->mTargetLightEnable && !shadow->mpTargetLight)
                for (cUnit* l : all)
                    if (kxCast<uPointShadow>(shadow) ? kxCast<uPointLight>(l) != nullptr
                                                     : kxCast<uInfiniteLight>(l) != nullptr) {
                        auto* light = static_cast<uLight*>(l);
                        shadow->mpTargetLight = light;
                        if (shadow->mShadowGroup == 1) light->mShadowGroup0 = 0.0f, light->mShadowGroup1 = 1.0f;
                        break;
                    }
        if (group1)
            for (cUnit* u : all)
                if (auto* model = kxCast<uBaseModel>(u))
                    model->mDrawMode |= (model->mDrawMode & uBaseModel::PASS_SHADOW_RECEIVE)
                                            ? uint32_t(uBaseModel::PASS_SHADOW2 | uBaseModel::PASS_SHADOW2_RECEIVE)
                                            : uint32_t(uBaseModel::PASS_SHADOW2);
        // A cube or paraboloid capture among the units sees the models:
        // they draw in its pass too.
        bool captured = false;
        for (cUnit* x : extra) captured = captured || kxCast<uEnvMap>(x) || kxCast<uDPEnvMap>(x);
        if (captured)
            for (cUnit* u : all)
                if (auto* model = kxCast<uBaseModel>(u)) model->mDrawMode |= uBaseModel::PASS_ENVMAP;
        all.insert(all.end(), extra.begin(), extra.end());
        std::vector<cUnit*> movers, walls;
        if (wall) {
            all.push_back(new uSceneProbe);
            auto* mover = new uOccluderMover;
            movers.push_back(mover);
            auto* quad = new uOccluder;
            const float* c = kLightSceneWallCentre;
            const float* h = kLightSceneWallHalf;
            const float z = c[2] - h[2];   // the face towards the viewer
            quad->mQuad[0] = {c[0] + h[0], c[1] + h[1], z, 0.0f};
            quad->mQuad[1] = {c[0] - h[0], c[1] + h[1], z, 0.0f};
            quad->mQuad[2] = {c[0] - h[0], c[1] - h[1], z, 0.0f};
            quad->mQuad[3] = {c[0] + h[0], c[1] - h[1], z, 0.0f};
            walls.push_back(quad);
            for (const char* path : {kLightSceneWallPath, kShadowBoxPath}) {
                auto* model = new rModel;
                std::snprintf(model->mPath, sizeof model->mPath, "%s", path);
                auto* u = new uBaseModel;
                u->setModel(model);
                u->mLightGroup = 0;   // its boxes have no normals to light
                u->mDrawMode |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW2;
                if (path == kLightSceneWallPath) {
                    u->mpParent = mover;
                    walls.push_back(u);
                } else {
                    u->mPos = {kLightSceneHiddenBox[0], kLightSceneHiddenBox[1], kLightSceneHiddenBox[2], 0.0f};
                    all.push_back(u);
                }
                named.push_back(model);
            }
        }
        addSceneUnits(units, kLightSceneLine, all);
        addSceneUnits(units, kLightSceneMoverLine, movers);
        addSceneUnits(units, kLightSceneWallLine, walls);
        saved = viewerSceneDocument(units);
        units.reset();
        for (cResource* r : named) r->release();
    }
    return saved;
}

std::string scheduledSceneDocument(const char* schedulePath, uint32_t line,
                                   void (*make)(std::vector<cUnit*>& all, std::vector<cResource*>& named),
                                   void (*makeNext)(std::vector<cUnit*>& all, std::vector<cResource*>& named)) {
    const std::filesystem::path here = std::filesystem::current_path();
    const std::unique_ptr<sResource> resources(new sResource(0x10000));
    std::error_code back;
    std::filesystem::current_path(here, back);
    std::string saved;
    {
        sUnit units(32, 32);
        std::vector<cUnit*> all;
        std::vector<cResource*> named;
        if (make) make(all, named);
        uScheduler* player = addSceneSchedulePlayer(schedulePath, all, named);
        addSceneUnits(units, line, all);
        if (makeNext) {
            std::vector<cUnit*> next;
            makeNext(next, named);
            addSceneUnits(units, line + 1, next);
        }
        player->setBits(cUnit::FLAG_DISP, true);
        saved = viewerSceneDocument(units, kScheduledSceneAttributes);
        units.reset();
        for (cResource* r : named) r->release();
    }
    return saved;
}

uScheduler* addSceneSchedulePlayer(const char* path, std::vector<cUnit*>& all, std::vector<cResource*>& named) {
    auto* schedule = new rScheduler;
    std::snprintf(schedule->mPath, sizeof schedule->mPath, "%s", path);
    auto* player = new uScheduler;
    player->setScheduler(schedule);
    player->mLoop = true;
    player->setPause(false);
    all.push_back(player);
    named.push_back(schedule);
    return player;
}

void addSceneUnits(sUnit& units, uint32_t line, const std::vector<cUnit*>& all) {
    for (cUnit* u : all) {
        u->setBits(cUnit::FLAG_MOVE, true);
        u->setBeFlag(cUnit::BE_ACTIVE);
        if (!units.addUnit(line, u, nullptr)) delete u;
    }
}

std::string viewerSceneDocument(sUnit& units, uint32_t attributes) {
    KxMemoryStream out;
    KxSerializer s(0x10000);
    if (!s.saveXml(&out, "Orvex Scene 1.0", &units, 0, false)) return {};
    const std::string saved = sceneInnerOf(std::string(static_cast<const char*>(out.getBuffer()), out.tell()));
    if (saved.empty()) return {};
    // The game's main system holds the renderer, the unit manager and the
    // area manager: the renderer takes the scene attributes (the light
    // scenes' give the scene view its ambient mask, which the blob and the
    // occlusion draw into), and the viewer area alone stands on the stack.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<class name=\"Orvex Scene 1.0\" type=\"cQdSysMainRenzilDulks\">\n"
           "\t<classref name=\"mpRender\" type=\"sRender\">\n"
           "\t\t<u32 name=\"SceneAttribute\" value=\"" +
           std::to_string(attributes) +
           "\"/>\n"
           "\t</classref>\n"
           "\t<classref name=\"mpArea\" type=\"sArea\">\n"
           "\t\t<array name=\"mpArea\" type=\"classref\" count=\"1\">\n"
           "\t\t\t<classref type=\"aViewer\"/>\n"
           "\t\t</array>\n"
           "\t</classref>\n"
           "\t<classref name=\"mpUnit\" type=\"sUnit\">" +
           saved + "</classref>\n</class>\n";
}

void writeViewerSceneFile(const std::string& dir, const char* path, const char* ext, const std::vector<uint8_t>& bytes,
                          bool* ok) {
    sceneWriteBytes(sceneFileOf(dir, path, ext), bytes.data(), bytes.size(), ok);
}

cUnit* makeLightSceneShadow(LightSceneShadow kind) {
    auto common = [](uShadow& s) {
        s.mTargetLightEnable = true;
        s.mMapSize = 512;
        s.mShadowViewDistance = 2500.0f;
        s.mBackforwardViewDistance = 1500.0f;
        s.mPCFType = 1;
        s.mShadowDepthBias = 0.002f;   // the ground casts onto itself too
    };
    switch (kind) {
    case LightSceneShadow::StableDepth:
    case LightSceneShadow::StableVariance: {
        auto* s = new uStableShadow;
        common(*s);
        s->mCascadeEnable = true;
        s->mShadowMapType = kind == LightSceneShadow::StableVariance ? 1u : 0u;
        return s;
    }
    case LightSceneShadow::Uniform: {
        auto* s = new uUniformShadow;
        common(*s);
        s->mShadowViewSize = {600.0f, 600.0f, 0.0f, 0.0f};
        return s;
    }
    case LightSceneShadow::LightSpace: {
        auto* s = new uLightSpaceShadow;
        common(*s);
        return s;
    }
    default: return nullptr;
    }
}

std::vector<cUnit*> makeLightSceneLocalShadows() {
    std::vector<cUnit*> all;
    // Two spots from above on each side of the figure's walk, each followed
    // by its shadow; the figure walks through their pools. They hang low
    // with short ranges: a shadow's sphere that held the viewer's eye
    // covered the view whichever way the camera turned, so no shadow ever
    // gave up its map set. Turned aside, the far spot's sphere leaves the
    // view and the point shadow takes its set.
    for (float x : {-150.0f, 150.0f}) {
        auto* spot = new uSpotLight;
        spot->mPos = {x, 400.0f, kSceneFigureZ - 120.0f, 0.0f};
        // At the middle of the figure's walk, so that its shadows fall in the pools.
        const float d[3] = {-kLightSceneWalk * 0.5f - x, -400.0f, 120.0f};
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        spot->mDir = {d[0] / len, d[1] / len, d[2] / len, 0.0f};
        spot->mCone = 40.0f;
        spot->mSpread = 15.0f;
        // Full light over the pools (420 and 490 from the lights), none past 600.
        spot->mStart = 520.0f;
        spot->mEnd = 600.0f;
        // Bright against the infinite light, so that their shadows show.
        spot->mColor = x < 0.0f ? vector4{1.8f, 1.0f, 0.8f, 0.0f} : vector4{0.8f, 1.8f, 1.0f, 0.0f};
        auto* shadow = new uSpotShadow;
        shadow->mTargetLightEnable = true;
        shadow->mpTargetLight = spot;
        shadow->mShadowDepthBias = 0.0005f;
        all.push_back(spot);
        all.push_back(shadow);
    }
    // And the scene's point light's shadow (the document gives it the light).
    auto* point = new uPointShadow;
    point->mTargetLightEnable = true;
    point->mMapSize = 128;
    point->mShadowDepthBias = 0.0005f;
    all.push_back(point);
    // In shadow group 1, which the local lights take and the infinite light
    // does not: each darkens the local lights' pools, not the sun's light.
    for (cUnit* u : all)
        if (auto* shadow = kxCast<uShadow>(u)) {
            shadow->mManagedType = 2;   // the shadow system's map sets
            shadow->mMapSize = shadow->mMapSize < 256 ? shadow->mMapSize : 256;
            shadow->mShadowGroup = 1;
        } else if (auto* light = kxCast<uLight>(u)) {
            light->mShadowGroup0 = 0.0f;
            light->mShadowGroup1 = 1.0f;
        }
    return all;
}

bool writeLightScene(const std::string& rootDir, uint32_t meshLayout) {
    return writeLightSceneWith(rootDir, meshLayout, LightSceneShadow::StableDepth);
}

bool writeLightSceneWith(const std::string& rootDir, uint32_t meshLayout, LightSceneShadow shadowKind, bool walking,
                         bool localShadows) {
    bool ok = true;
    // The resource manager's type table puts models and schedules under the
    // native folder, materials under the resource folder.
    const std::string resourceDir = rootDir + "/resource", nativeDir = rootDir + "/nativePC";
    std::vector<cUnit*> extra;
    if (cUnit* shadow = makeLightSceneShadow(shadowKind)) extra.push_back(shadow);
    if (localShadows)
        for (cUnit* u : makeLightSceneLocalShadows()) extra.push_back(u);
    std::string doc = lightSceneDocumentWith(extra, walking, localShadows);
    if (doc.empty()) return false;
    if (localShadows) {
        // The shadow system hands out two map sets of each kind, so that
        // one of the three local shadows waits for one.
        const std::string mark = "\t<classref name=\"mpArea\"";
        const size_t at = doc.find(mark);
        if (at == std::string::npos) return false;
        doc.insert(at, "\t<classref name=\"mpShadow\" type=\"sShadow\">\n"
                       "\t\t<bool name=\"mManagementEnable\" value=\"true\"/>\n"
                       "\t\t<u32 name=\"mResourceNum\" value=\"2\"/>\n"
                       "\t</classref>\n");
    }
    sceneWriteBytes(std::filesystem::path(rootDir) / "startup.xfw", doc.data(), doc.size(), &ok);
    const std::vector<uint8_t> ground = lightSceneGround(meshLayout, 0.0f, 1, shadowKind != LightSceneShadow::Off),
                               groundMrl = lightSceneGroundMaterial();
    sceneWriteBytes(sceneFileOf(nativeDir, kLightSceneGroundPath, "mod"), ground.data(), ground.size(), &ok);
    sceneWriteBytes(sceneFileOf(resourceDir, kLightSceneGroundPath, "mrl"), groundMrl.data(), groundMrl.size(), &ok);
    // With a shadow the figure casts in shadow group 0 (and 1 with the local shadows).
    ModModel figureModel = sampleFigureModel();
    if (shadowKind != LightSceneShadow::Off)
        for (ModPrimitive& p : figureModel.primitives)
            p.passMask |= uBaseModel::PASS_SHADOW | (localShadows ? uint32_t(uBaseModel::PASS_SHADOW2) : 0u);
    const std::vector<uint8_t> figure = writeMod(figureModel), figureMrl = sampleFigureMaterials();
    sceneWriteBytes(sceneFileOf(nativeDir, kLightSceneFigurePath, "mod"), figure.data(), figure.size(), &ok);
    sceneWriteBytes(sceneFileOf(resourceDir, kLightSceneFigurePath, "mrl"), figureMrl.data(), figureMrl.size(), &ok);
    if (localShadows) {
        const std::vector<uint8_t> wall = sceneBoxModel(kLightSceneWallCentre, kLightSceneWallHalf),
                                   box = shadowBoxModel(), boxMrl = sampleFigureMaterials();
        sceneWriteBytes(sceneFileOf(nativeDir, kLightSceneWallPath, "mod"), wall.data(), wall.size(), &ok);
        sceneWriteBytes(sceneFileOf(resourceDir, kLightSceneWallPath, "mrl"), boxMrl.data(), boxMrl.size(), &ok);
        sceneWriteBytes(sceneFileOf(nativeDir, kShadowBoxPath, "mod"), box.data(), box.size(), &ok);
        sceneWriteBytes(sceneFileOf(resourceDir, kShadowBoxPath, "mrl"), boxMrl.data(), boxMrl.size(), &ok);
    }
    const std::vector<uint8_t> schedule = lightSceneSchedule(walking, localShadows, localShadows);
    if (schedule.empty()) return false;
    sceneWriteBytes(sceneFileOf(nativeDir, kLightSceneSchedulePath, "sdl"), schedule.data(), schedule.size(), &ok);
    return ok;
}

std::vector<uint8_t> shadowBoxModel() { return sceneBoxModel(kShadowBoxCentre, kShadowBoxHalf); }

std::vector<uint8_t> sceneBoxModel(const float centre[3], const float half[3]) {
    ModModel m;
    m.materials = {"body"};
    ModPrimitive p;
    p.vertexDecl = shobj::kQuadFormat;
    p.passMask |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW2;   // casts in either group
    appendBox(m, centre, half, 0xFF80C0E0u);
    p.indexCount = uint32_t(m.indices.size());
    ModBounds b;
    for (int k = 0; k < 3; ++k) {
        b.sphere[k] = b.obb[12 + k] = centre[k];
        b.min[k] = centre[k] - half[k];
        b.max[k] = centre[k] + half[k];
        b.extent[k] = half[k];
        m.boxMin[k] = b.min[k], m.boxMax[k] = b.max[k];
        m.sphere[k] = centre[k];
    }
    const float r = std::sqrt(half[0] * half[0] + half[1] * half[1] +
                              half[2] * half[2]);
    b.sphere[3] = m.sphere[3] = r;
    p.bounds = {b};
    m.primitives = {p};
    return writeMod(m);
}

std::vector<uint8_t> litBoxModel(uint32_t meshLayout, const float centre[3], const float half[3], const float colour[3]) {
    ModModel m = litSquare(meshLayout, 1.0f);
    m.materials = {"body"};
    m.vertices.clear();
    m.indices.clear();
    // Each face as the lit square: its normal n, its x along u and its y
    // along v, u x v = n, so that the square's winding faces out.
    struct Face {
        int n[3], u[3], v[3];
    };
    static constexpr Face kFaces[6] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    };
    for (const Face& f : kFaces) {
        const uint16_t first = uint16_t(m.vertices.size() / 64);
        for (int k = 0; k < 4; ++k) {
            const float s = float(k & 1) * 2 - 1, t = float(k >> 1) * 2 - 1;
            float v[16] = {};
            for (int a = 0; a < 3; ++a) {
                v[a] = centre[a] + half[a] * (float(f.n[a]) + s * float(f.u[a]) + t * float(f.v[a]));
                v[3 + a] = float(f.n[a]);
                v[6 + a] = float(f.u[a]);
            }
            v[9] = 1.0f;
            v[10] = float(k & 1), v[11] = float(k >> 1);
            v[12] = colour[0], v[13] = colour[1], v[14] = colour[2], v[15] = 1.0f;
            const auto* b = reinterpret_cast<const uint8_t*>(v);
            m.vertices.insert(m.vertices.end(), b, b + sizeof v);
        }
        for (uint16_t i : {0, 1, 2, 1, 3, 2}) m.indices.push_back(uint16_t(first + i));
    }
    m.vertexNum = 24;
    m.polygonNum = 12;
    ModPrimitive& p = m.primitives[0];
    p.indexCount = uint32_t(m.indices.size());
    p.passMask |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW_RECEIVE;
    ModBounds& b = p.bounds[0];
    float r2 = 0.0f;
    for (int k = 0; k < 3; ++k) {
        b.sphere[k] = b.obb[12 + k] = m.sphere[k] = centre[k];
        b.min[k] = m.boxMin[k] = centre[k] - half[k];
        b.max[k] = m.boxMax[k] = centre[k] + half[k];
        b.extent[k] = half[k];
        r2 += half[k] * half[k];
    }
    b.sphere[3] = m.sphere[3] = std::sqrt(r2);
    return writeMod(m);
}

namespace {
// The spot light above the box and its shadow, a depth map filtered 2 x 2;
// in shadow group 1, the spot taking that group alone.
void addSpotShadowBox(std::vector<cUnit*>& all, bool group1 = false) {
    auto* spot = new uSpotLight;
    spot->mPos = {kSpotShadowBoxLight[0], kSpotShadowBoxLight[1], kSpotShadowBoxLight[2], 0.0f};
    const float* d = kSpotShadowBoxDir;
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    spot->mDir = {d[0] / len, d[1] / len, d[2] / len, 0.0f};   // the light takes a unit direction
    spot->mCone = kSpotShadowBoxCone;
    spot->mSpread = kSpotShadowBoxSpread;
    spot->mStart = 1500.0f;
    spot->mEnd = 2000.0f;
    spot->mColor = {0.9f, 0.9f, 0.9f, 0.0f};
    auto* shadow = new uSpotShadow;
    shadow->mTargetLightEnable = true;
    shadow->mpTargetLight = spot;
    shadow->mMapSize = 256;
    shadow->mPCFType = 1;
    shadow->mShadowDepthBias = 0.0005f;   // the ground casts onto itself too
    if (group1) {
        spot->mShadowGroup0 = 0.0f;
        spot->mShadowGroup1 = 1.0f;
        shadow->mShadowGroup = 1;
    }
    all.push_back(spot);
    all.push_back(shadow);
}
// The point light above the box and its shadow, a variance map of six
// faces, blurred face by face.
void addPointShadowBox(std::vector<cUnit*>& all, const float* at = kPointShadowBoxLight) {
    auto* point = new uPointLight;
    point->mPos = {at[0], at[1], at[2], 0.0f};
    point->mStart = 1200.0f;
    point->mEnd = kPointShadowBoxRange;
    point->mColor = {0.9f, 0.9f, 0.9f, 0.0f};
    auto* shadow = new uPointShadow;
    shadow->mTargetLightEnable = true;
    shadow->mpTargetLight = point;
    shadow->mMapSize = 128;
    shadow->mShadowDepthBias = 0.0005f;   // the ground casts onto itself too
    all.push_back(point);
    all.push_back(shadow);
}
} // namespace

bool writePointShadowBoxScene(const std::string& rootDir, uint32_t meshLayout) {
    return writeShadowBoxSceneOf(rootDir, meshLayout, ShadowBoxLight::Point);
}

bool writePointPostScene(const std::string& rootDir, uint32_t meshLayout) {
    return writeShadowBoxSceneOf(rootDir, meshLayout, ShadowBoxLight::PointPost);
}

bool writeShadowBoxScene(const std::string& rootDir, uint32_t meshLayout) {
    return writeShadowBoxSceneOf(rootDir, meshLayout, ShadowBoxLight::Sun);
}

bool writeSpotShadowBoxScene(const std::string& rootDir, uint32_t meshLayout) {
    return writeShadowBoxSceneOf(rootDir, meshLayout, ShadowBoxLight::Spot);
}

bool writeSpotShadowBoxUnderSunScene(const std::string& rootDir, uint32_t meshLayout) {
    return writeShadowBoxSceneOf(rootDir, meshLayout, ShadowBoxLight::SpotUnderSun);
}

bool writeShadowBoxSceneOf(const std::string& rootDir, uint32_t meshLayout, ShadowBoxLight light) {
    bool ok = true;
    const std::string resourceDir = rootDir + "/resource", nativeDir = rootDir + "/nativePC";
    std::string doc;
    {
        const std::filesystem::path here = std::filesystem::current_path();
        const std::unique_ptr<sResource> resources(new sResource(0x10000));
        std::error_code back;
        std::filesystem::current_path(here, back);
        sUnit units(32, 32);
        std::vector<cUnit*> all;
        uInfiniteLight* sun = nullptr;
        const bool underSun = light == ShadowBoxLight::SpotUnderSun;
        if (light == ShadowBoxLight::Sun || underSun) {
            sun = new uInfiniteLight;
            sun->mDir = {kShadowBoxSunTravel[0], kShadowBoxSunTravel[1], kShadowBoxSunTravel[2], 0.0f};
            const float c = underSun ? kSpotBoxSunColor : 0.8f;
            sun->mColor = {c, c, c, 0.0f};
            all.push_back(sun);
        }
        std::vector<cResource*> named;
        for (const char* path : {kLightSceneGroundPath, kShadowBoxPath}) {
            auto* model = new rModel;
            std::snprintf(model->mPath, sizeof model->mPath, "%s", path);
            auto* u = new uBaseModel;
            u->setModel(model);
            const bool box = path == kShadowBoxPath;
            // The box casts and is not lit (no normals); the ground casts
            // (its lit pass reads the light mask) and receives, the casters'
            // depth bias keeping it out of its own shadow.
            if (box) u->mLightGroup = 0;
            u->mDrawMode |= uBaseModel::PASS_SHADOW | (box ? 0u : uint32_t(uBaseModel::PASS_SHADOW_RECEIVE));
            // Under the sun as well: casting and receiving in both groups.
            if (underSun)
                u->mDrawMode |= uBaseModel::PASS_SHADOW2 | (box ? 0u : uint32_t(uBaseModel::PASS_SHADOW2_RECEIVE));
            all.push_back(u);
            named.push_back(model);
        }
        if (underSun) {
            addSpotShadowBox(all, true);
        } else if (sun) {
            for (LightSceneShadow kind : {LightSceneShadow::StableDepth, LightSceneShadow::StableVariance,
                                          LightSceneShadow::Uniform, LightSceneShadow::LightSpace}) {
                auto* shadow = static_cast<uShadow*>(makeLightSceneShadow(kind));
                shadow->mpTargetLight = sun;
                all.push_back(shadow);
            }
        } else if (light == ShadowBoxLight::Spot) {
            addSpotShadowBox(all);
        } else if (light == ShadowBoxLight::PointPost) {
            addPointShadowBox(all, kPointPostLight);
        } else {
            addPointShadowBox(all);
        }
        addSceneUnits(units, kLightSceneLine, all);
        doc = viewerSceneDocument(units);
        units.reset();
        for (cResource* r : named) r->release();
    }
    if (doc.empty()) return false;
    sceneWriteBytes(std::filesystem::path(rootDir) / "startup.xfw", doc.data(), doc.size(), &ok);
    const std::vector<uint8_t> ground = lightSceneGround(meshLayout, 0.0f, 1, true), groundMrl = lightSceneGroundMaterial();
    sceneWriteBytes(sceneFileOf(nativeDir, kLightSceneGroundPath, "mod"), ground.data(), ground.size(), &ok);
    sceneWriteBytes(sceneFileOf(resourceDir, kLightSceneGroundPath, "mrl"), groundMrl.data(), groundMrl.size(), &ok);
    const std::vector<uint8_t> box = light == ShadowBoxLight::PointPost ? sceneBoxModel(kPointPostCentre, kPointPostHalf)
                                                                         : shadowBoxModel(),
                               boxMrl = sampleFigureMaterials();
    sceneWriteBytes(sceneFileOf(nativeDir, kShadowBoxPath, "mod"), box.data(), box.size(), &ok);
    sceneWriteBytes(sceneFileOf(resourceDir, kShadowBoxPath, "mrl"), boxMrl.data(), boxMrl.size(), &ok);
    return ok;
}

} // namespace content
