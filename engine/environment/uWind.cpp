/*
 * Simulates wind as a damped wave on a flat grid of vectors. start allocates and zeroes the cells;
 * move gathers frame time and, for each interval passed, lets applyGenerators push the current
 * field and updateField compute the next one. publish then copies a finished field into the spare
 * of two buffers and swaps an atomic pointer, which getWind reads, so lookups never touch the
 * buffers being stepped. getWind adds a constant bias from the generators on top. Bounds and
 * generator world shapes are derived from the base position and have to be recomputed when it is
 * set.
 */
#include "engine/environment/uWind.h"

#include "engine/app/sMain.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/environment/EnvironmentRandom.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uWind, cUnit)
KX_IMPLEMENT_CLASS_FLAGS(uWind::WindGenerator, KxObject, "uWind::WindGenerator", 0)

namespace {
constexpr float kWindEps = 1.1920929e-7f;
// Half the height of the bounds. The grid has a single layer, so a position up to this far above
// or below the base still finds its cell.
constexpr float kBand = 100000.0f;

vector3 windV3(float x, float y, float z) { return {x, y, z, 0.0f}; }
float windDot(const vector3& a, const vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool positiveFinite(float v) { return v > 0.0f && std::isfinite(v); }
// normalise(d), or d itself when it is too short to have a direction.
vector3 windDirection(const vector3& d) {
    const float l = std::sqrt(windDot(d, d));
    // Tested before the division, so a zero vector comes back as zero. A cell exactly at a
    // sphere's centre therefore gets no push and not a NaN.
    if (l < kWindEps) return d;
    return windV3(d.x / l, d.y / l, d.z / l);
}

uWind::WindGenerator* asGenerator(void* o) { return static_cast<uWind::WindGenerator*>(o); }
// The plane stores a float3 but the property hands out a vector3, so the value is widened into the
// caller's scratch space and that address is returned.
const void* genGetNormal(void* o, void* scratch, uint32_t) {
    const float3& n = asGenerator(o)->mLocalPlane.normal;
    *static_cast<vector3*>(scratch) = windV3(n.x, n.y, n.z);
    return scratch;
}
void genSetNormal(void* o, const void* v, uint32_t) {
    const auto* p = static_cast<const vector3*>(v);
    asGenerator(o)->mLocalPlane.normal = {p->x, p->y, p->z};
    // The simulation reads the world shape, not the local one, so an edit has no effect until it
    // is recomputed.
    asGenerator(o)->updateWorldShape();
}
float genGetDist(void* o, uint32_t) { return asGenerator(o)->mLocalPlane.dist; }
void genSetDist(void* o, float v, uint32_t) {
    asGenerator(o)->mLocalPlane.dist = v;
    asGenerator(o)->updateWorldShape();
}
const void* genGetPos(void* o, void* scratch, uint32_t) {
    const float3& c = asGenerator(o)->mLocalSphere.pos;
    *static_cast<vector3*>(scratch) = windV3(c.x, c.y, c.z);
    return scratch;
}
void genSetPos(void* o, const void* v, uint32_t) {
    const auto* p = static_cast<const vector3*>(v);
    asGenerator(o)->mLocalSphere.pos = {p->x, p->y, p->z};
    asGenerator(o)->updateWorldShape();
}
float genGetRadius(void* o, uint32_t) { return asGenerator(o)->mLocalSphere.r; }
void genSetRadius(void* o, float v, uint32_t) {
    asGenerator(o)->mLocalSphere.r = v;
    asGenerator(o)->updateWorldShape();
}

uWind* asWind(void* o) { return static_cast<uWind*>(o); }
float windGetPitch(void* o, uint32_t) { return asWind(o)->mGridPitch; }
void windSetPitch(void* o, float v, uint32_t) { asWind(o)->setGridPitch(v); }
uint32_t windGetX(void* o, uint32_t) { return asWind(o)->mIteratorX; }
void windSetX(void* o, uint32_t v, uint32_t) { asWind(o)->setIteratorX(v); }
uint32_t windGetZ(void* o, uint32_t) { return asWind(o)->mIteratorZ; }
void windSetZ(void* o, uint32_t v, uint32_t) { asWind(o)->setIteratorZ(v); }
const void* windGetBase(void* o, void*, uint32_t) { return &asWind(o)->mBasePos; }
void windSetBase(void* o, const void* v, uint32_t) { asWind(o)->setBasePos(*static_cast<const vector3*>(v)); }
} // namespace

// ---- generators ----

void uWind::WindGenerator::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_BOOL, "mBeFlag", &mBeFlag);
    list->addField(this, PT_U32, "mGeneratorType", &mGeneratorType);
    list->addField(this, PT_F32, "mMaxForce", &mMaxForce);
    list->addField(this, PT_F32, "mForceRandomRatio", &mForceRandomRatio);
    list->addField(this, PT_F32, "mForceBiasRatio", &mForceBiasRatio);
    list->addField(this, PT_F32, "mLogisticCoef", &mLogisticCoef, 0x01);
    list->addField(this, PT_U32, "mLogisticTime", &mLogisticTime);
    list->addField(this, PT_F32, "mLogisticVal", &mLogisticVal, 0x01);
    list->addMarker(PT_GROUP, "for Plane Generator", 6);
    list->addAccessor(this, PT_VECTOR3, "mLocalPlane.normal", &genGetNormal, &genSetNormal, 0);
    list->addAccessor(this, PT_F32, "mLocalPlane.dist", &genGetDist, &genSetDist, 0);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "for Sphere Generator", 6);
    list->addAccessor(this, PT_VECTOR3, "mLocalSphere.pos", &genGetPos, &genSetPos, 0);
    list->addAccessor(this, PT_F32, "mLocalSphere.r", &genGetRadius, &genSetRadius, 0);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
}

