// Writes the sample pack's shader files into a resource folder:
//   write_shader_pack RESOURCE_DIR NATIVE_DIR
// "system\shader\ShaderPackage" (the system table) into the resource folder
// and the archive "sa\DX9\package" into the native one, holding "sc\DX9\package": programs for the requests of
// the cabinet's own frame and a lit model's, found by running the frame code headless with the
// shader system's misses recorded, in rounds until the frame asks nothing
// new, on the recording and the rasterising device; and the scene manager's system textures
// into the native folder.
#include "content/ArcWriter.h"
#include "content/CaptureContent.h"
#include "content/CaptureScene.h"
#include "content/FilterScenes.h"
#include "content/LightFxScene.h"
#include "content/ScreenFxScene.h"
#include "engine/filter/uVolumeNoiseFilter.h"
#include "engine/filter/uTVNoiseFilter.h"
#include "content/LightScene.h"
#include "content/MeadowScene.h"
#include "content/SkyScene.h"
#include "content/WaterScene.h"
#include "engine/filter/uGodRaysFilter.h"
#include "engine/scenefx/uAdhesion.h"
#include "engine/scenefx/uDPEnvMap.h"
#include "engine/scenefx/uEnvMap.h"
#include "engine/scenefx/uGraphPatch.h"
#include "engine/scenefx/uMirage.h"
#include "engine/scenefx/uProjectionTexture.h"
#include "engine/scenefx/uReflectionMap.h"
#include "engine/scenefx/uScreenSpace.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scenefx/uWater.h"
#include "content/SkyWriter.h"
#include "content/TexWriter.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rGrass.h"
#include "engine/environment/rSky.h"
#include "engine/environment/sGrass.h"
#include "engine/environment/uGrass.h"
#include "engine/environment/rGrass2.h"
#include "engine/environment/rGrass2Setting.h"
#include "engine/environment/uGrass2.h"
#include "engine/environment/uGrassMark.h"
#include "engine/environment/uGrassReceiver.h"
#include "engine/environment/uGrassWind.h"
#include "engine/environment/uWind.h"
#include "engine/environment/uFog.h"
#include "engine/environment/uSky.h"
#include "engine/environment/uSkyFog.h"
#include "content/ModWriter.h"
#include "content/SampleFigureWriter.h"
#include "content/SceneTextures.h"
#include "content/ScreenFilterContent.h"
#include "content/WaterContent.h"
#include "content/ShaderMapping.h"
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/app/cUnit.h"
#include "engine/app/sUnit.h"
#include "engine/app/uFreeCamera.h"
#include "engine/filter/uRadialBlurFilter.h"

#include "engine/filter/uFeedbackBlurFilter.h"
#include "engine/filter/uFishEyeFilter.h"
#include "engine/filter/uImagePlaneFilter.h"

#include "engine/light/uLight.h"
#include "engine/light/sShadow.h"
#include "engine/light/uShadow.h"
#include "engine/model/rModel.h"
#include "engine/model/uBaseModel.h"
#include "engine/model/uModel.h"
#include "engine/model/uSwingModel.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/rMaterial.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/cPrimDrawer.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"
#include "engine/scene/sScene.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sShader2.h"
#include "platform/gfx/Trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

bool writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

constexpr uint32_t kMaxRounds = 8;

// The shadows' maps here: the smallest a map takes (sizes round up to 32).
// The caster, blur and receive passes ask the same at any size, and on the
// rasterising device the caster and blur passes cost by the map's pixels.
constexpr uint32_t kLearnMapSize = 32;

// The cabinet's screen-space primitives (system text, cockpits, the screen
// quads) in every view: untextured, textured, and textured with a mask.
class PrimitiveSweep : public cUnit {
public:
    PrimitiveSweep() {
        setDrawView(0x3FF);
        mDrawMode = 1;
        setBits(FLAG_DRAW | FLAG_DISP, true);
        setBeFlag(BE_ACTIVE);
        for (rTexture*& t : mTextures) {
            t = new rTexture;
            t->setTexture(nDraw::Texture::createEx(8, 8, 1, 1, 21, 0, 0, nullptr, nullptr));
            t->mInvWidth = t->mInvHeight = 1.0f / 8.0f;
        }
        makeDecals();
    }
    ~PrimitiveSweep() override {
        for (rTexture* t : mTextures) t->release();
    }
    void draw(cDraw* context) override {
        sPrimitive* primitives = IPrimitive();
        if (!primitives) return;
        for (int32_t mode : {1, 2}) {
            cPrimDrawer d(primitives->beginPrimByMode(context, mode, this));
            d.drawRect(0, 0, 8, 8, 0xFFFFFFFFu);
            d.setTexture(mTextures[0]);
            d.drawTexelRect(0, 0, 8, 8, 0xFFFFFFFFu, 0, 0, 1, 1);
            d.setTexture(mTextures[0], mTextures[1]);
            d.drawTexelRect(0, 0, 8, 8, 0xFFFFFFFFu, 0, 0, 1, 1);
        }
        drawWorldQuad(context, primitives);
        drawWorldSprites(context, primitives);
        drawWorldLines(context, primitives);
        drawWorldClouds(context, primitives);
        mDecals.draw(context);
    }

private:
    // A textured strip in the view's world, on the primitive system's
    // default words (the reel pictures of the stations draw so).
    void drawWorldQuad(cDraw* context, sPrimitive* primitives) {
        cPrim* r = primitives->beginPrim(context, 16, this);
        if (!r) return;
        r->setTexture(mTextures[0], nullptr, nullptr, nullptr);
        const uint32_t material = (r->mTexHandle & 0x3FF) << 16 | (primitives->mDefaultStateA & 0xFC00FFE3u) | 3;
        PrimBufferVertex v[4] = {};
        for (int i = 0; i < 4; ++i) {
            v[i].mX = float(i & 1) * 8.0f;
            v[i].mY = float(i >> 1) * 8.0f;
            v[i].mZ = -10.0f;
            v[i].mColor = 0xFFFFFFFFu;
            v[i].mU = int16_t((i & 1) * 4096);
            v[i].mV = int16_t((i >> 1) * 4096);
        }
        r->queue(material, primitives->mDefaultStateB, r->getDepthSortKey(&v[0].mX), v, 4, 6);
    }

    // The effects' sprites (command kind 4): move type 0's vertex (state bit
    // 22) and move type 20's, in the normal and the additive blend, with
    // their texture and without.
    void drawWorldSprites(cDraw* context, sPrimitive* primitives) {
        cPrim* r = primitives->beginPrim(context, 16, this);
        if (!r) return;
        for (const bool textured : {true, false}) {
            r->setTexture(textured ? mTextures[0] : nullptr, nullptr, nullptr, nullptr);
            for (const uint32_t blend : {0u, 1u})
                for (const uint32_t state : {0x400000u, 0u}) {
                    const uint32_t material = (r->mTexHandle & 0x3FF) << 16 | blend << 5 | 4;
                    PrimBufferVertex v[4] = {};
                    for (PrimBufferVertex& x : v) {
                        x.mZ = -10.0f;
                        x.mColor = 0xFFFFFFFFu;
                    }
                    r->queue(material, primitives->mDefaultStateB | state, r->getDepthSortKey(&v[0].mX), v, 4, 6);
                }
        }
    }

    // The effects' lines and ribbons: ribbons (command kind 2) in texels
    // (state bit 22) and by distance, lines (kind 1) textured and in colour
    // only, in the normal and the additive blend.
    void drawWorldLines(cDraw* context, sPrimitive* primitives) {
        cPrim* r = primitives->beginPrim(context, 16, this);
        if (!r) return;
        struct Form {
            uint32_t kind, state;
            bool textured;
        } const forms[] = {{2, 0x400000u, true}, {2, 0u, true}, {1, 0u, true}, {1, 0u, false}};
        for (const Form& f : forms) {
            r->setTexture(f.textured ? mTextures[0] : nullptr, nullptr, nullptr, nullptr);
            for (const uint32_t blend : {0u, 1u}) {
                const uint32_t handle = f.textured ? (r->mTexHandle & 0x3FF) << 16 : 0u;
                const uint32_t material = handle | blend << 5 | f.kind;
                PrimBufferVertex v[4] = {};
                for (PrimBufferVertex& x : v) {
                    x.mZ = -10.0f;
                    x.mColor = 0xFFFFFFFFu;
                }
                r->queue(material, (primitives->mDefaultStateB & ~0x400000u) | f.state, r->getDepthSortKey(&v[0].mX), v, 4,
                         6);
            }
        }
    }

