/*
 * Spawns clouds on a timer or as one preset batch, and animates and draws each as a set of
 * textured quads. The control creates a cloud, places it, picks its resource by weight, has the
 * element records built and then hands it to the unit manager. Each move takes the elements
 * through their states and measures the radius that draw culls with. A cloud reads wind, scale and
 * lighting from its control while it lives, so each side cuts its link to the other when it goes.
 * Placement, free seeds and mirroring draw from one shared random source.
 */
#include "engine/environment/uCloud.h"

#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/environment/EnvironmentRandom.h"
#include "engine/environment/rCloud.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uCloud, uCoord)
KX_IMPLEMENT_CLASS(uCloudControl, cUnit)

namespace {

constexpr float cl_kDegToRad = 0.017453292f;
constexpr float cl_kTwoPi = 6.2831855f;

// Falls back to 30 without a main object, so callers that divide by the rate still have a divisor.
float cl_frameRate() {
    const sMain* m = IMain();
    return m ? m->mFps : 30.0f;
}

// [-1, 1) from one step of a generator.
float cl_signedOf(KxRandom& r) { return float(double(r.next()) / 4294967296.0 * 2.0 - 1.0); }

// Rows of the rotation for an order (the first letter applied first),
// each angle's sine and cosine in double precision rounded to single.
bool cl_orientation(uint32_t order, const vector3& angles, vector4 rows[3]) {
    // Orders run from 0 to 5; any other leaves rows untouched and returns false, so the result
    // must be checked before rows are used.
    if (order > 5) return false;
    float s[3], c[3];
    const float a[3] = {angles.x * cl_kDegToRad, angles.y * cl_kDegToRad, angles.z * cl_kDegToRad};
    for (int i = 0; i < 3; ++i) s[i] = float(std::sin(double(a[i]))), c[i] = float(std::cos(double(a[i])));
    // Row-vector rotation about one axis.
    auto axis = [&](int k, float m[3][3]) {
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < 3; ++q) m[r][q] = r == q ? 1.0f : 0.0f;
        // The two axes that turn into each other, in cyclic order: X turns Y to Z, Y turns Z to X,
        // Z turns X to Y. With k = 2 and 90 degrees, row 0 becomes (0, 1, 0).
        const int i = k == 0 ? 1 : k == 1 ? 2 : 0, j = k == 0 ? 2 : k == 1 ? 0 : 1;
        m[i][i] = c[k], m[i][j] = s[k], m[j][i] = -s[k], m[j][j] = c[k];
    };
    // Axes in the sequence they are applied: order 3 is Y, then Z, then X.
    static const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    float m[3][3], t[3][3], n[3][3];
    axis(kOrders[order][0], m);
    for (int step = 1; step < 3; ++step) {
        axis(kOrders[order][step], t);
        // Vectors are rows, so the later rotation multiplies on the right. The product goes
        // through n because m is still being read.
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < 3; ++q) n[r][q] = m[r][0] * t[0][q] + m[r][1] * t[1][q] + m[r][2] * t[2][q];
        std::memcpy(m, n, sizeof m);
    }
    for (int r = 0; r < 3; ++r) rows[r] = {m[r][0], m[r][1], m[r][2], 0.0f};
    return true;
}

// The property list hands the owner back as void*, so it has to be registered as a pointer to
// exactly this type.
uCloud* cl_asCloud(void* o) { return static_cast<uCloud*>(o); }
uCloudControl* cl_asControl(void* o) { return static_cast<uCloudControl*>(o); }

KxObject* cl_propGetCloudResource(void* o, uint32_t) { return cl_asCloud(o)->mpResource; }
void cl_propSetCloudResource(void* o, KxObject* v, uint32_t) { cl_asCloud(o)->setResource(v ? kxCast<rCloud>(v) : nullptr); }
KxObject* cl_propGetControlResource(void* o, uint32_t i) {
    // An index past the slots reads as empty; the setter relies on setResource for the same check.
    if (i >= uCloudControl::kResources) return nullptr;
    return cl_asControl(o)->mpResourceArray[i];
}
void cl_propSetControlResource(void* o, KxObject* v, uint32_t i) {
    cl_asControl(o)->setResource(i, v ? kxCast<rCloud>(v) : nullptr);
}
uint32_t cl_resourceCount(void*) { return uCloudControl::kResources; }