void uWind::WindGenerator::updateWorldShape() {
    // The owner is set in finishStart. Values set before that are kept in the local shape and
    // converted there.
    if (!mpOwner) return;
    const vector3 n = windV3(mLocalPlane.normal.x, mLocalPlane.normal.y, mLocalPlane.normal.z);
    const vector3& b = mpOwner->mBasePos;
    mWorldNormal = n;
    // Chosen so that n.p + mWorldDist is zero on the plane through base - dist * n. With n = (0,
    // 0, 1), dist 5 and base z 10 it is 5 - 10 = -5, which puts the plane at z = 5. The n.n factor
    // keeps this true for a normal that is not of unit length.
    mWorldDist = mLocalPlane.dist * windDot(n, n) - windDot(n, b);
    mWorldCentre = windV3(b.x + mLocalSphere.pos.x, b.y + mLocalSphere.pos.y, b.z + mLocalSphere.pos.z);
    mWorldRadius = mLocalSphere.r;
}

// ---- the field ----

uWind::uWind() {
    mDrawMode = 1;
    struct Init {
        bool on;
        uint32_t type;
        float force, bias;
        uint32_t time;
        float n[3], d, c[3], r;
    };
    // Three generators start enabled and the fourth is off. Plane rows also fill the sphere
    // fields, and the sphere row the plane fields, so switching a type at run time finds set
    // values.
    static constexpr Init kInit[4] = {
        {true, WindGenerator::TYPE_PLANE, 3.0f, 0.0f, 40, {0.4f, 0.2f, 0.9f}, 200.0f, {0, 0, 0}, 50.0f},
        {true, WindGenerator::TYPE_PLANE, 15.0f, 0.0f, 16, {-1.0f, 0.4f, 1.0f}, 150.0f, {0, 0, 0}, 50.0f},
        {true, WindGenerator::TYPE_SPHERE, 2.0f, 0.1f, 2, {0, 0, 1}, 0.0f, {180.0f, -10.0f, 0.0f}, 30.0f},
        {false, WindGenerator::TYPE_PLANE, 1.0f, 0.0f, 16, {0, 0, 1}, 0.0f, {0, 0, 0}, 50.0f},
    };
    for (int i = 0; i < 4; ++i) {
        WindGenerator& g = mWindGenerator[i];
        const Init& s = kInit[i];
        g.mBeFlag = s.on;
        g.mGeneratorType = s.type;
        g.mMaxForce = s.force;
        g.mForceBiasRatio = s.bias;
        g.mLogisticTime = s.time;
        g.mLocalPlane = {{s.n[0], s.n[1], s.n[2]}, s.d};
        g.mLocalSphere = {{s.c[0], s.c[1], s.c[2]}, s.r};
    }
}

uWind::~uWind() {
    for (vector3*& b : mBuffers) freeCells(reinterpret_cast<void*&>(b));
    freePublished();
}

