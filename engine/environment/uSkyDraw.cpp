// The sky's drawing side: the grid, the star quads, the render targets, and
// the passes recorded every frame.
#include "engine/collision/KxRandom.h"
#include "engine/environment/rSky.h"
#include "engine/environment/uSky.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"

#include <cmath>
#include <cstring>

namespace {

using namespace shobj;

constexpr uint32_t kScatterFormat = 2;   // A16B16G16R16F
// -23.4 degrees in radians. Only catalogue stars are turned by it; random ones have no preferred
// direction.
constexpr float kStarTilt = -0.408407062292099f;

nDraw::Texture* target(uint32_t w, uint32_t h, uint32_t format) {
    return nDraw::Texture::createEx(w, h, 1, 1, format, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
}

// Nulling the caller's pointer lets a rebuild run again, or fail to create a replacement, without
// a second release of the old texture.
void release(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}
template <class B>
void releaseBuffer(B*& b) {
    if (b) b->release();
    b = nullptr;
}

uint32_t handleOf(const char* name, uint32_t index) { return shaderHandle(name, index); }

// Callers name a choice as the slot's own index plus its number, as in kSkyDepthLayer + 2.
void pick(cDraw* d, uint32_t slot, uint32_t value) { d->selectDefault(slot, value); }

// One target alone, without depth, optionally cleared to zero.
void bindTarget(cDraw* d, nDraw::Texture* t, bool clear) {
    d->setRenderTargets(t ? t->getRenderTargetView(0) : nullptr, nullptr, 0, 0, 0);
    // The viewport follows the target, since a full draw into a small map would otherwise keep the
    // size of the previous one.
    if (t) d->setViewport({0, 0, int32_t(t->getWidth()), int32_t(t->getHeight())});
    if (clear) {
        const float zero[4] = {0, 0, 0, 0};
        d->clear(15, zero, 1.0f, 0);
    }
}

// t supplies only the size; the target itself must already be bound. Without a renderer nothing is
// drawn.
void fullTargetDraw(cDraw* d, const nDraw::Texture* t) {
    const int32_t w = t ? int32_t(t->getWidth()) : 1, h = t ? int32_t(t->getHeight()) : 1;
    const rect r = {0, 0, w, h};
    const size s = {w, h};
    if (sRender* render = IRender()) render->drawScreenQuad(d, &r, &r, &s);
}

// Opens the tag while the priority stands above the low five bits of mSortPass, then clears those
// upper bits for the passes inside. Priority 0x8000 becomes 0x100000. The caller must close the
// tag with endTag.
void offScreenBegin(cDraw* d, uint32_t priority, const char* tag) {
    d->selectSceneTargets(0);
    d->mSortPass = (d->mSortPass & 0x1Fu) | priority << 5;
    d->beginTag(1, tag);
    d->selectSceneTargets(1);
    d->mSortPass &= 0x1Fu;
}

void onScreen(cDraw* d) {
    d->selectSceneTargets(13);
    // Keeps the low five bits and sets every bit from the seventh up, so a low part of 3 gives
    // 0xFFFFFF83.
    d->mSortPass = (d->mSortPass & 0x1Fu) | 0xFFFFFF80u;
}

template <class T>
const T* skyPreset(cDraw* d, uint32_t index) {
    // The cast is unchecked: T must be the type that was stored at that entry.
    return static_cast<const T*>(d->entry(index).mpValue);
}

// The twinkle number: the game's generator on the update thread; a job
// thread's draw takes its own, so the game's sequence stays its own.
float twinkle(const cDraw* d) {
    if (d->mThreadNo == 0) return gRandom.nextFloat();
    // One generator per thread needs no lock. Each starts from the same seed, so job threads run
    // through equal sequences.
    thread_local KxRandom own(0x5EED0000u);
    return own.nextFloat();
}

} // namespace

// A zero in any of the three properties turns the cloud passes off; the cloud map then stays
// cleared and the dome gets no cloud texture.
bool uSky::cloudsOn() const { return mCloudThickness > 0.0f && mCloudiness * mCloudScattering > 0.0f; }

// Must run after each change of mDivX or mDivY, because drawOnScreen computes its index count from
// them and not from the buffer. Both need to be at least 2, as the spacing divides by one less,
// and their product must fit 16-bit indices. The scatter maps get one texel for each grid point.
void uSky::rebuildGrid() {
    release(mpRayleighScatterMap);
    release(mpMieScatterMap);
    release(mpCloudScatterMap);
    release(mpTempCloudMap);
    mpRayleighScatterMap = target(mDivX, mDivY, kScatterFormat);
    mpMieScatterMap = target(mDivX, mDivY, kScatterFormat);
    mpCloudScatterMap = target(mDivX, mDivY, kScatterFormat);
    mpTempCloudMap = nDraw::Texture::createShared("uSky", "Temp cloud", mDivX, mDivY, 1, 1, kScatterFormat,
                                                  nDraw::Buffer::USAGE_RENDERTARGET, 0);
    releaseBuffer(mpGridVertexBuffer);
    releaseBuffer(mpGridIndexBuffer);
    const uint32_t nx = mDivX, ny = mDivY;
    mpGridVertexBuffer = new nDraw::VertexBuffer(nx * ny * 8);
    if (mpGridVertexBuffer)
        if (auto* v = static_cast<float*>(mpGridVertexBuffer->lock(0))) {
            for (uint32_t i = 0; i < ny; ++i)
                for (uint32_t j = 0; j < nx; ++j) {
                    // Spreads the points over -1 to 1 in both directions, with row 0 at the top.
                    // With 32 columns, column 31 lands on 62 / 31 - 1 = 1.
                    v[2 * (i * nx + j)] = float(j) * 2.0f / float(nx - 1) - 1.0f;
                    v[2 * (i * nx + j) + 1] = 1.0f - float(i) * 2.0f / float(ny - 1);
                }
            mpGridVertexBuffer->unlock();
        }
    // Each of the ny - 1 strips takes 2 * nx indices plus 2 that join it to the next, at 2 bytes
    // each. A 32 by 32 grid needs 31 * 66 = 2046 indices, or 4092 bytes.
    mpGridIndexBuffer = new nDraw::IndexBuffer((ny - 1) * (nx + 1) * 4);
    if (mpGridIndexBuffer)
        if (auto* x = static_cast<uint16_t*>(mpGridIndexBuffer->lock(0))) {
            uint32_t k = 0;
            for (uint32_t i = 0; i + 1 < ny; ++i) {
                for (uint32_t j = 0; j < nx; ++j) x[k++] = uint16_t(i * nx + j), x[k++] = uint16_t((i + 1) * nx + j);
                // Repeating the strip's last point and the next strip's first makes triangles
                // without area, so a single draw covers all rows. With nx = 3 the first row reads
                // 0 3 1 4 2 5, then 5 3, and the next starts at 3. The even count per row also
                // keeps the winding the same from row to row.
                x[k++] = uint16_t((i + 2) * nx - 1), x[k++] = uint16_t((i + 1) * nx);
            }
            mpGridIndexBuffer->unlock();
        }
}

// Builds four vertices and six indices for each star. The same seed and count give the same random
// sky. 16384 stars is the limit of 16-bit indices, their last vertex being 65535.
void uSky::rebuildStars() {
    releaseBuffer(mpStarVertexBuffer);
    releaseBuffer(mpStarIndexBuffer);
    // Lowers the property itself, so a larger catalogue set later does not bring the former count
    // back.
    if (mpStarCatalog && mStarNum > mpStarCatalog->getStarNum()) mStarNum = mpStarCatalog->getStarNum();
    // Both buffers stay null here, which drawOnScreen takes as no stars.
    if (!mStarNum) return;
    mpStarVertexBuffer = new nDraw::VertexBuffer(mStarNum * 128);
    mpStarIndexBuffer = new nDraw::IndexBuffer(mStarNum * 12);
    if (mpStarVertexBuffer)
        if (auto* v = static_cast<float*>(mpStarVertexBuffer->lock(0))) {
            KxRandom random(mStarRandomSeed);
            const float ct = std::cos(kStarTilt), st = std::sin(kStarTilt);
            for (uint32_t i = 0; i < mStarNum; ++i) {
                vector3 p, c;
                if (mpStarCatalog) {
                    const rStarCatalog::Star* s = mpStarCatalog->getStar(i);
                    const float a = s->mRightAscension, dcl = s->mDeclination;
                    // Right ascension turns about the y axis and declination lifts towards it,
                    // both in radians. Both at 0 point along z; a right ascension of pi/2 points
                    // along x, which the tilt then turns to about (0.918, -0.397, 0).
                    const float x = std::sin(a) * std::cos(dcl), y = std::sin(dcl), z = std::cos(a) * std::cos(dcl);
                    p = {x * ct - y * st, x * st + y * ct, z, 0.0f};   // (x, y, z) * RotZ(tilt)
                    c = colorTemperatureToRGB(s->mTemperature, s->mLuminance);
                } else {
                    random.nextUnitVector(p);
                    // Separate variables fix the order of the three draws; as arguments of one
                    // call their order would be unspecified, and the sky for a seed could differ
                    // between compilers.
                    const float u1 = float(random.next()) * 0x1p-32f, u2 = float(random.next()) * 0x1p-32f,
                                u3 = float(random.next()) * 0x1p-32f;
                    // Temperatures run from 2500 to 27500. The product favours faint stars: u1 =
                    // u2 = 0.5 gives only 0.5 * 0.354 = 0.177.
                    c = colorTemperatureToRGB(2500.0f + 25000.0f * u3, u1 * std::sqrt(u2 * u2 * u2));
                }
                // A star whose colour is not finite is black.
                if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) c = {0.0f, 0.0f, 0.0f, 0.0f};
                static constexpr float kCorners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
                for (uint32_t k = 0; k < 4; ++k) {
                    float* q = v + (4 * i + k) * 8;
                    // The four vertices share the star's direction and colour and differ only in
                    // the corner pair. The 8 floats must match the stride of 32 bytes that
                    // drawOnScreen sets.
                    q[0] = p.x, q[1] = p.y, q[2] = p.z, q[3] = c.x, q[4] = c.y, q[5] = c.z;
                    q[6] = kCorners[k][0], q[7] = kCorners[k][1];
                }
            }
            mpStarVertexBuffer->unlock();
        }
    if (mpStarIndexBuffer)
        if (auto* x = static_cast<uint16_t*>(mpStarIndexBuffer->lock(0))) {
            for (uint32_t i = 0; i < mStarNum; ++i) {
                const uint16_t b = uint16_t(4 * i);
                // The two triangles share the edge from b + 1 to b + 2 but wind in opposite
                // directions, so a state that culls by winding would drop one of them.
                const uint16_t six[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 2),
                                         uint16_t(b + 3)};
                std::memcpy(x + 6 * i, six, sizeof six);
            }
            mpStarIndexBuffer->unlock();
        }
}