void cl_addResource(KxPropertyList* list, void* owner, const char* name, KxPropAccess::GetObject get,
                 KxPropAccess::SetObject set, uint16_t flags, KxPropAccess::Count count) {
    // Registered through accessors and not as a plain field, so an assignment from the list passes
    // through setResource and keeps the reference counts right.
    KxPropertyNode n;
    n.initCustomAccessor(owner, name, "resource", kxPropFn(get), kxPropFn(set), uint16_t(PF_ACCESSOR | flags), count,
                         nullptr);
    list->addProperty(n);
}

} // namespace

// ---- the cloud ----

uCloud::uCloud(uCloudControl* owner) : mpOwner(owner) { mDrawMode = 1; }

// Leaves the control's list first, so the list never holds a destroyed cloud. It tests mpListOwner
// and not mpOwner, since move may have dropped mpOwner while the cloud is still linked.
uCloud::~uCloud() {
    if (mpListOwner) mpListOwner->unlink(this);
    freeElements();
    setResource(nullptr);
}

// The records are raw memory with no destructors to run and go back to the allocator they came
// from. Pointer and count are cleared together, so a second call does nothing.
void uCloud::freeElements() {
    if (mpElements)
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpElements);
    mpElements = nullptr;
    mElementCount = 0;
}

// Takes the new reference before dropping the old, so handing in the current resource cannot
// destroy it in between. The elements are not touched: buildElements must follow, as in
// placeCloud, because move indexes the resource's arrays by the count of records built.
void uCloud::setResource(rCloud* resource) {
    if (resource) resource->addRef();
    if (mpResource) mpResource->release();
    mpResource = resource;
}

void uCloud::createPropertyList(KxPropertyList* list) {
    uCoord::createPropertyList(list);
    list->addField(this, PT_F32, "mTimer", &mTimer, 3);
    list->addField(this, PT_BOOL, "mStandBy", &mStandBy, 3);
    cl_addResource(list, this, "mpResource", &cl_propGetCloudResource, &cl_propSetCloudResource, 0, nullptr);
}

void uCloud::buildElements() {
    freeElements();
    mLatestStart = 0;
    const rCloud* r = mpResource;
    if (r) {
        KxRandom& global = environmentRandomSource();
        // A negative seed is replaced by a fresh one from the shared source, so clouds of one
        // resource differ; zero or more repeats the same layout.
        mRandom.setSeed(r->mSeed < 0 ? global.next() : uint32_t(int32_t(r->mSeed)));
        const uint32_t n = r->getElementCount();
        KxAllocator* a = DTI.getAllocator();
        // With no elements or no memory the count stays 0, and the first active move then kills
        // the cloud.
        auto* e = n && a ? static_cast<Element*>(a->alloc(sizeof(Element) * n, 16)) : nullptr;
        if (e) {
            // Zeroed memory is a valid start: state 0 is WAITING, and the axes stay zero until
            // move fills them.
            std::memset(static_cast<void*>(e), 0, sizeof(Element) * n);
            mpElements = e;
            mElementCount = n;
        }
        for (uint32_t i = 0; i < mElementCount; ++i) {
            Element& el = e[i];
            const vector3& p = r->mElementPos[i];
            // Each element takes eight draws from mRandom: three for position, three for velocity,
            // one for start, one for size. Changing their number or order changes the layout of
            // every resource with a fixed seed.
            el.mPos.x = p.x + cl_signedOf(mRandom) * r->mPosJitter;
            el.mPos.y = p.y + cl_signedOf(mRandom) * r->mPosJitter;
            el.mPos.z = p.z + cl_signedOf(mRandom) * r->mPosJitter;
            const vector3& v = r->mElementVelocity[i];
            el.mVelocity.x = v.x + cl_signedOf(mRandom) * r->mVelocityJitter;
            el.mVelocity.y = v.y + cl_signedOf(mRandom) * r->mVelocityJitter;
            el.mVelocity.z = v.z + cl_signedOf(mRandom) * r->mVelocityJitter;
            el.mAlpha = 0.0f;
            const int64_t jitter = r->mStartJitter;
            const int64_t u = mRandom.next() & 0xFFFF;
            // Spreads the start around the resource's value: jitter 100 on a start of 200 gives
            // 150 for u = 0 and 249 for u = 65535. Signed 64-bit arithmetic lets the result fall
            // below 0 before it is clamped.
            int64_t s = jitter * u / 65536 + int64_t(r->mElementStart[i]) - jitter / 2;
            el.mStart = uint32_t(s < 0 ? 0 : s > 65535 ? 65535 : s);
            std::memcpy(el.mRect, r->mElementRect[i], sizeof el.mRect);
            el.mSize = r->mElementSize[i] + cl_signedOf(mRandom) * r->mSizeJitter;
            const uint16_t w = el.mRect[2], h = el.mRect[3];
            // A rectangle of 64 by 32 gives 2, so the quad keeps the picture's proportions. A
            // height of 0 counts as square, which avoids the division.
            const float aspect = (h == 0 || h == w) ? 1.0f : float(w) / float(h);
            el.mWidth = r->mElementScale[i] * aspect;
            // Mirroring draws from the shared source, so clouds with the same fixed seed can still
            // differ in it. A draw is taken only when its bit is set.
            if ((r->mMirror & 1) && (global.next() & 0x8000)) el.mWidth = -el.mWidth;
            // The half width is mWidth times mSize, so negating both keeps its sign and flips the
            // quad in height only.
            if ((r->mMirror & 2) && (global.next() & 0x8000)) el.mWidth = -el.mWidth, el.mSize = -el.mSize;
            if (el.mStart > mLatestStart) mLatestStart = el.mStart;
        }
    }
    mTimer = 0.0f;
}