    // The clouds' quads: world corners (kind 17) and billboards (kind 18),
    // with their sheet and without, carrying their batch constants.
    void drawWorldClouds(cDraw* context, sPrimitive* primitives) {
        cPrim* r = primitives->beginPrim(context, 16, this);
        if (!r) return;
        for (const uint32_t kind : {17u, 18u})
            for (const bool textured : {true, false}) {
                r->setTexture(textured ? mTextures[0] : nullptr, nullptr, nullptr, nullptr);
                const uint32_t handle = textured ? (r->mTexHandle & 0x3FF) << 16 : 0u;
                PrimBufferVertex v[4] = {};
                for (PrimBufferVertex& x : v) x.mZ = -10.0f;
                r->queue(handle | kind, 1u << 28, r->getDepthSortKey(&v[0].mX), v, 4, 6);
            }
    }

    // The decals' triangles (primitive type 14): one triangle in the view
    // under a decal looking down -z, in a new decal's own blend (added)
    // and laid over (the particles' state word of blend 0), with its
    // texture and without.
    void makeDecals() {
        if (!mDecals.allocBuffers(4, 16)) return;
        matrix44 view, proj;
        view.setLookAtRH({4.0f, 4.0f, 0.0f, 0.0f}, {4.0f, 4.0f, -10.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setOrthoRH(16.0f, 16.0f, 1.0f, 20.0f);
        const matrix44 vp = view * proj;
        for (const uint32_t word : {0x03800020u, 0u})
            for (rTexture* t : {mTextures[0], static_cast<rTexture*>(nullptr)}) {
                const int32_t d = mDecals.allocDecal();
                mDecals.setProjection(d, vp, {0.0f, 0.0f, -1.0f, 0.0f});
                mDecals.setTextures(d, t, nullptr, nullptr);
                mDecals.setStateWords(d, word, 0x80u);
                mDecals.clipTriangle(d, vp, {0.0f, 0.0f, -10.0f, 0.0f}, {8.0f, 0.0f, -10.0f, 0.0f},
                                     {0.0f, 8.0f, -10.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, 0.0f);
            }
    }

    rTexture* mTextures[2] = {};
    uAdhesion mDecals;
};

// The units a sample adds to line 0, drawn and moving; they go before the
// sample's models are unloaded.
class SampleUnits {
protected:
    explicit SampleUnits(sUnit& units) : mUnits(units) {}
    ~SampleUnits() { removeAll(); }
    void add(cUnit* u) {
        u->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, true);
        u->setBeFlag(cUnit::BE_ACTIVE);
        if (mUnits.addUnit(0, u, nullptr)) mAdded.push_back(u);
        else delete u;
    }
    // A model of the files (its mod and its materials' mrl) into `model`,
    // a figure (uModel) or a plain one, drawn in every view whatever its
    // place; false when the files do not load.
    // unit: the model unit to place (the caller's), else a plain or jointed one.
    bool addModel(rModel& model, const std::vector<uint8_t>& mod, const std::vector<uint8_t>& mrl, bool figure,
                  uint32_t lightGroup, uBaseModel* unit = nullptr) {
        auto* materials = new rMaterial;
        if (!materials->loadImage(mrl.data(), uint32_t(mrl.size())) || !materials->onLoaded() ||
            !model.loadImage(mod.data(), uint32_t(mod.size()))) {
            materials->release();
            delete unit;
            return false;
        }
        model.mpMaterialResource = materials;   // the model holds the reference now
        if (!model.onLoaded()) {
            delete unit;
            return false;
        }
        uBaseModel* u = unit ? unit : figure ? static_cast<uBaseModel*>(new uModel) : new uBaseModel;
        u->setModel(&model);
        u->mLightGroup = lightGroup;
        u->setDrawView(0x3FF);
        u->setVFCullLevel(0);
        add(u);
        return true;
    }
    void removeAll() {
        for (cUnit* u : mAdded) {
            mUnits.removeUnit(u);
            delete u;
        }
        mAdded.clear();
    }
    std::vector<cUnit*> mAdded;

private:
    sUnit& mUnits;
};

// A lit model: a square with normals and the standard material in front
// of the camera, under an infinite and a point light and a hemisphere
// light's ambient term, so that the frame asks the materials' techniques
// for their programs with the light slots bound.
class LitSample : SampleUnits {
public:
    LitSample(const sShader2& shaders, sUnit& units) : SampleUnits(units) {
        const std::vector<uint8_t> file =
            content::writeMod(content::litSquare(shaders.handleOfIndex(shobj::kMeshLayout), 50.0f));
        if (!mModel.loadImage(file.data(), uint32_t(file.size()))) return;
        nDraw::Material* list[1] = {new nDraw::MaterialStd};
        const bool set = mModel.setMaterials(list, 1);
        list[0]->release();
        if (!set) return;
        auto* model = new uBaseModel;
        model->setModel(&mModel);
        model->setDrawView(0x3FF);
        model->setVFCullLevel(0);   // drawn in every view, wherever it looks
        model->mPos = {0.0f, 0.0f, -500.0f, 0.0f};
        add(model);
        add(new uInfiniteLight);
        auto* point = new uPointLight;
        point->mPos = {0.0f, 0.0f, -450.0f, 0.0f};
        add(point);
        add(new uHemiSphereLight);
    }
    ~LitSample() {
        removeAll();
        mModel.unload();
    }
    // Whether a program is a lit model draw's that reads its first light.
    static bool readsALight(const content::SpkgProgram& p) {
        return std::find(p.handles.begin(), p.handles.end(), 477u) != p.handles.end();
    }

private:
    rModel mModel;
};

// The viewer's light scene (make run SCENARIO=lights): its ground and the
// figure with their own materials under its lights and the viewer's
// hemisphere light, with the spot at both ends of its swing and between.
class LightSceneSample : SampleUnits {
public:
    LightSceneSample(const sShader2& shaders, sUnit& units) : SampleUnits(units) {
        // The figure casts in the shadow's caster pass, the ground receives.
        content::ModModel figure = content::sampleFigureModel();
        for (content::ModPrimitive& p : figure.primitives) p.passMask |= uBaseModel::PASS_SHADOW;
        const std::vector<uint8_t> files[2][2] = {
            {content::lightSceneGround(shaders.handleOfIndex(shobj::kMeshLayout), 0.0f, 1, true),
             content::lightSceneGroundMaterial()},
            {content::writeMod(figure), content::sampleFigureMaterials()}};
        for (uint32_t k = 0; k < 2; ++k) addModel(mModel[k], files[k][0], files[k][1], k == 1, k == 1 ? 0 : kGroup);
        // And the shadow box scene's box, a plain unlit model that casts,
        // and its ground, lit by an infinite light and the viewer's
        // hemisphere light alone (a light group of its own).
        addModel(mModel[2], content::shadowBoxModel(), content::sampleFigureMaterials(), false, 0);
        addModel(mModel[3], files[0][0], files[0][1], false, kBoxGroup);
        if (mAdded.size() >= 4) {
            if (auto* ground = kxCast<uBaseModel>(mAdded[0]))
                ground->mDrawMode |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW_RECEIVE;
            if (auto* ground = kxCast<uBaseModel>(mAdded[3]))
                ground->mDrawMode |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW_RECEIVE;
            for (size_t k : {1u, 2u})
                if (auto* caster = kxCast<uBaseModel>(mAdded[k])) caster->mDrawMode |= uBaseModel::PASS_SHADOW;
        }
        for (cUnit* u : content::makeLightSceneLights()) add(u);
        add(new uHemiSphereLight);
        // The scene's shadow, following its infinite light: its caster and
        // receive programs, with a depth map and a variance map.
        mShadow = static_cast<uShadow*>(content::makeLightSceneShadow(content::LightSceneShadow::StableDepth));
        for (cUnit* u : mAdded)
            if (auto* sun = kxCast<uInfiniteLight>(u)) mShadow->mpTargetLight = sun;
        // A small map (kLearnMapSize).
        mShadow->setMapSize(kLearnMapSize);
        add(mShadow);
        mShadow->start();
        // The uniform and light-space kinds of the viewer's documents: their
        // receive parameters and the uniform map's mip chain.
        for (content::LightSceneShadow kind : {content::LightSceneShadow::Uniform, content::LightSceneShadow::LightSpace}) {
            auto* other = static_cast<uShadow*>(content::makeLightSceneShadow(kind));
            other->mpTargetLight = mShadow->mpTargetLight;
            other->setMapSize(kLearnMapSize);
            add(other);
            other->start();
            mOthers.push_back(other);
        }
        mSpot = new uSpotLight;
        content::setLightSceneSpot(*mSpot, -1.0f);
        add(mSpot);
        // A light group of their own: the ground takes the slots it takes in
        // the scene, whatever the other samples light.
        for (cUnit* u : mAdded)
            if (auto* l = kxCast<uLight>(u)) l->mGroup = kGroup;
        auto* boxSun = new uInfiniteLight;
        boxSun->mGroup = kBoxGroup;
        add(boxSun);
        // The other kinds follow it: its slot reads the light mask.
        for (uShadow* other : mOthers) other->mpTargetLight = boxSun;
        auto* boxSky = new uHemiSphereLight;
        boxSky->mGroup = kBoxGroup;
        add(boxSky);
        mBoxLights = {boxSun, boxSky};
        // The local shadows: a ground under a spot light and one under a
        // point light (each with a hemisphere light, a group of its own),
        // each light followed by its shadow; their slots read the mask.
        addModel(mModel[4], files[0][0], files[0][1], false, kSpotGroup);
        addModel(mModel[5], files[0][0], files[0][1], false, kPointGroup);
        for (size_t k : {mAdded.size() - 2, mAdded.size() - 1})
            if (auto* ground = kxCast<uBaseModel>(mAdded[k]))
                ground->mDrawMode |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW_RECEIVE;
        auto* spot = new uSpotLight;
        spot->mPos = {0.0f, 500.0f, 0.0f, 0.0f};
        spot->mDir = {0.0f, -1.0f, 0.2f, 0.0f};
        spot->mCone = 100.0f;
        spot->mEnd = 2000.0f;
        spot->mGroup = kSpotGroup;
        auto* point = new uPointLight;
        point->mPos = {0.0f, 300.0f, 0.0f, 0.0f};
        point->mEnd = 1500.0f;
        point->mGroup = kPointGroup;
        for (uint32_t group : {kSpotGroup, kPointGroup}) {
            auto* sky = new uHemiSphereLight;
            sky->mGroup = group;
            mBoxLights.push_back(sky);
        }
        mBoxLights.push_back(spot);
        mBoxLights.push_back(point);
        for (cUnit* l : {static_cast<cUnit*>(spot), static_cast<cUnit*>(point), mBoxLights[2], mBoxLights[3]}) add(l);
        uShadow* local[2] = {new uSpotShadow, new uPointShadow};
        local[0]->mpTargetLight = spot;
        local[1]->mpTargetLight = point;
        for (uShadow* other : local) {
            other->mTargetLightEnable = true;
            other->setMapSize(kLearnMapSize);
            add(other);
            other->start();
            mOthers.push_back(other);
        }
        // The lights scenario's ground: the scene's lights, its spot and
        // the two spots of its local shadows, a group of their own (the
        // light scene without them keeps its slots); the local shadows and
        // their spots have maps of their own here (the scenario's come from
        // the shadow system).
        // The local shadows are of group 1: the ground receives both
        // groups, the walking figure casts in both.
        addModel(mModel[6], files[0][0], files[0][1], false, kScenarioGroup);
        if (auto* ground = kxCast<uBaseModel>(mAdded.back()))
            ground->mDrawMode |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW_RECEIVE | uBaseModel::PASS_SHADOW2 |
                                 uBaseModel::PASS_SHADOW2_RECEIVE;
        {
            content::ModModel both = content::sampleFigureModel();
            for (content::ModPrimitive& p : both.primitives) p.passMask |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW2;
            addModel(mModel[10], content::writeMod(both), files[1][1], true, 0);
            if (auto* caster = kxCast<uBaseModel>(mAdded.back()))
                caster->mDrawMode |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW2;
        }
        std::vector<cUnit*> scenario = content::makeLightSceneLights();
        auto* scenarioSpot = new uSpotLight;
        content::setLightSceneSpot(*scenarioSpot, -1.0f);
        scenario.push_back(scenarioSpot);
        scenario.push_back(new uHemiSphereLight);
        for (cUnit* u : content::makeLightSceneLocalShadows()) scenario.push_back(u);
        uPointLight* scenarioPoint = nullptr;
        for (cUnit* u : scenario)
            if (auto* point = kxCast<uPointLight>(u)) scenarioPoint = point;
        for (cUnit* u : scenario) {
            // The region and the blob are the light scene's, sampled above.
            if (!kxCast<uLight>(u) && !kxCast<uShadow>(u)) {
                delete u;
                continue;
            }
            if (auto* l = kxCast<uLight>(u)) l->mGroup = kScenarioGroup;
            auto* shadow = kxCast<uShadow>(u);
            if (shadow) {
                shadow->mManagedType = 0;
                shadow->setMapSize(kLearnMapSize);
                if (!shadow->mpTargetLight) shadow->mpTargetLight = scenarioPoint;
            }
            add(u);
            if (shadow) {
                shadow->start();
                mOthers.push_back(shadow);
            } else if (kxCast<uLight>(u)) {
                mBoxLights.push_back(u);
            }
        }
        addSpotUnderSun(files[0][0], files[0][1]);
        addManagedQuery();
        addSceneBlocks(shaders);
    }
    // The scene-light scene's blocks, from the bytes its writer writes, where
    // it places them and under the ground's lights: a block the point light
    // does not reach asks another lit program than the ground.
    void addSceneBlocks(const sShader2& shaders) {
        const std::vector<content::LightFxBlockFiles> blocks =
            content::lightFxSceneBlocks(shaders.handleOfIndex(shobj::kMeshLayout));
        for (size_t k = 0; k < blocks.size() && k < std::size(mBlocks); ++k) {
            if (!addModel(mBlocks[k], blocks[k].model, blocks[k].material, false, kGroup)) continue;
            if (auto* block = kxCast<uBaseModel>(mAdded.back()))
                block->mDrawMode |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW_RECEIVE;
        }
    }
    // A shadow the shadow system manages draws the query of its volume in
    // each shadow pass; without its program the query counts nothing, and
    // the system takes every managed shadow of the scene for hidden. One
    // spot shadow in front of the viewer's camera, rated by the system
    // (its own maps: the rating alone decides whether it draws).
    void addManagedQuery() {
        auto* shadow = new uSpotShadow;
        shadow->mLightPos = {0.0f, 300.0f, 300.0f, 0.0f};
        shadow->mLightDir = {0.0f, -1.0f, 0.0f, 0.0f};
        shadow->mLightCone = 60.0f;
        shadow->mShadowViewDistance = 280.0f;
        shadow->mShadowGroup = 1;
        shadow->setMapSize(kLearnMapSize);
        shadow->setManagedType(1);
        add(shadow);
        shadow->start();
        mOthers.push_back(shadow);
    }
    // The spot box under the sun: a ground of both shadow groups under an
    // infinite light and a spot of group 1 with its shadow, the box
    // casting in group 1 too.
    void addSpotUnderSun(const std::vector<uint8_t>& ground, const std::vector<uint8_t>& material) {
        // And the same ground under the infinite light alone (the spot off).
        for (uint32_t k : {7u, 9u}) {
            addModel(mModel[k], ground, material, false, k == 7 ? kSunSpotGroup : kSunAloneGroup);
            if (auto* g = kxCast<uBaseModel>(mAdded.back()))
                g->mDrawMode |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW_RECEIVE | uBaseModel::PASS_SHADOW2 |
                                uBaseModel::PASS_SHADOW2_RECEIVE;
        }
        for (uint32_t k = 0; k < 2; ++k) {
            cUnit* l = k ? static_cast<cUnit*>(new uHemiSphereLight) : static_cast<cUnit*>(new uInfiniteLight);
            static_cast<uLight*>(l)->mGroup = kSunAloneGroup;
            add(l);
            mBoxLights.push_back(l);
        }
        addModel(mModel[8], content::shadowBoxModel(), content::sampleFigureMaterials(), false, 0);
        if (auto* box = kxCast<uBaseModel>(mAdded.back()))
            box->mDrawMode |= uBaseModel::PASS_SHADOW | uBaseModel::PASS_SHADOW2;
        auto* sun = new uInfiniteLight;
        sun->mGroup = kSunSpotGroup;
        auto* spot = new uSpotLight;
        spot->mPos = {0.0f, 500.0f, 0.0f, 0.0f};
        spot->mDir = {0.0f, -1.0f, 0.2f, 0.0f};
        spot->mCone = 100.0f;
        spot->mEnd = 2000.0f;
        spot->mGroup = kSunSpotGroup;
        spot->mShadowGroup0 = 0.0f;
        spot->mShadowGroup1 = 1.0f;
        auto* sky = new uHemiSphereLight;
        sky->mGroup = kSunSpotGroup;
        for (cUnit* l : {static_cast<cUnit*>(sun), static_cast<cUnit*>(spot), static_cast<cUnit*>(sky)}) {
            add(l);
            mBoxLights.push_back(l);
        }
        auto* shadow = new uSpotShadow;
        shadow->mpTargetLight = spot;
        shadow->mTargetLightEnable = true;
        shadow->mShadowGroup = 1;
        shadow->setMapSize(kLearnMapSize);
        add(shadow);
        shadow->start();
        mOthers.push_back(shadow);
    }
    ~LightSceneSample() {
        removeAll();
        for (rModel& m : mModel) m.unload();
        for (rModel& m : mBlocks) m.unload();
    }
    // The sky scene has no shadow: its frames draw without this one, nor
    // with the box scene's lights, which other groups' models may take.
    void showShadow(bool shown) {
        if (mShadow) mShadow->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, shown);
        for (uShadow* s : mOthers) s->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, shown);
        for (cUnit* l : mBoxLights) l->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, shown);
    }
    void swing(float at) {
        if (mSpot) content::setLightSceneSpot(*mSpot, at);
        // The middle of the swing with the variance map.
        if (mShadow) mShadow->setShadowMapType(at == 0.0f ? 1u : 0u);
        for (uShadow* s : mOthers) s->setShadowMapType(at == 0.0f ? 1u : 0u);
    }