// Returns zeroed cells, so a new field starts in still air, or null for zero bytes or when no
// memory can be had. Callers have to test the result.
void* uWind::allocCells(uint64_t bytes) {
    if (bytes == 0) return nullptr;
    KxAllocator* a = uWind::DTI.getAllocator();
    void* p = a ? a->alloc(size_t(bytes), 16) : nullptr;
    if (p) std::memset(p, 0, size_t(bytes));
    return p;
}

// Takes the pointer by reference and nulls it, so a repeated call on the same slot does nothing.
void uWind::freeCells(void*& block) {
    if (!block) return;
    if (KxAllocator* a = uWind::DTI.getAllocator()) a->free(block);
    block = nullptr;
}

void uWind::freePublished() {
    // Withdrawn before the blocks are freed: a later getWind loads null and falls back to the bias
    // alone.
    mpReadable.store(nullptr, std::memory_order_release);
    for (vector3*& b : mPublished) freeCells(reinterpret_cast<void*&>(b));
    mPublishedCells = 0;
}

uint64_t uWind::countCells() const {
    // Multiplied in 64 bits because 65536 x 65537 would wrap to 65536 in 32 bits and pass the
    // limit. Too large a grid counts as 0 cells, which start treats like an empty one.
    const uint64_t n = uint64_t(mIteratorX) * uint64_t(mIteratorZ);
    return n > kMaxCells ? 0 : n;
}

void uWind::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Wind", 6);
    list->addField(this, PT_BOOL, "mRecoveriable", &mRecoveriable);
    // Pitch, counts and base go through setters because bounds, buffers or generator shapes depend
    // on them; a plain field write would leave those out of step.
    list->addAccessor(this, PT_F32, "mGridPitch", &windGetPitch, &windSetPitch, 0);
    list->addAccessor(this, PT_U32, "mIteratorX", &windGetX, &windSetX, 0);
    list->addAccessor(this, PT_U32, "mIteratorZ", &windGetZ, &windSetZ, 0);
    list->addAccessor(this, PT_VECTOR3, "mBasePos", &windGetBase, &windSetBase, 0);
    list->addField(this, PT_F32, "mBaseScale", &mBaseScale);
    list->addField(this, PT_F32, "mDeltaTime", &mWindDeltaTime, 0x01);
    list->addField(this, PT_F32, "mDumpingCoef", &mDumpingCoef);
    list->addField(this, PT_F32, "mUpdateInterval", &mUpdateInterval);
    list->addField(this, PT_CLASS, "mWindGenerator", &mWindGenerator[0], PF_ARRAY, 4);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
}

void uWind::setIteratorX(uint32_t n) {
    mIteratorX = n;
    // A new count changes the cell layout, so the buffers are rebuilt and the present wind is
    // lost.
    start();
}

void uWind::setIteratorZ(uint32_t n) {
    mIteratorZ = n;
    start();
}

void uWind::setGridPitch(float pitch) {
    mGridPitch = pitch;
    // The pitch does not change the number of cells, so the field keeps its values and is merely
    // stretched.
    updateBounds();
}

void uWind::setBasePos(const vector3& p) {
    mBasePos = windV3(p.x, p.y, p.z);
    updateBounds();
    updateGeneratorShapes();
}

// The base is the middle of the grid. With 32 cells of pitch 50 and base x 100, hx is 800 and x
// runs from -700 to 900.
void uWind::updateBounds() {
    const float hx = mGridPitch * float(mIteratorX) / 2.0f, hz = mGridPitch * float(mIteratorZ) / 2.0f;
    mBounds.minpos = windV3(mBasePos.x - hx, mBasePos.y - kBand, mBasePos.z - hz);
    mBounds.maxpos = windV3(mBasePos.x + hx, mBasePos.y + kBand, mBasePos.z + hz);
}

void uWind::updateGeneratorShapes() {
    for (WindGenerator& g : mWindGenerator) g.updateWorldShape();
}

void uWind::finishStart() {
    // Owners come first, since updateWorldShape returns early without one.
    for (WindGenerator& g : mWindGenerator) g.mpOwner = this;
    updateGeneratorShapes();
    updateBounds();
    freePublished();
    if (mCellCount) {
        mPublished[0] = static_cast<vector3*>(allocCells(uint64_t(mCellCount) * sizeof(vector3)));
        mPublished[1] = static_cast<vector3*>(allocCells(uint64_t(mCellCount) * sizeof(vector3)));
        // Both buffers or none count: if either is missing, mPublishedCells stays 0, publish does
        // nothing and getWind returns the bias alone.
        if (mPublished[0] && mPublished[1]) {
            mPublishedCells = mCellCount;
            mpReadable.store(mPublished[0], std::memory_order_release);
        }
    }
}

