/*
 * Builds a cloth strip and a disc as in-memory models, feeds the strip's rest shape, anchors and
 * links to the soft-body simulation as 64-texel textures, and renders the two together. The
 * constructor raises the engine singletons, start makes the resources and learns the shader
 * programs, and only then does step have any effect. Each step advances the frame counter, from
 * which the gust and the sphere's place are both computed, then moves the simulation and draws.
 * Positions live in a render target, so reading a vertex back means copying it to system memory.
 */
#include "sim/softbody/HangingStrip.h"

#include "content/ModWriter.h"
#include "engine/app/sMain.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/environment/uGrassWind.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/physics/softbody/uSimSoftBody.h"
#include "engine/physics/softbody/uSoftBody.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Raster.h"
#include "platform/gfx/Trace.h"
#include "sim/common/DrawnScene.h"
#include "sim/softbody/BuiltWeightMap.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(simsoft::BuiltWeightMap, rSoftBodyWeightMap)

namespace simsoft {

namespace {

using Texels = std::vector<std::array<float, 4>>;

// Four rows run from y = 70 down to 70 - 3 * 13.33 = 30, and sixteen columns from x = -120 to 120,
// so the strip is centred on x = 0.
constexpr float kTop = 70.0f, kRowGap = 40.0f / 3.0f, kColGap = 16.0f, kLeft = -120.0f;
// The sphere's top is at 22 + 20 = 42, above the bottom row at 30, so it reaches into the strip as
// it passes.
constexpr float kSphereY = 22.0f, kSphereR = 20.0f, kSphereSwing = 90.0f;
constexpr float kPi = 3.14159265f;

std::array<float, 3> rgb(uint32_t c) {
    return {float(c >> 16 & 0xFF) / 255.0f, float(c >> 8 & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f};
}

// Appends one 28-byte vertex: position, then colour with alpha 1. The layout must agree with the
// vertex declaration and the divisor 28 in finishModel.
void pushVertex(content::ModModel& m, float x, float y, float z, uint32_t colour) {
    const std::array<float, 3> c = rgb(colour);
    const float v[7] = {x, y, z, c[0], c[1], c[2], 1.0f};
    const size_t at = m.vertices.size();
    m.vertices.resize(at + sizeof v);
    std::memcpy(m.vertices.data() + at, v, sizeof v);
}

// Each triangle in both windings: the strip turns either face to the camera.
void pushTriangle(content::ModModel& m, uint16_t a, uint16_t b, uint16_t c) {
    // Six indices go in per call, so a quad of two triangles adds twelve.
    for (uint16_t k : {a, b, c, a, c, b}) m.indices.push_back(k);
}

// Turns the vertices and indices gathered so far into a loaded model by writing a model image and
// reading it back. The caller owns the returned reference and gets null when loading or the
// material step fails; the half-made model is released first.
rModel* finishModel(content::ModModel& m, uint32_t joints, float radius) {
    for (uint8_t j = 0; j < joints; ++j) {
        content::ModJoint joint;
        joint.number = j;
        // Joint 0 is the root, marked by parent 0xFF; any further joint hangs directly from it.
        joint.parent = j ? 0 : 0xFF;
        m.joints.push_back(joint);
    }
    m.materials = {"plain"};
    m.vertexNum = uint32_t(m.vertices.size() / 28);
    m.polygonNum = uint32_t(m.indices.size() / 3);
    content::ModPrimitive p;
    p.vertexDecl = shobj::kQuadFormat;
    p.indexCount = uint32_t(m.indices.size());
    p.bounds.resize(1);
    // The bounds are a cube and sphere about the origin. The strip passes 300, well beyond its
    // rest shape, which leaves room for it to swing.
    for (int k = 0; k < 3; ++k) p.bounds[0].min[k] = -radius, p.bounds[0].max[k] = radius;
    p.bounds[0].sphere[3] = radius;
    m.primitives = {p};
    m.sphere[3] = radius;
    for (int k = 0; k < 3; ++k) m.boxMin[k] = -radius, m.boxMax[k] = radius;
    const std::vector<uint8_t> file = content::writeMod(m);
    auto* model = new rModel;
    if (!model->loadImage(file.data(), uint32_t(file.size()))) {
        model->release();
        return nullptr;
    }
    nDraw::Material* list[1] = {new nDraw::MaterialStd};
    const bool ok = model->setMaterials(list, 1);
    // The local reference is dropped on success and failure alike, before the result is looked at.
    list[0]->release();
    if (!ok) {
        model->release();
        return nullptr;
    }
    return model;
}

} // namespace

struct HangingStrip::State {
    std::unique_ptr<sRender> render;
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sMain> main;
    std::unique_ptr<sScene> scene;
    // Holds the creation reference of every texture made by texels; the destructor releases them.
    std::vector<nDraw::Texture*> owned;
    rModel* stripModel = nullptr;
    rModel* discModel = nullptr;
    std::unique_ptr<uGrassWindDirection> wind;   // made once the scene is there
    uSoftBody body;
    uModel disc;
    uSimSoftBody* sim = nullptr;
    KxGeomSphere ball;
    sCollision::Node partner;
    uint32_t frame = 0;
    bool started = false;
    bool wasRasterising = false;