void uCloud::move() {
    const rCloud* r = mpResource;
    // A cloud is created on standby and stays frozen until spawnOne clears the flag.
    if (!r || mStandBy) return;
    // A cloud with nothing to show would never finish: it goes at once.
    if (!mElementCount) {
        kill();
        return;
    }
    const float fps = cl_frameRate();
    const float d = fps / (r->mFrameRate30 ? 30.0f : 60.0f) * mDeltaTime;
    mTimer += d;
    // A control the unit manager has killed is dropped; one it never held
    // (a weather unit's member) clears its clouds' owner when it goes.
    if (mpOwner && mpOwner->getBeFlag() >= BE_KILL) mpOwner = nullptr;
    float k = 1.0f;
    if (const uCloudControl* o = mpOwner) {
        const float t = mDeltaTime / fps;
        mPos.x += o->mWind.x * t, mPos.y += o->mWind.y * t, mPos.z += o->mWind.z * t;
        k = o->mScale;
    }
    // Measured afresh each move from the elements not yet finished. The floor of 1 keeps draw's
    // division by it valid.
    mRadius = 1.0f;
    // Converting a float outside the 32-bit range is undefined, so the timer is clamped first; NaN
    // fails both tests and gives 0.
    const uint32_t timer = mTimer >= 4294967295.0f ? 0xFFFFFFFFu : mTimer > 0.0f ? uint32_t(mTimer) : 0u;
    for (uint32_t i = 0; i < mElementCount; ++i) {
        Element& e = mpElements[i];
        // The state tests run in sequence without else, so an element can pass through more than
        // one state in a single move.
        if (e.mState == WAITING && timer >= e.mStart) e.mState = FADE_IN;
        // Skipped from here on, so a finished element is counted once and no longer widens the
        // radius.
        if (e.mState == FINISHED) continue;
        // Waiting elements drift and grow too, so one may have left its built position before it
        // first shows.
        e.mPos.x += e.mVelocity.x * d, e.mPos.y += e.mVelocity.y * d, e.mPos.z += e.mVelocity.z * d;
        if (e.mState == FADE_IN) {
            e.mAlpha += r->mFadeRate * d;
            if (e.mAlpha >= 1.0f) e.mAlpha = 1.0f, e.mState = LIVING;
        }
        // Elements leave in the reverse of the order they came: with a life of 600 and a latest
        // start of 100, one that started at 0 fades from 700 and one that started at 100 from 600.
        // No start exceeds mLatestStart, so the subtraction cannot wrap.
        if (e.mState == LIVING && mTimer >= float(r->mLifeTime + mLatestStart - e.mStart)) e.mState = FADE_OUT;
        if (e.mState == FADE_OUT) {
            e.mAlpha -= r->mFadeRate * d;
            if (e.mAlpha <= 0.0f) e.mAlpha = 0.0f, e.mState = FINISHED, ++mFinishedCount;
        }
        e.mSize += r->mGrowRate * d;
        const float px = k * e.mPos.x, py = k * e.mPos.y, pz = k * e.mPos.z;
        // Distance from the cloud's centre plus the reach to a square quad's corner, both in the
        // owner's scale.
        const float reach = std::sqrt(px * px + py * py + pz * pz) + e.mSize * k * 1.4142135f;
        if (reach > mRadius) mRadius = reach;
        if (r->mRotate) {
            // The owner's scale goes into the axes and mWorld here, so drawElements does not apply
            // it again to rotated quads. An order outside the table leaves the axes as they were.
            if (cl_orientation(r->mElementOrder[i], r->mElementAngle[i], e.mAxis))
                for (vector4& row : e.mAxis) row.x *= k, row.y *= k, row.z *= k;
            e.mWorld = {px + mPos.x, py + mPos.y, pz + mPos.z, 1.0f};
        }
    }
    if (mElementCount && mElementCount == mFinishedCount) kill();
}

