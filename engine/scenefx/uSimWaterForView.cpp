/*
 * Builds a water surface on the CPU from three families of waves and writes it out as a plain
 * triangle list. build() allocates the grid arrays and has the waves make their per-vertex tables.
 * move() counts time and calls step(), which advances the waves in use, sums their sine entries
 * into mpHeight and derives positions, colours and texture coordinates. draw() then expands
 * mpVertex through mpIndex into the draw context. A wave's tables must match mGridNum, which
 * step() checks before using them. Heights are integers in sixteenths of a unit, and their sums
 * wrap at 16 bits.
 */
#include "engine/scenefx/uSimWaterForView.h"

#include "engine/app/sMain.h"
#include "engine/app/sResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/rTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/sShader2.h"
#include "platform/base/Process.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(cSimWaterDraw, KxObject)
KX_IMPLEMENT_CLASS(uSimWaterForView, cUnit)
KX_IMPLEMENT_CLASS_FLAGS(uSimWaterForView::cWaveBase, KxObject, "uSimWaterForView::cWaveBase", 0)
KX_IMPLEMENT_CLASS_FLAGS(uSimWaterForView::cWaveCircle, uSimWaterForView::cWaveBase, "uSimWaterForView::cWaveCircle",
                         0)
KX_IMPLEMENT_CLASS_FLAGS(uSimWaterForView::cWaveLiner, uSimWaterForView::cWaveBase, "uSimWaterForView::cWaveLiner", 0)
// Its record's parent is the base wave; the class shares the straight one's code.
constinit KxDTI uSimWaterForView::cWaveLiner4::DTI{"uSimWaterForView::cWaveLiner4",
                                                   &uSimWaterForView::cWaveBase::DTI,
                                                   sizeof(uSimWaterForView::cWaveLiner4),
                                                   0,
                                                   0,
                                                   0,
                                                   &kxCreateInstance<uSimWaterForView::cWaveLiner4>};
static KxDTIRegistrar gWaveLiner4Registrar{uSimWaterForView::cWaveLiner4::DTI};

namespace {

constexpr uint32_t kWaveTechnique = 0x6F49F8E8;
constexpr uint32_t kWaveLayout = 0xABE9605B;
constexpr uint32_t kWaveTextureName = 0x91766;
constexpr uint32_t kWorldBlock = 319;
constexpr uint32_t kWaveDepthState = 387;
constexpr uint32_t kMaxGridVertices = 65536;

KxAllocator* waveAllocator() { return uSimWaterForView::DTI.getAllocator(); }
// Callers rely on null for failure and on zeroed contents otherwise.
void* waveAlloc(size_t bytes) {
    KxAllocator* a = waveAllocator();
    void* p = a ? a->alloc(bytes, 16) : nullptr;
    if (p) std::memset(p, 0, bytes);
    return p;
}
template <class T>
void waveFree(T*& p) {
    if (p)
        if (KxAllocator* a = waveAllocator()) a->free(p);
    p = nullptr;
}

// Summed in 32 bits and cut to the low 16, so 32767 plus 1 gives -32768.
int16_t add16(int16_t a, int32_t b) { return int16_t(uint16_t(uint32_t(int32_t(a) + b) & 0xFFFFu)); }

// Round to nearest even, then the low 12 bits (negatives wrap); exact for
// every finite float, 0 for the rest.
uint32_t tableIndex(float t) {
    // Below 2^22 adding 1.5 x 2^23 rounds to an integer in the low bits.
    if (std::fabs(t) < 4194304.0f) {
        // The sum lies between 2^23 and 2^24, where floats are whole numbers, so the addition
        // itself does the rounding. The constant adds nothing to the low 12 bits. For t = -1 the
        // sum is 12582911, whose low bits give 4095; for t = 2.5 the tie goes to 2.
        const float s = t + 12582912.0f;
        uint32_t b;
        std::memcpy(&b, &s, 4);
        return b & 4095u;
    }
    if (!std::isfinite(t)) return 0;
    // fmod leaves a value between -4096 and 4096 with the sign of t, so negatives are lifted by
    // one table length to match the fast path.
    double r = std::fmod(std::nearbyint(double(t)), 4096.0);
    if (r < 0) r += 4096.0;
    return uint32_t(r) & 4095u;
}

} // namespace

// ---- the drawer ----

namespace {
cSimWaterDraw* asDrawer(void* o) { return static_cast<cSimWaterDraw*>(o); }
KxObject* drawerGetTex(void* o, uint32_t i) { return asDrawer(o)->getTex(i); }
void drawerSetTex(void* o, KxObject* v, uint32_t i) { asDrawer(o)->setTex(i, v ? kxCast<rTexture>(v) : nullptr); }
uint32_t drawerTexCount(void* o) { return asDrawer(o)->getTexNum(); }
void drawerTexResize(void* o, uint32_t n) { asDrawer(o)->resizeTex(n); }
} // namespace

