// Camera, viewport, targets and visibility tests of the draw context.
#include "engine/core/KxMatrixOps.h"
#include "engine/light/sOccluder.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/ShaderObjects.h"

#include <cmath>
#include <cstring>

namespace {

// Row-major product for row vectors: a is applied first, then b, so view times proj takes a world
// point to clip space. The sums go to a local array first, so out may be the same storage as a or
// b.
void mul(float* out, const float* a, const float* b) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = s;
        }
    std::memcpy(out, r, sizeof r);
}

// Inverts by transposing the 3x3 part and rotating the negated translation back through it, which
// holds only for a matrix made of rotation and translation, without scale. out must not overlap m,
// whose elements are still read after the first writes.
void rigidInverse(float* out, const float* m) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[4 * i + j] = m[4 * j + i];
    out[3] = out[7] = out[11] = 0.0f;
    // Reads the transposed rows just stored in out, so it has to follow the loop above.
    for (int j = 0; j < 3; ++j) out[12 + j] = -(m[12] * out[j] + m[13] * out[4 + j] + m[14] * out[8 + j]);
    out[15] = 1.0f;
}

} // namespace

// Gives an object's stored block, or null if the table or the entry is empty. The mask wraps the
// index like a modulo only while kTableSize is a power of two. The low four bits of the stored
// pointer are cleared, so a block has to start on a 16-byte boundary.
const float* cDraw::block(uint32_t index) const {
    const void* v = mObjectTable ? mObjectTable[index & (kTableSize - 1)].mpValue : nullptr;
    return reinterpret_cast<const float*>(reinterpret_cast<uintptr_t>(v) & ~uintptr_t(15));
}

// Rewrites in one go what depends on the camera: viewport, matrix blocks, frustum planes and eye.
// The getters further down read these blocks at fixed offsets, so a change of layout has to be
// made on both sides.
void cDraw::setCamera(const float* view, const float* proj, const cDrawRect& viewport, float distance) {
    setViewport(viewport);
    float vp[16], ivp[16], ip[16], iv[16];
    mul(vp, view, proj);
    inverseByCofactors(ivp, vp);
    inverseByCofactors(ip, proj);
    rigidInverse(iv, view);
    if (auto* b = static_cast<float*>(writeBlock(shobj::kViewProj))) std::memcpy(b, vp, sizeof vp);
    // Five matrices of 16 floats: view at 0, its inverse at 16, projection at 32, its inverse at
    // 48, and the inverse of view times projection at 64.
    if (auto* b = static_cast<float*>(writeBlock(shobj::kCameraMatrices))) {
        std::memcpy(b, view, 64);
        std::memcpy(b + 16, iv, 64);
        std::memcpy(b + 32, proj, 64);
        std::memcpy(b + 48, ip, 64);
        std::memcpy(b + 64, ivp, 64);
    }
    // With depth running from 0 to 1, a negative proj[10] belongs to a projection that looks down
    // negative z. It selects the render state variant and the edge order of the frustum planes.
    const bool flip = proj[10] < 0.0f;
    const uint32_t flags = (mS.mRender.mRenderFlags & ~RF_VARIANT) | (flip ? uint32_t(RF_VARIANT) : 0u);
    // The word is touched only on a real change: its low twelve bits survive, those above are
    // dropped, and RF_DIRTY is raised.
    if (flags != mS.mRender.mRenderFlags) mS.mRender.mRenderFlags = (flags & 0xFFF) | RF_DIRTY;
    float c[8][3];
    frustumCorners(ivp, c);
    writeFrustumPlanes(c, flip);
    if (auto* b = static_cast<float*>(writeBlock(shobj::kCamera))) {
        b[0] = iv[12], b[1] = iv[13], b[2] = iv[14];
        // For a right-handed projection with depth 0 to 1 this quotient is the near distance: near
        // 1 and far 3 make proj[10] and proj[14] both -1.5, which gives 1.
        b[3] = proj[14] / proj[10];
        // The third column of the view matrix is the camera's z axis in world space; negated, it
        // is the direction of a camera that looks down negative z.
        b[4] = -view[2], b[5] = -view[6], b[6] = -view[10];
        b[7] = distance;
        // With the same projection the inner quotient is the far distance: -1.5 / (-1.5 + 1) = 3,
        // so b[8] is log2(3 + 1) = 2 and b[9] is 0.5.
        b[8] = std::log2(proj[14] / (proj[10] + 1.0f) + 1.0f);
        b[9] = 1.0f / b[8];
    }
    mS.mEye[0] = iv[12], mS.mEye[1] = iv[13], mS.mEye[2] = iv[14];
    if (mS.mOcclusion & 0x80) selectOccluders(vp, ivp);
}

