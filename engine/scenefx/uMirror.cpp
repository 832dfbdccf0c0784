/*
 * Draws the scene a second time, as reflected in a flat rectangle, into a render target texture
 * that other materials can show. setRTTex takes the texture and flags the size-matched targets,
 * and sync rebuilds them. move turns position, rotation and parent joint into the world matrix,
 * the plane and the reflection matrix, which draw then reads, so move has to run before draw. draw
 * culls the rectangle, clears the texture, draws the units through the reflected camera inside a
 * clipping volume, and finally blurs the result in two passes.
 */
#include "engine/scenefx/uMirror.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/filter/uFilter.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/rRenderTargetTexture.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

KX_IMPLEMENT_CLASS(uMirror, cUnit)

namespace {

// The property callbacks get an untyped pointer; it must be the uMirror that createPropertyList
// registered with this, because the cast does no check.
uMirror* asMirror(void* o) { return static_cast<uMirror*>(o); }

vector3 sub(const vector3& a, const vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
// Operand order sets the direction: x cross y gives +z and y cross x gives -z. volumePlanes
// depends on this for the facing of its planes.
vector3 cross(const vector3& a, const vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
float dot(const vector3& a, const vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A point through m, divided by w; a w of 0 gives the zero vector.
vector3 projectPoint(const vector3& p, const matrix44& m) {
    float q[4];
    // Points are row vectors, so row 3 of the matrix holds the translation, and in a product A * B
    // the matrix A acts first.
    for (int j = 0; j < 4; ++j) q[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
    if (q[3] == 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
    return {q[0] / q[3], q[1] / q[3], q[2] / q[3], 0.0f};
}

// Takes the pointer by reference and nulls it, so a second release does nothing and later null
// tests see that the target is gone.
void releaseTexture(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

// The angle is worked out from the quaternion on request, so there is no stored value to point at;
// the result goes into the caller's scratch space.
const void* getAngle(void* o, void* scratch, uint32_t) {
    *static_cast<vector3*>(scratch) = asMirror(o)->getAngle();
    return scratch;
}
void setAngle(void* o, const void* v, uint32_t) { asMirror(o)->setAngle(*static_cast<const vector3*>(v)); }
float getDrawDist(void* o, uint32_t) { return asMirror(o)->mDrawDist; }
void setDrawDist(void* o, float v, uint32_t) { asMirror(o)->mDrawDist = v; }
const void* getClear(void* o, void* scratch, uint32_t) {
    *static_cast<color*>(scratch) = asMirror(o)->mClearColor;
    return scratch;
}
void setClear(void* o, const void* v, uint32_t) { asMirror(o)->mClearColor = *static_cast<const color*>(v); }
const void* getRect(void* o, void* scratch, uint32_t) {
    float* s = static_cast<float*>(scratch);
    s[0] = asMirror(o)->mRectSize[0];
    s[1] = asMirror(o)->mRectSize[1];
    return scratch;
}
void setRect(void* o, const void* v, uint32_t) {
    asMirror(o)->mRectSize[0] = static_cast<const float*>(v)[0];
    asMirror(o)->mRectSize[1] = static_cast<const float*>(v)[1];
}
float getFar(void* o, uint32_t) { return asMirror(o)->getFar(); }
void setFar(void* o, float v, uint32_t) { asMirror(o)->setFar(v); }
KxObject* getTex(void* o, uint32_t) { return reinterpret_cast<KxObject*>(asMirror(o)->getRTTex()); }
void setTex(void* o, KxObject* v, uint32_t) { asMirror(o)->setRTTex(v); }

} // namespace

uMirror::uMirror() {
    mDrawMode = 1;
    mWmat.setIdentity();
    Plane p;
    p.normal = {0.0f, 0.0f, 1.0f};
    p.dist = 0.0f;
    // Until the first move the mirror reflects in the plane z = 0, which matches the identity
    // world matrix.
    mReflection.setReflection(p);
}

uMirror::~uMirror() {
    if (mpRTTex) mpRTTex->release();
    releaseTexture(mpColorTarget);
    releaseTexture(mpBlurTarget);
    releaseTexture(mpDepthTarget);
}

// Takes its own reference to the texture and drops the one held before. If the cast yields null,
// the current texture stays. The dirty flag leaves the rebuilding of the other targets to sync.
void uMirror::setRTTex(KxObject* resource) {
    rRenderTargetTexture* t = kxCast<rRenderTargetTexture>(resource);
    if (!t) return;
    // Setting the held texture again must not free it between the two.
    t->addRef();
    if (mpRTTex) mpRTTex->release();
    mpRTTex = t;
    mTargetsDirty = true;
}

// Rebuilds the rotation matrix from mQuat and reads Euler angles from it. The angles can therefore
// differ from those passed to setAngle while describing the same rotation.
vector3 uMirror::getAngle() const {
    matrix44 m;
    m.setIdentity();
    setRotationRows(m, mQuat);
    return m.getEulerZXY();
}

// Builds the rotation matrix for a turn about z, then x, then y, in radians and row vector form,
// and converts it to the quaternion, which is the only form kept.
void uMirror::setAngle(const vector3& a) {
    const float sx = std::sin(a.x), cx = std::cos(a.x), sy = std::sin(a.y), cy = std::cos(a.y);
    const float sz = std::sin(a.z), cz = std::cos(a.z);
    const float m[3][3] = {{cz * cy + sz * sy * sx, sz * cx, cy * sz * sx - cz * sy},
                           {cz * sy * sx - cy * sz, cz * cx, cz * cy * sx + sz * sy},
                           {sy * cx, -sx, cy * cx}};
    const float tr = m[0][0] + m[1][1] + m[2][2];
    quaternion q;
    if (tr > 0.0f) {
        // With a positive trace, w is large enough to divide by. A quarter turn about y has trace
        // 1, so s = 1.414, w = 0.707, k = 0.354 and y = 2 * 0.354 = 0.707.
        const float s = std::sqrt(tr + 1.0f);
        q.w = s * 0.5f;
        const float k = 0.5f / s;
        q.x = (m[1][2] - m[2][1]) * k;
        q.y = (m[2][0] - m[0][2]) * k;
        q.z = (m[0][1] - m[1][0]) * k;
    } else {
        // Otherwise the largest diagonal element picks the component to solve first, which keeps
        // the root and the divisor away from zero. A half turn about y has diagonal -1, 1, -1, so
        // i = 1, s = 2, y = 1 and w = 0.
        int i = 0;
        if (m[1][1] > m[0][0]) i = 1;
        if (m[2][2] > m[i][i]) i = 2;
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
        float v[3];
        v[i] = s * 0.5f;
        const float r = 0.5f / s;
        q.w = (m[j][k] - m[k][j]) * r;
        v[j] = (m[i][j] + m[j][i]) * r;
        v[k] = (m[i][k] + m[k][i]) * r;
        q.x = v[0], q.y = v[1], q.z = v[2];
    }
    mQuat = q;
}

void uMirror::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Coord", 6);
    list->addField(this, PT_VECTOR3, "mPos", &mPos, 0x600);
    // The leading :: picks the callbacks above; inside the class the plain name would find the
    // member function instead. mAngle and mQuat are two views of one rotation, so writing either
    // changes both.
    list->addAccessor(this, PT_VECTOR3, "mAngle", &::getAngle, &::setAngle, 0x82);
    list->addField(this, PT_QUATERNION, "mQuat", &mQuat, 0x400);
    list->addClassRef<uCoord>(this, "mpParent", &mpParent, 0x10);
    list->addField(this, PT_S32, "mParentNo", &mParentNo);
    list->addMarker(PT_GROUP, "Debug", 2);
    list->addField(this, PT_MATRIX44, "mReflection", &mReflection, 1);
    list->addField(this, PT_MATRIX44, "mWmat", &mWmat, 1);
    list->addMarker(PT_GROUP, "Mirror", 6);
    list->addAccessor(this, PT_F32, "mDrawDist", &getDrawDist, &setDrawDist, 0x80);
    list->addAccessor(this, PT_COLOR, "mClearColor", &getClear, &setClear, 0x80);
    list->addAccessor(this, PT_FLOAT2, "mRectSize", &getRect, &setRect, 0x80);
    list->addAccessor(this, PT_F32, "mFar", &::getFar, &::setFar, 0x80);
    KxPropertyNode tex;
    // Goes through setRTTex rather than a plain field, so that an edit keeps the reference count
    // right and flags the targets for rebuilding.
    tex.initCustomAccessor(this, "mpRTTex", "resource", kxPropFn(&getTex), kxPropFn(&setTex), 0x80, nullptr, nullptr);
    list->addProperty(tex);
    list->addField(this, PT_F32, "mBlur", &mBlur);
    list->addField(this, PT_BOOL, "mDisp", &mDisp);
    list->addField(this, PT_U32, "mMSAA", &mMSAA);
}

void uMirror::move() {
    mWmat.setIdentity();
    setRotationRows(mWmat, mQuat);
    mWmat.m[3][0] = mPos.x, mWmat.m[3][1] = mPos.y, mWmat.m[3][2] = mPos.z;
    if (mpParent) {
        const uint32_t be = mpParent->getBeFlag();
        // A parent that is neither new nor active is dropped before its joint matrix is read. From
        // then on mPos and mQuat count as world values.
        if (be != BE_NEW && be != BE_ACTIVE) mpParent = nullptr;
    }
    if (mpParent) {
        // The local matrix stands on the left, so the mirror is placed in the joint's space first
        // and then carried into the world.
        mWmat = mWmat * mpParent->getJointMatrix(mParentNo);
        mWorldPos = projectPoint({0.0f, 0.0f, 0.0f, 0.0f}, mWmat);
    } else {
        mWorldPos = mPos;
    }
    const vector3 n = {mWmat.m[2][0], mWmat.m[2][1], mWmat.m[2][2], 0.0f};
    // The plane goes through the world position and faces along the local z axis; a point's side
    // is dot(n, point) + mPlane[3]. With no rotation and position (0, 0, 5) the last term is -5,
    // so a camera at z = 8 gets +3 and one at z = 2 gets -3, which draw rejects.
    mPlane[0] = n.x, mPlane[1] = n.y, mPlane[2] = n.z, mPlane[3] = -dot(n, mWorldPos);
    Plane p;
    p.normal = {n.x, n.y, n.z};
    p.dist = mPlane[3];
    mReflection.setReflection(p);
}

void uMirror::sync() {
    // The flag is cleared even when there is no texture; setRTTex raises it again once one
    // arrives.
    if (mTargetsDirty && mpRTTex) rebuildTargets();
    mTargetsDirty = false;
}

// Makes the colour, blur and depth targets in the size of the mirror texture. The old ones go
// first, so a missing or zero-sized texture leaves three null pointers; draw then binds no depth
// and skips the blur.
void uMirror::rebuildTargets() {
    const nDraw::Texture* t = mpRTTex->getTexture();
    const uint32_t w = t ? t->getWidth() : 0, h = t ? t->getHeight() : 0;
    releaseTexture(mpColorTarget);
    releaseTexture(mpBlurTarget);
    releaseTexture(mpDepthTarget);
    if (!w || !h) return;
    const char* owner = getDTI()->getName();
    mpColorTarget = nDraw::Texture::createShared(owner, "RTMirror", w, h, 1, 1, 2, 2, 0);
    mpBlurTarget = nDraw::Texture::createEx(w, h, 1, 1, 39, 2, 0, nullptr, nullptr);
    mpDepthTarget = nDraw::Texture::createShared(owner, "Depth Stencil", w, h, 1, 1, 15, 5, 0);
}

// Extends the line from the reflected eye through each corner to a plane parallel to the mirror,
// far units in front of it. The eye lies side units behind the mirror, so with side = 2 and far =
// 100 the factor is 50 and a corner's offset of 2 along the normal grows to 100. side must not be
// zero; draw makes sure it is positive.
void uMirror::farPoints(const vector3* c, const vector3& eye, float far, float side, vector3* out) {
    for (int i = 0; i < 4; ++i) {
        vector3 v = sub(c[i], eye);
        const float l = std::sqrt(dot(v, v));
        // Normalised and scaled back: the length it had, in float.
        if (l >= FLT_EPSILON) v = {v.x / l * l, v.y / l * l, v.z / l * l, 0.0f};
        const float k = far / side;
        out[i] = {c[i].x + v.x * k, c[i].y + v.y * k, c[i].z + v.z * k, 0.0f};
    }
}

// Writes six planes of four floats: the mirror rectangle, the four sides, then the far end. With
// the corner order used by draw (+x+y, +x-y, -x-y, -x+y) the normals point into the volume, so a
// point inside gives positive values. Changing the corner order or swapping a pair of edges turns
// a plane round.
void uMirror::volumePlanes(const vector3* C, const vector3* F, float* out) {
    const vector3 n[6][2] = {{sub(C[1], C[2]), sub(C[0], C[2])}, {sub(C[0], F[0]), sub(C[1], F[0])},
                             {sub(C[1], F[1]), sub(C[2], F[1])}, {sub(C[2], F[2]), sub(C[3], F[2])},
                             {sub(C[3], F[3]), sub(C[0], F[3])}, {sub(F[1], F[0]), sub(F[2], F[0])}};
    const vector3 through[6] = {C[2], F[0], F[1], F[2], F[3], F[0]};
    for (int i = 0; i < 6; ++i) {
        vector3 v = cross(n[i][0], n[i][1]);
        const float l = std::sqrt(dot(v, v));
        // A collapsed edge gives a cross product near zero, which is left as it is to avoid
        // dividing by it.
        if (l >= FLT_EPSILON) v = {v.x / l, v.y / l, v.z / l, 0.0f};
        out[4 * i] = v.x, out[4 * i + 1] = v.y, out[4 * i + 2] = v.z, out[4 * i + 3] = -dot(v, through[i]);
    }
}

// Fills nine Gaussian weights for taps -4 to 4 and scales them to sum to 1, so the blur keeps the
// brightness. With blur = 4 the raw values run from 1 at the centre to 0.018 at the ends and sum
// to 3.54, giving 0.282 and 0.005. blur must be positive and finite.
void uMirror::blurWeights(float blur, float* out) {
    float sum = 0.0f;
    for (int i = -4; i <= 4; ++i) sum += out[i + 4] = std::exp(-float(i * i) / blur);
    for (int i = 0; i < 9; ++i) out[i] /= sum;
}

void uMirror::draw(cDraw* d) {
    // Records how far the call got: 0 for nothing drawn, 1 for cleared, 2 for units drawn, 3 for
    // blurred.
    mLastPass = 0;
    if (!d || !(d->mGroupMask & 1) || !mpRTTex) return;
    const float w = mRectSize[0], h = mRectSize[1];
    // A cheap test before the box. The radius is the full diagonal, so it errs on the large side:
    // a 3 by 4 mirror gets 5, while its corners lie 2.5 from the centre.
    const float s[4] = {mWorldPos.x, mWorldPos.y, mWorldPos.z, std::sqrt(w * w + h * h)};
    if (!d->isSphereInFrustum(s)) return;
    // Frame rows, centre, half extents: the layout the box test reads.
    float obb[20] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) obb[4 * r + c] = mWmat.m[r][c];
    obb[12] = mWmat.m[3][0], obb[13] = mWmat.m[3][1], obb[14] = mWmat.m[3][2];
    // The third half extent stays 0 because the mirror is flat.
    obb[16] = w * 0.5f, obb[17] = h * 0.5f;
    if (!d->isOBBInFrustumAll(obb)) return;

    const vector3 local[4] = {{w / 2, h / 2, 0, 0}, {w / 2, -h / 2, 0, 0}, {-w / 2, -h / 2, 0, 0}, {-w / 2, h / 2, 0, 0}};
    vector3 C[4];
    for (int i = 0; i < 4; ++i) C[i] = projectPoint(local[i], mWmat);
    const float* cp = d->getCameraPosition();
    const vector3 P = {cp[0], cp[1], cp[2], 0.0f};
    const vector3 eye = projectPoint(P, mReflection);
    const vector3 toPos = sub(P, mPos);
    const float dist = std::sqrt(dot(toPos, toPos));
    const vector3 n = {mPlane[0], mPlane[1], mPlane[2], 0.0f};
    const float side = dot(n, P) + mPlane[3];
    // A camera on the plane or behind it sees no reflection, and farPoints divides by side. The
    // return comes before beginTag, so the tags stay paired.
    if (side <= 0.0f) return;
    matrix44 view, proj;
    std::copy(d->getViewMatrix(), d->getViewMatrix() + 16, &view.m[0][0]);
    std::copy(d->getProjectionMatrix(), d->getProjectionMatrix() + 16, &proj.m[0][0]);

    d->selectSceneTargets(0);
    d->beginTag(2, "Mirror");
    d->selectSceneTargets(1);
    nDraw::Texture* t = mpRTTex->getTexture();
    d->setRenderTargets(t ? t->getRenderTargetView(0) : nullptr,
                        mpDepthTarget ? mpDepthTarget->getDepthStencilView(0) : nullptr, 0, 0, 0);
    const cDrawRect r = {0, 0, int32_t(t ? t->getWidth() : 0), int32_t(t ? t->getHeight() : 0)};
    // The mirrored camera: the world reflected in the plane, then the
    // scene's view; a reflection turns every triangle's winding.
    const matrix44 mirrored = mReflection * view;
    d->setCamera(&mirrored.m[0][0], &proj.m[0][0], r, 100.0f);
    d->setMirrorWinding(true);
    const float clearColour[4] = {mClearColor.r / 255.0f, mClearColor.g / 255.0f, mClearColor.b / 255.0f,
                                  mClearColor.a / 255.0f};
    // Clearing comes before the distance test, so a mirror beyond mDrawDist shows the clear colour
    // instead of an old picture.
    d->clear(0x3F, clearColour, 1.0f, 0);
    mLastPass = 1;
    if (mDrawDist >= dist) {
        vector3 F[4];
        farPoints(C, eye, mFar, side, F);
        if (auto* planes = static_cast<float*>(d->writeBlock(318))) volumePlanes(C, F, planes);
        // The units draw into the mirror: with the scene view set aside,
        // their materials' choice of scene targets keeps it bound.
        nDraw::Scene* scene = d->mpScene;
        d->mpScene = nullptr;
        if (sUnit* u = IUnit()) u->draw(d);
        // The scene pointer has to be put back before anything later in the frame uses this
        // context.
        d->mpScene = scene;
        d->selectSceneTargets(21);
        mLastPass = 2;
        // A strength not positive and finite would weight the edges up (or
        // divide by zero): no blur.
        if (std::isfinite(mBlur) && mBlur > 0.0f && t && mpBlurTarget) {
            blur(d, t);
            mLastPass = 3;
        }
    }
    // Reached on each path after beginTag, whether or not units were drawn, so the tag is closed.
    d->selectSceneTargets(23);
    d->endTag();
}

namespace {
constexpr uint32_t kPixelSlot = 1063, kVertexSlot = 1061, kSourceSlot = 741;
constexpr uint32_t kBlurAcross = 1582, kBlurDown = 1583;
constexpr uint32_t kBlurBlock = 463, kTapCountBlock = 600;
} // namespace

// Fills a block of 21 four-float rows: tap offsets in the first component of rows 1 to 9, weights
// in that of rows 12 to 20. For a step of 1/256 the offsets run from -0.0156 to 0.0156. The layout
// is the same for both passes; blur chooses the step and the program.
void uMirror::blurBlock(float blur, float step, float* out84) {
    float w[9];
    blurWeights(blur, w);
    std::fill(out84, out84 + 84, 0.0f);
    out84[2] = out84[3] = 1.0f;
    for (int i = 0; i < 9; ++i) out84[4 * (1 + i)] = float(i - 4) * step, out84[4 * (12 + i)] = w[i];
}

// Blurs across from t into mpBlurTarget, then down from there back into t, so the result ends in
// the texture it started from. Two passes of 9 taps stand in for 81 taps per pixel.
void uMirror::blur(cDraw* d, nDraw::Texture* t) {
    const uint32_t w = t->getWidth(), h = t->getHeight();
    d->setTechnique(shobj::kFilterScreenTechnique, 0);
    d->selectDefault(kVertexSlot, kVertexSlot);
    auto state = [d](uint32_t i) { return d->entry(i).mpValue; };
    d->setBlendState(static_cast<const nDraw::BlendState*>(state(shobj::kBlendOpaque)));
    d->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(state(shobj::kDepthNone)), 0);
    d->setRasterizerState(static_cast<const nDraw::RasterizerState*>(state(shobj::kRasterQuad)));
    // Sealed like the other tap-block writers: the program is looked up
    // again for the new count.
    if (auto* b = static_cast<uint32_t*>(d->writeBlock(kTapCountBlock))) {
        // Must agree with the nine weights and offsets that blurBlock writes.
        b[0] = 9;
        d->sealBlock(kTapCountBlock, 0xBC5C3000u, 4);
    }
    matrix44 id;
    id.setIdentity();
    const cDrawRect v = d->state().mTarget.mViewport;
    // Identity matrices replace the mirrored camera for the screen quad, while the viewport read
    // from the current state is passed back unchanged.
    d->setCamera(&id.m[0][0], &id.m[0][0], v, 100.0f);
    const rect r = {0, 0, int32_t(w), int32_t(h)};
    const size extent = {int32_t(w), int32_t(h)};
    for (int down = 0; down < 2; ++down) {
        nDraw::Texture* target = down ? t : mpBlurTarget;
        // The output is switched before the source is bound, so the texture about to be read is no
        // longer the one being written.
        d->setRenderTargets(target->getRenderTargetView(0), nullptr, 0, 0, 0);
        bindTexture(d, kSourceSlot, down ? mpBlurTarget : t);
        d->selectDefault(kPixelSlot, down ? kBlurDown : kBlurAcross);
        // The step is one texel along the axis being blurred: for a 512 by 256 texture, 1/512
        // across and 1/256 down.
        if (auto* b = static_cast<float*>(d->writeBlock(kBlurBlock))) blurBlock(mBlur, 1.0f / float(down ? h : w), b);
        uFilter::drawScreenQuad(d, r, r, extent);
    }
}