// Relies on draw having written the precompute loop count first. The two full draws share one
// technique and differ only in the layer picked, 1 for Rayleigh and 2 for Mie.
void uSky::drawDepthMaps(cDraw* d) {
    offScreenBegin(d, mSubScenePriority, "Rayleigh/Mie Depth Map");
    d->setTechnique(handleOf("SkyDepthTechnique", kSkyDepthTechnique), 0);
    bindTarget(d, mpRayleighDepthMap, true);
    pick(d, kSkyDepthLayer, kSkyDepthLayer + 1);
    fullTargetDraw(d, mpRayleighDepthMap);
    bindTarget(d, mpMieDepthMap, true);
    pick(d, kSkyDepthLayer, kSkyDepthLayer + 2);
    fullTargetDraw(d, mpMieDepthMap);
    d->endTag();
}

// Fills the Rayleigh, Mie and cloud scatter maps, then the starry sky texture, all of which the
// dome reads afterwards. The first two sample the depth maps, so any depth pass must be recorded
// before this.
void uSky::drawScatterMaps(cDraw* d) {
    offScreenBegin(d, mSubScenePriority, "Downscale Scatter Map");
    bindTarget(d, mpRayleighScatterMap, true);
    d->setTechnique(handleOf("SkyTechnique", kSkyTechnique), 0);
    pick(d, kSkyScatterLayer, kSkyScatterLayer + 1);
    pick(d, kSkyScatterVariant, kSkyScatterVariant + 1);
    pick(d, kSkyHorizonCorrection, kSkyHorizonCorrection + (mCorrectHorizon ? 2 : 1));
    bindTexture(d, kRayleighDepthTexture, mpRayleighDepthMap);
    bindTexture(d, kMieDepthTexture, mpMieDepthMap);
    // Replaces the count that draw wrote for the depth maps; the scatter passes march with
    // mLoopCount.
    if (auto* w = static_cast<uint32_t*>(d->writeBlock(kSkyLoopCount)))
        w[0] = mLoopCount < kMaxLoopCount ? mLoopCount : kMaxLoopCount;
    fullTargetDraw(d, mpRayleighScatterMap);
    bindTarget(d, mpMieScatterMap, true);
    pick(d, kSkyScatterLayer, kSkyScatterLayer + 2);
    pick(d, kSkyScatterVariant, kSkyScatterVariant + 2);
    fullTargetDraw(d, mpMieScatterMap);
    // The clear runs even without clouds, so no cloud from an earlier frame stays in the map.
    bindTarget(d, mpCloudScatterMap, true);
    if (cloudsOn()) {
        pick(d, kSkyScatterLayer, kSkyScatterLayer + 3);
        pick(d, kSkyScatterVariant, kSkyScatterVariant + 3);
        fullTargetDraw(d, mpCloudScatterMap);
        // A separable five-tap blur, weights exp(-i^2) normalised.
        const float W = mpCloudScatterMap ? float(mpCloudScatterMap->getWidth()) : 1.0f;
        float weight[5], sum = 0.0f;
        // The weights before division are 0.018, 0.368, 1, 0.368 and 0.018 with a sum of 1.772, so
        // the centre tap gets 0.564. Dividing by the sum keeps the blur from changing the
        // brightness.
        for (int i = -2; i <= 2; ++i) sum += weight[i + 2] = std::exp(-float(i * i));
        if (auto* c = static_cast<uint32_t*>(d->writeBlock(kBlurTapCount))) c[0] = 5;
        if (auto* t = static_cast<float*>(d->writeBlock(kBlurTaps)))
            for (int i = 0; i < 5; ++i) t[4 + 4 * i] = float(i - 2) / W, t[48 + 4 * i] = weight[i] / sum;
        // A map cannot be read while it is the target, so the first direction goes into the
        // temporary map and the second comes back, leaving the result where the dome expects it.
        // No clear is needed, as each pass covers its whole target.
        bindTarget(d, mpTempCloudMap, false);
        bindTexture(d, kSkySourceTexture, mpCloudScatterMap);
        d->setTechnique(handleOf("SkyBlurTechnique", kSkyBlurTechnique), 0);
        pick(d, kBlurMode, kBlurMode);
        pick(d, kBlurDirection, kBlurDirection + 1);
        fullTargetDraw(d, mpTempCloudMap);
        bindTarget(d, mpCloudScatterMap, false);
        bindTexture(d, kSkySourceTexture, mpTempCloudMap);
        pick(d, kBlurDirection, kBlurDirection + 2);
        fullTargetDraw(d, mpCloudScatterMap);
    }
    bindTarget(d, mpStarrySkyColorTexture, false);
    // Used without a null test: draw returns early when there is no usable setting. The same holds
    // in drawOnScreen.
    const rSky* s = setting();
    if (auto* r = static_cast<float*>(d->writeBlock(kStarrySkyRampConstants))) {
        for (int i = 0; i < 4; ++i)
            r[4 * i] = s->mStarrySkyColor[i].x, r[4 * i + 1] = s->mStarrySkyColor[i].y,
                  r[4 * i + 2] = s->mStarrySkyColor[i].z;
        // The first threshold takes the free fourth float after the last colour; the second starts
        // the next group of four.
        r[15] = s->mStarrySkyThreshold[0];
        r[16] = s->mStarrySkyThreshold[1];
    }
    d->setTechnique(handleOf("SkyTechnique", kSkyTechnique), 5);
    fullTargetDraw(d, mpStarrySkyColorTexture);
    d->endTag();
}