// Can be run again at any time to rebuild the grid. The three working buffers are also taken
// together or not at all; without them mCellCount stays 0 and the stepping functions leave the
// field alone.
void uWind::start() {
    for (vector3*& b : mBuffers) freeCells(reinterpret_cast<void*&>(b));
    mpPrev = mpCur = mpNext = nullptr;
    mCellCount = 0;
    if (const uint64_t n = countCells()) {
        for (vector3*& b : mBuffers) b = static_cast<vector3*>(allocCells(n * sizeof(vector3)));
        if (mBuffers[0] && mBuffers[1] && mBuffers[2]) {
            mCellCount = uint32_t(n);
            mpPrev = mBuffers[0], mpCur = mBuffers[1], mpNext = mBuffers[2];
        } else {
            for (vector3*& b : mBuffers) freeCells(reinterpret_cast<void*&>(b));
        }
    }
    finishStart();
}

// After updateField has rotated the buffers, mpPrev is the field the generators last pushed and
// mpCur the one computed from it, so readers get the former. The release store pairs with the
// acquire load in getWind: whoever sees the new pointer also sees the copied cells.
void uWind::publish() {
    if (!mPublishedCells || !mpPrev) return;
    const vector3* shown = mpReadable.load(std::memory_order_relaxed);
    vector3* back = shown == mPublished[0] ? mPublished[1] : mPublished[0];
    std::memcpy(static_cast<void*>(back), mpPrev, size_t(mPublishedCells) * sizeof(vector3));
    mpReadable.store(back, std::memory_order_release);
}

void uWind::move() {
    const sMain* m = IMain();
    const float dt = m ? m->mDeltaTime : 1.0f;
    mWindDeltaTime = dt;
    // A frame time that is not finite would stop the field for good.
    if (std::isfinite(dt)) mTimeAccumulator += dt;
    // Returns while the interval has not been exceeded. An interval that is zero, negative or not
    // finite skips this test and is handled by the next branch.
    if (!(mTimeAccumulator > mUpdateInterval) && positiveFinite(mUpdateInterval)) return;
    if (!positiveFinite(mUpdateInterval)) {
        // No interval to count by: one step a move.
        if (!(mTimeAccumulator > 0.0f)) return;
        mTimeAccumulator = 0.0f;
        applyGenerators();
        updateField();
        publish();
        return;
    }
    uint32_t steps = 0;
    do {
        // Limits the work after a long frame, which would otherwise run a full field step for each
        // interval it spanned.
        if (steps == kMaxCatchUp) {
            // The rest is dropped.
            mTimeAccumulator = 0.0f;
            break;
        }
        // With mRecoveriable the debt is paid off step by step: interval 1 and 3.5 gathered leave
        // 2.5, 1.5 and 0.5, so three steps run if the limit allows. Without it the time is zeroed
        // and one step runs.
        mTimeAccumulator = mRecoveriable ? mTimeAccumulator - mUpdateInterval : 0.0f;
        applyGenerators();
        updateField();
        ++steps;
    } while (mTimeAccumulator > mUpdateInterval);
    // Once after the loop, as the steps in between need not be seen by readers.
    publish();
}

// The first argument is the address of three floats, an offset for the base. Cell centres follow
// at once because their origin is taken from mBasePos, while mBounds and the world shapes stay
// until they are next recomputed.
void uWind::notify(uintptr_t a, uintptr_t) {
    if (!a) return;
    float f[3];
    std::memcpy(f, reinterpret_cast<const void*>(a), sizeof f);
    mBasePos = windV3(mBasePos.x + f[0], mBasePos.y + f[1], mBasePos.z + f[2]);
}