// Without an owner the block falls back to a direction of +Y, a white sun and unmodulated colours;
// without a resource it is all zero.
uCloud::LightBlock uCloud::makeLightBlock() const {
    LightBlock b = {};
    const rCloud* r = mpResource;
    if (!r) return b;
    const uCloudControl* o = mpOwner;
    const vector3 dir = o ? o->mSunDirection : vector3{0.0f, 1.0f, 0.0f, 0.0f};
    const vector3 sun = o ? o->mSunColor : vector3{1.0f, 1.0f, 1.0f, 0.0f};
    b.mSunDir[0] = dir.x, b.mSunDir[1] = dir.y, b.mSunDir[2] = dir.z;
    b.mRange0 = r->mLightRange0;
    b.mRange1 = r->mLightRange1;
    auto modulate = [&](color c) {
        if (!o) return c;
        const color a = o->mAmbientColor;
        // Integer scaling with 255 as one: 200 under an ambient of 128 gives 25600 / 255 = 100.
        // Alpha stays the resource's own.
        return color{uint8_t(c.r * a.r / 255), uint8_t(c.g * a.g / 255), uint8_t(c.b * a.b / 255), c.a};
    };
    b.mColor0 = modulate(r->mColor0);
    b.mColor1 = modulate(r->mColor1);
    // Weights and outputs both run 2, 1, 0, so the two lists must change together.
    const float weights[3] = {r->mSunWeight2, r->mSunWeight1, r->mSunWeight0};
    float* out[3] = {b.mSun2, b.mSun1, b.mSun0};
    for (int i = 0; i < 3; ++i) {
        out[i][0] = weights[i] * sun.x, out[i][1] = weights[i] * sun.y, out[i][2] = weights[i] * sun.z;
        out[i][3] = weights[i];
    }
    return b;
}