private:
    static constexpr uint32_t kGroup = 2, kBoxGroup = 4, kSpotGroup = 8, kPointGroup = 16, kScenarioGroup = 32,
                              kSunSpotGroup = 64, kSunAloneGroup = 128;   // light groups are bits
    rModel mModel[11];
    rModel mBlocks[3];
    std::vector<uShadow*> mOthers;
    std::vector<cUnit*> mBoxLights;
    uSpotLight* mSpot = nullptr;
    uShadow* mShadow = nullptr;
};

// The viewer's sky scene (make run SCENARIO=sky): the sky with its sample
// setting, stars and moon, and the scene's colour fog, at the times of day
// `at` sets. While it stands, every model of the frame draws fogged, so the
// frames with it learn the fogged programs and those without the plain ones.
class SkySceneSample : SampleUnits {
public:
    SkySceneSample(const sShader2& shaders, sUnit& units) : SampleUnits(units), mUnits(units) {
        // The scene's ground and figure with their materials, under the
        // scene's lights, all of its light group.
        const std::vector<uint8_t> files[2][2] = {
            {content::lightSceneGround(shaders.handleOfIndex(shobj::kMeshLayout), 12000.0f, 24),
             content::lightSceneGroundMaterial(true)},
            {content::writeMod(content::sampleFigureModel()), content::sampleFigureMaterials(true)}};
        for (uint32_t k = 0; k < 2; ++k)
            addModel(mModel[k], files[k][0], files[k][1], k == 1, content::kSkySceneLightGroup);
        for (cUnit* u : content::makeSkySceneLights()) SampleUnits::add(u);
        mSky = new uSky;
        auto* setting = new rSky;
        auto* stars = new rStarCatalog;
        content::SkyFile file;
        const std::vector<uint8_t> skyBytes = content::writeSky(file),
                                   starBytes = content::writeStarCatalog(content::sampleStars());
        KxMemoryStream in(const_cast<uint8_t*>(skyBytes.data()), uint32_t(skyBytes.size()), KxMemoryStream::FLAG_READ);
        KxMemoryStream starIn(const_cast<uint8_t*>(starBytes.data()), uint32_t(starBytes.size()),
                              KxMemoryStream::FLAG_READ);
        const bool loaded = setting->load(&in) && stars->load(&starIn);
        rTexture* textures[3] = {texture(content::softDotTexture(16)), texture(content::skyDiscTexture(64, false)),
                                 texture(content::skyDiscTexture(64, true))};
        // The setting and the sky take our references to the textures.
        setting->setSunTexture(textures[1]);
        setting->setMoonTexture(textures[2]);
        if (loaded) {
            mSky->setResource(setting);
            mSky->setStarCatalog(stars);
        }
        setting->release();
        stars->release();
        mSky->mpStarTexture = textures[0];
        mSky->mMoonEnable = true;
        mFog = new uColorFog;
        mFog->mDistanceType = 1;
        mFog->mStart = 600.0f;
        mFog->mEnd = 5000.0f;
        add(mFog);
        // The screen variant's daytime fog (SCENARIO=sky-screenfog).
        mAir = new uLightScatteringFog;
        mAir->mRenderType = 2;
        add(mAir);
        if (mAir) mAir->setBits(cUnit::FLAG_DISP, false);
        add(mSky);
    }
    ~SkySceneSample() {
        // The sky's own fog first, while the sky it reads lives.
        if (cUnit* own = mSky ? static_cast<cUnit*>(mSky->getFogUnit()) : nullptr) {
            mUnits.removeUnit(own);
            delete own;
        }
        for (cUnit* u : {static_cast<cUnit*>(mFog), static_cast<cUnit*>(mAir), static_cast<cUnit*>(mSky)}) {
            if (!u) continue;
            mUnits.removeUnit(u);
            delete u;
        }
        removeAll();
        for (rModel& m : mModel) m.unload();
    }
    void at(uint32_t time) {
        if (mSky) mSky->mTime = time;
    }
    uInfiniteLight* sun() const {
        for (cUnit* u : mAdded)
            if (auto* l = kxCast<uInfiniteLight>(u)) return l;
        return nullptr;
    }
    // Which fog the models take: the colour fog, or the sky's own (on the
    // line the sample moves), one at a time, as the scene picks one of
    // two it sees alike by their places in memory.
    void skyFog(bool on) {
        if (mFog) mFog->setBits(cUnit::FLAG_DISP, !on);
        if (!mSky) return;
        mSky->setFogUnitLine(0);
        mSky->setUseFog(on);
    }
    // The screen variant: the colour fog (by night) or the scattering fog
    // (by day) as a pass over the depth, the sky's own fog off.
    void screenFogs(bool day) {
        if (mFog) mFog->mRenderType = 2, mFog->setBits(cUnit::FLAG_DISP, !day);
        if (mAir) mAir->setBits(cUnit::FLAG_DISP, day);
        if (mSky) mSky->setUseFog(false);
    }

private:
    static rTexture* texture(const std::vector<uint8_t>& bytes) {
        KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        auto* t = new rTexture;
        if (t->load(&in)) return t;
        t->release();
        return nullptr;
    }
    void add(cUnit*& u) {
        u->setBits(cUnit::FLAG_MOVE | cUnit::FLAG_DRAW | cUnit::FLAG_DISP, true);
        u->setBeFlag(cUnit::BE_NEW);
        if (!mUnits.addUnit(0, u, nullptr)) {
            delete u;
            u = nullptr;
        }
    }
    template <class T>
    void add(T*& u) {
        cUnit* c = u;
        add(c);
        if (!c) u = nullptr;
    }
    sUnit& mUnits;
    rModel mModel[2];
    uSky* mSky = nullptr;
    uColorFog* mFog = nullptr;
    uLightScatteringFog* mAir = nullptr;
};