// Cells are numbered row by row along x. In a 4 x 4 grid of pitch 10 around base 0 the origin is
// -20, so index 5 is row 1, column 1, with its centre at x = z = -20 + 1.5 * 10 = -5.
vector3 uWind::getCellCentre(uint32_t index) const {
    const uint32_t nx = mIteratorX ? mIteratorX : 1;
    const uint32_t row = index / nx, column = index % nx;
    const float x0 = mBasePos.x - (mBounds.maxpos.x - mBounds.minpos.x) / 2.0f;
    const float z0 = mBasePos.z - (mBounds.maxpos.z - mBounds.minpos.z) / 2.0f;
    return windV3(x0 + (float(column) + 0.5f) * mGridPitch, mBasePos.y, z0 + (float(row) + 0.5f) * mGridPitch);
}

// The inverse of getCellCentre, for a position that is first divided by mBaseScale; -1 means no
// cell. In the same 4 x 4 grid with scale 2, x = 30 and z = -10 become 15 and -5, giving column 3
// and row 1, so index 1 * 4 + 3 = 7.
int64_t uWind::getCellIndex(const vector3& position) const {
    if (!mCellCount || !positiveFinite(mGridPitch) || !positiveFinite(mBaseScale)) return -1;
    const float x = position.x / mBaseScale, y = position.y / mBaseScale, z = position.z / mBaseScale;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return -1;
    const aabb& b = mBounds;
    if (x < b.minpos.x || z < b.minpos.z || x > b.maxpos.x || z > b.maxpos.z || y < b.minpos.y || y > b.maxpos.y)
        return -1;
    const float x0 = mBasePos.x - (b.maxpos.x - b.minpos.x) / 2.0f;
    const float z0 = mBasePos.z - (b.maxpos.z - b.minpos.z) / 2.0f;
    // A position exactly on the far edge passes the bounds test but truncates to column
    // mIteratorX, one past the last, so the next test has to reject it.
    const float fc = std::trunc((x - x0) / mGridPitch), fr = std::trunc((z - z0) / mGridPitch);
    // A shifted origin can put a position of the rectangle before the first cell.
    if (!(fc >= 0.0f) || !(fr >= 0.0f) || fc >= float(mIteratorX) || fr >= float(mIteratorZ)) return -1;
    return int64_t(fr) * mIteratorX + int64_t(fc);
}

vector3 uWind::getGeneratorBias(uint32_t index) const {
    vector3 sum = windV3(0, 0, 0);
    const vector3 c = getCellCentre(index);
    for (const WindGenerator& g : mWindGenerator) {
        if (!g.mBeFlag) continue;
        vector3 d;
        if (g.mGeneratorType == WindGenerator::TYPE_PLANE) d = g.mWorldNormal;
        else if (g.mGeneratorType == WindGenerator::TYPE_SPHERE)
            d = windDirection(windV3(c.x - g.mWorldCentre.x, c.y - g.mWorldCentre.y, c.z - g.mWorldCentre.z));
        else continue;
        const float k = g.mMaxForce * g.mForceBiasRatio;
        sum = windV3(sum.x + d.x * k, sum.y + d.y * k, sum.z + d.z * k);
    }
    return sum;
}

vector3 uWind::getWind(const vector3& position) const {
    const int64_t i = getCellIndex(position);
    if (i < 0) return windV3(0, 0, 0);
    // Loaded once, so both the null test and the read use the same buffer even if publish swaps
    // meanwhile.
    const vector3* field = mpReadable.load(std::memory_order_acquire);
    const vector3 bias = getGeneratorBias(uint32_t(i));
    if (!field || uint64_t(i) >= mPublishedCells) return bias;
    const vector3& v = field[i];
    return windV3(v.x + bias.x, v.y + bias.y, v.z + bias.z);
}

