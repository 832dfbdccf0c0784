/*
 * Draws a projected shadow as a box into the ambient mask of a scene view. Each update, moveAfter
 * turns the authored position and direction into world ones. The draw later builds the shadow's
 * matrix and decay values from those, picks shader fragments and a blend state by type, channel
 * and shape, then writes the constants and the box geometry. The blend states are shared by all
 * instances, while the texture is held by reference per instance and changed through setTexture,
 * which keeps the count.
 */
#include "engine/light/uAmbientShadow.h"

#include "engine/core/KxMatrixOps.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/light/LightMath.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/sShader2.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uAmbientShadow, cUnit)

using namespace lightmath;

namespace {

// The property goes through this pair rather than the bare field, so that a texture set from a
// property list is counted by setTexture like one set in code.
KxObject* shadowGetTexture(void* o, uint32_t) { return static_cast<uAmbientShadow*>(o)->mpTexture; }
void shadowSetTexture(void* o, KxObject* v, uint32_t) {
    static_cast<uAmbientShadow*>(o)->setTexture(kxCast<rTexture>(v));
}

// Engine blend codes: factors ONE 1, INVSRCCOLOR 3, INVSRCALPHA 5; operations ADD 0, MAX 4.
constexpr uint32_t blendWords(uint32_t src, uint32_t dst, uint32_t op) { return 2u | src << 9 | dst << 17 | op << 25; }

// Works on copies, so the inputs may be plain float arrays. Vectors are rows here, with the
// translation in row 3, so a is applied before b.
matrix44 multiply(const float* a, const float* b) {
    matrix44 x, y;
    std::memcpy(x.m, a, sizeof x.m);
    std::memcpy(y.m, b, sizeof y.m);
    return x * y;
}

void putMatrix(float* out, const matrix44& m) { std::memcpy(out, m.m, sizeof m.m); }

} // namespace

// The mask holds how much a channel darkens (the scene clears it to 0).
// Set A keeps the darkest shadow of a channel (max), set B compounds them
// (a + b - a b); the shared state 3 keeps the darkest in alpha. Overlapping
// blobs then darken no more than the darkest of them, or compound, by choice.
const nDraw::BlendState* uAmbientShadow::maskBlend(uint32_t set, uint32_t state) {
    // Built once on first use and kept for the life of the program. Entries 0-2 are set A, 3-5 are
    // set B and 6 is the shared alpha state. For k = 4, compound is true and the channel is 1, so
    // the write mask is 2 and the other channels stay untouched.
    struct Presets {
        nDraw::BlendState* s[7];
        Presets() {
            for (uint32_t k = 0; k < 7; ++k) {
                const bool compound = k >= 3 && k < 6;
                const uint32_t channel = k == 6 ? 3 : k % 3;
                const uint32_t d[4] = {compound ? blendWords(1, 3, 0) : blendWords(1, 1, 4),
                                       compound ? (1u | 5u << 8 | 0u << 16) : (1u | 1u << 8 | 4u << 16),
                                       (1u << channel), 0};
                s[k] = new nDraw::BlendState(d);
            }
        }
    };
    static Presets presets;
    // Tested before the set, so state 3 gives the same preset whatever the set is.
    if (state == 3) return presets.s[6];
    if (state > 3 || set > 1) return nullptr;
    return presets.s[set * 3 + state];
}

uAmbientShadow::uAmbientShadow() {
    mDrawMode = 19;
    // The presets are made here, on the update thread, not by a first draw.
    maskBlend(0, 0);
}

uAmbientShadow::~uAmbientShadow() { setTexture(nullptr); }

void uAmbientShadow::setTexture(rTexture* texture) {
    if (texture == mpTexture) return;
    // The new reference is taken before the old one is dropped, so a texture that lives only
    // through the old one cannot vanish in between.
    if (texture) texture->addRef();
    if (mpTexture) mpTexture->release();
    mpTexture = texture;
}