// The viewer's filter scene (make run SCENARIO=filters): its radial blur
// with a mask bound and its tone-map control's measurement chain.
class FilterSceneSample : SampleUnits {
public:
    explicit FilterSceneSample(sUnit& units) : SampleUnits(units) {
        for (cUnit* u : content::makeFilterSceneFilters()) {
            if (auto* blur = kxCast<uRadialBlurFilter>(u))
                if (auto* mask = kxCast<rTexture>(blur->mParam.mpMaskTexture))
                    mask->setTexture(nDraw::Texture::createEx(8, 8, 1, 1, 39, 0, 0, nullptr, nullptr));
            u->setDrawView(0x3FF);
            add(u);
        }
    }
};

// The viewer's periphery scene (make run SCENARIO=periphery): its lens, a
// picture and a cube backdrop, the cross-fade over a held capture, and the
// feedback's trail.
class PeripherySceneSample : SampleUnits {
public:
    explicit PeripherySceneSample(sUnit& units) : SampleUnits(units) {
        auto* picture = new rTexture;
        picture->setTexture(nDraw::Texture::createEx(8, 8, 1, 1, 39, 0, 0, nullptr, nullptr));
        auto* cube = new rTexture;
        cube->setTexture(nDraw::Texture::createEx(8, 8, 1, 6, 39, 0, nDraw::Texture::MISC_CUBE, nullptr, nullptr));
        auto* flat = new uImagePlaneFilter;
        flat->setTexture(picture);
        auto* backdrop = new uImagePlaneFilter;
        backdrop->setTexture(cube);
        picture->release();
        cube->release();
        for (cUnit* u : std::initializer_list<cUnit*>{new uFishEyeFilter, flat, backdrop, new uCrossFadeFilter,
                                                      new uFeedbackBlurFilter}) {
            u->setDrawView(0x3FF);
            add(u);
        }
        // A capture held from the first frame's end on: the fade draws it.
        if (sRender* r = IRender()) r->requestCapture();
    }
    ~PeripherySceneSample() {
        if (sRender* r = IRender()) r->releaseCapture();
    }
};