cSimWaterDraw::~cSimWaterDraw() { resizeTex(0); }

// The new reference is taken before the old one is dropped, so setting the held texture again
// keeps it alive. The caller keeps its own reference, and an index past the current size is
// ignored.
void cSimWaterDraw::setTex(uint32_t i, rTexture* t) {
    if (i >= mTexNum) return;
    if (t) t->addRef();
    if (mpTex[i]) mpTex[i]->release();
    mpTex[i] = t;
}

// Slots cut off are released and set to null, so growing again shows them empty instead of holding
// stale pointers. The size is capped at kTexSlots.
void cSimWaterDraw::resizeTex(uint32_t n) {
    if (n > kTexSlots) n = kTexSlots;
    for (uint32_t i = n; i < mTexNum; ++i) {
        if (mpTex[i]) mpTex[i]->release();
        mpTex[i] = nullptr;
    }
    mTexNum = n;
}

void cSimWaterDraw::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_U32, "mDrawPass", &mDrawPass);
    KxPropertyNode tex;
    tex.initCustomAccessor(this, "mTex", "resource", kxPropFn(&drawerGetTex), kxPropFn(&drawerSetTex), 0x80 | PF_ARRAY,
                           &drawerTexCount, &drawerTexResize);
    list->addProperty(tex);
    list->addField(this, PT_U32, "mMaxNum", &mMaxNum, PF_READONLY);
}

void cSimWaterDraw::drawSetup(cDraw* d, const vector3* pos) {
    mpDraw = d;
    // An identity world matrix, because build() and step() already put the unit's position into
    // the vertices.
    if (auto* w = static_cast<float*>(d->writeBlock(kWorldBlock))) {
        static const float kRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        std::memcpy(w, kRows, sizeof(kRows));
    }
    d->selectSceneTargets(mDrawPass);
    // A slot outside the object table yields a kind that matches none, so the casts below happen
    // only for an entry of the expected type. On a mismatch that state is left as it was.
    auto kindOf = [d](uint32_t o) { return o < d->mObjectCount && d->mpObjects ? d->mpObjects[o].mKind : 0xFFFFFFFFu; };
    if (kindOf(shobj::kBlendOpaque) == ShaderObject::KIND_BLEND)
        d->setBlendState(static_cast<const nDraw::BlendState*>(d->entry(shobj::kBlendOpaque).mpValue));
    if (kindOf(kWaveDepthState) == ShaderObject::KIND_DEPTH_STENCIL)
        d->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d->entry(kWaveDepthState).mpValue), 0);
    if (kindOf(shobj::kRasterQuad) == ShaderObject::KIND_RASTERIZER)
        d->setRasterizerState(static_cast<const nDraw::RasterizerState*>(d->entry(shobj::kRasterQuad).mpValue));
    d->setBlendFactor(0xFFFFFFFFu);
    // Nearer water sorts with larger keys.
    if (pos) {
        const float* v = d->getViewMatrix();
        // Only the view-space z is needed, so this is just the third column of the matrix product.
        // Points in front have negative z, hence the sign change below.
        const float vz = pos->x * v[2] + pos->y * v[6] + pos->z * v[10] + v[14];
        float dist = -vz;
        // The negated comparison turns NaN into 0 as well, which keeps the conversion to an
        // integer defined.
        if (!(dist > 0.0f)) dist = 0.0f;
        if (dist > 32767.0f) dist = 32767.0f;
        // The key fills the top 15 bits and the low 17 stay untouched. A distance of 100.7 is cut
        // to 100 and gives 32767 - 100 = 32667.
        const uint32_t key = 32767u - uint32_t(dist);
        d->mSortKey = (d->mSortKey & 0x1FFFFu) | key << 17;
    }
    // A name that does not resolve skips the binding; an empty texture slot still binds null.
    if (sShader2* sh = IShader2())
        if (const ShaderHandle h = sh->resolveHandle(kWaveTextureName << 12))
            bindTexture(d, h & 0xFFF, getTex(0) ? getTex(0)->getTexture() : nullptr);
    d->setStreamFormat(0, kWaveLayout);
    d->setTechnique(kWaveTechnique, 0);
}

// ---- the waves ----

