// The effect probe's unit-manager play: the list in a uEffect (or, on a
// vertex set, a uSimpleEffect) of a unit manager whose frames move it and
// draw it through the primitive system into a small target of the
// rasterising device, one PNG a frame when asked.
#include "content/EffectProbe.h"

#include "content/EffectStage.h"
#include "content/ModelProbe.h"
#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/sCollision.h"
#include "engine/effect/effect2d/uEffect2D.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/resource/rEffect2D.h"
#include "engine/effect/resource/rVertices.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/effect/unit/uSimpleEffect.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "platform/gfx/Trace.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace content {

namespace {

// Stores the reason only if the caller passed a string and returns false, so a failing branch can
// report and leave in one statement.
bool unitsFailed(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

// The generator list can hold managers of other kinds; kxCast yields null for those and they add
// nothing. Each remaining generator's active list is walked node by node.
uint32_t liveParticles(const uEffect& e) {
    uint32_t n = 0;
    for (cParticleManager* g = e.getGenerators(); g; g = g->mpNext)
        if (auto* pg = kxCast<cParticleGenerator>(g))
            for (const ParticleHeader* p = pg->mpActiveHead; p; p = p->mpNext) ++n;
    return n;
}

// The three colour bytes are averaged with integer division and alpha is left out. 0xFF0A0808
// gives 26 / 3 = 8 and is not counted; 0xFF0A0A08 gives 28 / 3 = 9 and is.
uint32_t brightPixels(const std::vector<uint32_t>& argb) {
    uint32_t n = 0;
    for (uint32_t c : argb) n += (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3 > 8;
    return n;
}

// Level 0 of a map, once the device has drawn it.
std::vector<uint32_t> readMap(nDraw::Texture* t) {
    // Filled with zeros up front, so a lock that gives no data still returns a picture of the full
    // size, which brightPixels counts as 0.
    std::vector<uint32_t> out(size_t(t->getWidth()) * t->getHeight(), 0);
    const nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
    if (!l.pData) return out;
    // RowPitch is in bytes and may be larger than a row of pixels, so source rows are stepped by
    // RowPitch / 4 words while the output is packed at the width.
    for (uint32_t y = 0; y < t->getHeight(); ++y)
        for (uint32_t x = 0; x < t->getWidth(); ++x)
            out[size_t(y) * t->getWidth() + x] = static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x];
    t->unlock(0);
    return out;
}

// The screen effect links its particles by index rather than by pointer: particleAt turns each
// index into a particle, and the null it returns ends the chain.
uint32_t liveScreenParticles(const uEffect2D& e) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < e.mGeneratorNum; ++i)
        for (auto* p = e.particleAt(e.getGenerator(i)->mFirstLive); p; p = e.particleAt(p->mNext)) ++n;
    return n;
}

} // namespace