void uAmbientShadow::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Common", 6);
    list->addField(this, PT_VECTOR3, "mPos", &mPos, 0);
    list->addField(this, PT_VECTOR3, "mDir", &mDir, 0);
    list->addClassRef(this, "mpParent", &mpParent);
    list->addField(this, PT_S32, "mParentNo", &mParentNo, 0);
    list->addField(this, PT_U32, "mProjectionType", &mProjectionType, 0);
    list->addField(this, PT_U32, "mAmbientMaskGroup", &mAmbientMaskGroup, 0);
    list->addField(this, PT_U32, "mBlendType", &mBlendType, 0);
    list->addField(this, PT_U32, "mPriority", &mPriority, 0);
    KxPropertyNode n;
    n.initCustomAccessor(this, "mpTexture", "resource", kxPropFn(&shadowGetTexture), kxPropFn(&shadowSetTexture),
                         0x80, nullptr, nullptr);
    list->addProperty(n);
    list->addField(this, PT_F32, "mStart", &mStart, 0);
    list->addField(this, PT_F32, "mEnd", &mEnd, 0);
    list->addField(this, PT_F32, "mStartDecay", &mStartDecay, 0);
    list->addField(this, PT_F32, "mEndDecay", &mEndDecay, 0);
    list->addField(this, PT_F32, "mSpread", &mSpread, 0);
    list->addField(this, PT_F32, "mIntensity", &mIntensity, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Ground", 6);
    list->addField(this, PT_F32, "mSize", &mSize, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Perspective", 6);
    list->addField(this, PT_F32, "mFov", &mFov, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uAmbientShadow::moveAfter() {
    // Has to come first: the two carry calls below read mpParent.
    dropDead(mpParent);
    mWorldPos = carryPoint(mpParent, mParentNo, mPos);
    mWorldDir = carryVector(mpParent, mParentNo, mDir);
}

// Gives the scale of the range and the inverses of both decay lengths as fractions of it. With the
// default range 1 to 100 and decays 10 and 50, s is 1/99, a is 99/10 = 9.9 and b is 99/50 = 1.98.
// An empty, reversed or NaN range keeps the fallback 1, 0, 1, which avoids dividing by zero.
void uAmbientShadow::getDecay(float out[3]) const {
    out[0] = 1.0f, out[1] = 0.0f, out[2] = 1.0f;
    if (!(mEnd > mStart)) return;
    const float s = 1.0f / (mEnd - mStart);
    out[0] = s;
    // A decay distance of 0 gives 0, not inf.
    out[1] = safeInverse(mStartDecay * s);
    out[2] = safeInverse(mEndDecay * s);
    if (!(mStartDecay * s > 0.0f)) out[1] = 0.0f;
}

bool uAmbientShadow::getShadowMatrix(matrix44* out) const {
    matrix44 view, proj;
    const vector3& p = mWorldPos;
    if (mProjectionType == PROJECTION_GROUND) {
        // The view looks straight down, so the up vector must be Z: Y would be parallel to the
        // view direction and give no basis.
        view.setLookAtRH(p, {p.x, p.y - 1.0f, p.z, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f});
        proj.setOrthoRH(mSize, mSize, mStart, mEnd);
    } else if (mProjectionType == PROJECTION_PERSPECTIVE) {
        const vector3& d = mWorldDir;
        view.setLookAtRH(p, {p.x + d.x, p.y + d.y, p.z + d.z, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setPerspectiveFovRH(mStart, mEnd, mFov * kDegree, 1.0f);
    } else {
        out->setIdentity();
        return false;
    }
    *out = view * proj;
    return true;
}

// Leaves without touching the context when the view has no ambient mask. Otherwise all state is
// chosen first, then the constants are written, then the box is emitted.
void uAmbientShadow::draw(cDraw* draw) {
    nDraw::Scene* view = draw ? draw->mpScene : nullptr;
    if (!view || !view->mpAmbientMask) return;
    draw->selectSceneTargets(10);
    draw->setPass(draw->getPass(), mPriority);
    float decay[3];
    getDecay(decay);
    matrix44 shadow;
    // For an unknown type the matrix is the identity and the projection fragment is left as it
    // was.
    if (getShadowMatrix(&shadow))
        draw->selectDefault(kProjectionSlot,
                            shaderIndex(mProjectionType == PROJECTION_GROUND ? kGroundFragment : kPerspectiveFragment));
    // Set A takes flag 0 whatever the channel; set B's channels choose their own.
    if (mBlendType == 0) draw->setTechnique(kTechnique, 0, kTechniqueWord);
    // A group above 3 has no preset, so no blend state is set here. In set B the colour channels
    // 0-2 take flag 1 and alpha takes flag 0, in line with alpha's shared max blend.
    if (mAmbientMaskGroup <= 3) {
        const uint32_t set = mBlendType ? 1 : 0;
        if (mBlendType) draw->setTechnique(kTechnique, mAmbientMaskGroup < 3 ? 1 : 0, kTechniqueWord);
        draw->setBlendState(maskBlend(set, mAmbientMaskGroup));
    }
    // A texture takes precedence over the spread. The division runs only for a positive spread, so
    // 0 falls to the hard edge; a spread of 0.5 gives an edge of 4.
    float edge = 1.0f;
    nDraw::Texture* shape = mpTexture ? mpTexture->getTexture() : nullptr;
    if (shape) {
        draw->setEntry(kShapeTexture, shape, 0);
        shape->markUsed();
        draw->selectDefault(kEdgeSlot, shaderIndex(kTextureEdge));
    } else if (mSpread > 0.0f) {
        draw->selectDefault(kEdgeSlot, shaderIndex(kSoftEdge));
        edge = 2.0f / mSpread;
    } else {
        draw->selectDefault(kEdgeSlot, shaderIndex(kHardEdge));
    }
    // The depth the pre-pass copies wrote (set 3): with readable depth that is
    // the single-sample one, never the multisampled depth of the colour passes.
    nDraw::Texture* depth = view->getSet(3).mpDepth;
    bindTexture(draw, kViewTexture, depth);
    if (auto* c = static_cast<float*>(draw->writeBlock(kConstants))) {
        // The box corners lie in the shadow's clip space. The inverse takes them to the world, and
        // the view's matrix from there to the screen, so the box covers just the shadow's volume.
        matrix44 inv;
        inverseByCofactors(&inv.m[0][0], &shadow.m[0][0]);
        putMatrix(c, multiply(&inv.m[0][0], draw->getViewProjMatrix()));
        const auto* vp = static_cast<const float*>(draw->entry(321).mpValue);
        // Undoes a viewport mapping of the form (x + vp[0]) * vp[2]: with vp[0] = 1 and vp[2] =
        // 960, x = 1920 becomes 1. A missing entry or a zero scale leaves the identity instead of
        // dividing by zero.
        matrix44 V;
        V.setIdentity();
        if (vp && vp[2] != 0.0f && vp[3] != 0.0f) {
            V.m[0][0] = 1.0f / vp[2], V.m[1][1] = 1.0f / vp[3];
            V.m[3][0] = -vp[0], V.m[3][1] = -vp[1];
        }
        // Takes clip coordinates to texture ones: x from -1..1 to 0..1, and y flipped so that 1
        // becomes 0. Depth passes unchanged.
        matrix44 B = {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}}};
        putMatrix(c + 16, V * multiply(draw->getInvViewProjMatrix(), &shadow.m[0][0]) * B);
        const float r8[4] = {0.0f, decay[0], decay[1], decay[2]};
        const float r9[4] = {edge, mIntensity, 0.0f, 0.0f};
        std::memcpy(c + 32, r8, sizeof r8);
        std::memcpy(c + 36, r9, sizeof r9);
    }
    // In a corner's index, bit 0 means right, bit 1 bottom and bit 2 far. The strip relies on this
    // order, so change both together.
    static constexpr float kCorners[8][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}, {1, -1, 0, 1},
                                             {-1, 1, 1, 1}, {1, 1, 1, 1}, {-1, -1, 1, 1}, {1, -1, 1, 1}};
    // The run 0, 1, 1, 6, 6, 2 makes four triangles without area that carry the strip to the left
    // face. The other twelve cover the six faces.
    static constexpr uint16_t kStrip[18] = {4, 5, 6, 7, 2, 3, 0, 1, 1, 6, 6, 2, 4, 0, 5, 1, 7, 3};
    // The box's own layout and strip, whatever the context drew before.
    draw->setStreamFormat(0, draw->nameHash(shobj::kAmbientShadowBox) << 12 | shobj::kAmbientShadowBox);
    draw->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    draw->beginDraw();
    uint16_t* indices = nullptr;
    if (void* v = draw->addIndexedPrimitive(0, 8, 18, 16, &indices)) {
        std::memcpy(v, kCorners, sizeof kCorners);
        if (indices) std::memcpy(indices, kStrip, sizeof kStrip);
    }
    draw->endDraw();
}