namespace {
using Wave = uSimWaterForView::cWaveBase;
using Liner = uSimWaterForView::cWaveLiner;
// Property writes go through the setters: a plain store to the amplitude, mPerid or mLamda would
// leave the sine table, the inverse or the per-vertex tables out of date.
Wave* asWave(void* o) { return static_cast<Wave*>(o); }
float waveGetAmp(void* o, uint32_t) { return asWave(o)->mAmplitude; }
void waveSetAmp(void* o, float v, uint32_t) { asWave(o)->setAmplitude(v); }
int32_t waveGetX(void* o, uint32_t) { return asWave(o)->x; }
void waveSetX(void* o, int32_t v, uint32_t) { asWave(o)->setX(v); }
int32_t waveGetZ(void* o, uint32_t) { return asWave(o)->z; }
void waveSetZ(void* o, int32_t v, uint32_t) { asWave(o)->setZ(v); }
float waveGetPerid(void* o, uint32_t) { return asWave(o)->mPerid; }
void waveSetPerid(void* o, float v, uint32_t) { asWave(o)->setPerid(v); }
float waveGetLamda(void* o, uint32_t) { return asWave(o)->mLamda; }
void waveSetLamda(void* o, float v, uint32_t) { asWave(o)->setLamda(v); }
float linerGetTheta(void* o, uint32_t) { return static_cast<Liner*>(o)->mTheta; }
void linerSetTheta(void* o, float v, uint32_t) { static_cast<Liner*>(o)->setTheta(v); }
} // namespace

// Uses the amplitude known at this point, so a derived constructor with another amplitude has to
// call setAmplitude().
uSimWaterForView::cWaveBase::cWaveBase() { buildSine(); }
uSimWaterForView::cWaveBase::~cWaveBase() = default;

void uSimWaterForView::cWaveBase::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addClassRef(this, "mpOwner", &mpOwner);
    // AmpSave and mAmplitude below are two names for one value with the same accessors; setting
    // either rebuilds the sine table.
    list->addAccessor(this, PT_F32, "AmpSave", &waveGetAmp, &waveSetAmp, PF_ACCESSOR);
    list->addAccessor(this, PT_S32, "x", &waveGetX, &waveSetX, PF_ACCESSOR);
    list->addAccessor(this, PT_S32, "z", &waveGetZ, &waveSetZ, PF_ACCESSOR);
    list->addField(this, PT_F32, "mTime", &mTime);
    list->addField(this, PT_F32, "mTimeMul", &mTimeMul);
    list->addAccessor(this, PT_F32, "mAmplitude", &waveGetAmp, &waveSetAmp, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "mPerid", &waveGetPerid, &waveSetPerid, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "mLamda", &waveGetLamda, &waveSetLamda, PF_ACCESSOR);
}

void uSimWaterForView::cWaveBase::buildSine() {
    for (uint32_t i = 0; i < 4096; ++i) {
        // The factor is a full turn divided by 4096, so the table holds exactly one period and an
        // index can wrap with a 12-bit mask.
        const float a = float(i) * 0.0015339808f;
        // Entries are amplitude times sine in sixteenths, cut towards 0. Amplitude 12 at entry 512
        // gives 0.7071 * 192 = 135.76, stored as 135.
        double v = std::trunc(std::sin(double(a)) * double(mAmplitude) * 16.0);
        // Amplitudes past 2047 units would wrap the entries: they saturate.
        if (!std::isfinite(v)) v = 0.0;
        if (v > 32767.0) v = 32767.0;
        if (v < -32768.0) v = -32768.0;
        mSine[i] = int16_t(v);
    }
}

void uSimWaterForView::cWaveBase::setAmplitude(float a) {
    mAmplitude = a;
    buildSine();
}

void uSimWaterForView::cWaveBase::setPerid(float p) {
    // Zero is ignored and the old value kept, since the inverse would be infinite.
    if (p == 0.0f) return;
    mPerid = p;
    mPeridInv = 1.0f / p;
}

void uSimWaterForView::cWaveBase::setLamda(float l) {
    if (l == 0.0f) return;
    mLamda = l;
    mLamdaInv = 1.0f / l;
    // The order matters for straight waves: updateWave() derives kx and kz from the new length,
    // and makeTable() reads them.
    updateWave();
    makeTable();
}

// The length of one wave cycle in units of mTime, for a table index of phase times 651.8986. That
// makes a turn about 6.2832 phase units, so mPerid = 37 gives about 232.5.
double uSimWaterForView::cWaveBase::period() const {
    // One turn of the table is 4096 / 651.8986 phase units.
    return double(mPerid) * (4096.0 / double(651.8986f));
}