// Takes the corners of the clip volume back to world space. Even entries lie at depth 1 and odd
// ones at depth 0; kFaces in writeFrustumPlanes relies on this order.
void cDraw::frustumCorners(const float* ivp, float (*c)[3]) {
    static constexpr float kCorners[8][3] = {{1, 1, 1},  {1, 1, 0},  {-1, 1, 1},  {-1, 1, 0},
                                             {1, -1, 1}, {1, -1, 0}, {-1, -1, 1}, {-1, -1, 0}};
    for (int i = 0; i < 8; ++i) {
        float p[4];
        for (int j = 0; j < 4; ++j)
            p[j] = kCorners[i][0] * ivp[j] + kCorners[i][1] * ivp[4 + j] + kCorners[i][2] * ivp[8 + j] + ivp[12 + j];
        // A w of zero or below is replaced by 1, which avoids a division by zero and a mirrored
        // corner.
        const float w = p[3] > 0.0f ? p[3] : 1.0f;
        for (int j = 0; j < 3; ++j) c[i][j] = p[j] / w;
    }
}

// Builds each plane from three corners: the cross product of two edges is the normal, and the
// first corner fixes the distance. Unit normals that point inward make n.p + d a signed distance,
// positive inside, which is what the sphere and box tests need.
void cDraw::writeFrustumPlanes(const float (*c)[3], bool flip) {
    float centre[3] = {};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 3; ++j) centre[j] += c[i][j] * 0.125f;
    // Corner numbers start at 1 here: the triple 1, 2, 5 means c[0], c[1] and c[4], which share x
    // = 1. The faces run x = 1, x = -1, y = 1, y = -1, depth 1, depth 0, and plane i is bit i of
    // the masks in the frustum tests.
    static constexpr int kFaces[6][3] = {{1, 2, 5}, {7, 4, 3}, {3, 2, 1}, {5, 6, 7}, {5, 1, 3}, {2, 4, 6}};
    if (auto* b = static_cast<float*>(writeBlock(shobj::kFrustum))) {
        for (int f = 0; f < 6; ++f) {
            const float* a = c[kFaces[f][0] - 1];
            const float* p1 = c[kFaces[f][1] - 1];
            const float* p2 = c[kFaces[f][2] - 1];
            float e1[3], e2[3], n[3];
            for (int j = 0; j < 3; ++j) e1[j] = p1[j] - a[j], e2[j] = p2[j] - a[j];
            const float* u = flip ? e2 : e1;
            const float* v = flip ? e1 : e2;
            n[0] = u[1] * v[2] - u[2] * v[1];
            n[1] = u[2] * v[0] - u[0] * v[2];
            n[2] = u[0] * v[1] - u[1] * v[0];
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Corners that coincide span no area; such a normal stays unscaled rather than being
            // divided by almost zero.
            if (len >= 1.1920929e-7f)
                for (float& x : n) x /= len;
            float dd = -(n[0] * a[0] + n[1] * a[1] + n[2] * a[2]);
            // The given corner triples wind the far face like the near one:
            // every plane is turned to face the frustum's centre.
            if (n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] + dd < 0.0f) {
                for (float& x : n) x = -x;
                dd = -dd;
            }
            b[4 * f] = n[0], b[4 * f + 1] = n[1], b[4 * f + 2] = n[2];
            b[4 * f + 3] = dd;
        }
    }
}