// Records the dome first and then the stars, the sun and the moon, so that each blends over what
// is behind it. The scatter maps and the starry sky texture must already be filled.
void uSky::drawOnScreen(cDraw* d) {
    const rSky* s = setting();
    // Dome.
    onScreen(d);
    d->setIndices(mpGridIndexBuffer);
    d->setStream(0, mpGridVertexBuffer, 0, 8);
    d->setStreamFormat(0, handleOf("ILSkyGrid", kSkyGridFormat));
    d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    d->setBlendState(skyPreset<nDraw::BlendState>(d, kSkyDomeRenderState));
    d->setTechnique(handleOf("SkyTechnique", kSkyTechnique), 1);
    bindTexture(d, kRayleighDepthTexture, mpRayleighDepthMap);
    bindTexture(d, kMieDepthTexture, mpMieDepthMap);
    bindTexture(d, kRayleighScatterTexture, mpRayleighScatterMap);
    bindTexture(d, kMieScatterTexture, mpMieScatterMap);
    bindTexture(d, kStarrySkyColorTexture, mpStarrySkyColorTexture);
    pick(d, kSkyHorizonCorrection, kSkyHorizonCorrection + (mCorrectHorizon ? 2 : 1));
    bindTexture(d, kCloudScatterTexture, cloudsOn() ? mpCloudScatterMap : nullptr);
    if (mpGridIndexBuffer && mpGridVertexBuffer) {
        d->beginDraw();
        // Leaves out the two joining indices after the last row, since no row follows: 31 * 66 - 2
        // = 2044 for a 32 by 32 grid.
        d->addIndexedDraw((mDivY - 1) * (2 * mDivX + 2) - 2, 0, 0, d->itemWord());
        d->endDraw();
    }
    // Stars, while the sun stands below about 17 degrees.
    if (mpStarTexture && mpStarVertexBuffer && mpStarIndexBuffer && sunWeight() >= 0.003921569f) {
        if (auto* c = static_cast<float*>(d->writeBlock(kSkyStarConstants))) {
            matrix44 vp;
            const float* m = d->getViewProjMatrix();
            if (m) std::memcpy(&vp, m, sizeof vp);
            else vp.setIdentity();
            // Vectors are rows here, so the sky's rotation applies first and the camera's matrix
            // second.
            const matrix44 t = mSkyMatrix * vp;
            std::memcpy(c, &t, 64);
            const cDrawRect& v = d->mS.mTarget.mViewport;
            const float vw = float(v.right - v.left), vh = float(v.bottom - v.top);
            // The width is scaled by height over width to keep stars round: at 1600 by 800 and
            // size 2, c[17] is 0.0056 and c[16] half of that. An empty viewport falls back to a
            // ratio of 1 instead of dividing by zero.
            c[16] = (vw > 0.0f ? vh / vw : 1.0f) * mStarSize / 360.0f;
            c[17] = mStarSize / 360.0f;
            c[18] = mStarIntensity;
            c[19] = mTwinkleAmplitude;
            c[20] = twinkle(d);
        }
        onScreen(d);
        d->setBlendState(skyPreset<nDraw::BlendState>(d, kSkyStarRenderState));
        d->setTopology(cDraw::TOPO_TRIANGLES);
        d->setTechnique(handleOf("SkyTechnique", kSkyTechnique), 4);
        bindTexture(d, kSkySourceTexture, mpStarTexture->getTexture());
        d->setIndices(mpStarIndexBuffer);
        d->setStream(0, mpStarVertexBuffer, 0, 32);
        d->setStreamFormat(0, handleOf("ILSkyStar", kSkyStarFormat));
        d->beginDraw();
        d->addIndexedDraw(6 * mStarNum, 0, 0, d->itemWord());
        d->endDraw();
    }
    const float* eye = d->getCameraPosition();
    const float ex = eye ? eye[0] : 0.0f, ey = eye ? eye[1] : 0.0f, ez = eye ? eye[2] : 0.0f;
    // A disc: its frame, colour and size, four vertices at the camera plus its centre.
    auto disc = [&](const matrix44& m, const vector3& centre, const vector4& colour, float size, float factor,
                    const float* extra, uint32_t pass, rTexture* texture) {
        if (auto* c = static_cast<float*>(d->writeBlock(kSkyDiscConstants))) {
            std::memcpy(c, &m, 64);
            c[16] = colour.x, c[17] = colour.y, c[18] = colour.z;
            // Writes the matrix's first three rows with the first and third negated, which is a
            // half turn about the second and so keeps the handedness. The size then goes into the
            // free float after the third row.
            for (int k = 0; k < 3; ++k) c[20 + k] = -m.m[0][k], c[24 + k] = m.m[1][k], c[28 + k] = -m.m[2][k];
            c[31] = size;
            c[32] = factor * 0.5f;
            if (extra) c[33] = extra[0], c[34] = extra[1], c[35] = extra[2];
        }
        onScreen(d);
        d->setBlendState(skyPreset<nDraw::BlendState>(d, kSkyDiscRenderState));
        d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        d->setTechnique(handleOf("SkyTechnique", kSkyTechnique), pass);
        bindTexture(d, kSkySourceTexture, texture->getTexture());
        d->setStreamFormat(0, handleOf("ILSkyDisc", kSkyDiscFormat));
        d->beginDraw();
        // Four vertices of 20 bytes, five floats each. Their positions are all equal and only the
        // texture corners tell them apart.
        if (auto* v = static_cast<float*>(d->addPrimitive(4, 20))) {
            static constexpr float kUV[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
            for (int k = 0; k < 4; ++k) {
                float* q = v + 5 * k;
                // Adding the camera position keeps the disc in the same direction wherever the
                // camera moves, as for a body infinitely far away.
                q[0] = ex + centre.x, q[1] = ey + centre.y, q[2] = ez + centre.z, q[3] = kUV[k][0], q[4] = kUV[k][1];
            }
        }
        d->endDraw();
    };
    if (s->mpSunTexture) {
        const vector3 p = transformPoint({0.0f, 0.0f, 1000.0f, 0.0f}, mSunMatrix);
        // The camera's world height goes in as it is, so the disc reddens and dims with the air
        // above the viewer.
        const vector4 sun = getSunColor(ey);
        const vector4 col = {sun.x * s->mSunDiscScale, sun.y * s->mSunDiscScale, sun.z * s->mSunDiscScale, 0.0f};
        disc(mSunMatrix, p, col, s->mSunDiameter, s->mSunDiscFactor, nullptr, 2, s->mpSunTexture);
    }
    if (mMoonEnable && s->mpMoonTexture) {
        // Only the ratio of distance to planet radius counts, so both must be in the same unit.
        const vector3 p = transformPoint({0.0f, 0.0f, s->mMoonDistance / s->mPlanetRadius, 0.0f}, mMoonMatrix);
        const vector4 moon = getMoonColor(ey);
        const vector4 col = {moon.x * s->mMoonDiscScale, moon.y * s->mMoonDiscScale, moon.z * s->mMoonDiscScale, 0.0f};
        const float B = moonPhaseBrightness();
        // The disc gets both the plain colour and this one, dimmed by the phase; the sun passes
        // null and leaves those slots unwritten.
        const float lit[3] = {col.x * B, col.y * B, col.z * B};
        disc(mMoonMatrix, p, col, s->mMoonRadius, s->mMoonDiscFactor, lit, 3, s->mpMoonTexture);
    }
}

// Records one frame in an order the passes depend on: constants and loop count, depth maps if
// their inputs changed, scatter maps, then the visible sky. updateConstants must have filled the
// copy at mBufferIndex beforehand. The loop count has the same cap as the processor's integration,
// so both take equal numbers of steps.
void uSky::draw(cDraw* d) {
    if (!d || !setting()) return;
    d->setEntry(kSkyConstants, mSkyConstants[mBufferIndex], 0);
    if (auto* w = static_cast<uint32_t*>(d->writeBlock(kSkyLoopCount)))
        w[0] = mPreComputeLoopCount < kMaxLoopCount ? mPreComputeLoopCount : kMaxLoopCount;
    if (mPrecomputeDirty) drawDepthMaps(d);
    drawScatterMaps(d);
    drawOnScreen(d);
}