void uSimWaterForView::cWaveBase::advance(float delta) {
    // A zero or non-finite delta leaves both time and phase as they were, because the next line
    // divides by it.
    if (delta == 0.0f || !std::isfinite(delta)) return;
    mTime = mTime + mTimeMul * (1.0f / delta);
    // Far from 0 a float's steps grow until the time stops moving; whole
    // periods taken off keep the picture and the motion.
    const double P = std::fabs(period());
    // With a period of about 232.5 the cut comes once the time passes about 238,000. fmod keeps
    // the sign, so waves running backwards are treated alike.
    if (P > 0.0 && std::isfinite(P) && std::fabs(double(mTime)) >= P * 1024.0)
        mTime = float(std::fmod(double(mTime), P));
    mPhase = mTime * mPeridInv;
}

// Keeps an array that already has the wanted length, with its old contents, so callers must fill
// every entry. Otherwise the old array is freed first; after a failure or a wanted length of 0 the
// result is null and have is 0.
float* uSimWaterForView::cWaveBase::sized(float* p, uint32_t& have, uint32_t want) {
    if (have == want && p) return p;
    waveFree(p);
    have = 0;
    if (!want) return nullptr;
    p = static_cast<float*>(waveAlloc(size_t(want) * sizeof(float)));
    if (p) have = want;
    return p;
}

uSimWaterForView::cWaveCircle::cWaveCircle() {
    x = 4, z = -5;
    // Fields are stored directly because there is no owner to size tables yet; build() makes them
    // later. The amplitude does need its setter, since the base constructor filled the sine table
    // with another value.
    mPerid = 1000.0f, mPeridInv = 1.0f / mPerid;
    mLamda = 100.0f, mLamdaInv = 1.0f / mLamda;
    mTimeMul = 3.0f;
    setAmplitude(12.0f);
}

uSimWaterForView::cWaveCircle::~cWaveCircle() {
    waveFree(mpAttenuation);
    waveFree(mpDistance);
}

void uSimWaterForView::cWaveCircle::makeTable() {
    if (!mpOwner) return;
    const uint32_t n = mpOwner->mGridNum;
    // Both arrays share mTableNum, so the first sized() call works on a copy. If it updated the
    // member, the second call would see a matching length and keep a distance array of the old
    // size.
    uint32_t a = mTableNum;
    mpAttenuation = sized(mpAttenuation, a, n);
    mpDistance = sized(mpDistance, mTableNum, n);
    // The counts differ when one allocation failed. Both arrays are then dropped and the count set
    // to 0, so step() passes over this wave instead of reading half a set.
    if (a != mTableNum || !mpAttenuation || !mpDistance) {
        waveFree(mpAttenuation), waveFree(mpDistance), mTableNum = 0;
        return;
    }
    const uint32_t W = mpOwner->mWidth, D = mpOwner->mDepth;
    for (uint32_t r = 0; r < D; ++r)
        for (uint32_t c = 0; c < W; ++c) {
            const uint32_t e = r * W + c;
            // Distances are in grid steps from (x, z), and the centre may lie outside the grid, as
            // z = -5 does.
            const double dx = double(x) - double(c), dz = double(z) - double(r);
            const float d = float(std::sqrt(dx * dx + dz * dz));
            const float s = std::sqrt(d);
            // Height falls with the square root of the distance and is held at 1 within one step
            // of the centre. From (4, -5) the entry at column 4, row 4 is 9 steps away:
            // attenuation 1 / 3 and, with mLamda = 100, distance 0.09.
            mpAttenuation[e] = 1.0f / (s > 1.0f ? s : 1.0f);
            mpDistance[e] = d / mLamda;
        }
}

uSimWaterForView::cWaveLiner::cWaveLiner() {
    x = 16, z = 1;
    mPerid = 37.0f, mPeridInv = 1.0f / mPerid;
    mLamda = 3.0f, mLamdaInv = 1.0f / mLamda;
    mTimeMul = 0.75f;
    mTheta = 0.63281f;
    setAmplitude(60.0f);
}

uSimWaterForView::cWaveLiner::~cWaveLiner() { waveFree(mpPhaseTable); }

void uSimWaterForView::cWaveLiner::createPropertyList(KxPropertyList* list) {
    cWaveBase::createPropertyList(list);
    list->addAccessor(this, PT_F32, "mTheta", &linerGetTheta, &linerSetTheta, PF_ACCESSOR);
}

void uSimWaterForView::cWaveLiner::updateWave() {
    // The phase change for one grid step along each axis. An angle of 0.63281 and a length of 3
    // give about 0.2688 and 0.1971.
    kx = float(std::cos(double(mTheta))) / mLamda;
    kz = float(std::sin(double(mTheta))) / mLamda;
    makeTable();
}