namespace {

// The cloud quads' kinds: world-space corners, and billboards the device opens.
constexpr uint32_t cl_kWorldKind = 17, cl_kBillboardKind = 18;
// Batch constants ride with every quad (a state bit of the constant mask).
constexpr uint32_t cl_kState = 1u << 28;

// NaN is tested first, because it would slip past both range checks and its conversion is
// undefined. Other values saturate: 40000 becomes 32767 instead of wrapping.
int16_t cl_short(float v) {
    if (!(v == v)) return 0;
    if (v > 32767.0f) v = 32767.0f;
    if (v < -32768.0f) v = -32768.0f;
    return int16_t(v);
}

// Alpha lands in the top byte: r 0x11, g 0x22, b 0x33, a 0xFF gives 0xFF112233.
uint32_t cl_argb(color c) { return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

} // namespace

// The billboard offset in four 16-bit words: three components and the scale
// word (x 256) that brings them back.
void uCloud::packOffset(const float o[3], int16_t out[4]) {
    float m = 0.0f;
    for (int i = 0; i < 3; ++i) m = std::fmax(m, std::fabs(o[i]));
    if (!(m <= 32767.0f) && !(m > 32767.0f)) m = 0.0f;   // NaN
    // Offsets that fit are stored directly, cut to whole units, with 256 as a scale of 1.
    if (m <= 32767.0f) {
        for (int i = 0; i < 3; ++i) out[i] = cl_short(o[i]);
        out[3] = 256;
        return;
    }
    // The step that brings the largest component to about 32767. For m = 65534 it is about 2, so
    // the scale word is about 512, and 32767 * 512 / 256 gives 65534 again.
    const float unit = m * 32769.0f / 1073741824.0f;
    for (int i = 0; i < 3; ++i) out[i] = cl_short(o[i] * (1.0f / unit));
    out[3] = cl_short(unit * 256.0f);
}

void uCloud::draw(cDraw* context) {
    const rCloud* r = mpResource;
    if (!r || mStandBy || !context || !mpElements) return;
    const float bounds[4] = {mPos.x, mPos.y, mPos.z, mRadius};
    if (!context->isSphereInFrustum(bounds)) return;
    float fade = 1.0f;
    if (const uCloudControl* o = mpOwner) {
        // Only x and z count, so height does not bring on the far limit. Without a camera position
        // the distance is taken from the world origin.
        const float* eye = context->getCameraPosition();
        const float dx = eye ? mPos.x - eye[0] : mPos.x, dz = eye ? mPos.z - eye[2] : mPos.z;
        const float h = std::sqrt(dx * dx + dz * dz);
        if (h >= o->mFar + mRadius) fade = (o->mFar + mRadius - h) / mRadius;
        if (fade < 0.0f || !(fade == fade)) return;
    }
    drawElements(context, fade);
}

void uCloud::drawElements(cDraw* context, float fade) {
    sPrimitive* primitives = IPrimitive();
    cPrim* p = primitives ? primitives->beginPrimByMode(context, 1, this) : nullptr;
    if (!p) return;
    const rCloud* r = mpResource;
    // The kind fills the low bits; the lowest ten bits of the texture handle go in from bit 16 up.
    uint32_t material = r->mRotate ? cl_kWorldKind : cl_kBillboardKind;
    if (r->mpTexture) {
        p->setTexture(r->mpTexture, nullptr, nullptr, nullptr);
        material |= (p->mTexHandle & 0x3FF) << 16;
    }
    // The lighting block in this frame's command memory; the batch reads
    // its colours as ARGB words.
    auto* block = static_cast<uint32_t*>(context->takeCommandSpace(sizeof(LightBlock)));
    if (!block) return;
    const LightBlock light = makeLightBlock();
    std::memcpy(block, &light, sizeof light);
    // Words 5 and 6 are the two colours, after three floats of direction and two ranges. The copy
    // left them in the byte order of color, so they are written again.
    block[5] = cl_argb(light.mColor0);
    block[6] = cl_argb(light.mColor1);
    block[7] = 0;
    PrimBatchData data = {};
    data.mPoint[0] = mPos.x, data.mPoint[1] = mPos.y, data.mPoint[2] = mPos.z;
    data.mpRecord17 = block;
    p->setConstants(data);
    const float k = mpOwner ? mpOwner->mScale : 1.0f;
    for (uint32_t i = 0; i < mElementCount; ++i) {
        const Element& e = mpElements[i];
        if (e.mState < FADE_IN || e.mState > FADE_OUT) continue;
        const float a = e.mAlpha * fade;
        // Written as a negated test so that a NaN alpha is skipped along with zero.
        if (!(a > 0.0f)) continue;
        const float s = e.mSize, w = e.mWidth * s;
        const uint16_t u0 = e.mRect[0], v0 = e.mRect[1];
        const uint16_t u1 = uint16_t(u0 + e.mRect[2]), v1 = uint16_t(v0 + e.mRect[3]);
        // Strip order of the quad: (+size, +width), (+size, -width),
        // (-size, +width), (-size, -width); u + width lies on the +width side.
        const float sy[4] = {1, 1, -1, -1}, sx[4] = {1, -1, 1, -1};
        // The +width corners take u1 and the +size corners v0, so a negative mWidth or mSize
        // mirrors the picture without any change here.
        const uint16_t cu[4] = {u1, u0, u1, u0}, cv[4] = {v0, v0, v1, v1};
        PrimBufferVertex q[4] = {};
        int32_t key;
        if (r->mRotate) {
            const vector4 &X = e.mAxis[0], &Y = e.mAxis[1];
            float mid[3] = {};
            for (int c = 0; c < 4; ++c) {
                q[c].mX = e.mWorld.x + Y.x * s * sy[c] + X.x * w * sx[c];
                q[c].mY = e.mWorld.y + Y.y * s * sy[c] + X.y * w * sx[c];
                q[c].mZ = e.mWorld.z + Y.z * s * sy[c] + X.z * w * sx[c];
                // A quarter of each corner adds up to the quad's centre, the point its depth key
                // is taken from.
                mid[0] += q[c].mX * 0.25f, mid[1] += q[c].mY * 0.25f, mid[2] += q[c].mZ * 0.25f;
                q[c].mColor = 0xFFFFFFFFu;
                q[c].mWord0 = uint16_t(std::fmin(a, 1.0f) * 65535.0f);
                q[c].mExtra[0] = uint32_t(cu[c]) | uint32_t(cv[c]) << 16;
            }
            key = p->getDepthSortKey(mid);
        } else {
            const float o[3] = {e.mPos.x * k, e.mPos.y * k, e.mPos.z * k};
            int16_t packed[4];
            packOffset(o, packed);
            const float at[3] = {mPos.x, mPos.y, mPos.z};
            // Billboards sort by the cloud's centre, so all elements of such a cloud share one
            // key.
            key = p->getDepthSortKey(at);
            const int16_t alpha = cl_short(std::fmin(a, 1.0f) * 32767.0f);
            // Each corner: y = its signed half size, x = its signed width
            // factor times that half size.
            const int16_t width = cl_short(e.mWidth * 256.0f);
            for (int c = 0; c < 4; ++c) {
                q[c].mX = mPos.x, q[c].mY = mPos.y, q[c].mZ = mPos.z;
                float half = s * k * sy[c];
                // The colour field carries the bits of a float here; memcpy moves them without
                // converting them. The owner's scale is applied in this branch because e.mSize
                // does not contain it.
                std::memcpy(&q[c].mColor, &half, 4);
                q[c].mU = packed[0], q[c].mV = packed[1];
                q[c].mWord0 = uint16_t(packed[2]), q[c].mWord1 = uint16_t(packed[3]);
                q[c].mExtra[0] = uint32_t(cu[c]) | uint32_t(cv[c]) << 16;
                // The sign of sy is already in half, so the width is negated when the two signs
                // differ: at sx = 1 and sy = -1, minus width times minus half gives a positive x.
                // Width takes the low 16 bits, alpha the high.
                q[c].mExtra[1] = uint16_t(sx[c] * sy[c] < 0 ? int16_t(-width) : width) | uint32_t(uint16_t(alpha)) << 16;
            }
        }
        // A negative key drops the quad; the upper end is held at 32766.
        if (key < 0) continue;
        p->queue(material, cl_kState, key > 32766 ? 32766 : key, q, 4, 6);
    }
}

// ---- the control ----

uCloudControl::uCloudControl() { mDrawMode = 1; }

uCloudControl::~uCloudControl() {
    // Clouds outlive their control: they must never read it again.
    while (uCloud* c = mpCloudHead) {
        c->mpOwner = nullptr;
        // Moves mpCloudHead on to the next cloud, which is what ends this loop.
        unlink(c);
    }
    for (uint32_t i = 0; i < kResources; ++i) setResource(i, nullptr);
}

// Inserts at the head. The cloud must not be on a list already, since its old links are
// overwritten.
void uCloudControl::link(uCloud* c) {
    c->mpListOwner = this;
    c->mpListPrev = nullptr;
    c->mpListNext = mpCloudHead;
    if (mpCloudHead) mpCloudHead->mpListPrev = c;
    mpCloudHead = c;
}

// A cloud without a predecessor is the head, so the head pointer moves on. Clearing mpListOwner
// keeps the cloud's destructor from unlinking it a second time.
void uCloudControl::unlink(uCloud* c) {
    if (c->mpListPrev) c->mpListPrev->mpListNext = c->mpListNext;
    else mpCloudHead = c->mpListNext;
    if (c->mpListNext) c->mpListNext->mpListPrev = c->mpListPrev;
    c->mpListOwner = nullptr;
    c->mpListPrev = c->mpListNext = nullptr;
}

uint32_t uCloudControl::getLiveCloudCount() const {
    uint32_t n = 0;
    for (const uCloud* c = mpCloudHead; c; c = c->mpListNext) ++n;
    return n;
}

void uCloudControl::setResource(uint32_t slot, rCloud* resource) {
    if (slot >= kResources) return;
    if (resource) resource->addRef();
    if (mpResourceArray[slot]) mpResourceArray[slot]->release();
    mpResourceArray[slot] = resource;
}

void uCloudControl::eventStart() {
    // Loads a full interval, so the first cloud comes about mFreq seconds after the start and not
    // at once.
    mGenerating = true;
    mSpawnTimer = mFreq;
}

// The first argument is the address of a vector3 to add to the centre, or 0 for none. Clouds
// already spawned stay where they are.
void uCloudControl::notify(uintptr_t a, uintptr_t) {
    if (const auto* v = reinterpret_cast<const vector3*>(a)) mCenter.x += v->x, mCenter.y += v->y, mCenter.z += v->z;
}

void uCloudControl::placeCloud(uCloud* c) {
    KxRandom& g = environmentRandomSource();
    auto rand = [&] { return environmentFractionOf(g); };
    float x, y, z;
    if (mMode != 0) {
        y = (rand() - 0.5f) * mThickness;
        const float a = (rand() - 0.5f) * mAxis0;
        const float b = (rand() - 0.5f) * mAxis1;
        const double t = double(mAxisAngle * cl_kDegToRad);
        const float ct = float(std::cos(t)), st = float(std::sin(t));
        // Turns the box offset about Y. Before the turn, a and b reach at most half of mAxis0 and
        // mAxis1 to either side.
        x = ct * a - st * b;
        z = st * a + ct * b;
    } else {
        y = (rand() - 0.5f) * mThickness;
        const float p = rand() * cl_kTwoPi;
        const float ratio = mOuterRadius != 0.0f ? mInnerRadius / mOuterRadius : 0.0f;   // not 0 / 0
        const float q = ratio * ratio;
        // The square root spreads clouds evenly over the ring's area instead of crowding them
        // inward. With radii 1 and 2, q is 0.25, and a fraction of 0.5 gives 2 * sqrt(0.625) =
        // 1.58, which has half the area on each side.
        const float r = mOuterRadius * std::sqrt(q + rand() * (1.0f - q));
        x = float(std::sin(double(p))) * r;
        z = float(std::cos(double(p))) * r;
    }
    c->mPos = {mCenter.x + x, mCenter.y + y, mCenter.z + z, 0.0f};
    c->setAngleY(rand() * cl_kTwoPi);

    float total = 0.0f;
    bool any = false;
    for (uint32_t i = 0; i < kResources; ++i)
        if (mpResourceArray[i]) total += mAppearanceRatio[i], any = true;
    if (!any) return;
    // Picks a slot in proportion to its weight, passing over empty ones. Weights 1, 1 and 2 total
    // 4; a fraction of 0.3 gives w = 1.2, and the running sum first exceeds it at the second slot.
    const float w = total * rand();
    float sum = 0.0f;
    rCloud* chosen = nullptr;
    for (uint32_t i = 0; i < kResources && !chosen; ++i)
        if (mpResourceArray[i]) {
            sum += mAppearanceRatio[i];
            if (sum > w) chosen = mpResourceArray[i];
        }
    // With all weights 0 the sum never exceeds w and nothing is chosen; spawnOne then discards the
    // cloud.
    if (!chosen || chosen == c->mpResource) return;
    c->setResource(chosen);
    c->buildElements();
}

bool uCloudControl::spawnOne(bool preset) {
    auto* c = new uCloud(this);
    if (!c) return false;
    placeCloud(c);
    if (preset) environmentRandomSource().next();   // drawn and discarded
    sUnit* units = IUnit();
    // A cloud with no kind would idle for ever: it is not spawned.
    if (!c->mpResource || !units || !units->addUnit(mCloudLine, c, nullptr)) {
        // The cloud is not linked yet, so deleting it leaves the control's list alone.
        c->mpOwner = nullptr;
        delete c;
        // True means only that the caller may go on: no cloud was added, yet the attempt counts
        // toward the loop's limit.
        return true;
    }
    link(c);
    c->mStandBy = false;
    return true;
}

void uCloudControl::move() {
    if (!mGenerating) return;
    // Counts down in seconds. With mFreq = 10, a timer at 0.2 and a step of 0.5 it reaches -0.3,
    // spawns one cloud and goes on at 9.7, so the overshoot is not lost.
    mSpawnTimer -= mDeltaTime / cl_frameRate();
    // A time that cannot be spaced into spawns spawns nothing.
    if (!std::isfinite(mFreq) || mFreq <= 0.0f || !std::isfinite(mSpawnTimer)) {
        if (!std::isfinite(mSpawnTimer)) mSpawnTimer = 0.0f;
        return;
    }
    uint32_t spawned = 0;
    while (mSpawnTimer < 0.0f) {
        if (spawned == kMaxSpawnsPerMove) {
            mSpawnTimer = mFreq;   // a long frame does not pile up clouds
            break;
        }
        // The timer stays below zero on this exit, so the next move tries again.
        if (!spawnOne(false)) break;
        ++spawned;
        mSpawnTimer += mFreq;
    }
}

void uCloudControl::spawnPreset(uint32_t count, uint32_t) {
    if (count > kMaxPreset) count = kMaxPreset;
    for (uint32_t i = 0; i < count; ++i)
        if (!spawnOne(true)) break;
}

void uCloudControl::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    constexpr uint16_t kGroup = 6, kEvent = 10;
    list->addMarker(PT_GROUP, "Generate", kGroup);
    list->addField(this, PT_U32, "mMode", &mMode);
    list->addField(this, PT_VECTOR3, "mCenter", &mCenter);
    list->addField(this, PT_F32, "mScale", &mScale);
    list->addField(this, PT_F32, "mInnerRadius", &mInnerRadius);
    list->addField(this, PT_F32, "mOuterRadius", &mOuterRadius);
    list->addField(this, PT_F32, "mAxis0", &mAxis0);
    list->addField(this, PT_F32, "mAxis1", &mAxis1);
    list->addField(this, PT_F32, "mAxisAngle", &mAxisAngle);
    list->addField(this, PT_F32, "mThickness", &mThickness);
    list->addField(this, PT_F32, "mFar", &mFar);
    list->addField(this, PT_F32, "mFreq", &mFreq);
    list->addField(this, PT_U32, "mCloudLine", &mCloudLine);
    list->addEvent(this, "Start", +[](void* o) { cl_asControl(o)->eventStart(); })->mFlags |= kEvent;
    list->addEvent(this, "Stop", +[](void* o) { cl_asControl(o)->eventStop(); })->mFlags |= kEvent;
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Control", kGroup);
    list->addField(this, PT_VECTOR3, "mWind", &mWind);
    list->addField(this, PT_VECTOR3, "mSunDirection", &mSunDirection);
    list->addField(this, PT_VECTOR3, "mSunColor", &mSunColor);
    list->addField(this, PT_COLOR, "mAmbientColor", &mAmbientColor);
    list->addField(this, PT_F32, "mPlaybackSpeed", &mPlaybackSpeed);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Preset", kGroup);
    list->addField(this, PT_U32, "mPresetNum", &mPresetNum);
    list->addField(this, PT_U32, "mPresetSkip", &mPresetSkip);
    list->addEvent(this, "Preset", +[](void* o) {
        uCloudControl* c = cl_asControl(o);
        c->spawnPreset(c->mPresetNum, c->mPresetSkip);
    })->mFlags |= kEvent;
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Resources", kGroup);
    cl_addResource(list, this, "mpResourceArray", &cl_propGetControlResource, &cl_propSetControlResource, PF_ARRAY,
                &cl_resourceCount);
    // Entry i is the weight of resource slot i, so both arrays must keep the same length.
    list->addField(this, PT_F32, "mAppearanceRatio", &mAppearanceRatio[0], PF_ARRAY, kResources);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}