// Loads the list, sets up the optional vertex set, collision world and maps, then repeats step,
// count, draw and read back for each frame. Frames are appended to out, which is not cleared
// first; after a failure it keeps the frames finished before it.
bool playEffectUnits(const std::vector<uint8_t>& archive, const EffectUnitOptions& o,
                     std::vector<EffectUnitFrame>& out, std::string* error) {
    if (o.width == 0 || o.height == 0 || o.width > 1280 || o.height > 720)
        return unitsFailed(error, "the picture size is out of range");
    // Written as a negated comparison so that a NaN rate is refused as well as zero and negative
    // ones.
    if (!(o.fps > 0.0f) || o.fps > 1000.0f) return unitsFailed(error, "the effect rate is out of range");
    // Paths are taken before the resource manager moves the current folder.
    std::string folder;
    if (!o.pngFolder.empty()) folder = std::filesystem::absolute(o.pngFolder).string();
    // The rasterising switch belongs to the platform layer, not to this call, so its former value
    // is kept and put back once the load returns, whether it succeeded or not.
    const bool rasterising = plat::gfx::isRasterising();
    plat::gfx::setRasterising(true);
    // The type asked for here is what makes the static_casts of loaded below valid: rEffect2D with
    // screen, rEffectList otherwise. The two choices have to stay in step.
    KxDTI* type = o.screen ? &rEffect2D::DTI : &rEffectList::DTI;
    const bool ok = withLoadedResource(archive, o.listPath, type, error, [&](cResource& loaded, sResource& res,
                                                                            ProbeRenderer& pr) {
        if (!pr.render() || !pr.shaders()) return unitsFailed(error, "no renderer");
        rVertices* vertices = nullptr;
        if (!o.vertexPath.empty()) {
            std::string path = o.vertexPath;
            // Callers may write paths with forward slashes; the resource manager is asked with
            // backslashes.
            for (char& c : path)
                if (c == '/') c = '\\';
            vertices = kxCast<rVertices>(res.getResource(&rVertices::DTI, path.c_str(), sResource::FLAG_LOOKUP));
            // The lookup can return a resource that did not load. It still carries a reference, so
            // it is released before leaving, and every later early return has to release vertices
            // in the same way.
            if (!vertices || !vertices->isLoaded()) {
                if (vertices) vertices->release();
                return unitsFailed(error, "no loaded vertex set of that path in the archive");
            }
        }
        // The static world the particles' collision casts meet.
        std::unique_ptr<sCollision> world;
        if (!o.floorPath.empty()) {
            std::string path = o.floorPath;
            for (char& c : path)
                if (c == '/') c = '\\';
            auto* floor = kxCast<rCollision>(res.getResource(&rCollision::DTI, path.c_str(), sResource::FLAG_LOOKUP));
            if (!floor || !floor->isLoaded()) {
                if (floor) floor->release();
                if (vertices) vertices->release();
                return unitsFailed(error, "no loaded collision body of that path in the archive");
            }
            world = std::make_unique<sCollision>();
            // Starts as the "none" value so that the test after the update can tell whether the
            // queued registration gave the body a number.
            uint32_t body = sCollision::kNoSbc;
            world->queueSbcRegist(floor, &body, 0xFFFFFFFFu, 0);
            world->beginFrame();
            world->update();
            floor->release();
            if (body == sCollision::kNoSbc) {
                if (vertices) vertices->release();
                return unitsFailed(error, "the collision body does not register");
            }
        }
        // Declared outside the stage's block, after the collision world. The stage and its units
        // are therefore destroyed first, then the effect system, then the world, and a unit never
        // outlives the systems it runs on.
        sEffect fx;
        fx.mEffectFpsEnable = true;
        fx.mEffectFps = o.fps;
        // A screen effect's pixels are the picture's.
        fx.mDefaultScreenSize = {int32_t(o.width), int32_t(o.height)};
        bool played = false;
        {
            EffectStage stage(*pr.render(), *pr.shaders(), o.width, o.height);
            if (!stage.open(o.fov, o.distance)) {
                if (vertices) vertices->release();
                return unitsFailed(error, "the stage cannot be set up");
            }
            stage.clearColour = o.background;
            // open has already updated the cameras with the eye at y = 0, so they are updated
            // again after the move. The target stays at the origin: height 50 at distance 100
            // looks down by about 27 degrees.
            if (o.eyeHeight != 0.0f)
                if (auto* camera = stage.cameras->getViewport(0).mpCamera) {
                    camera->mCameraPos.y = o.eyeHeight;
                    stage.cameras->update();
                }
            cUnit* unit = nullptr;
            uBaseEffect* base = nullptr;
            uEffect* effect = nullptr;
            uSimpleEffect* simple = nullptr;
            uEffect2D* screen = nullptr;
            // Entries stay null unless both screen and maps are set; the loops below test each
            // one, so a play without maps passes through them unchanged.
            rRenderTargetTexture* maps[3] = {};
            if (o.screen && o.maps) {
                auto& r = static_cast<rEffect2D&>(loaded);
                for (uint32_t i = 0; i < 3; ++i) {
                    maps[i] = new rRenderTargetTexture;
                    // The maps take the picture's width and height because the PNG writer below is
                    // given those same sizes for all four images.
                    maps[i]->setTexture(nDraw::Texture::createEx(o.width, o.height, 3, 1, 39,
                                                                 nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr));
                    r.setRenderTarget(i, maps[i]);
                }
                // The stage copies these flags into the draw context each time it records a frame,
                // so setting them once covers the whole play.
                stage.targetPassFlags = 1;
            }
            if (o.screen) {
                unit = screen = new uEffect2D;
                // Half the size in each direction: 160 x 120 puts the effect at (80, 60).
                screen->mScreenPos[0] = float(o.width) / 2.0f, screen->mScreenPos[1] = float(o.height) / 2.0f;
                screen->setResource(static_cast<rEffect2D*>(&loaded));
            } else if (vertices) {
                // unit, base and simple all point at the one object. The typed pointers only give
                // access to its counters and carry no ownership.
                unit = base = simple = new uSimpleEffect;
                simple->setEffectList(static_cast<rEffectList*>(&loaded));
                simple->setVertices(vertices);
            } else {
                unit = base = effect = new uEffect;
                effect->setParticleVolume(2);
                effect->setEffectList(static_cast<rEffectList*>(&loaded));
            }
            // Once accepted, the unit belongs to the manager and must not be deleted here. A
            // refused one is still ours, so it is deleted.
            if (!stage.units->addUnit(EffectStage::kEffectLine, unit, nullptr)) {
                delete unit;
                unit = nullptr;
            }
            played = unit != nullptr;
            // There is no early return here: the frame loop is skipped through played, and the
            // maps and vertices are still released below.
            if (!played) unitsFailed(error, "the unit manager refuses the effect");
            for (uint32_t f = 0; played && f < o.frames; ++f) {
                // The move comes before the counters are read, so the first reported frame already
                // includes one step of the manager.
                stage.step();
                EffectUnitFrame frame;
                // The unit is the manager's: once it ends it is gone after this frame.
                frame.alive = unit && unit->getBeFlag() != cUnit::BE_KILL && unit->getBeFlag() != cUnit::BE_DEAD;
                if (frame.alive && screen) {
                    frame.steps = screen->mSteps;
                    frame.timer = screen->mTimer;
                    frame.generators = screen->mGeneratorMoveNum;
                    frame.particles = liveScreenParticles(*screen);
                } else if (frame.alive) {
                    frame.steps = base->mStepCount;
                    frame.timer = base->mTimer;
                    if (effect) {
                        frame.generators = effect->mGeneratorMoveNum;
                        frame.particles = liveParticles(*effect);
                        // A unit generator's children are on the next line.
                        const sUnit::MoveLine* l = stage.units->getMoveLine(EffectStage::kEffectLine + 1);
                        // The line may hold other units too, so only active uEffects whose parent
                        // is this effect count. Their particles are added to the parent's: 10 of
                        // its own and two children with 5 each report 20 particles and 2 children.
                        for (uint32_t k = 0; l && k < stage.units->getLineUnitCount(l); ++k) {
                            const auto* c = kxCast<uEffect>(stage.units->getLineUnit(l, k));
                            if (!c || c->mpParentEffect != effect || c->getBeFlag() != cUnit::BE_ACTIVE) continue;
                            ++frame.children;
                            frame.particles += liveParticles(*c);
                        }
                    } else {
                        frame.particles = simple->mParticleNum;
                    }
                } else {
                    // After its end the unit may be deleted by the manager, so the pointers are
                    // dropped at once and later frames cannot touch it. The loop goes on: the
                    // remaining frames are still drawn and reported, with alive false.
                    unit = nullptr, base = nullptr, effect = nullptr, simple = nullptr, screen = nullptr;
                }
                // draw has already stored its reason in error. Leaving by break rather than return
                // keeps the release of the maps and vertices on this path.
                if (!stage.draw(&frame.pixels, error)) {
                    played = false;
                    break;
                }
                frame.lit = brightPixels(frame.pixels);
                // Read only after the draw, so the maps show the same frame as the pixels. Without
                // maps the vectors stay empty and maskLit comes out as 0.
                for (uint32_t i = 0; i < 3; ++i)
                    if (maps[i] && maps[i]->getTexture()) frame.maps[i] = readMap(maps[i]->getTexture());
                frame.maskLit = brightPixels(frame.maps[2]);
                if (!folder.empty()) {
                    static const char* const kNames[4] = {"effect", "base", "normal", "mask"};
                    // Index 0 is the picture and 1 to 3 are the maps, shifted by one: k = 2 takes
                    // maps[1] under the name "normal", so frame 7 becomes normal-0007.png. Empty
                    // maps write no file.
                    for (uint32_t k = 0; k < 4 && played; ++k) {
                        const std::vector<uint32_t>& px = k ? frame.maps[k - 1] : frame.pixels;
                        if (k && px.empty()) continue;
                        char name[32];
                        std::snprintf(name, sizeof name, "/%s-%04u.png", kNames[k], f);
                        if (!writeArgbPng(folder + name, px, o.width, o.height))
                            played = unitsFailed(error, "a PNG frame cannot be written");
                    }
                    if (!played) break;
                }
                // The frame is moved away, so everything that reads its pixels has to come before
                // this. A frame whose PNG failed is not added.
                out.push_back(std::move(frame));
            }
            // Each map is taken off the loaded resource before the reference held here is
            // released. This runs after a failed draw or PNG too, as those only break out of the
            // loop.
            for (uint32_t i = 0; i < 3; ++i) {
                if (!maps[i]) continue;
                static_cast<rEffect2D&>(loaded).setRenderTarget(i, nullptr);
                maps[i]->release();
            }
        }
        if (vertices) vertices->release();
        return played;
    });
    plat::gfx::setRasterising(rasterising);
    return ok;
}