void uSimWaterForView::cWaveLiner::makeTable() {
    if (!mpOwner) return;
    // sized() has already set mTableNum to 0 when this returns null, and that makes step() skip
    // the wave.
    mpPhaseTable = sized(mpPhaseTable, mTableNum, mpOwner->mGridNum);
    if (!mpPhaseTable) return;
    const uint32_t W = mpOwner->mWidth, D = mpOwner->mDepth;
    for (uint32_t i = 0; i < W; ++i)
        for (uint32_t j = 0; j < D; ++j) {
            float di = float(int32_t(i) - x), dj = float(int32_t(j) - z);
            // Absolute offsets repeat the same pattern in all four quadrants around (x, z), so the
            // wave is mirrored there instead of running straight through.
            if (mMirrored) di = std::fabs(di), dj = std::fabs(dj);
            // The entry is the phase lag against the origin (x, z), where it is 0. It is stored in
            // the vertex order of build(), with mDepth entries for each i.
            mpPhaseTable[i * D + j] = di * kx - dj * kz;
        }
}

uSimWaterForView::cWaveLiner4::cWaveLiner4() {
    // Selects the absolute offsets in makeTable(), the only difference in how this wave's table is
    // made.
    mMirrored = true;
    x = 20, z = 23;
    mPerid = 200.0f, mPeridInv = 1.0f / mPerid;
    mLamda = 1.370312f, mLamdaInv = 1.0f / mLamda;
    mTimeMul = 2.5f;
    mTheta = 2.55078f;
    setAmplitude(20.0f);
}

// ---- the water ----

namespace {
uSimWaterForView* asView(void* o) { return static_cast<uSimWaterForView*>(o); }
} // namespace

uSimWaterForView::uSimWaterForView() {
    mDrawMode = 1;
    mPos.x = mPos.y = mPos.z = 0.0f;
    // The second wave of this family gets its own origin and speed, so the two do not simply add
    // up to a higher copy. Its kx and kz follow in build().
    cWaveLiner4& s1 = mLiner4[1];
    s1.x = 12, s1.z = 1;
    s1.setPerid(100.0f);
    s1.mLamda = 1.401562f, s1.mLamdaInv = 1.0f / s1.mLamda;
    s1.mTimeMul = 1.5f;
    // Has to exist before build(), which puts the texture into its first slot.
    mpSimpleDraw = new cSimWaterDraw;
    build();
}

uSimWaterForView::~uSimWaterForView() {
    // The waves free their own tables in their destructors, and deleting the drawer releases its
    // textures.
    freeArrays();
    delete mpSimpleDraw;
}

void uSimWaterForView::freeArrays() {
    waveFree(mpVertex);
    waveFree(mpIndex);
    waveFree(mpHeight);
}

void uSimWaterForView::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_VECTOR3, "mPos", &mPos);
    list->addField(this, PT_BOOL, "mFlgUpdateUV", &mFlgUpdateUV);
    list->addClassRef(this, "mpSimpleDraw", &mpSimpleDraw);
    list->addMarker(PT_GROUP, "WaterInfo", PF_NOSAVE);
    list->addField(this, PT_U32, "mWidth", &mWidth);
    list->addField(this, PT_U32, "mDepth", &mDepth);
    list->addField(this, PT_S32, "mWidthS", &mWidthS);
    list->addField(this, PT_S32, "mDepthS", &mDepthS);
    list->addField(this, PT_U32, "mGridNum", &mGridNum);
    list->addField(this, PT_S32, "mWidthMinus1", &mWidthMinus1);
    list->addField(this, PT_S32, "mDepthMinus1", &mDepthMinus1);
    list->addField(this, PT_S32, "mDepthMinus1VID", &mDepthMinus1VID);
    list->addMarker(PT_GROUPEND, nullptr, PF_NOSAVE);
    list->addEvent(this, "Step reset", +[](void* o) { asView(o)->stepReset(); });
    list->addMarker(PT_PAGEBEGIN, "WavePage[circle]", PF_NOSAVE);
    list->addField(this, PT_S32, "mWaveCircleNum", &mWaveCircleNum);
    list->addMarker(PT_GROUP, "WaveInfo[circle]", PF_NOSAVE);
    list->addField(this, PT_CLASS, "SinData", &mCircle[0], PF_ARRAY, 4);
    list->addMarker(PT_GROUPEND, nullptr, PF_NOSAVE);
    list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE);
    list->addMarker(PT_PAGEBEGIN, "WavePage[liner]", PF_NOSAVE);
    list->addField(this, PT_S32, "mWaveLinerNum", &mWaveLinerNum);
    list->addMarker(PT_GROUP, "WaveInfo[liner]", PF_NOSAVE);
    list->addField(this, PT_CLASS, "LinerData", &mLiner[0], PF_ARRAY, 4);
    list->addMarker(PT_GROUPEND, nullptr, PF_NOSAVE);
    list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE);
    list->addMarker(PT_PAGEBEGIN, "WavePage[liner4]", PF_NOSAVE);
    list->addField(this, PT_S32, "mWaveLiner4Num", &mWaveLiner4Num);
    list->addMarker(PT_GROUP, "WaveInfo[liner4]", PF_NOSAVE);
    list->addField(this, PT_CLASS, "Liner4Data", &mLiner4[0], PF_ARRAY, 4);
    list->addMarker(PT_GROUPEND, nullptr, PF_NOSAVE);
    list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE);
    list->addField(this, PT_U32, "mTotalIndexNum", &mTotalIndexNum, PF_READONLY);
    list->addField(this, PT_U32, "mTotalVertexNum", &mTotalVertexNum, PF_READONLY);
    // These are read in build(), so an edit shows after the reset event. mStrain and mCycle
    // further down are read while running and act at once.
    list->addMarker(PT_GROUP, "affect by reset", PF_NOSAVE);
    list->addField(this, PT_F32, "mMeshWidth", &mMeshWidth);
    list->addField(this, PT_F32, "mMeshDepth", &mMeshDepth);
    list->addField(this, PT_U32, "mXsubdivision", &mXsubdivision);
    list->addField(this, PT_U32, "mZsubdivision", &mZsubdivision);
    list->addEvent(this, "reset", +[](void* o) { asView(o)->reset(); });
    list->addMarker(PT_GROUPEND, nullptr, PF_NOSAVE);
    list->addField(this, PT_F32, "mStrain", &mStrain);
    list->addField(this, PT_F32, "mCycle", &mCycle);
}