// Stores the rectangle and its halved twin, then refreshes the viewport block if the target size
// is known. Before that only the state is kept, and the block is written once a target with a size
// is bound.
void cDraw::setViewport(const cDrawRect& rect) {
    TargetState& t = mS.mTarget;
    if (rect == t.mViewport) return;
    t.mViewport = rect;
    t.mAltViewport = {rect.left / 2, rect.top / 2, rect.right / 2, rect.bottom / 2};
    t.mTargetFlags |= TF_DIRTY;
    if (!t.mWidth || !t.mHeight || rect.right == rect.left || rect.bottom == rect.top) return;
    const cDrawRect& v = (t.mTargetFlags & TF_HALF) ? t.mAltViewport : t.mViewport;
    // The halved rectangle can be empty where the full one is not: left 0 and right 1 both become
    // 0, and the width divided by below would be zero.
    if (v.right == v.left || v.bottom == v.top) return;
    if (auto* b = static_cast<float*>(writeBlock(shobj::kViewport))) {
        // (x + b[0]) * b[2] turns clip x into a fraction of the target width, and b[1] with b[3]
        // do the same for y. Left 100 and right 300 on a target 800 wide give b[0] = 2 and b[2] =
        // 0.125, so x = -1 lands at 0.125 = 100 / 800 and x = 1 at 0.375 = 300 / 800.
        b[0] = 2.0f * float(v.left) / float(v.right - v.left) + 1.0f;
        b[1] = -(2.0f * float(v.top) / float(v.bottom - v.top) + 1.0f);
        b[2] = float(v.right - v.left) / (2.0f * float(t.mWidth));
        b[3] = -float(v.bottom - v.top) / (2.0f * float(t.mHeight));
        b[4] = 1.0f / float(rect.right - rect.left);
        b[5] = 1.0f / float(rect.bottom - rect.top);
    }
}

namespace {
// Object 321 from one rectangle for all six values.
void viewportBlock(cDraw* d, const cDrawRect& v, uint32_t width, uint32_t height) {
    // The values divide by these sizes, so with an empty one the block keeps its former contents.
    if (v.right == v.left || v.bottom == v.top || !width || !height) return;
    if (auto* b = static_cast<float*>(d->writeBlock(shobj::kViewport))) {
        b[0] = 2.0f * float(v.left) / float(v.right - v.left) + 1.0f;
        b[1] = -(2.0f * float(v.top) / float(v.bottom - v.top) + 1.0f);
        b[2] = float(v.right - v.left) / (2.0f * float(width));
        b[3] = -float(v.bottom - v.top) / (2.0f * float(height));
        b[4] = 1.0f / float(v.right - v.left);
        b[5] = 1.0f / float(v.bottom - v.top);
    }
}
// Pairs with the table below by index: under encoding 15 or 10 object i defaults to alternative i,
// otherwise to itself.
constexpr uint32_t kEncodingObjects[8] = {340, 344, 368, 431, 430, 444, 443, 338};
constexpr uint32_t kEncodingAlternatives[8] = {381, 382, 381, 381, 382, 381, 382, 339};
} // namespace