// Adds each enabled generator's push to mpCur, so it has to run before updateField, which spreads
// that field to the neighbours.
void uWind::applyGenerators() {
    // The cells' centres as getCellCentre gives them, walked row by row.
    const uint32_t nx = mIteratorX ? mIteratorX : 1;
    const float x0 = mBasePos.x - (mBounds.maxpos.x - mBounds.minpos.x) / 2.0f;
    const float z0 = mBasePos.z - (mBounds.maxpos.z - mBounds.minpos.z) / 2.0f;
    const float cy = mBasePos.y, pitch = mGridPitch;
    const uint32_t cells = mCellCount;
    vector3* const field = mpCur;
    for (WindGenerator& g : mWindGenerator) {
        if (!g.mBeFlag) continue;
        // Counts field steps, not frames. After a push, an mLogisticTime of 16 means the next one
        // comes on the 17th step.
        if (!(++g.mStepCount > g.mLogisticTime)) continue;
        g.mStepCount = 0;
        // The logistic map makes gusts vary without random draws: coefficient 3.9 and value 0.3
        // give 3.9 * 0.3 * 0.7 = 0.819, and a force of 15 becomes 12.285. A value of 0 or 1 leads
        // to 0 and stays there.
        g.mLogisticVal = g.mLogisticCoef * g.mLogisticVal * (1.0f - g.mLogisticVal);
        g.mCurrentForce = g.mMaxForce * g.mLogisticVal;
        if (!field) continue;
        const bool plane = g.mGeneratorType == WindGenerator::TYPE_PLANE;
        if (!plane && g.mGeneratorType != WindGenerator::TYPE_SPHERE) continue;
        // The sphere reaches one unit past its radius, as the plane test below allows one unit
        // past the plane. Radius 30 gives 31 * 31 = 961, compared with squared distances to spare
        // a root.
        const float r1 = 1.0f + g.mWorldRadius, rr = r1 * r1;
        const vector3 n = g.mWorldNormal, o0 = g.mWorldCentre;
        const float dist = g.mWorldDist, ratio = g.mForceRandomRatio, force = g.mCurrentForce;
        // The draws in order from a copy of this thread's generator, kept after.
        KxRandom& source = environmentRandomSource();
        KxRandom random = source;
        uint32_t row = 0, col = 0;
        for (uint32_t i = 0; i < cells; ++i) {
            const float cx = x0 + (float(col) + 0.5f) * pitch, cz = z0 + (float(row) + 0.5f) * pitch;
            // Advanced before the range tests, because their continue would otherwise leave row
            // and column behind the index i.
            if (++col == nx) col = 0, ++row;
            vector3 d;
            if (plane) {
                // Cells behind the plane, or up to 1 in front by this measure, are pushed along n.
                // The negated form also skips a NaN.
                if (!(1.0f >= n.x * cx + n.y * cy + n.z * cz + dist)) continue;
                d = n;
            } else {
                const vector3 o = windV3(cx - o0.x, cy - o0.y, cz - o0.z);
                if (!(rr >= windDot(o, o))) continue;
                d = windDirection(o);
            }
            const float k = environmentFractionOf(random);
            // Spreads the force around its mean: with ratio 0.25 and force 10, k = 0 gives 12.5, k
            // = 0.5 gives 10 and k = 1 gives 7.5.
            const float s = (1.0f + ratio - 2.0f * ratio * k) * force;
            vector3& v = field[i];
            v = windV3(v.x + d.x * s, v.y + d.y * s, v.z + d.z * s);
        }
        source = random;
    }
}

// Each new cell is half the sum of its four neighbours minus its own previous value, times the
// damping. A lone push of 1 in still air thus becomes 0.5 * k in each neighbour and 0 in the cell
// itself. N has to be a separate buffer, since later cells still read P and C.
void uWind::updateField() {
    if (!mCellCount || !mpPrev || !mpCur || !mpNext) return;
    const uint32_t nx = mIteratorX, nz = mIteratorZ;
    const vector3* P = mpPrev;
    const vector3* C = mpCur;
    vector3* N = mpNext;
    const float k = mDumpingCoef;
    for (uint32_t row = 0; row < nz; ++row) {
        for (uint32_t col = 0; col < nx; ++col) {
            const uint32_t i = row * nx + col;
            // Past an edge the cell's own previous value stands in for the neighbour. In a corner
            // two of them cancel the subtraction, leaving half the sum of the two real neighbours.
            const vector3& l = col > 0 ? C[i - 1] : P[i];
            const vector3& r = col + 1 < nx ? C[i + 1] : P[i];
            const vector3& b = row > 0 ? C[i - nx] : P[i];
            const vector3& a = row + 1 < nz ? C[i + nx] : P[i];
            N[i] = windV3(((l.x + r.x + b.x + a.x) * 0.5f - P[i].x) * k, ((l.y + r.y + b.y + a.y) * 0.5f - P[i].y) * k,
                          ((l.z + r.z + b.z + a.z) * 0.5f - P[i].z) * k);
        }
    }
    // Rotates pointers instead of copying cells; the oldest field becomes the space for the next
    // result.
    vector3* oldPrev = mpPrev;
    mpPrev = mpCur;
    mpCur = mpNext;
    mpNext = oldPrev;
}