bool uSimWaterForView::usable() const {
    if (mXsubdivision < 3 || mZsubdivision < 3) return false;
    // The product is taken in 64 bits: 65535 by 65535 cells would give 2^32 vertices, which is 0
    // in 32 bits. 255 by 255 cells make exactly 65,536 and pass.
    return uint64_t(mXsubdivision + 1ull) * uint64_t(mZsubdivision + 1ull) <= kMaxGridVertices;
}

void uSimWaterForView::build() {
    if (mpSimpleDraw) {
        sResource* r = IResource();
        rTexture* t = r ? kxCast<rTexture>(r->getResource(&rTexture::DTI, "sample\\texture\\waterbottom", 1)) : nullptr;
        mpSimpleDraw->setTex(0, t);
        // The drawer took its own reference in setTex(), so the one from getResource() is given
        // back.
        if (t) t->release();
    }
    freeArrays();
    // Cleared before the checks, so that any early return leaves empty counts beside the null
    // arrays, and step() and draw() do nothing.
    mTotalVertexNum = mTotalIndexNum = 0;
    mWidth = mDepth = mGridNum = 0;
    mWidthS = mDepthS = mWidthMinus1 = mDepthMinus1 = mDepthMinus1VID = 0;
    if (!usable()) {
        // Fewer than 3 cells leave no inner cell (the index count would
        // wrap); more vertices than 16-bit indices reach would alias.
        plat::outputDebugString("uSimWaterForView: the grid settings cannot be drawn; nothing is built\n");
        return;
    }
    const uint32_t X = mXsubdivision, Z = mZsubdivision, W = Z + 1;
    const uint32_t vertices = (X + 1) * (Z + 1);
    mpIndex = static_cast<uint16_t*>(waveAlloc(size_t(X) * Z * 6 * sizeof(uint16_t)));
    mpVertex = static_cast<WaterVertex*>(waveAlloc(size_t(vertices) * sizeof(WaterVertex)));
    mpHeight = static_cast<int16_t*>(waveAlloc(size_t(vertices) * sizeof(int16_t)));
    if (!mpIndex || !mpVertex || !mpHeight) {
        plat::outputDebugString("uSimWaterForView: no memory for the grid; nothing is built\n");
        freeArrays();
        return;
    }
    mTotalVertexNum = vertices;
    uint32_t n = 0;
    // The outermost ring of cells gets no triangles, although its vertices are still computed. The
    // bounds are written as additions so that the unsigned values do not wrap.
    for (uint32_t i = 1; i + 2 <= X; ++i)
        for (uint32_t j = 1; j + 2 <= Z; ++j) {
            const uint32_t b = i * W + j;
            const uint32_t six[6] = {b, b + W, b + 1, b + 1, b + W, b + W + 1};
            for (uint32_t v : six) mpIndex[n++] = uint16_t(v);
        }
    // Equals the n counted above: 64 by 64 cells leave 62 * 62 * 6 = 23,064 indices, fewer than
    // the array has room for.
    mTotalIndexNum = (X - 2) * (Z - 2) * 6;
    const float cx = mMeshWidth / float(X), cz = mMeshDepth / float(Z);
    // The unit's x and z are stored in the vertices here and not refreshed by step(), so a later
    // change of either shows only after another build.
    float px = mPos.x - mMeshWidth * 0.5f;
    for (uint32_t i = 0; i <= X; ++i) {
        float pz = mPos.z - mMeshDepth * 0.5f;
        for (uint32_t j = 0; j <= Z; ++j) {
            WaterVertex& v = mpVertex[i * W + j];
            v.pos[0] = px, v.pos[1] = 0.0f, v.pos[2] = pz, v.pos[3] = 0.0f;
            // Mid grey is also what step() gives a height of 0, so a grid not yet stepped looks
            // like still water.
            v.color[0] = v.color[1] = v.color[2] = 128.0f / 255.0f, v.color[3] = 1.0f;
            v.uv[0] = float(i) / float(X), v.uv[1] = float(j) / float(Z);
            pz = pz + cz;
        }
        px = px + cx;
    }
    // These sizes must be set before the wave loops below, because makeTable() reads them through
    // mpOwner.
    mWidth = X + 1, mDepth = Z + 1;
    mWidthS = int32_t(mWidth), mDepthS = int32_t(mDepth);
    mWidthMinus1 = mWidthS - 1, mDepthMinus1 = mDepthS - 1;
    mGridNum = mWidth * mDepth;
    // The index at which the last row of mWidth entries begins: 4225 - 65 = 4160 for a 65 by 65
    // grid.
    mDepthMinus1VID = int32_t(mGridNum - mWidth);
    mXrecip = 1.0f / float(X), mZrecip = 1.0f / float(Z);
    for (cWaveCircle& w : mCircle) w.mpOwner = this, w.makeTable();
    for (uint32_t k = 0; k < 4; ++k)
        for (cWaveBase* w : {static_cast<cWaveBase*>(&mCircle[k]), static_cast<cWaveBase*>(&mLiner[k]),
                             static_cast<cWaveBase*>(&mLiner4[k])}) {
            // Owner first, since makeTable() returns at once without one. The inverses are
            // refreshed because some constructors store the lengths directly.
            w->mpOwner = this;
            w->mLamdaInv = 1.0f / w->mLamda;
            w->updateWave();
            w->makeTable();
            w->mPeridInv = 1.0f / w->mPerid;
            w->makeTable();
        }
}