    // Makes a 64 x 1 texture of four floats a texel, one texel per vertex. Shorter input is padded
    // with zeros, and input must not exceed 64 entries. Returns null if creation fails; the caller
    // must not release the result.
    nDraw::Texture* texels(const Texels& t) {
        Texels row(64, {0, 0, 0, 0});
        std::copy(t.begin(), t.end(), row.begin());
        nDraw::Texture* x =
            nDraw::Texture::createEx(64, 1, 1, 1, 1, nDraw::Buffer::USAGE_MANAGED, 0, nullptr, row.data());
        if (x) owned.push_back(x);
        return x;
    }
    // Scene time runs at thirty steps a second, so frame 60 is 2 seconds.
    float seconds() const { return float(frame) / 30.0f; }
    // Swings between 10 and 70 over 5 seconds, or 150 frames, starting from 40 at frame 0.
    float gust() const { return 40.0f + 30.0f * std::sin(2.0f * kPi * seconds() / 5.0f); }
    // One full swing takes 8 seconds: x is 0 at frame 0, 90 at frame 60 and -90 at frame 180.
    float ballX() const { return kSphereSwing * std::sin(2.0f * kPi * seconds() / 8.0f); }
    // The gust and the sphere for this frame, then the body's step.
    void advance() {
        // Wind and sphere are set before the scene update and the body's move, so both work with
        // this frame's values.
        wind->mAmplification = gust();
        ball.mSphere = {{ballX(), kSphereY, 0.0f}, kSphereR};
        scene->update();
        sim->move();
        // The contact is reported by hand every frame, near or far, between move and moveAfter.
        sim->onContact(sCollision::CONTACT_PAIR, nullptr, &partner, nullptr, 0, 0, 0, 0, 0);
        sim->moveAfter();
    }
    // Uses the same ballX as the collider, so the picture shows where the sphere really pushes.
    // The joint's world matrix is written directly from the disc's own.
    void placeDisc() {
        disc.mPos = {ballX(), kSphereY, -50.0f, 0.0f};
        disc.updateLocalMatrix();
        disc.updateWorldMatrix();
        if (uModel::Joint* j = disc.getJoint(0)) j->WorldMat = disc.mWorldMatrix;
    }
    // The simulation's passes, then the disc and the strip on the back buffer.
    void draw() {
        sRender* r = render.get();
        cDrawRect screen;
        cDraw& d = sim::beginFrame(r, &screen);
        d.setViewport(screen);
        d.setPass(0);
        // The simulation passes come before the scene's target, camera and viewport are set up, so
        // the strip is drawn from this frame's result.
        sim->runFrame(&d);
        d.pushState(false);
        d.setRenderTargets(r->getCaptureTexture()->getRenderTargetView(0), nullptr, 0, 0, 0);
        // Orthographic, y = 20 at the centre: clip = (x / 160, (y - 20) / 90, -z / 100).
        matrix44 view = kIdentityMatrix, proj = kIdentityMatrix;
        // Matrices are row-vector style, with translation in the last row. The strip's top left
        // corner (-120, 70) lands at (-0.75, 0.56) in clip space, and the disc at z = -50 gets
        // depth 0.5.
        view.m[3][1] = -20.0f;
        proj.m[0][0] = 1.0f / 160.0f, proj.m[1][1] = 1.0f / 90.0f, proj.m[2][2] = -0.01f;
        d.setCamera(&view.m[0][0], &proj.m[0][0], screen, 1.0f);
        d.setViewport(screen);
        const float sky[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        d.clear(1, sky, 1.0f, 0);
        d.mGroupMask = uint16_t(uBaseModel::PASS_LIT);
        d.setPass(11);
        placeDisc();
        // The disc goes first so that the strip is painted over it.
        disc.draw(&d);
        body.draw(&d);
        d.popState(false);
        sim::endFrame(r);
    }
};

HangingStrip::HangingStrip() : mp(std::make_unique<State>()) {
    // Rasterising is a global switch, so its earlier value is kept for the destructor to put back.
    mp->wasRasterising = plat::gfx::isRasterising();
    plat::gfx::setRasterising(true);
    mp->render = sim::makeSceneRender();
    mp->shaders = sim::makeSystemShaders();
    mp->main = std::make_unique<sMain>();
    mp->main->mFps = 60;
    mp->main->mDeltaTime = 2;
    mp->scene = std::make_unique<sScene>();
}

// Takes things apart from the users down to what they use: the body lets go of the simulation
// before it is deleted, both models are detached before their references are dropped, and the
// engine singletons go in the reverse of their creation order.
HangingStrip::~HangingStrip() {
    if (mp->sim) {
        mp->body.setSimSoftBody(nullptr);
        delete mp->sim;
    }
    mp->body.setModel(nullptr);
    mp->disc.setModel(nullptr);
    mp->wind.reset();
    for (nDraw::Texture* t : mp->owned) t->release();
    if (mp->stripModel) mp->stripModel->release();
    if (mp->discModel) mp->discModel->release();
    mp->scene.reset();
    mp->main.reset();
    mp->shaders.reset();
    mp->render.reset();
    plat::gfx::setRasterising(mp->wasRasterising);
}

bool HangingStrip::start(std::string* why) {
    State& s = *mp;
    if (!s.render || !IRender() || !s.render->getDevice()) return *why = "no rendering device", false;
    // A second call after success keeps the running scene and builds nothing.
    if (s.started) return true;
    // The strip: row r at y = 70 - 13.3 r, column c at x = 16 c - 120.
    content::ModModel strip;
    for (uint32_t i = 0; i < kVertices; ++i)
        pushVertex(strip, kLeft + kColGap * float(i % kCols), kTop - kRowGap * float(i / kCols), 0.0f, kStripColour);
    for (uint32_t r = 0; r + 1 < kRows; ++r)
        for (uint32_t c = 0; c + 1 < kCols; ++c) {
            // The corners of one cell: a and b on the upper row, d and e below. Row 1, column 1
            // gives 17, 18, 33 and 34.
            const auto a = uint16_t(r * kCols + c), b = uint16_t(a + 1), d = uint16_t(a + kCols), e = uint16_t(d + 1);
            pushTriangle(strip, a, b, d);
            pushTriangle(strip, b, e, d);
        }
    s.stripModel = finishModel(strip, 2, 300.0f);
    // The sphere seen from the front: a disc of 24 sides.
    content::ModModel disc;
    pushVertex(disc, 0.0f, 0.0f, 0.0f, kSphereColour);
    for (uint32_t k = 0; k < 24; ++k) {
        const float a = 2.0f * kPi * float(k) / 24.0f;
        pushVertex(disc, kSphereR * std::cos(a), kSphereR * std::sin(a), 0.0f, kSphereColour);
    }
    // A fan around vertex 0; the modulo closes it, so k = 23 joins rim vertex 24 back to rim
    // vertex 1.
    for (uint16_t k = 0; k < 24; ++k) pushTriangle(disc, 0, uint16_t(1 + k), uint16_t(1 + (k + 1) % 24));
    s.discModel = finishModel(disc, 1, kSphereR);
    if (!s.stripModel || !s.discModel) return *why = "the models could not be loaded", false;

    // The device inputs: the top row on its anchors, every other vertex
    // linked to the ones above and below at their rest distance, so that
    // the columns swing in the wind and part around the sphere.
    Texels initial(kVertices), anchor(kVertices), joints(kVertices, {0, 0, 0, 0}), weights(kVertices, {1, 0, 0, 0}),
        side(kVertices, {0, 0, 1, 0}), wind(kVertices, {1, 0, 0, 0});
    Texels link[2] = {Texels(kVertices), Texels(kVertices)};
    for (uint32_t i = 0; i < kVertices; ++i) {
        const uint32_t r = i / kCols, c = i % kCols;
        const float x = kLeft + kColGap * float(c), y = kTop - kRowGap * float(r);
        const bool top = r == 0;
        // The fourth component marks an anchored vertex: 1 on the top row, 0 elsewhere.
        anchor[i] = {x, kTop, 0.0f, top ? 1.0f : 0.0f};
        initial[i] = {x, y, 0.0f, 0.0f};
        const auto to = [&](bool has, uint32_t n, float rest) {
            // An index of -1 means no link. Top vertices get none because their anchors hold them,
            // and the bottom row has none below. Vertex 20 (row 1, column 4) links to 4 and 36 at
            // rest length 13.33. For row 0 the upper index wraps round, but it is never used.
            return std::array<float, 4>{has && !top ? float(n) : -1.0f, rest, 1.0f, 0.0f};
        };
        link[0][i] = to(r > 0, i - kCols, kRowGap);
        link[1][i] = to(r + 1 < kRows, i + kCols, kRowGap);
    }
    auto* res = new BuiltWeightMap;
    // One texture row holds all 64 vertices, matching the 64 x 1 textures made below.
    res->mRows = 1;
    res->mVertexNum = kVertices;
    res->mpInitial = s.texels(initial);
    res->mpSkin[0] = s.texels(anchor);
    res->mpSkin[1] = s.texels(joints);
    res->mpSkin[2] = s.texels(weights);
    res->mpSkin[3] = s.texels(side);
    for (uint32_t k = 0; k < 2; ++k) res->mpLink[k] = s.texels(link[k]);
    res->mpWind = s.texels(wind);
    res->mSettings.mGrassWind = true;
    res->mSettings.mDetailedWind = true;
    res->mSettings.mColliderWanted = true;

    s.wind = std::make_unique<uGrassWindDirection>();
    s.wind->mDirection = {1.0f, 0.0f, 0.0f, 0.0f};
    s.wind->mAmplification = s.gust();
    s.wind->setBeFlag(cUnit::BE_ACTIVE);
    s.body.setModel(s.stripModel);
    s.body.updateWorldMatrix();
    s.body.setBeFlag(cUnit::BE_ACTIVE);
    for (uint32_t j = 0; j < 2; ++j)
        if (uModel::Joint* joint = s.body.getJoint(j)) joint->WorldMat = kIdentityMatrix;
    s.body.mWorldSphere = {0.0f, 30.0f, 0.0f, 200.0f};
    s.sim = new uSimSoftBody;
    s.sim->setResWeightMap(res);
    // Drops the creation reference once the simulation has been given the map.
    res->release();
    s.body.setSimSoftBody(s.sim);
    s.sim->mEnableVTF = true;
    s.sim->setVisibility(0, 1);
    if (!s.sim->isBound()) return *why = "the simulation did not take its weight map", false;
    s.disc.setModel(s.discModel);
    s.disc.setBeFlag(cUnit::BE_ACTIVE);
    s.partner.addGeometryWithParam(&s.ball, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);

    // The programs the passes and the draws ask for, mapped as the pack
    // maps them; then the state starts again from the initial positions.
    s.scene->update();
    s.sim->runFrame();   // the first qualifying frame draws nothing
    if (!sim::learnPrograms(*s.shaders, 8192, [&] { s.advance(), s.draw(); }, why)) return false;
    // Learning ran real simulation steps, so the state is marked uninitialised to make the first
    // visible frame begin from the rest shape.
    s.sim->clearInitialised();
    s.frame = 0;
    s.started = true;
    return true;
}

void HangingStrip::step() {
    if (!mp->started) return;
    // The counter moves first, so the first step shows frame 1 and the accessors afterwards report
    // the values that were drawn.
    ++mp->frame;
    mp->advance();
    mp->draw();
}

uint32_t HangingStrip::frame() const { return mp->frame; }
float HangingStrip::windStrength() const { return mp->gust(); }
float HangingStrip::sphereX() const { return mp->ballX(); }
sRender* HangingStrip::render() const { return mp->render.get(); }

namespace {

// A render target's bytes through a system-memory copy.
bool readTarget(plat::gfx::Device* dev, plat::gfx::Surface* s, uint32_t w, uint32_t h, plat::gfx::D3DFORMAT format,
                uint32_t texelBytes, std::vector<uint8_t>* out) {
    using namespace plat::gfx;
    out->assign(size_t(w) * h * texelBytes, 0);
    Surface* copy = nullptr;
    if (dev->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_SYSTEMMEM, &copy, nullptr) != D3D_OK || !copy)
        return false;
    // Direct3D 9 needs the copy to match the target's size and format, so the arguments must
    // describe the surface exactly.
    bool ok = dev->GetRenderTargetData(s, copy) == D3D_OK;
    LockedRect l{};
    if (ok && copy->LockRect(&l, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        // Rows are copied singly because the locked pitch may be wider than the packed row.
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(out->data() + size_t(y) * w * texelBytes, static_cast<const uint8_t*>(l.pBits) + y * l.Pitch,
                        size_t(w) * texelBytes);
        copy->UnlockRect();
    } else {
        ok = false;
    }
    copy->Release();
    return ok;
}

} // namespace

// Returns zeros when there is no simulation, the index is out of range or the readback fails. Each
// call copies the whole position target, so it is costly in a loop.
std::array<float, 3> HangingStrip::position(uint32_t i) {
    std::array<float, 3> v{};
    nDraw::Texture* t = mp->sim ? mp->sim->drawPositions() : nullptr;
    if (!t || i >= kVertices) return v;
    plat::gfx::Surface* s = t->getSurface(0);
    std::vector<uint8_t> bytes;
    if (s && readTarget(mp->render->getDevice(), s, 64, 1, plat::gfx::D3DFMT_A32B32G32R32F, 16, &bytes))
        std::memcpy(v.data(), bytes.data() + 16 * i, 12);
    if (s) s->Release();
    return v;
}

bool HangingStrip::readPicture(std::vector<uint32_t>* argb, uint32_t* width, uint32_t* height) {
    return sim::readPicture(mp->render.get(), argb, width, height);
}

} // namespace simsoft