// Binds one colour and one depth target, either of which may be null. The flag word holds the
// target count lowest, the flags from bit 4 and the type in bits 16 and 17: flags 0x43 with type 0
// store 0x431. Repeating the bound state returns before any work.
void cDraw::setRenderTargets(nDraw::RenderTargetView* colour, nDraw::DepthStencilView* depth, uint32_t flags,
                             uint32_t, uint32_t type) {
    TargetState& t = mS.mTarget;
    if (colour == t.mpColor[0] && depth == t.mpDepth && flags == ((t.mTargetFlags >> 4) & 0xFFF) &&
        (t.mTargetFlags & TF_COUNT_MASK) == 1 && type == ((t.mTargetFlags >> 16) & 3))
        return;
    if (depth) {
        if (flags & 1) {
            mS.mpPrepassColor = colour;
            mS.mpPrepassDepth = depth;
        }
        // Comes after the plain assignment so that a depth view with bit 0x80 wins: the prepass
        // colour is then the depth texture's own render target view.
        if ((flags & 0x43) && (depth->mMiscFlags & 0x80) && depth->mpTexture) {
            mS.mpPrepassColor = depth->mpTexture->getRenderTargetView(0);
            mS.mpPrepassDepth = depth;
        }
    }
    t.mpDepth = depth;
    t.mTargetFlags = (t.mTargetFlags & (TF_DIRTY | 0xFFFC0000u)) | (type & 3) << 16 | (flags & 0xFFF) << 4 | 1;
    const uint32_t encoding = colour ? (colour->mMiscFlags >> 20) & 0xF : 11;
    const uint32_t srgb = colour && type != 2 && colour->isSRGB() ? 1 : 0;
    if (encoding != mS.mEncoding || srgb != mS.mSRGB) {
        // The default objects depend on the encoding alone; a change of sRGB by itself only asks
        // for a new shader lookup.
        if (encoding != mS.mEncoding)
            for (uint32_t i = 0; i < 8; ++i)
                selectDefault(kEncodingObjects[i], (encoding == 15 || encoding == 10) ? kEncodingAlternatives[i]
                                                                                      : kEncodingObjects[i]);
        mS.mEncoding = encoding;
        mS.mSRGB = srgb;
        mS.mShaderFlags |= SF_REBUILD | SF_LOOKUP;
    }
    if (colour) colour->markUsed();
    if (depth) depth->markUsed();
    t.mpColor[0] = colour;
    t.mpColor[1] = t.mpColor[2] = t.mpColor[3] = nullptr;
    t.mTargetFlags |= TF_DIRTY;
    // Falls back from colour to depth to 1 by 1, so that with nothing bound the reciprocals
    // written below stay finite.
    const uint32_t w = colour ? colour->getWidth() : depth ? depth->mWidth : 1;
    const uint32_t h = colour ? colour->getHeight() : depth ? depth->mHeight : 1;
    if (w != t.mWidth || h != t.mHeight) {
        t.mWidth = uint16_t(w);
        t.mHeight = uint16_t(h);
        // Two of the viewport values divide by the target size, so a new size outdates the block
        // even though the rectangle has not moved.
        viewportBlock(this, (t.mTargetFlags & TF_HALF) ? t.mAltViewport : t.mViewport, w, h);
    }
    if (auto* b = static_cast<float*>(writeBlock(shobj::kTargetSize)))
        b[0] = float(w), b[1] = float(h), b[2] = 1.0f / float(w), b[3] = 1.0f / float(h);
}

// Binds one to four colour targets, clamping the count. Unlike the single version it has no early
// return, so the size block is rewritten on each call. A null array binds null views.
void cDraw::setRenderTargetsEx(uint32_t count, nDraw::RenderTargetView* const* colours, nDraw::DepthStencilView* depth,
                               uint32_t flags, uint32_t, uint32_t type) {
    if (count < 1) count = 1;
    if (count > 4) count = 4;
    TargetState& t = mS.mTarget;
    t.mTargetFlags = (t.mTargetFlags & 0xFFFC0000u) | (type & 3) << 16 | (flags & 0xFFF) << 4 | TF_DIRTY | count;
    t.mpDepth = depth;
    if (depth) {
        depth->markUsed();
        if ((depth->mMiscFlags & 0x80) && depth->mpTexture) {
            mS.mpPrepassColor = depth->mpTexture->getRenderTargetView(0);
            mS.mpPrepassDepth = depth;
        }
    }
    uint32_t encoding = 0, srgb = 0;
    for (uint32_t i = 0; i < count; ++i) {
        nDraw::RenderTargetView* v = colours ? colours[i] : nullptr;
        if (v) v->markUsed();
        t.mpColor[i] = v;
        // Four bits per target, the first one lowest, with 11 for an absent view: encoding 1
        // followed by a null view packs to 1 | 11 << 4 = 177.
        encoding |= (v ? (v->mMiscFlags >> 20) & 0xF : 11) << (4 * i);
        if (v && v->isSRGB() && type != 2) srgb = 1;
    }
    const nDraw::RenderTargetView* c0 = t.mpColor[0];
    const uint32_t w = c0 ? c0->getWidth() : depth ? depth->mWidth : 1;
    const uint32_t h = c0 ? c0->getHeight() : depth ? depth->mHeight : 1;
    t.mWidth = uint16_t(w);
    t.mHeight = uint16_t(h);
    if (auto* b = static_cast<float*>(writeBlock(shobj::kTargetSize)))
        b[0] = float(w), b[1] = float(h), b[2] = 1.0f / float(w), b[3] = 1.0f / float(h);
    viewportBlock(this, (t.mTargetFlags & TF_HALF) ? t.mAltViewport : t.mViewport, w, h);
    if (encoding != mS.mEncoding || srgb != mS.mSRGB) {
        for (uint32_t i = 0; i < 8; ++i)
            selectDefault(kEncodingObjects[i],
                          (encoding == 15 || encoding == 10) ? kEncodingAlternatives[i] : kEncodingObjects[i]);
        mS.mEncoding = encoding;
        mS.mSRGB = srgb;
        mS.mShaderFlags |= SF_REBUILD | SF_LOOKUP;
    }
}