// The constructor has built once already; this repeats it with the settings and position the unit
// has by now.
void uSimWaterForView::start() { build(); }
void uSimWaterForView::reset() { build(); }

// Only the times go back to 0. The phases follow at the next advance(), and the tables do not
// depend on time.
void uSimWaterForView::stepReset() {
    for (uint32_t k = 0; k < 4; ++k) mCircle[k].mTime = mLiner[k].mTime = mLiner4[k].mTime = 0.0f;
}

void uSimWaterForView::move() {
    // draw() draws nothing while this is 0, and it is refreshed on each move, so it follows a
    // rebuild.
    if (mpSimpleDraw) mpSimpleDraw->mMaxNum = mTotalIndexNum;
    const sMain* m = IMain();
    const float delta = m ? m->mDeltaTime : 1.0f;
    mStepTime += delta;
    if (mStepTime < mCycle) return;
    // Time beyond the cycle is dropped, so there is at most one step per move. The step receives
    // this frame's delta, not the time gathered.
    mStepTime = 0.0f;
    step(delta);
}

void uSimWaterForView::step(float delta) {
    if (!mpHeight || !mpVertex) return;
    // The unit's y in sixteenths, limited to 16 bits before the conversion: y = 2.5 gives 40, and
    // a non-finite value gives 0.
    mHeightOffset = int16_t(std::isfinite(mPos.y * 16.0f) ? int32_t(std::fmax(-32768.0f, std::fmin(32767.0f, mPos.y * 16.0f))) : 0);
    // The waves add to what is there, so each step has to start from a flat surface.
    std::memset(mpHeight, 0, size_t(mGridNum) * sizeof(int16_t));
    // Counts outside the four slots are clamped.
    auto inUse = [](int32_t n) { return uint32_t(n < 0 ? 0 : n > 4 ? 4 : n); };
    const uint32_t nc = inUse(mWaveCircleNum), nl = inUse(mWaveLinerNum), n4 = inUse(mWaveLiner4Num);
    // Only waves in use advance; the others keep their time and go on from it when the count is
    // raised.
    for (uint32_t k = 0; k < nc; ++k) mCircle[k].advance(delta);
    for (uint32_t k = 0; k < nl; ++k) mLiner[k].advance(delta);
    for (uint32_t k = 0; k < n4; ++k) mLiner4[k].advance(delta);
    const uint32_t N = mGridNum;
    for (uint32_t k = 0; k < nc; ++k) {
        const cWaveCircle& w = mCircle[k];
        // Tables that are absent or of another size would be read past their end, so such a wave
        // adds nothing.
        if (w.mTableNum != N) continue;
        for (uint32_t o = 0; o < N; ++o) {
            float t = w.mPhase - w.mpDistance[o];
            t = t * 6.2831854f;
            // Here phase and distance count whole turns, and the two factors together make 4096: a
            // difference of 0.25 lands on entry 1024.
            t = t * 651.8986f;
            // The attenuation becomes a whole factor from 16 near the centre downwards: 1 / 3
            // gives 5.33, cut to 5. It falls to 0 once the distance passes 256 grid steps.
            const int32_t att = int32_t(int16_t(uint16_t(uint32_t(int32_t(w.mpAttenuation[o] * 16.0f)) & 0xFFFFu)));
            mpHeight[o] = add16(mpHeight[o], att * int32_t(w.mSine[tableIndex(t)]));
        }
    }
    auto straight = [&](const cWaveLiner& w) {
        if (w.mTableNum != N) return;
        for (uint32_t o = 0; o < N; ++o) {
            // Straight waves hold their phase in radians, so one factor is enough: about 1.5708
            // lands on entry 1024.
            const float t = (w.mPhase - w.mpPhaseTable[o]) * 651.8986f;
            mpHeight[o] = add16(mpHeight[o], w.mSine[tableIndex(t)]);
        }
    };
    for (uint32_t k = 0; k < nl; ++k) straight(mLiner[k]);
    for (uint32_t k = 0; k < n4; ++k) straight(mLiner4[k]);
    const int32_t D = mDepthS;
    for (int32_t l = 0; l < mDepthS; ++l)
        for (int32_t m = 0; m < mWidthS; ++m) {
            const int32_t o = l * mWidthS + m;
            const int16_t h = mpHeight[o];
            WaterVertex& v = mpVertex[o];
            // The offset enters only the position; mpHeight stays relative to the water level, so
            // the colour and texture shifts below do not depend on the unit's y.
            v.pos[1] = float(add16(h, mHeightOffset)) / 16.0f;
            // Brightness follows height by 2 levels per unit: h = 160 is 10 units and gives 148.
            // From h = 1016 upwards the value stays at 255, and from -1024 downwards at 0.
            int32_t g = int32_t(h) * 2 / 16 + 128;
            g = g < 0 ? 0 : g > 255 ? 255 : g;
            v.color[0] = v.color[1] = v.color[2] = float(g) / 255.0f;
            v.color[3] = 1.0f;
            if (mFlgUpdateUV) {
                // Neighbours past the grid's edge stand in as the entry itself.
                auto at = [&](int32_t e) { return e >= 0 && e < int32_t(N) ? mpHeight[e] : h; };
                // The difference wraps at 16 bits like the heights, so two heights that wrapped to
                // opposite ends still give a small slope.
                auto diff = [](int16_t a, int16_t b) { return float(int16_t(uint16_t(uint32_t(int32_t(a) - b) & 0xFFFFu))); };
                v.uv[0] = float(m) * mXrecip + mStrain * diff(at(o - D), at(o + D)) / 16.0f;
                // The tests on m keep the neighbours in the same row; without them the first entry
                // of a row would read the last one of the row before. A difference of 32 shifts
                // the coordinate by 2 * mStrain.
                v.uv[1] = float(l) * mZrecip + mStrain * diff(m > 0 ? at(o - 1) : h, m + 1 < mWidthS ? at(o + 1) : h) / 16.0f;
            }
        }
}

void uSimWaterForView::draw(cDraw* d) {
    if (!d || !mpSimpleDraw || !mpSimpleDraw->mMaxNum || !mpVertex || !mpIndex) return;
    mpSimpleDraw->drawSetup(d, &mPos);
    d->setTopology(cDraw::TOPO_TRIANGLES);
    d->beginDraw();
    // mMaxNum was copied in move(), and a reset since then may have built a smaller grid, so the
    // current count limits it.
    const uint32_t count = mpSimpleDraw->mMaxNum < mTotalIndexNum ? mpSimpleDraw->mMaxNum : mTotalIndexNum;
    auto* out = static_cast<WaterVertex*>(d->addPrimitive(count, sizeof(WaterVertex)));
    mpSimpleDraw->mpWrite = out;
    // The output has no index buffer: each index becomes a full vertex, so shared corners are
    // written several times. If no room was given nothing is written, but endDraw() still closes
    // the draw.
    if (out)
        for (uint32_t i = 0; i < count; ++i) out[i] = mpVertex[mpIndex[i]];
    d->endDraw();
}