// Writes one line a frame, numbered from 0. An ended frame gives only its lit count, as its
// counters were not filled; the mask and children parts appear only when there is something to
// show.
std::string formatEffectUnits(const std::vector<EffectUnitFrame>& frames) {
    std::string s;
    // Large enough for the longest piece: with a 20-digit index and five 10-digit counters the
    // main line takes 118 characters.
    char b[160];
    for (size_t f = 0; f < frames.size(); ++f) {
        const EffectUnitFrame& e = frames[f];
        if (!e.alive) {
            std::snprintf(b, sizeof b, "frame %zu ended lit=%u\n", f, e.lit);
        } else {
            std::snprintf(b, sizeof b, "frame %zu steps=%u timer=%u generators=%u particles=%u lit=%u", f, e.steps,
                          e.timer, e.generators, e.particles, e.lit);
            s += b;
            if (!e.maps[2].empty()) {
                std::snprintf(b, sizeof b, " mask.lit=%u", e.maskLit);
                s += b;
            }
            // The start of the line is already in s, so b is reused for the tail. Both branches
            // supply the newline, and the append below adds it.
            if (e.children) std::snprintf(b, sizeof b, " children=%u\n", e.children);
            else std::snprintf(b, sizeof b, "\n");
        }
        s += b;
    }
    return s;
}

} // namespace content