// The viewer's screen-filter scene (make run SCENARIO=screenfx): the
// television with its shocks, the screen-space outline and its mask
// filter, the volume noise and the edge smoothing.
class ScreenFxSceneSample : SampleUnits {
public:
    explicit ScreenFxSceneSample(sUnit& units) : SampleUnits(units) {
        for (cUnit* u : content::makeScreenFxSceneFilters()) {
            // The television's noise and scan-line mask and the noise volume
            // as the system's files hold them (they key the programs).
            if (auto* tv = kxCast<uTVNoiseFilter>(u)) {
                auto* noise = new rTexture;
                noise->setTexture(nDraw::Texture::createEx(64, 64, 1, 1, 39, 0, 0, nullptr, nullptr));
                auto* mask = new rTexture;
                mask->setTexture(nDraw::Texture::createEx(1, 2, 1, 1, 39, 0, 0, nullptr, nullptr));
                tv->setNoiseTexture(noise);
                tv->setMaskTexture(mask);
                noise->release();
                mask->release();
            }
            if (auto* v = kxCast<uVolumeNoiseFilter>(u); v && !v->mpVolumeNoiseTexture) {
                auto* volume = new rTexture;
                volume->setTexture(nDraw::Texture::create3D(8, 8, 8, 1, 1, 39, 0, 0, nullptr, nullptr));
                v->setNoiseTexture(volume);
                volume->release();
            }
            u->setDrawView(0x3FF);
            add(u);
        }
    }
};

// The viewer's scene-light scene (make run SCENARIO=lightfx): its colour
// grade, the curves' row and the pass that reads it, the glow's chain, and
// the depth of field's passes (its targets come with the sync step).
class LightFxSceneSample : SampleUnits {
public:
    explicit LightFxSceneSample(sUnit& units) : SampleUnits(units) {
        for (cUnit* u : content::makeLightFxSceneFilters()) {
            u->setDrawView(0x3FF);
            u->sync();
            // The shafts make their targets in the update after a change.
            if (auto* rays = dynamic_cast<uGodRaysFilter*>(u)) rays->moveAfter();
            add(u);
        }
    }
};

// The viewer's water scene (make run SCENARIO=water): the water with its
// passes (reflection, ripple map, caustics, surface) and the heat haze,
// their textures stand-ins of the files' sizes.
class WaterSceneSample : SampleUnits {
public:
    explicit WaterSceneSample(sUnit& units) : SampleUnits(units) {
        uMirage* haze = nullptr;
        bool heat = false;
        for (cUnit* u : content::makeWaterSceneUnits()) {
            if (auto* w = kxCast<uWater>(u)) {
                for (rTexture* t : {w->mpDetailMap, w->mpCausticsTexture})
                    if (t) t->setTexture(nDraw::Texture::createEx(8, 8, 1, 1, 39, 0, 0, nullptr, nullptr));
                // The caustics of either side: the sample's camera may stand below the surface.
                w->mBelowCaustics.mEnable = true;
                // A small ripple map: its passes ask the same at any size.
                w->setRippleMapSize(64);
            }
            if (auto* m = kxCast<uMirage>(u); m && m->mpNoiseTexture && !m->mpNoiseTexture->getTexture())
                // A volume, as the scene's noise file holds it.
                m->mpNoiseTexture->setTexture(nDraw::Texture::create3D(8, 8, 8, 1, 1, 39, 0, 0, nullptr, nullptr));
            if (auto* b = kxCast<uBaseModel>(u); b && b->mDrawMode == uBaseModel::PASS_REFRACT) {
                // The heat source from the bytes of its files: the haze's
                // refraction pass selects its own clip for the models (1304).
                if (addModel(mHeat, content::waterSceneHeatModel(), content::sampleFigureMaterials(), false, 0)) {
                    heat = true;
                    if (auto* added = kxCast<uBaseModel>(mAdded.back())) added->mDrawMode = uBaseModel::PASS_REFRACT;
                }
                delete u;
                continue;
            }
            if (auto* m = kxCast<uMirage>(u)) haze = m;
            u->setDrawView(0x3FF);
            add(u);
        }
        // The scene's haze as type 3 asks the heat depth's programs: the
        // haze draws the heat source itself and reads that depth.
        if (haze && heat) {
            auto* deep = new uMirage;
            deep->mpNoiseTexture = haze->mpNoiseTexture;
            if (deep->mpNoiseTexture) deep->mpNoiseTexture->addRef();
            deep->mNear = haze->mNear;
            deep->mRefraction = true;
            deep->setType(3);
            deep->setHeatModel(&mHeat);
            deep->setDrawView(0x3FF);
            add(deep);
        }
    }

    ~WaterSceneSample() {
        removeAll();
        mHeat.unload();
    }

private:
    rModel mHeat;
};