// Gives pixels relative to the viewport's own corner, since left and top are not added: the centre
// of an 800 by 600 viewport is 400, 300. out[3] keeps the undivided w. Without a view-projection
// block out is left untouched.
void cDraw::projectToScreen(float* out, const float* p) const {
    const float* m = block(shobj::kViewProj);
    if (!m) return;
    float c[4];
    for (int j = 0; j < 4; ++j) c[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
    const cDrawRect& v = mS.mTarget.mViewport;
    const float w = c[3] != 0.0f ? c[3] : 1.0f;
    out[0] = (c[0] / w + 1.0f) * float(v.right - v.left) / 2.0f;
    out[1] = (1.0f - c[1] / w) * float(v.bottom - v.top) / 2.0f;
    out[2] = c[2] / w;
    out[3] = c[3];
}

// These getters return pointers into the blocks setCamera fills, not copies, and null if the block
// is absent; the scalar ones return 0 then.
const float* cDraw::getViewProjMatrix() const { return block(shobj::kViewProj); }
const float* cDraw::getCameraPosition() const { return block(shobj::kCamera); }
const float* cDraw::getCameraDirection() const {
    const float* b = block(shobj::kCamera);
    return b ? b + 4 : nullptr;
}
float cDraw::getCameraPositionW() const {
    const float* b = block(shobj::kCamera);
    return b ? b[3] : 0.0f;
}
float cDraw::getCameraDistance() const {
    const float* b = block(shobj::kCamera);
    return b ? b[7] : 0.0f;
}
const float* cDraw::getViewMatrix() const { return block(shobj::kCameraMatrices); }
const float* cDraw::getInvViewMatrix() const {
    const float* b = block(shobj::kCameraMatrices);
    return b ? b + 16 : nullptr;
}
const float* cDraw::getProjectionMatrix() const {
    const float* b = block(shobj::kCameraMatrices);
    return b ? b + 32 : nullptr;
}
const float* cDraw::getInvProjectionMatrix() const {
    const float* b = block(shobj::kCameraMatrices);
    return b ? b + 48 : nullptr;
}
const float* cDraw::getInvViewProjMatrix() const {
    const float* b = block(shobj::kCameraMatrices);
    return b ? b + 64 : nullptr;
}
const float* cDraw::getFrustumPlanes() const { return block(shobj::kFrustum); }

// ---- frustum tests ----

namespace {

// A set bit in mask means the volume is known to lie wholly inside that plane, so the plane is
// skipped. Returns -1 as soon as one plane excludes the sphere, else the mask with new bits added;
// a volume enclosed by this one may start from that result. For radius 2, distance 5 sets the bit,
// 1 straddles and -3 is outside. Without planes nothing is culled.
int32_t sphereMasked(const float* planes, const float* s, int32_t mask) {
    if (!planes) return mask;
    for (int i = 0; i < 6; ++i) {
        if (mask & (1 << i)) continue;
        const float* p = planes + 4 * i;
        const float e = p[0] * s[0] + p[1] * s[1] + p[2] * s[2] + p[3];
        if (e < -s[3]) return -1;
        if (e >= s[3]) mask |= 1 << i;
    }
    return mask;
}

// Same mask rules as for the sphere, with the box's reach along the normal as radius. Null axes
// mean world axes: normal (0.6, 0.8, 0) and half sizes (1, 2, 5) reach 0.6 + 1.6 + 0 = 2.2.
int32_t boxMasked(const float* planes, const float* c, const float* axes, const float* h, int32_t mask) {
    if (!planes) return mask;
    for (int i = 0; i < 6; ++i) {
        if (mask & (1 << i)) continue;
        const float* p = planes + 4 * i;
        const float e = p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3];
        float r = 0;
        for (int a = 0; a < 3; ++a) {
            const float d = axes ? p[0] * axes[4 * a] + p[1] * axes[4 * a + 1] + p[2] * axes[4 * a + 2] : p[a];
            r += std::fabs(d) * h[a];
        }
        if (e + r < 0) return -1;
        if (e - r > 0) mask |= 1 << i;
    }
    return mask;
}

// The box holds its minimum at 0 to 2 and its maximum at 4 to 6; the fourth float of each is
// ignored.
void aabbParts(const float* box, float* c, float* h) {
    for (int a = 0; a < 3; ++a) {
        c[a] = (box[a] + box[4 + a]) * 0.5f;
        h[a] = (box[4 + a] - box[a]) * 0.5f;
    }
}

} // namespace

