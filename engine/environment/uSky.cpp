/*
 * Runs a day and night sky from a millisecond clock and a shared setting. Property writes go
 * either straight into fields read on the next move or through setters that rebuild the grid,
 * stars or fog at once. On each move the setting is checked, then the sky matrix is built from
 * time, season, tilt and latitude; the sun and moon are derived from that matrix, and the
 * constants are updated last. The fog is a separate unit that points back at the sky, so both
 * links must be cut whenever either one ends.
 */
#include "engine/environment/uSky.h"

#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/environment/rSky.h"
#include "engine/environment/uSkyFog.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/rTexture.h"

#include <cmath>
#include <cstdio>

KX_IMPLEMENT_CLASS(uSky, cUnit)

namespace {

constexpr float kDegree = 0.017453292f;

// The inverse form 0.01 / K of the Mie coefficient for which a 10 km column
// with a 2.5 km density scale lets 96 percent of the light through.
float defaultMieScattering() {
    const float e = std::exp(-0.4f);
    const float k = -std::log(0.96f) / (12.566371f * (std::pow(e, 10.0f) - 1.0f) / std::log(e));
    return 0.01f / k;
}

uSky* asSky(void* o) { return static_cast<uSky*>(o); }
uint8_t propGetHour(void* o, uint32_t) { return uint8_t(asSky(o)->getHour()); }
void propSetHour(void* o, uint8_t v, uint32_t) { asSky(o)->setHour(v); }
uint8_t propGetMinute(void* o, uint32_t) { return uint8_t(asSky(o)->getMinute()); }
void propSetMinute(void* o, uint8_t v, uint32_t) { asSky(o)->setMinute(v); }
uint8_t propGetSecond(void* o, uint32_t) { return uint8_t(asSky(o)->getSecond()); }
void propSetSecond(void* o, uint8_t v, uint32_t) { asSky(o)->setSecond(v); }
KxObject* propGetSkySetting(void* o, uint32_t) { return asSky(o)->mpResource; }
void propSetSkySetting(void* o, KxObject* v, uint32_t) { asSky(o)->setResource(v ? kxCast<rSky>(v) : nullptr); }
uint32_t propGetDivX(void* o, uint32_t) { return asSky(o)->mDivX; }
void propSetDivX(void* o, uint32_t v, uint32_t) { asSky(o)->setDivX(v); }
uint32_t propGetDivY(void* o, uint32_t) { return asSky(o)->mDivY; }
void propSetDivY(void* o, uint32_t v, uint32_t) { asSky(o)->setDivY(v); }
uint8_t propGetUseFog(void* o, uint32_t) { return asSky(o)->mUseFog ? 1 : 0; }
void propSetUseFog(void* o, uint8_t v, uint32_t) { asSky(o)->setUseFog(v != 0); }
uint32_t propGetFogLine(void* o, uint32_t) { return asSky(o)->mFogUnitLine; }
void propSetFogLine(void* o, uint32_t v, uint32_t) { asSky(o)->setFogUnitLine(v); }
uint32_t propGetStarNum(void* o, uint32_t) { return asSky(o)->mStarNum; }
void propSetStarNum(void* o, uint32_t v, uint32_t) { asSky(o)->setStarNum(v); }
uint32_t propGetSeed(void* o, uint32_t) { return asSky(o)->mStarRandomSeed; }
void propSetSeed(void* o, uint32_t v, uint32_t) { asSky(o)->setStarRandomSeed(v); }
KxObject* propGetCatalog(void* o, uint32_t) { return asSky(o)->mpStarCatalog; }
void propSetCatalog(void* o, KxObject* v, uint32_t) {
    asSky(o)->setStarCatalog(v ? kxCast<rStarCatalog>(v) : nullptr);
}
KxObject* propGetStarTexture(void* o, uint32_t) { return asSky(o)->mpStarTexture; }
// The new reference is taken before the old one is released, so setting the held texture again
// can't free it. Null just drops the held texture.
void propSetStarTexture(void* o, KxObject* v, uint32_t) {
    uSky* s = asSky(o);
    auto* t = v ? kxCast<rTexture>(v) : nullptr;
    if (t) t->addRef();
    if (s->mpStarTexture) s->mpStarTexture->release();
    s->mpStarTexture = t;
}

void addResource(KxPropertyList* list, uSky* owner, const char* name, KxPropAccess::GetObject get,
                 KxPropAccess::SetObject set) {
    KxPropertyNode n;
    n.initCustomAccessor(owner, name, "resource", kxPropFn(get), kxPropFn(set), PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(n);
}

// False for zero, negatives, infinities and NaN alike.
bool positive(float v) { return std::isfinite(v) && v > 0.0f; }

// Rotations of row vectors (v * M), extended to 4 x 4 with the identity.
matrix44 rotation(int axis, float a) {
    matrix44 m;
    m.setIdentity();
    const float c = std::cos(a), s = std::sin(a);
    const int i = axis == 0 ? 1 : axis == 1 ? 2 : 0, j = axis == 0 ? 2 : axis == 1 ? 0 : 1;
    m.m[i][i] = c, m.m[i][j] = s, m.m[j][i] = -s, m.m[j][j] = c;
    return m;
}

// A vector shorter than the epsilon comes back unchanged rather than divided by almost nothing, so
// the result is not guaranteed to have unit length.
vector3 normalised(const vector3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l >= kNormaliseEpsilon ? vector3{v.x / l, v.y / l, v.z / l, 0.0f} : v;
}

void releaseTexture(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

} // namespace

// The matrices start as identity because move leaves them untouched until there is a usable
// setting. Only the two depth maps and the star colour ramp are created here; creation may leave
// them null, which move checks for the depth maps.
uSky::uSky() {
    const float m = defaultMieScattering();
    mMieScattering = {m, m, m, 0.0f};
    mDrawMode = 1;
    mSkyMatrix.setIdentity();
    mSunMatrix.setIdentity();
    mMoonMatrix.setIdentity();
    using nDraw::Buffer;
    mpRayleighDepthMap = nDraw::Texture::createEx(kDepthMapSize, kDepthMapSize, 1, 1, 14, Buffer::USAGE_RENDERTARGET, 0,
                                                  nullptr, nullptr);
    mpMieDepthMap = nDraw::Texture::createEx(kDepthMapSize, kDepthMapSize, 1, 1, 14, Buffer::USAGE_RENDERTARGET, 0,
                                             nullptr, nullptr);
    mpStarrySkyColorTexture =
        nDraw::Texture::createEx(kRampWidth, 1, 1, 1, 39, Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
}

uSky::~uSky() {
    setResource(nullptr);
    releaseTexture(mpRayleighDepthMap);
    releaseTexture(mpMieDepthMap);
    releaseTexture(mpRayleighScatterMap);
    releaseTexture(mpMieScatterMap);
    releaseTexture(mpCloudScatterMap);
    releaseTexture(mpTempCloudMap);
    if (mpGridVertexBuffer) mpGridVertexBuffer->release();
    if (mpGridIndexBuffer) mpGridIndexBuffer->release();
    // Cuts the fog's pointer back to this sky before the sky's memory goes; the fog itself may
    // outlive it until its kill is carried out.
    dropFog();
    if (mpStarVertexBuffer) mpStarVertexBuffer->release();
    if (mpStarIndexBuffer) mpStarIndexBuffer->release();
    mpGridVertexBuffer = nullptr, mpGridIndexBuffer = nullptr, mpStarVertexBuffer = nullptr,
    mpStarIndexBuffer = nullptr;
    if (mpStarTexture) mpStarTexture->release();
    mpStarTexture = nullptr;
    if (mpStarCatalog) mpStarCatalog->release();
    mpStarCatalog = nullptr;
    releaseTexture(mpStarrySkyColorTexture);
}

// Values whose change needs work, such as divisions, star count and fog line, go through accessors
// so that a property write runs the same limits and rebuilds as a direct call. Each group marker
// needs its matching end marker.
void uSky::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_U32, "mTime", &mTime);
    // Hour, minute and second are views of mTime with no storage of their own, so writing one
    // changes the value read through mTime.
    list->addAccessor(this, PT_U8, "mHour", &propGetHour, &propSetHour, PF_ACCESSOR);
    list->addAccessor(this, PT_U8, "mMinute", &propGetMinute, &propSetMinute, PF_ACCESSOR);
    list->addAccessor(this, PT_U8, "mSecond", &propGetSecond, &propSetSecond, PF_ACCESSOR);
    list->addField(this, PT_U32, "mNorthAxis", &mNorthAxis);
    list->addField(this, PT_VECTOR3, "mMieScattering", &mMieScattering);
    list->addField(this, PT_F32, "mEccentricity", &mEccentricity);
    list->addField(this, PT_F32, "mMieDensity", &mMieDensity);
    addResource(list, this, "mpResource", &propGetSkySetting, &propSetSkySetting);
    list->addField(this, PT_U32, "mSubScenePriority", &mSubScenePriority);
    list->addField(this, PT_F32, "mHeightOffset", &mHeightOffset);
    list->addMarker(PT_GROUP, "Cloud", 6);
    list->addField(this, PT_F32, "mCloudiness", &mCloudiness);
    list->addField(this, PT_F32, "mCloudHeight", &mCloudHeight);
    list->addField(this, PT_F32, "mCloudThickness", &mCloudThickness);
    list->addField(this, PT_F32, "mCloudScattering", &mCloudScattering);
    list->addField(this, PT_F32, "mCloudEccentricity", &mCloudEccentricity);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Shader", 6);
    list->addField(this, PT_U32, "mPreComputeLoopCount", &mPreComputeLoopCount);
    list->addField(this, PT_U32, "mLoopCount", &mLoopCount);
    list->addAccessor(this, PT_U32, "mDivX", &propGetDivX, &propSetDivX, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mDivY", &propGetDivY, &propSetDivY, PF_ACCESSOR);
    list->addField(this, PT_BOOL, "mCorrectHorizon", &mCorrectHorizon);
    list->addClassRef(this, "mpRayleighDepthMap", &mpRayleighDepthMap);
    list->addClassRef(this, "mpMieDepthMap", &mpMieDepthMap);
    list->addClassRef(this, "mpRayleighScatterMap", &mpRayleighScatterMap);
    list->addClassRef(this, "mpMieScatterMap", &mpMieScatterMap);
    list->addClassRef(this, "mpCloudScatterMap", &mpCloudScatterMap);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Fog", 6);
    list->addAccessor(this, PT_BOOL, "UseFog", &propGetUseFog, &propSetUseFog, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "FogUnitLine", &propGetFogLine, &propSetFogLine, PF_ACCESSOR);
    list->addField(this, PT_VECTOR3, "mFogSunColorScale", &mFogSunColorScale);
    list->addField(this, PT_F32, "mFogRayleighScale", &mFogRayleighScale);
    list->addField(this, PT_F32, "mFogMieScale", &mFogMieScale);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Star", 6);
    list->addAccessor(this, PT_U32, "mStarNum", &propGetStarNum, &propSetStarNum, PF_ACCESSOR);
    addResource(list, this, "mpStarTexture", &propGetStarTexture, &propSetStarTexture);
    list->addAccessor(this, PT_U32, "mStarRandomSeed", &propGetSeed, &propSetSeed, PF_ACCESSOR);
    addResource(list, this, "mpStarCatalog", &propGetCatalog, &propSetCatalog);
    list->addField(this, PT_F32, "mStarIntensity", &mStarIntensity);
    list->addField(this, PT_F32, "mStarSize", &mStarSize);
    list->addField(this, PT_F32, "mStarrySkyIntensity", &mStarrySkyIntensity);
    list->addField(this, PT_F32, "mTwinkleAmplitude", &mTwinkleAmplitude);
    list->addClassRef(this, "mpStarrySkyColorTexture", &mpStarrySkyColorTexture);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Moon", 6);
    list->addField(this, PT_BOOL, "mMoonEnable", &mMoonEnable);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

// ---- time of day ----

void uSky::setHour(uint32_t h) {
    // Takes mTime apart into seconds and minutes and puts it together with the new hour; the
    // milliseconds are dropped. At 12:34:56.789 (45,296,789), hour 5 gives 20,096,000, which is
    // 05:34:56.000. Hours above 23 count as 23.
    mTime = ((mTime / 1000u) % 60u + ((mTime / 60000u) % 60u) * 60u + (h < 23u ? h : 23u) * 3600u) * 1000u % 86400000u;
}

void uSky::setMinute(uint32_t m) {
    // Minutes above 59 count as 59 and never carry into the hour: 75 at 12:34:56 gives 12:59:56.
    // The final remainder brings an mTime of more than one day back into a single day.
    mTime = ((mTime / 1000u) % 60u + (mTime / 3600000u) * 3600u + (m < 59u ? m : 59u) * 60u) * 1000u % 86400000u;
}

void uSky::setSecond(uint32_t s) {
    mTime = ((s < 59u ? s : 59u) + ((mTime / 60000u) % 60u + (mTime / 3600000u) * 60u) * 60u) * 1000u % 86400000u;
}

// ---- setting, grid and stars ----

void uSky::setResource(rSky* sky) {
    // The new reference first: setting the held setting again must not free it.
    if (sky) sky->addRef();
    if (mpResource) mpResource->release();
    mpResource = sky;
}

// The gate for everything computed from the setting: null when there is none or when one of these
// values can't be used, for instance as a divisor. It is checked on every call, since the
// resource's values may change while held. No reference is added for the caller.
const rSky* uSky::setting() const {
    const rSky* s = mpResource;
    if (!s) return nullptr;
    const bool usable = positive(s->mPlanetRadius) && positive(s->mAtmosphereHeight) &&
                        positive(s->mRayleighScaleHeight) && positive(s->mMieLayerHeight) &&
                        positive(s->mMieScaleHeight) && positive(s->mWavelength.x) && positive(s->mWavelength.y) &&
                        positive(s->mWavelength.z) && positive(s->mRayleighCoefficient);
    return usable ? s : nullptr;
}

void uSky::setDivX(uint32_t n) {
    // At least 2, and fewer than 65,536 grid points for 16-bit indices.
    if (n < 2) n = 2;
    // The product is taken in 64 bits so that a huge n can't wrap past the test. The limit depends
    // on the other division's current value, so order matters: with a limit of 65,535 and mDivY at
    // 600, a request for 600 becomes 109. Lower the other one first when swapping sizes.
    if (uint64_t(n) * mDivY > kMaxGridPoints) n = kMaxGridPoints / mDivY;
    // Compared after limiting, so a request cut down to the present value rebuilds nothing.
    if (n == mDivX) return;
    mDivX = n;
    rebuildGrid();
}

void uSky::setDivY(uint32_t n) {
    if (n < 2) n = 2;
    if (uint64_t(n) * mDivX > kMaxGridPoints) n = kMaxGridPoints / mDivX;
    if (n == mDivY) return;
    mDivY = n;
    rebuildGrid();
}

void uSky::setStarNum(uint32_t n) {
    if (n > kMaxStars) n = kMaxStars;   // 16-bit indices
    if (n == mStarNum) return;
    mStarNum = n;
    rebuildStars();
}

void uSky::setStarRandomSeed(uint32_t n) {
    if (n == mStarRandomSeed) return;
    mStarRandomSeed = n;
    rebuildStars();
}

// Unlike the count and the seed, setting the same catalog again still rebuilds the stars.
void uSky::setStarCatalog(rStarCatalog* catalog) {
    if (catalog) catalog->addRef();
    if (mpStarCatalog) mpStarCatalog->release();
    mpStarCatalog = catalog;
    rebuildStars();
}

// ---- the fog unit ----

void uSky::createFog() {
    // The fog is recorded in mpFogUnit only once the unit manager has accepted it. On failure the
    // back pointer is cleared before the delete, so the fog's destruction can't reach this sky.
    auto* fog = new uSkyFog(this);
    if (!fog) return;
    sUnit* units = IUnit();
    // A fog no unit manager moves would never end: it is not kept.
    if (!units || !units->addUnit(mFogUnitLine, fog, nullptr)) {
        fog->mpSky = nullptr;
        delete fog;
        return;
    }
    mpFogUnit = fog;
}

// Both links are cut before the kill, so nothing the kill sets off can find its way back here. The
// fog is not deleted, because the unit manager ends it; one already past the active state needs no
// second kill.
void uSky::dropFog() {
    uSkyFog* fog = mpFogUnit;
    mpFogUnit = nullptr;
    if (!fog) return;
    // The fog must never read this sky again, even while its kill is pending.
    fog->mpSky = nullptr;
    const uint32_t s = fog->getBeFlag();
    if (s == BE_NEW || s == BE_ACTIVE) fog->kill();
}

// The comparison matters after a change of line: the old fog may end later than its replacement
// was made, and must not clear the pointer to the new one.
void uSky::forgetFog(const uSkyFog* fog) {
    if (mpFogUnit == fog) mpFogUnit = nullptr;
}

// Also drops a fog that ended by other means. It reads the state through the pointer, so a fog
// must be forgotten before its memory is freed.
uSkyFog* uSky::getFogUnit() {
    if (mpFogUnit) {
        const uint32_t s = mpFogUnit->getBeFlag();
        if (s != BE_NEW && s != BE_ACTIVE) {
            mpFogUnit->mpSky = nullptr;
            mpFogUnit = nullptr;
        }
    }
    return mpFogUnit;
}

void uSky::setUseFog(bool on) {
    if (on == mUseFog) return;
    // The wish is stored even if createFog fails, and repeating the same value returns early.
    // Switching off and on again, or changing the line, makes a new attempt.
    mUseFog = on;
    if (on && !getFogUnit()) createFog();
    else if (!on) dropFog();
}

void uSky::setFogUnitLine(uint32_t line) {
    if (line == mFogUnitLine) return;
    // The line is given to the manager when the unit is added, so changing it means replacing the
    // fog. With fog off, the number just waits for the next createFog.
    mFogUnitLine = line;
    if (!mUseFog) return;
    dropFog();
    createFog();
}

// ---- start and move ----

void uSky::start() {
    rebuildGrid();
    rebuildStars();
    // A texture set before start is kept; the built-in one is loaded only when there is none.
    // Without a resource manager the pointer stays null.
    if (!mpStarTexture)
        if (sResource* m = IResource())
            mpStarTexture = kxCast<rTexture>(m->getResource(&rTexture::DTI, "sample\\sky\\star", sResource::FLAG_NOW));
}

void uSky::move() {
    // Flips ahead of the early return below, so the index alternates on every move, even without a
    // usable setting.
    mBufferIndex ^= 1u;
    // Called for its side effect: a fog that has ended is forgotten here. It is not created anew.
    getFogUnit();
    const rSky* s = setting();
    // Reported once per setting, here on the update side only.
    if (!s && mpResource && mpWarned != mpResource) {
        // Only the pointer is remembered, for comparison. A setting that is mended and then broken
        // again is not reported twice in a row.
        mpWarned = mpResource;
        std::fprintf(stderr, "uSky: the setting %s has lengths or coefficients that are not positive; no sky\n",
                     mpResource->mPath);
    }
    // Matrices, directions, dirty flag and constants keep their values from the last usable move.
    if (!s) return;
    // The factor is 2 pi / 86,400,000, one turn per day: 06:00 is 21,600,000 ms and gives about
    // 1.571, a quarter turn.
    float t = float(mTime) * 7.272205e-8f;
    if (s->mReverseTime) t = -t;
    const float A = float(s->mSeasonAngle) * kDegree;
    const float tilt = s->mAxialTilt * kDegree;
    const float phi = s->mLatitude * kDegree;
    // The daily and seasonal turn about the y axis comes first, then the axial tilt. Swapping the
    // factors would make the tilt axis turn with the day.
    const matrix44 Q = rotation(1, t + A) * rotation(2, -tilt);
    // The observer's up at this latitude, and a horizontal direction at right angles to it. At
    // latitude 0 up is (0, 0, -1); at 90 degrees it is (0, 1, 0), along the spin axis.
    const vector3 u = {0.0f, std::sin(phi), -std::cos(phi), 0.0f};
    const vector3 v = normalised({0.0f, -std::cos(phi), -std::sin(phi), 0.0f});
    // The pole's side of the horizon ends up on +z for 0, -z for 1 and +x for 2. In each case the
    // cross product of X and u equals V, which keeps the basis right-handed; flipping one sign
    // alone would mirror the sky.
    vector3 X = {1.0f, 0.0f, 0.0f, 0.0f}, V = v;
    // 3 and above behave as 0, so the sky is never mirrored.
    if (mNorthAxis == 1) X = {-1.0f, 0.0f, 0.0f, 0.0f}, V = v;
    else if (mNorthAxis == 2) X = {-v.x, -v.y, -v.z, 0.0f}, V = {-1.0f, 0.0f, 0.0f, 0.0f};
    else V = {-v.x, -v.y, -v.z, 0.0f};
    const vector3 c0 = normalised(transformVector(X, Q)), c1 = normalised(transformVector(u, Q)),
                  c2 = normalised(transformVector(V, Q));
    mSkyMatrix.setIdentity();
    const vector3* cols[3] = {&c0, &c1, &c2};
    // The observer's axes go into the columns, so a row vector times this matrix yields its dot
    // products with them, which are its coordinates in the observer's frame.
    for (int j = 0; j < 3; ++j) mSkyMatrix.m[0][j] = cols[j]->x, mSkyMatrix.m[1][j] = cols[j]->y, mSkyMatrix.m[2][j] = cols[j]->z;
    // The season angle appears here and in Q, so without tilt it cancels out and only the time
    // counts. At latitude 0 with no tilt the sun's y is -1 at midnight and +1 at noon. The
    // direction is the image of +z, hence row 2.
    mSunMatrix = rotation(1, A) * mSkyMatrix;
    mSunDirection = {mSunMatrix.m[2][0], mSunMatrix.m[2][1], mSunMatrix.m[2][2], 0.0f};
    if (mMoonEnable) {
        const float days = float(mTime) * 1.1574074e-8f;
        // The factor is 2 pi / 30, a month of 30 days, with the moon's age in days. Age 15 at
        // midnight gives pi; by noon the half day has added 6 degrees.
        const float lambda = (days + s->mMoonAge) * 0.20943952f;
        // Swings the moon to either side of its orbit's reference plane by at most the
        // inclination. With node angle plus lambda at 90 degrees and an inclination of 5, beta is
        // -5 degrees, which lifts +z toward +y.
        const float beta = -std::sin(s->mMoonNodeAngle * kDegree + lambda) * (s->mMoonInclination * kDegree);
        matrix44 T;
        T.setIdentity();
        // Lengths here are in planet radii: the shift by one radius down moves the origin from the
        // planet's centre to the observer on its surface. For a moon 60 radii away this changes
        // its direction by up to about one degree.
        T.m[3][1] = -1.0f;
        mMoonMatrix = rotation(0, beta) * rotation(1, lambda) * rotation(2, -tilt) * mSkyMatrix * T;
        const vector3 p = transformPoint({0.0f, 0.0f, s->mMoonDistance / s->mPlanetRadius, 0.0f}, mMoonMatrix);
        const vector3 n = normalised(p);
        mMoonDirection = {n.x, n.y, n.z, 0.0f};
    } else {
        mMoonDirection = {0.0f, 0.0f, 1.0f, 0.0f};
        mMoonMatrix.setIdentity();
    }
    // Worked out afresh on each move that gets this far, so a raised flag lasts only until the
    // next such move.
    mPrecomputeDirty = false;
    const float key[5] = {s->mPlanetRadius, s->mAtmosphereHeight, s->mRayleighScaleHeight, s->mMieLayerHeight,
                          s->mMieScaleHeight};
    // Exact comparison is enough, as any change counts. The setting check has already ruled out
    // NaN, which would differ from itself and keep the flag raised forever.
    for (int i = 0; i < 5; ++i)
        if (key[i] != mPrecomputeKey[i]) {
            mPrecomputeDirty = true;
            for (int k = 0; k < 5; ++k) mPrecomputeKey[k] = key[k];
            break;
        }
    // Maps whose contents were lost need computing again even though the key is unchanged.
    for (nDraw::Texture* map : {mpRayleighDepthMap, mpMieDepthMap})
        if (map && map->mContentLost) mPrecomputeDirty = true;
    // Both marks are cleared together once the recompute is flagged, whichever map or key value
    // caused it; otherwise the next move would flag it again.
    if (mPrecomputeDirty)
        for (nDraw::Texture* map : {mpRayleighDepthMap, mpMieDepthMap})
            if (map) map->mContentLost = 0;
    // Comes last, when this frame's matrices, directions and dirty flag are all settled.
    updateConstants();
}