// The viewer's capture scene (make run SCENARIO=captures): the cube and
// the paraboloid captures with the models in their passes, the planar
// reflection, the pools reading each, the picture-in-picture and the
// projector; the targets made from the scene's files, the projector's
// picture a stand-in of its size.
class CaptureSceneSample : SampleUnits {
public:
    explicit CaptureSceneSample(sUnit& units) : SampleUnits(units) {
        // The models draw in the captures' pass, as the scene has them.
        for (cUnit* u = units.getMoveLine(0)->getFirst(); u; u = u->getNextUnit())
            if (auto* m = kxCast<uBaseModel>(u); m && !(m->mDrawMode & uBaseModel::PASS_ENVMAP)) {
                m->mDrawMode |= uBaseModel::PASS_ENVMAP;
                mMarked.push_back(m);
            }
        rRenderTargetTexture* cube = target(content::envCubeRtex());
        rRenderTargetTexture* mirror = target(content::captureSceneMirrorRtex());
        rRenderTargetTexture* dpCube = target(content::captureSceneDpCubeRtex());
        rRenderTargetTexture* scene = target(content::sceneTextureRtex());
        for (cUnit* u : content::makeCaptureSceneUnits()) {
            if (auto* e = kxCast<uEnvMap>(u)) e->setCubeMap(cube);
            if (auto* r = kxCast<uReflectionMap>(u)) r->setReflectionMap(mirror);
            if (auto* p = kxCast<uDPEnvMap>(u)) p->setCubeMap(dpCube);
            if (auto* s = kxCast<uScreenSpace>(u)) s->setRenderTarget(scene);
            if (auto* w = kxCast<uWater>(u); w && w->mpEnvMap) {
                const std::string path = w->mpEnvMap->mPath;
                rRenderTargetTexture* t = path == content::kEnvCubePath ? cube
                                          : path == content::kCaptureSceneMirrorPath ? mirror : dpCube;
                w->mpEnvMap->release();
                w->mpEnvMap = t;
                if (t) t->addRef();
            }
            if (auto* p = kxCast<uProjectionTexture>(u)) {
                auto* t = new rTexture;
                const uint32_t n = content::kCaptureSceneProjectorSize;
                t->setTexture(nDraw::Texture::createEx(n, n, 1, 1, content::kEffectArgbFormat, 0, 0, nullptr, nullptr));
                p->setTexture(t);
                t->release();
            }
            u->setDrawView(0x3FF);
            u->start();
            add(u);
        }
        for (rRenderTargetTexture* t : {cube, mirror, dpCube, scene})
            if (t) t->release();
    }
    ~CaptureSceneSample() {
        removeAll();
        for (uBaseModel* m : mMarked) m->mDrawMode &= ~uint32_t(uBaseModel::PASS_ENVMAP);
    }

private:
    std::vector<uBaseModel*> mMarked;
    static rRenderTargetTexture* target(const std::vector<uint8_t>& bytes) {
        auto* t = new rRenderTargetTexture;
        KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        if (t->load(&in)) return t;
        t->release();
        return nullptr;
    }
};

// The viewer's meadow scene (make run SCENARIO=meadow): its field drawn as
// the scene draws it, with its winds, the global wind over a wind field and
// a mark, the sun's shadow and the receiver's point map; a smaller field of
// the same settings asks the same. The grass system stands while it draws.
class MeadowSceneSample : SampleUnits {
public:
    // sun: the sky sample's sun, or null for the sky scene's lights of its own.
    MeadowSceneSample(sUnit& units, uInfiniteLight* sun) : SampleUnits(units) {
        content::grs::FieldPlan plan = content::meadowFieldPlan();
        plan.cellsPerSide = 2;
        plan.bladesPerCluster = 20;
        const std::vector<uint8_t> bytes = content::grs::write(content::grs::field(plan));
        auto* grass = new rGrass;
        KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        if (!grass->load(&in)) {
            grass->release();
            return;
        }
        // Stand-ins of the blades' textures (no resource manager loads them here).
        for (uint32_t i = 0; i < 2; ++i) {
            auto* t = new rTexture;
            t->setTexture(nDraw::Texture::createEx(16, 64, 1, 1, content::kEffectArgbFormat, 0, 0, nullptr, nullptr));
            grass->getSetting(i).setAlbedoMap(t);
            t->release();
        }
        auto* field = new uWind;
        add(field);
        auto* global = new uGrassWindGlobal;
        global->mpWind = field;
        add(global);
        add(new uGrassWindDirection);
        add(new uGrassWindPoint);
        auto* mark = new uGrassMarkPoint(0.0f, 0.0f, 0.0f, content::kMeadowMarkReach);
        mark->mMark = 1.0f;
        add(mark);
        if (!sun)
            for (cUnit* light : content::makeSkySceneLights()) {
                if (auto* l = kxCast<uInfiniteLight>(light)) sun = l;
                add(light);
            }
        // The sun's shadow, the figure casting, and the receiver's point map
        // that both fields read.
        auto* shadow = static_cast<uShadow*>(content::makeMeadowShadow());
        shadow->mpTargetLight = sun;
        shadow->setMapSize(kLearnMapSize);
        add(shadow);
        shadow->start();
        const content::ModModel figure = content::meadowFigureModel();
        if (addModel(mFigure, content::writeMod(figure), content::sampleFigureMaterials(), true, 0))
            mAdded.back()->mDrawMode |= uBaseModel::PASS_SHADOW;
        if (addModel(mStone, content::writeMod(content::meadowStoneModel()), content::sampleFigureMaterials(), false, 0))
            mAdded.back()->mDrawMode |= uBaseModel::PASS_SHADOW;
        // The bush, swinging by its swing file.
        const std::vector<uint8_t> swg = content::meadowBushSwing();
        auto* swing = new rSwing;
        if (swing->loadImage(swg.data(), uint32_t(swg.size()))) {
            auto* bush = new uSwingModel;
            bush->mSwing.setSwing(swing);
            addModel(mBush, content::writeMod(content::meadowBushModel()), content::sampleFigureMaterials(), false, 0, bush);
        }
        swing->release();
        add(new uGrassReceiver);
        auto* meadow = new uGrass(grass);
        grass->release();   // the unit holds it
        meadow->setShaderMode(content::kMeadowGrassMode);
        meadow->mDrawMode |= content::kMeadowGrassShadowGroup;
        meadow->mAlphaTestThreshold = 0.1f;
        meadow->mLightGroup = content::kSkySceneLightGroup;
        meadow->mSH = true;
        meadow->mpWind = field;
        meadow->setDrawView(0x3FF);
        add(meadow);
        // The painted disc: its field built at once and settled, its settings
        // the scene's; the first move answers the grass system's reset.
        const std::vector<uint8_t> paintedBytes = content::meadowPaintedField();
        const std::vector<uint8_t> settingBytes = content::meadowPaintedSettings();
        auto* setting = new rGrass2Setting;
        auto* painted = new rGrass2;
        KxMemoryStream sin(const_cast<uint8_t*>(settingBytes.data()), uint32_t(settingBytes.size()), KxMemoryStream::FLAG_READ);
        KxMemoryStream pin(const_cast<uint8_t*>(paintedBytes.data()), uint32_t(paintedBytes.size()), KxMemoryStream::FLAG_READ);
        if (setting->load(&sin) && painted->load(&pin)) {
            painted->mOnlineMode = false;
            painted->build();
            for (uint32_t i = 0; i < painted->getBlockNum(); ++i)
                if (rGrass2::InstanceSet* set = painted->getBlocks()[i].mpSet) set->mSettle = 0;
            for (uint32_t slot = 0; slot < rGrass2::kSettingSlots; ++slot) painted->setSetting(slot, setting);
            auto* field2 = new uGrass2;
            field2->setGrass(painted);
            field2->mLightGroup = content::kSkySceneLightGroup;
            field2->mSH = true;
            field2->mDrawMode |= content::kMeadowGrassShadowGroup;
            field2->setDrawView(0x3FF);
            add(field2);
            field2->start();   // listed in the grass system: the receiver draws its points
            field2->move();
        }
        painted->release();
        setting->release();
    }
    ~MeadowSceneSample() {
        removeAll();
        mFigure.unload();
        mStone.unload();
        mBush.unload();
    }

private:
    rModel mFigure, mStone, mBush;
};