bool cDraw::isSphereInFrustum(const float* s) const { return sphereMasked(getFrustumPlanes(), s, 0) != -1; }

bool cDraw::isAABBInFrustum(const float* box) const {
    float c[3], h[3];
    aabbParts(box, c, h);
    return boxMasked(getFrustumPlanes(), c, nullptr, h, 0) != -1;
}

int32_t cDraw::isSphereInFrustumMasked(const float* s, int32_t mask) const {
    return sphereMasked(getFrustumPlanes(), s, mask);
}

// An oriented box has its axes at floats 0, 4 and 8, its centre at 12 and its half sizes at 16.
int32_t cDraw::isOBBInFrustum(const float* obb, int32_t mask) const {
    return boxMasked(getFrustumPlanes(), obb + 12, obb, obb + 16, mask);
}

int32_t cDraw::isAABBInFrustumMasked(const float* box, int32_t mask) const {
    float c[3], h[3];
    aabbParts(box, c, h);
    return boxMasked(getFrustumPlanes(), c, nullptr, h, mask);
}

bool cDraw::isOBBInFrustumAll(const float* obb) const { return isOBBInFrustum(obb, 0) != -1; }

// ---- occluders ----

void cDraw::selectOccluders(const float* viewProj, const float* invViewProj) {
    sOccluder* o = IOccluder();
    uint32_t view = 0;
    // Only the modes the occlusion system sets views up for (not the
    // lights' map passes, whose cameras are not the eye's).
    if (o && (o->mDrawMode & mS.mGroupMask)) view = o->selectOccluders(viewProj, invViewProj) & 0x7F;
    // Replaces only the low seven bits, so the request bit 0x80 survives. View 0 makes the
    // occlusion tests answer visible.
    mS.mOcclusion = (mS.mOcclusion & ~0x7Fu) | view;
}

namespace {
// Tests a volume against the planes of the view stored by selectOccluders, five per occluder, and
// stops at the first that hides it. Any doubt, such as no system, no planes or a view out of
// range, counts as visible.
template <class Test>
bool occluded(const cDraw* d, const float* volume, Test test) {
    sOccluder* o = IOccluder();
    if (!o || !o->mUseOccluder || !o->mpPlanes) return false;
    const uint32_t view = d->state().mOcclusion & 0x7F;
    if (!view || view > sOccluder::kMaxViews) return false;
    const sOccluder::Range r = o->mRanges[view];
    const uint32_t end = r.mEnd < sOccluder::kMaxPlanes ? r.mEnd : sOccluder::kMaxPlanes;
    // A trailing group of fewer than five planes is not tested: from 10 to 22 the groups start at
    // 10 and 15, as 20 would need planes up to 25.
    for (uint32_t p = r.mFirst; p + 5 <= end; p += 5)
        if (test(volume, &o->mpPlanes[p][0])) {
            o->countHidden();
            return true;
        }
    return false;
}
} // namespace

bool cDraw::isSphereOccluded(const float* s) const { return occluded(this, s, &sOccluder::isSphereHidden); }
bool cDraw::isOBBOccluded(const float* obb) const { return occluded(this, obb, &sOccluder::isOBBHidden); }
bool cDraw::isAABBOccluded(const float* box) const { return occluded(this, box, &sOccluder::isAABBHidden); }