// Unlit models of boxes in position and colour, as the party stage's
// scenery and blocks are written, placed through their world matrix, out
// of every light's group: the stage draws so while its scene has no light.
// The figures' boxes are skinned (kind 1) to their one joint, so a second
// box, on a jointed model, asks for the joint-placed program.
class StageSample {
public:
    explicit StageSample(sUnit& units) : mUnits(units) {
        for (uint32_t k = 0; k < 2; ++k) {
            const bool skinned = k == 1;
            content::ModModel m;
            m.materials = {"body"};
            const float c[3] = {0, 0, 0}, h[3] = {20, 20, 20};
            content::ModPrimitive p;
            p.vertexDecl = shobj::kQuadFormat;
            p.firstIndex = content::appendBox(m, c, h, 0xFF4080C0u);
            p.indexCount = 36;
            p.bounds.resize(1);
            if (skinned) {
                p.flags = 1 | 1 << 3;
                m.joints.resize(1);
                m.joints[0].radius = 40.0f;
            }
            m.primitives = {p};
            const std::vector<uint8_t> file = content::writeMod(m);
            if (!mModel[k].loadImage(file.data(), uint32_t(file.size()))) return;
            nDraw::Material* list[1] = {new nDraw::MaterialStd};
            const bool set = mModel[k].setMaterials(list, 1);
            list[0]->release();
            if (!set) return;
            uBaseModel* u = skinned ? new uModel : new uBaseModel;
            u->setModel(&mModel[k]);
            u->setDrawView(0x3FF);
            u->setVFCullLevel(0);
            u->mLightGroup = 0;
            u->mPos = {skinned ? -30.0f : 30.0f, 0.0f, -400.0f, 0.0f};
            u->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, true);
            u->setBeFlag(cUnit::BE_ACTIVE);
            if (!mUnits.addUnit(0, u, nullptr)) {
                delete u;
                continue;
            }
            mUnit[k] = u;
        }
    }
    ~StageSample() {
        for (uint32_t k = 0; k < 2; ++k) {
            if (mUnit[k]) {
                mUnits.removeUnit(mUnit[k]);
                delete mUnit[k];
            }
            mModel[k].unload();
        }
    }

private:
    sUnit& mUnits;
    rModel mModel[2];
    uBaseModel* mUnit[2] = {};
};

// A request learned and its program.
struct Learned {
    sShader2::MissRequest request;
    content::SpkgProgram program;
};

// The GUI's five modes in a plain target: the GUI draws no unit of the
// frame, so they are asked as its draws ask. A texture slot's word joins the
// key (its name, sRGB bit and decode mode), and a slot keeps the texture of
// the quad before, so every mode is asked with each slot empty, plain and
// sRGB (GUI textures decode as stored).
void askGuiModes(sShader2& shaders) {
    std::vector<ShaderEntry> table(shaders.getTable(), shaders.getTable() + sShader2::kTableSize);
    const uint32_t formats[4] = {shaders.handleOfIndex(shobj::kGuiVertexFormat), 0, 0, 0};
    const uint32_t slots[3] = {shobj::kGuiTexture, shobj::kGuiTexture2, shobj::kGuiMaskTexture};
    for (uint32_t mode = 0; mode < 5; ++mode)
        for (uint32_t combo = 0; combo < 27; ++combo) {
            for (uint32_t i = 0, c = combo; i < 3; ++i, c /= 3) {
                const uint32_t word = shaders.getNameHash(slots[i]) << 12;
                table[slots[i]].mWord = c % 3 == 0 ? 0 : c % 3 == 1 ? word : word | 0x800u;
            }
            shaders.findShader(shobj::kGuiTechnique, mode, table.data(), formats, 0, 0);
        }
}

// The soft body's stage passes over a screen quad, as the simulation's
// passes ask them (no frame of the pack draws a soft body).
void askSoftBodyPasses(sShader2& shaders) {
    std::vector<ShaderEntry> table(shaders.getTable(), shaders.getTable() + sShader2::kTableSize);
    const uint32_t formats[4] = {shobj::kScreenQuadFormat, 0, 0, 0};
    for (uint32_t pass = 0; pass < 18; ++pass)
        if (content::softBodyStageOfPass(pass))
            shaders.findShader(shobj::kSoftBodyTechnique, pass, table.data(), formats, 0, 0);
}

// Runs the frame in rounds with the shader system's misses recorded and
// adds a program for each new request; false when a request maps to no
// program or the frame keeps asking. With a DAC correction the final copy
// goes through the DAC table.
bool learnFrame(const std::vector<uint8_t>& table, uint32_t dacCorrect, std::set<uint32_t>* keys,
                std::vector<content::SpkgProgram>* programs, std::vector<Learned>* learned) {
    auto* image = new uint8_t[table.size()];
    std::memcpy(image, table.data(), table.size());
    auto* t = new rShader2();
    if (!t->loadImage(image, uint32_t(table.size()))) return false;
    sRender render(0x183, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE, 0x23E);
    render.setDACCorrect(dacCorrect);
    // The programs a frame asks for do not depend on its size: the
    // rasterising device draws a small one (the full 1920 x 1080 took most
    // of the writer's time, 160 x 90 still half of it, and the pack is the
    // same byte for byte). In a window: full screen takes only the
    // adapter's modes, and the nearest to a small size is 640 x 480.
    if (plat::gfx::isRasterising()) render.setDisplayMode(false, {64, 36}, false);
    sCamera camera;
    sShader2 shaders(nullptr, t);
    sScene scene;
    sUnit units(1, 1);
    sPrimitive primitives(0x100000, 0x100000);
    // What an earlier device's frame found draws here too.
    if (!programs->empty() && !content::pushProgramPackage(shaders, *programs)) return false;
    auto* sweep = new PrimitiveSweep;
    units.addUnit(0, sweep, nullptr);
    // The shadow system rates the managed shadows, before they register.
    sShadow shadowSystem;
    shadowSystem.setManagementEnable(true);
    LitSample lit(shaders, units);
    LightSceneSample lightScene(shaders, units);
    // The filters' passes are full-screen and slow to rasterise; their
    // requests differ between the devices only in the target words, which
    // every learned request is widened over below.
    std::optional<FilterSceneSample> filterScene;
    std::optional<LightFxSceneSample> lightFxScene;
    std::optional<PeripherySceneSample> peripheryScene;
    std::optional<ScreenFxSceneSample> screenFxScene;
    if (!plat::gfx::isRasterising())
        filterScene.emplace(units), lightFxScene.emplace(units), peripheryScene.emplace(units), screenFxScene.emplace(units);
    StageSample stage(units);
    // The cabinet's screens look through an orthographic camera (its
    // projection turns the depth range): the frame draws with it and without.
    uOrthoCamera ortho;
    ortho.setBeFlag(cUnit::BE_ACTIVE);
    // And the viewer's: a perspective camera over the light scenes' ground,
    // in which the shadows' light cameras fit their maps.
    uFreeCamera viewer;
    viewer.setBeFlag(cUnit::BE_ACTIVE);
    std::vector<uint32_t> misses(8192);
    std::vector<sShader2::MissRequest> requests(misses.size());
    // Rounds: a draw made only once the draw before it has its program (a
    // clear's depth pre-pass copy) asks in the round after; the frame is
    // served when a round asks nothing new.
    bool complete = false, ok = true;
    // One frame: the units move (the lights work out their constants) and
    // the scene files its lights before the frame draws.
    auto step = [&] {
        units.moveLine(0);
        units.moveAfterLine(0);
        units.syncLine(0);   // as the game's frame: the grass receiver decides there
        scene.update();
        camera.update();
        shadowSystem.update();
        primitives.beginFrame();
        render.kickFrame();
        render.update();
        render.syncFrame();
    };
    for (uint32_t round = 0; round < kMaxRounds && !complete && ok; ++round) {
        shaders.recordMisses(misses.data(), uint32_t(misses.size()));
        shaders.recordMissRequests(requests.data());
        // And with the scene view's ambient mask, which the blob shadow
        // and the occlusion draw into and the lit models read: the
        // attribute takes effect as a frame ends, so it is set in the frame
        // before. Views 2, 3 and 5 have it: the light scenes' viewer (view
        // 5) draws with it, as their start scenes ask for it.
        for (uint32_t view = 0; view < 6; ++view) {
            camera.setViewportCamera(0, view >= 4 ? static_cast<uCamera*>(&viewer)
                                                  : view == 1 || view == 2 ? static_cast<uCamera*>(&ortho) : nullptr);
            for (int frame = 0; frame < 3; ++frame) {
                if (frame == 2)
                    render.setSceneAttribute(view == 1 || view == 2 || view == 4 ? 0x23Eu | nDraw::Scene::FLAG_AMBIENT_MASK
                                                                                  : 0x23Eu);
                lightScene.swing(float(frame - 1));
                step();
            }
        }
        // The sky scene's frames: the night's passes (stars, moon) and
        // the noon's (sun); the rounds learn what a frame draws only once an
        // earlier one has its program. The view loop ends without the
        // ambient mask, as the sky scenes' views are; the sky runs in both
        // cameras, as only the one whose projection turns the depth range
        // (the viewer's camera's) draws it.
        lightScene.showShadow(false);
        for (uCamera* view : {static_cast<uCamera*>(nullptr), static_cast<uCamera*>(&ortho)}) {
            camera.setViewportCamera(0, view);
            SkySceneSample sky(shaders, units);
            // The colour fog by night and the sky's own by day, as the scene has them.
            for (const uint32_t hour : {0u, 12u}) {
                sky.skyFog(hour == 12u);
                sky.at(hour * 3600000u);
                step();
            }
            // The meadow's field under the sky's own fog by day, as its scene has it.
            {
                sGrass grassSystem;
                MeadowSceneSample meadow(units, sky.sun());
                sky.skyFog(true);
                sky.at(12u * 3600000u);
                step();
            }
            // And as the screen variant has them, over the depth.
            for (const uint32_t hour : {0u, 12u}) {
                sky.screenFogs(hour == 12u);
                sky.at(hour * 3600000u);
                step();
            }
        }
        camera.setViewportCamera(0, nullptr);
        // The water scene's frames, on their own: the filters' slots stay as
        // the water scene leaves them. In both cameras, as the sky: the
        // viewer's turns the depth range and so the surface's states.
        // On both devices: the rasterising one's scene is sRGB, and the haze
        // reads its copy decoded and writes it encoded there.
        // The water scene has no shadow: its ground draws without one.
        {
            const bool filters = filterScene.has_value();
            filterScene.reset();
            lightFxScene.reset();
            lightScene.showShadow(false);
            for (uCamera* view : {static_cast<uCamera*>(nullptr), static_cast<uCamera*>(&ortho)}) {
                camera.setViewportCamera(0, view);
                WaterSceneSample water(units);
                for (int frame = 0; frame < 2; ++frame) step();
            }
            // The capture scene's, in both cameras.
            for (uCamera* view : {static_cast<uCamera*>(nullptr), static_cast<uCamera*>(&ortho)}) {
                camera.setViewportCamera(0, view);
                CaptureSceneSample captures(units);
                for (int frame = 0; frame < 2; ++frame) step();
            }
            // The meadow's field, under the grass system, in both cameras.
            {
                sGrass grassSystem;
                for (uCamera* view : {static_cast<uCamera*>(nullptr), static_cast<uCamera*>(&ortho)}) {
                    camera.setViewportCamera(0, view);
                    MeadowSceneSample meadow(units, nullptr);
                    for (int frame = 0; frame < 2; ++frame) step();
                }
            }
            lightScene.showShadow(true);
            // The screen-filter scene's frames without the other samples'
            // filters, as its start scene has it: a filter pass keeps the
            // sampler slot the draw before it left, and the outline's
            // detection and mask passes key on it (the others set it).
            if (screenFxScene) {
                const bool periphery = peripheryScene.has_value();
                peripheryScene.reset();
                for (uCamera* view : {static_cast<uCamera*>(nullptr), static_cast<uCamera*>(&viewer)}) {
                    camera.setViewportCamera(0, view);
                    for (int frame = 0; frame < 2; ++frame) step();
                }
                if (periphery) peripheryScene.emplace(units);
            }
            camera.setViewportCamera(0, nullptr);
            if (filters) filterScene.emplace(units), lightFxScene.emplace(units);
        }
        askGuiModes(shaders);
        askSoftBodyPasses(shaders);
        const uint32_t n = shaders.getMissCount() < misses.size() ? shaders.getMissCount() : uint32_t(misses.size());
        shaders.recordMisses(nullptr, 0);
        shaders.recordMissRequests(nullptr);
        // Each request the frame made, through the mapping table; one that
        // no row maps fails the build.
        std::vector<content::SpkgProgram> found;
        for (uint32_t i = 0; i < n; ++i) {
            if (!keys->insert(requests[i].mKey).second) continue;
            content::SpkgProgram p;
            std::string why;
            if (!content::mapShaderRequest(shaders, requests[i], &p, &why)) {
                std::fprintf(stderr, "write_shader_pack: request %08x not mapped: %s\n", requests[i].mKey,
                             why.c_str());
                ok = false;
            }
            found.push_back(p);
            learned->push_back({requests[i], p});
        }
        complete = found.empty();
        if (complete || !ok) break;
        programs->insert(programs->end(), found.begin(), found.end());
        // This round's programs draw in the next.
        ok = content::pushProgramPackage(shaders, found);
    }
    units.removeUnit(sweep);
    delete sweep;
    if (ok && !complete)
        std::fprintf(stderr, "write_shader_pack: the frame still asks for new programs after %u rounds\n", kMaxRounds);
    return ok && complete;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_shader_pack RESOURCE_DIR NATIVE_DIR\n");
        return 2;
    }
    const std::filesystem::path root(argv[1]), native(argv[2]);
    const std::vector<uint8_t> table = content::systemShaderTableFile();
    if (!writeFile(root / "system" / "shader" / "ShaderPackage.mfx", table)) return 1;

    // The frame, headless, on both devices the program meets: the recorder,
    // and the rasteriser (make run), whose targets are 8-bit and so sRGB
    // where the recorder's are float; with and without the DAC correction
    // that the game turns on.
    std::set<uint32_t> keys;
    std::vector<content::SpkgProgram> programs;
    std::vector<Learned> learned;
    for (const bool rasterising : {false, true}) {
        plat::gfx::setRasterising(rasterising);
        for (const uint32_t dac : {0u, 2u})
            if (!learnFrame(table, dac, &keys, &programs, &learned)) return 1;
    }
    plat::gfx::setRasterising(false);
    if (std::none_of(learned.begin(), learned.end(), [](const Learned& l) { return LitSample::readsALight(l.program); })) {
        std::fprintf(stderr, "write_shader_pack: the lit model asked for no lit program\n");
        return 1;
    }
    // The rasterising device's grass stage comes from the meadow's draws.
    if (std::none_of(learned.begin(), learned.end(),
                     [](const Learned& l) { return l.request.mTechnique == grassobj::kTechnique; })) {
        std::fprintf(stderr, "write_shader_pack: the meadow's field asked for no grass program\n");
        return 1;
    }
    // Each request again for every target encoding (0-15) and sRGB state:
    // the key holds them, the program does not depend on them (the device
    // writes each target in its own encoding), and the game's targets reach
    // states the frame here does not.
    for (const Learned& l : learned) {
        const sShader2::MissRequest& r = l.request;
        if (r.mTargetCount + 2 > r.mWordCount) continue;
        std::vector<uint32_t> words(r.mWords, r.mWords + r.mWordCount);
        for (uint32_t encoding = 0; encoding < 16; ++encoding)
            for (uint32_t srgb = 0; srgb < 2; ++srgb) {
                words[r.mTargetCount] = encoding;
                words[r.mTargetCount + 1] = srgb;
                const uint32_t key = sShader2::keyOfWords(words.data(), uint32_t(words.size()));
                if (!keys.insert(key).second) continue;
                content::SpkgProgram p = l.program;
                p.key = key;
                programs.push_back(p);
            }
    }
    const std::vector<uint8_t> package = content::writeSpkg(content::kSystemRendererId, programs);
    content::ArcWriter arc;
    if (!arc.add("sc\\DX9\\package", &rShaderPackage::DTI, package)) return 1;
    std::filesystem::create_directories(native / "sa" / "DX9");
    if (!arc.write((native / "sa" / "DX9" / "package.arc").string())) return 1;
    // The scene manager's three system textures.
    if (!content::writeSceneSystemTextures(native.string())) return 1;
    // The heat haze's noise volume.
    if (!content::writeWaterSystemTextures(native.string())) return 1;
    // The television look's noise and scan-line mask.
    if (!content::writeScreenFilterTextures(native.string())) return 1;
    std::printf("shader pack: %zu objects, %zu programs\n", content::systemShaderTable().size(), programs.size());
    return 0;
}
