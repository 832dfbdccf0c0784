/*
 * Scatters grass blades over triangles and packs them into vertex data, block by block, and reads
 * and writes the resource that holds them. Each block owns its triangles, its random state and a
 * set of finished blades; generate draws candidate points, filters them, and puts each survivor in
 * the slot range that its cell and channel reserve. An unbaked file carries triangles, so load
 * ends by calling build, which runs generate to the end for each block unless online mode is on. A
 * baked file carries the finished sets instead, and load fills their vertex buffers directly.
 * Progress lives in both the set and the block's random state, so the two must advance together.
 */
#include "engine/environment/rGrass2.h"

#include "engine/app/sResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rGrass2Setting.h"
#include "engine/render/nDrawVertexBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rGrass2, cResource)

namespace {

// Serves as a squared distance, as the smallest usable box extent and as the limit for a flat
// normal, so a change here moves all three tests.
constexpr double kGr2Eps = 1.1920929e-7;
// An empty box has its minimum at this value and its maximum at the negative of it, so the first
// point or box merged in replaces both.
constexpr float kGr2Far = 3.4028235e38f;

// One step of a 128-bit xorshift generator. Four zero words would yield zero forever, so the state
// must hold at least one set bit.
uint32_t gr2Xorshift(uint32_t s[4]) {
    const uint32_t t = s[0] ^ (s[0] << 15);
    s[0] = s[1];
    s[1] = s[2];
    s[2] = s[3];
    s[3] = s[3] ^ (s[3] >> 21) ^ t ^ (t >> 4);
    return s[3];
}

// Gives a value from 0 up to but not including 1: the largest draw is 4294967295 / 4294967296. The
// threshold test in generate relies on 1 being out of reach.
double gr2Unit(uint32_t s[4]) { return double(gr2Xorshift(s)) * 0x1p-32; }

// 0-255, truncated; below 0 and NaN give 0.
uint8_t gr2Byte(double v) {
    // The negated test also catches NaN, whose conversion to an integer would be undefined.
    if (!(v > 0.0)) return 0;
    return v >= 255.0 ? 255 : uint8_t(v);
}

// Interpolates from v0 along the two edges: a weighs v1, b weighs v2 and v0 gets the rest. With
// values 10, 20 and 30 and a = 0.5, b = 0.25 the result is 10 + 5 + 5 = 20.
double gr2Lerp(double v0, double v1, double v2, double a, double b) { return v0 + a * (v1 - v0) + b * (v2 - v0); }

// Squared distance from a point to a box, 0 inside it. Each axis adds only the amount by which the
// point lies outside.
double gr2DistSq(const float mn[3], const float mx[3], const double p[3]) {
    double d = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double e = p[k] < mn[k] ? mn[k] - p[k] : p[k] > mx[k] ? p[k] - mx[k] : 0.0;
        d += e * e;
    }
    return d;
}

// Both faces count as inside, so a point on a shared face fits two cells; generate takes the one
// with the lower index.
bool gr2CellHolds(const rGrass2::Cell& c, const double p[3]) {
    for (int k = 0; k < 3; ++k)
        if (!(p[k] >= c.mMin[k] && p[k] <= c.mMax[k])) return false;
    return true;
}

// Blocks, triangles and the CPU blade memory all come from this allocator and must go back to it,
// not to delete.
KxAllocator* gr2Heap() { return rGrass2::DTI.getAllocator(); }

} // namespace

rGrass2::InstanceSet::~InstanceSet() { reset(); }

// Returns the set to the state in which nothing has been drawn. Zero attempts is what makes the
// next generate call restart from the seeds and allocate blade memory.
void rGrass2::InstanceSet::reset() {
    mAttempts = mInstanceNum = 0;
    mChannelNum[0] = mChannelNum[1] = mChannelNum[2] = 0;
    for (Cell& c : mCells) {
        // Leaves the box inside out, so that the first point of a bounds pass sets both ends.
        for (int k = 0; k < 3; ++k) c.mMin[k] = kGr2Far, c.mMax[k] = -kGr2Far;
        std::memset(c.mRange, 0, sizeof c.mRange);
    }
    if (mpBuffer) mpBuffer->release();
    mpBuffer = nullptr;
    if (mpCpu) gr2Heap()->free(mpCpu);
    mpCpu = nullptr;
    mComplete = false;
    mSettle = 0;
}

rGrass2::Block::~Block() {
    delete mpSet;
    if (mpTriangles) gr2Heap()->free(mpTriangles);
}

rGrass2::rGrass2() { mAttr = 18; }

rGrass2::~rGrass2() {
    deleteBlocks();
    // The slot number comes from the reference's position in the array; setting null releases the
    // reference that the slot holds.
    for (rGrass2Setting*& slot : mpSetting) setSetting(uint32_t(&slot - mpSetting), nullptr);
}

namespace {

KxObject* gr2GetSetting(void* o, uint32_t i) { return static_cast<rGrass2*>(o)->getSetting(i); }
// Null clears the slot, while an object of another type leaves it unchanged.
void gr2SetSetting(void* o, KxObject* v, uint32_t i) {
    if (!v) static_cast<rGrass2*>(o)->setSetting(i, nullptr);
    else if (auto* s = kxCast<rGrass2Setting>(v)) static_cast<rGrass2*>(o)->setSetting(i, s);
}
uint32_t gr2SettingCount(void*) { return rGrass2::kSettingSlots; }

} // namespace

void rGrass2::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_BOOL, "mOnlineMode", &mOnlineMode, 1);
    list->addField(this, PT_U32, "mChannelMask", &mChannelMask, 1);
    list->addField(this, PT_F32, "mDensity", &mDensity, 1);
    list->addField(this, PT_F32, "mClusterSize", &mClusterSize, 1);
    list->addField(this, PT_F32, "mAxisBlend", &mAxisBlend, 1);
    list->addField(this, PT_F32, "mAxisOffset", &mAxisOffset, 1);
    list->addField(this, PT_F32, "mMinThreshold", &mMinThreshold, 1);
    list->addField(this, PT_F32, "mMaxThreshold", &mMaxThreshold, 1);
    list->addField(this, PT_F32, "mMinScale", &mMinScale, 1);
    list->addField(this, PT_F32, "mMaxScale", &mMaxScale, 1);
    KxPropertyNode n;
    // The slots go through accessors rather than a plain field, so that edits keep the reference
    // counts right.
    n.initCustomAccessor(this, "mpSetting", "resource", kxPropFn(&gr2GetSetting), kxPropFn(&gr2SetSetting),
                         uint16_t(PF_ACCESSOR | 0x21), &gr2SettingCount, nullptr);
    list->addProperty(n);
    list->addField(this, PT_AABB, "mAABB", &mAABB, 1);
}

void rGrass2::setSetting(uint32_t slot, rGrass2Setting* setting) {
    if (slot >= kSettingSlots) return;
    // The new reference is taken before the old one is dropped; otherwise storing the setting
    // already in the slot could destroy it.
    if (setting) setting->addRef();
    rGrass2Setting* old = mpSetting[slot];
    mpSetting[slot] = setting;
    if (old) old->release();
}

// Null means either a zero count or no memory, so callers have to check the count to tell them
// apart.
rGrass2::Block* rGrass2::newBlocks(uint32_t count) {
    if (!count) return nullptr;
    void* p = gr2Heap()->alloc(size_t(count) * sizeof(Block), 16);
    if (!p) return nullptr;
    Block* b = static_cast<Block*>(p);
    // The memory is raw, so each block is constructed in place here and destroyed by hand in
    // deleteBlocks.
    for (uint32_t i = 0; i < count; ++i) new (b + i) Block;
    return b;
}

rGrass2::Triangle* rGrass2::newTriangles(uint32_t count) {
    if (!count) return nullptr;
    void* p = gr2Heap()->alloc(size_t(count) * sizeof(Triangle), 16);
    if (!p) return nullptr;
    Triangle* t = static_cast<Triangle*>(p);
    for (uint32_t i = 0; i < count; ++i) new (t + i) Triangle{};
    return t;
}

void rGrass2::deleteBlocks() {
    // Destructors run before the array is freed, because each block still owns a set and a
    // triangle array.
    for (uint32_t i = 0; i < mBlockNum; ++i) mpBlocks[i].~Block();
    if (mpBlocks) gr2Heap()->free(mpBlocks);
    mpBlocks = nullptr;
    mBlockNum = 0;
}

// Takes ownership of an array from newBlocks. The current blocks are destroyed first, so the array
// passed in must not be the one already held.
void rGrass2::setBlocks(Block* blocks, uint32_t count) {
    deleteBlocks();
    mpBlocks = blocks;
    mBlockNum = blocks ? count : 0;
}

// Answers white for any map and position, which makes a mapped height 1.0 and its byte 255.
void rGrass2::sampleMap(float out[4], uint32_t, float, float) { out[0] = out[1] = out[2] = out[3] = 1.0f; }

// Number of points to try, not of blades kept. A density of 5 over an area of 200000 gives 5 x
// 200000 x 0.0001 = 100 candidates.
uint32_t rGrass2::candidateCount(const Block& block) const {
    const double n = double(mDensity) * block.mTotalArea * 0.0001;
    // Outside these the count has no integer, or would take minutes to draw.
    if (!(n >= 0.0) || n > kMaxCandidates) return 0;
    return uint32_t(n);
}

// Draws up to maxAttempts candidates and can be called again to go on where it stopped. With
// boundsOnly it writes no blades, but grows each cell's box around the accepted points and counts
// them. Such a pass restarts on every call, so maxAttempts must cover all candidates at once.
bool rGrass2::generate(Block& block, InstanceSet& set, uint32_t maxAttempts, bool boundsOnly) {
    const uint32_t slots = block.slots();
    if ((!boundsOnly && slots == 0) || set.mComplete) return true;
    // Only a set that has drawn nothing starts again from the seeds: one
    // whose first candidates of a call were all dropped goes on from there.
    if (set.mAttempts == 0 || boundsOnly) {
        // Fixed seeds make the same triangles and settings give the same blades again. Adding,
        // removing or reordering a random draw below changes every later blade.
        std::memcpy(block.mRandom, kSeeds, sizeof block.mRandom);
        set.reset();
        if (!boundsOnly) {
            set.mpCpu = static_cast<uint8_t*>(gr2Heap()->alloc(size_t(slots) * kInstanceSize, 16));
            if (!set.mpCpu) return true;
            // Slots that no blade reaches stay zero.
            std::memset(set.mpCpu, 0, size_t(slots) * kInstanceSize);
        }
    }
    const uint32_t candidates = candidateCount(block);
    uint32_t* s = block.mRandom;
    for (uint32_t drawn = 0; set.mAttempts < candidates && drawn < maxAttempts; ++drawn) {
        // Counted before any test, so that a dropped candidate uses up its attempt and the loop
        // ends even if nothing is accepted.
        ++set.mAttempts;
        // Picks a triangle in proportion to its area by finding the first running total not below
        // r. With totals 2, 5 and 9, r = 4 lands in the second triangle, which covers 3 of the 9
        // units.
        const double r = gr2Unit(s) * block.mTotalArea;
        const Triangle* first = block.mpTriangles;
        const Triangle* end = first + block.mTriangleNum;
        const Triangle* tri = std::lower_bound(first, end, r, [](const Triangle& t, double x) {
            return t.mCumulativeArea < x;
        });
        // Reached when the block's total area exceeds the last triangle's running total.
        if (tri == end) continue;
        double a, b;
        // Pairs in the far half of the unit square lie outside the triangle. Drawing again, rather
        // than clamping, keeps the points evenly spread.
        do {
            a = gr2Unit(s);
            b = gr2Unit(s);
        } while (a + b > 1.0);
        const Triangle::Vertex& v0 = tri->mV[0];
        const Triangle::Vertex& v1 = tri->mV[1];
        const Triangle::Vertex& v2 = tri->mV[2];
        auto at = [&](auto field) { return gr2Lerp(field(v0), field(v1), field(v2), a, b); };
        double p[3];
        for (int k = 0; k < 3; ++k) p[k] = at([k](const Triangle::Vertex& v) { return double(v.mPos[k]); });
        // Triangles may reach beyond the block, so points outside its box are dropped, with a
        // small tolerance for rounding.
        if (gr2DistSq(block.mMin, block.mMax, p) > kGr2Eps) continue;
        const double d = at([](const Triangle::Vertex& v) { return double(v.mDensity); }) / 255.0;
        // Equal thresholds keep what reaches them.
        const double lo = mMinThreshold, hi = mMaxThreshold;
        // The chance to stay rises linearly between the thresholds: with 0.2 and 0.8, a density of
        // 0.5 gives 0.5. At equal thresholds, 1.0 always passes and -1.0 never does, because the
        // draw lies in 0 to below 1.
        const double keep = hi != lo ? (d - lo) / (hi - lo) : (d >= lo ? 1.0 : -1.0);
        if (gr2Unit(s) > keep) continue;
        double c[3];
        for (int k = 0; k < 3; ++k) c[k] = at([k](const Triangle::Vertex& v) { return double(v.mWeight[k]); }) / 255.0;
        // Chooses a channel in proportion to its weight. With weights 0.5, 0.25 and 0.25 a pick of
        // 0.6 passes the first sum, 0.5, and stops at the second, 0.75, so channel 1 is taken.
        const double pick = gr2Unit(s) * (c[0] + c[1] + c[2]);
        uint32_t channel = 0;
        for (double sum = 0.0; channel < 3; ++channel)
            if ((sum += c[channel]) > pick) break;
        // With all weights zero no sum exceeds the pick, and the blade falls to channel 0.
        if (channel == 3) channel = 0;
        // The mask is tested after the draws, so switching one channel off does not shift the
        // random sequence for the others.
        if (!(mChannelMask >> channel & 1)) continue;
        uint32_t cell = 0;
        while (cell < kCells && !gr2CellHolds(block.mCells[cell], p)) ++cell;
        if (cell == kCells) continue;
        // The block's cells locate the point and reserve the slots, while the set's cells of the
        // same index hold the running counts.
        Cell& into = set.mCells[cell];
        if (boundsOnly) {
            for (int k = 0; k < 3; ++k) {
                into.mMin[k] = std::min(into.mMin[k], float(p[k]));
                into.mMax[k] = std::max(into.mMax[k], float(p[k]));
            }
        } else {
            const Cell& home = block.mCells[cell];
            // The stored range is the limit: a slot past it is not written.
            if (into.mRange[channel][1] >= home.mRange[channel][1]) continue;
            // The range pair is the first slot and a count. If the range starts at slot 40 and
            // three blades are in, the next one goes to slot 43.
            const uint64_t slot = uint64_t(home.mRange[channel][0]) + into.mRange[channel][1];
            if (slot >= slots || !set.mpCpu) continue;
            // Order of acceptance over the whole block, not the slot; it drives the turn, the flip
            // flag and the low bits of byte 3.
            const uint32_t index = set.mInstanceNum;
            uint8_t blade[8];
            for (int k = 0; k < 3; ++k) {
                double extent = double(home.mMax[k]) - home.mMin[k];
                // A cell flat on this axis would divide by about zero; an extent of 1 puts its
                // blades at byte 0 instead.
                if (extent < kGr2Eps) extent = 1.0;
                // The position is a fraction of the cell box: in a cell from 100 to 300, 150
                // becomes 50 x 255 / 200 = 63.75, stored as 63.
                blade[k] = gr2Byte((p[k] - home.mMin[k]) * 255.0 / extent);
            }
            float colour[4];
            double bright, height;
            if (tri->mBrightnessMap == kNoMap) {
                bright = at([](const Triangle::Vertex& v) { return double(v.mBrightness); }) / 255.0;
            } else {
                sampleMap(colour, tri->mBrightnessMap, float(at([](const Triangle::Vertex& v) { return double(v.mU); })),
                          float(at([](const Triangle::Vertex& v) { return double(v.mV); })));
                bright = 0.299 * colour[0] + 0.587 * colour[1] + 0.114 * colour[2];
            }
            if (tri->mHeightMap == kNoMap) {
                height = at([](const Triangle::Vertex& v) { return double(v.mHeight); }) / 255.0;
            } else {
                sampleMap(colour, tri->mHeightMap, float(at([](const Triangle::Vertex& v) { return double(v.mU); })),
                          float(at([](const Triangle::Vertex& v) { return double(v.mV); })));
                height = colour[0];
            }
            const double e1[3] = {double(v1.mPos[0]) - v0.mPos[0], double(v1.mPos[1]) - v0.mPos[1],
                                  double(v1.mPos[2]) - v0.mPos[2]};
            const double e2[3] = {double(v2.mPos[0]) - v0.mPos[0], double(v2.mPos[1]) - v0.mPos[1],
                                  double(v2.mPos[2]) - v0.mPos[2]};
            // The cross product of two edges gives the triangle's normal; the y part is needed
            // only for the length.
            double nx = e1[1] * e2[2] - e1[2] * e2[1], nz = e1[0] * e2[1] - e1[1] * e2[0];
            const double ny = e1[2] * e2[0] - e1[0] * e2[2];
            const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            // Scaling to unit length makes the flatness test below independent of triangle size. A
            // triangle without area keeps its tiny components and counts as flat.
            if (len >= kGr2Eps) nx /= len, nz /= len;
            // Maps the normal's heading to 0..1, with 0.5 for flat ground. A normal along +x gives
            // 0.25 + 0.5 = 0.75, which is 191 of 255 before the blend and offset are added.
            const double angle =
                std::fabs(nx) < kGr2Eps && std::fabs(nz) < kGr2Eps ? 0.5 : std::atan2(nx, nz) * 0.15915494 + 0.5;
            double turn = std::trunc(angle * 255.0 + double(index) * mAxisBlend * 31.415926 + mAxisOffset);
            // The turn wraps instead of clamping. The fmod result keeps its sign, so -10 becomes
            // 246 in the next step; infinity and NaN become 0, since converting them to a byte
            // would be undefined.
            turn = std::isfinite(turn) ? std::fmod(turn, 256.0) : 0.0;
            if (turn < 0.0) turn += 256.0;
            blade[4] = uint8_t(turn);
            blade[5] = gr2Byte(bright * 255.0);
            const uint8_t heightByte = gr2Byte(height * 255.0);
            // The weight of the chosen channel sets the scale: 0.5 between scales 0.5 and 1.0
            // gives 0.75, stored as 191.
            blade[6] = gr2Byte((double(mMinScale) + c[channel] * (double(mMaxScale) - mMinScale)) * 255.0);
            // The flip flag alternates with the index, whichever call wrote the blade before.
            const uint8_t flip = index ? uint8_t((index - 1) & 1) : 0;
            uint8_t* out = set.mpCpu + slot * kInstanceSize;
            // A blade is eight vertices of 8 bytes that differ only in bytes 3 and 7, which the
            // shared copy leaves unset until here.
            for (uint32_t k = 0; k < 8; ++k) {
                std::memcpy(out + 8 * k, blade, 8);
                // Bits 0-3 hold the index modulo 16, bits 4-6 the vertex and bit 7 the flip. Index
                // 2 at vertex 3 gives 2 + 48 + 128 = 178.
                out[8 * k + 3] = uint8_t((index & 15) | k << 4 | flip << 7);
                // Vertex pairs rise in steps of 85 and are cut off at the blade's height. A height
                // byte of 200 gives 0, 85, 170 and 200 for the four pairs.
                out[8 * k + 7] = std::min<uint8_t>(uint8_t(85 * (k / 2)), heightByte);
            }
            // The position bytes are relative to the block's cell box, so the set's cell must
            // carry that same box to decode them.
            std::memcpy(into.mMin, home.mMin, sizeof into.mMin);
            std::memcpy(into.mMax, home.mMax, sizeof into.mMax);
        }
        ++into.mRange[channel][1];
        ++set.mChannelNum[channel];
        ++set.mInstanceNum;
    }
    // Also reached with no candidates or no blades; the set is then complete without a vertex
    // buffer.
    if (set.mAttempts >= candidates && set.mpCpu && !boundsOnly) {
        if (set.mInstanceNum) {
            set.mpBuffer = new nDraw::VertexBuffer(set.mInstanceNum * kInstanceSize, nDraw::Buffer::USAGE_DEFAULT,
                                                   set.mpCpu);
            gr2Heap()->free(set.mpCpu);
            set.mpCpu = nullptr;
        }
        set.mSettle = 3;
        set.mComplete = true;
    }
    return set.mAttempts < candidates;
}

void rGrass2::build() {
    if (mOnlineMode) return;
    for (uint32_t i = 0; i < mBlockNum; ++i) {
        Block& b = mpBlocks[i];
        // Any earlier set is discarded, so a rebuild starts from the seeds.
        delete b.mpSet;
        b.mpSet = new InstanceSet;
        b.mpSet->reset();
        generate(b, *b.mpSet, 0xFFFFFFFFu, false);
        // Replaces the running counts with the block's stored boxes and ranges, also for cells
        // that received no blade.
        std::memcpy(b.mpSet->mCells, b.mCells, sizeof b.mCells);
        float mn[3] = {kGr2Far, kGr2Far, kGr2Far}, mx[3] = {-kGr2Far, -kGr2Far, -kGr2Far};
        for (const Cell& c : b.mCells)
            for (int k = 0; k < 3; ++k) mn[k] = std::min(mn[k], c.mMin[k]), mx[k] = std::max(mx[k], c.mMax[k]);
        // The bounds shrink to what the cells cover, never grow (nor turn inside out).
        bool empty = false;
        for (int k = 0; k < 3; ++k) empty = empty || mn[k] > mx[k];
        // Compares the sums of the three side lengths. A block of 10 + 4 + 10 = 24 takes on a
        // cover of 8 + 3 + 9 = 20. This must follow generate, which tests points against the old
        // box.
        const double own = double(b.mMax[0]) - b.mMin[0] + (double(b.mMax[1]) - b.mMin[1]) + (double(b.mMax[2]) - b.mMin[2]);
        const double cover = double(mx[0]) - mn[0] + (double(mx[1]) - mn[1]) + (double(mx[2]) - mn[2]);
        if (!empty && own > cover) {
            std::memcpy(b.mMin, mn, sizeof mn);
            std::memcpy(b.mMax, mx, sizeof mx);
        }
    }
}

namespace {

// Little-endian values from the reader; a value past the file's end fails
// the whole read, and counts are checked against what is left of the file.
struct Gr2In {
    KxDataReader r;
    uint64_t left;
    bool ok = true;
    Gr2In(KxStream* s, uint64_t size) : r(s, 4096), left(size) {}
    // Failure is sticky: after one short read every later call fails without touching the stream,
    // so callers can read several values and check ok once.
    bool take(void* out, uint32_t n) {
        if (!ok || n > left || r.read(out, n) != n) return ok = false;
        left -= n;
        return true;
    }
    uint32_t u32() {
        // Zeroed first, so that reads after a failure yield 0 rather than stray memory.
        uint8_t b[4] = {};
        take(b, 4);
        return loadLE<uint32_t>(b);
    }
    float f32() {
        const uint32_t v = u32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    double f64() {
        uint8_t b[8] = {};
        take(b, 8);
        const uint64_t v = loadLE<uint64_t>(b);
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    // Checks a count before memory is allocated for it. Both operands are 64-bit, so a 32-bit
    // count times a record size cannot wrap.
    bool fits(uint64_t count, uint64_t size) { return ok = ok && count * size <= left; }
};

// Smallest file sizes, used to bound counts. A triangle is 16 bytes plus three vertices of 44, as
// each of a vertex's six byte values is stored as a u32: 16 + 132 = 148.
constexpr uint32_t kGr2CellBytes = 48, kGr2TriangleBytes = 148, kGr2BlockBytes = 16 + 24 + 12 + 8 + 25 * 48;

void gr2ReadCell(Gr2In& in, rGrass2::Cell& c) {
    for (float& v : c.mMin) v = in.f32();
    for (float& v : c.mMax) v = in.f32();
    for (auto& pair : c.mRange) pair[0] = in.u32(), pair[1] = in.u32();
}

bool gr2RangesFit(const rGrass2::Cell* cells, uint32_t slots) {
    // The sum is taken in 64 bits: a start of 0xFFFFFFFF with a count of 2 would wrap to 1 in 32
    // bits and pass.
    for (uint32_t i = 0; i < rGrass2::kCells; ++i)
        for (const auto& pair : cells[i].mRange)
            if (uint64_t(pair[0]) + pair[1] > slots) return false;
    return true;
}

void gr2WriteCell(KxDataWriter& w, const rGrass2::Cell& c) {
    for (float v : c.mMin) w.writeF32(v);
    for (float v : c.mMax) w.writeF32(v);
    for (const auto& pair : c.mRange) w.writeU32(pair[0]), w.writeU32(pair[1]);
}

} // namespace

// Parses into a separate resource and takes it over only once everything has been read, so each
// early return frees the partial data through that object's destructor.
bool rGrass2::load(KxStream* stream) {
    if (!stream) return false;
    const uint64_t size = stream->getSize(), at = stream->tell();
    Gr2In in(stream, size > at ? size - at : 0);
    uint8_t header[8];
    if (!in.take(header, 8)) return false;
    if (loadLE<uint32_t>(header) != kMagic || loadLE<uint16_t>(header + 4) != kVersion || header[6] != kFormat[0] ||
        header[7] != kFormat[1])
        return false;
    rGrass2 next;   // read aside: a refused file leaves the resource as it was
    next.mOnlineMode = in.u32() != 0;
    next.mBaked = in.u32() != 0;
    next.mChannelMask = in.u32();
    // The file order differs from the property list, with the axis values last; write must keep
    // this same order.
    for (float* v : {&next.mDensity, &next.mClusterSize, &next.mMinThreshold, &next.mMaxThreshold, &next.mMinScale,
                     &next.mMaxScale, &next.mAxisBlend, &next.mAxisOffset})
        *v = in.f32();
    for (float* v : {&next.mAABB.minpos.x, &next.mAABB.minpos.y, &next.mAABB.minpos.z, &next.mAABB.maxpos.x,
                     &next.mAABB.maxpos.y, &next.mAABB.maxpos.z})
        *v = in.f32();
    const uint32_t count = in.u32();
    if (!in.fits(count, kGr2BlockBytes)) return false;
    Block* blocks = newBlocks(count);
    if (count && !blocks) return false;
    // Handed over before being filled, so that a refusal further down frees the blocks.
    next.setBlocks(blocks, count);
    for (uint32_t i = 0; i < count && in.ok; ++i) {
        Block& b = blocks[i];
        for (uint32_t& v : b.mRandom) v = in.u32();
        for (float& v : b.mMin) v = in.f32();
        for (float& v : b.mMax) v = in.f32();
        for (uint32_t& v : b.mChannelTotal) v = in.u32();
        b.mTotalArea = in.f64();
        for (Cell& c : b.mCells) gr2ReadCell(in, c);
        const uint64_t slots = uint64_t(b.mChannelTotal[0]) + b.mChannelTotal[1] + b.mChannelTotal[2];
        // The limit keeps slots x kInstanceSize within 32 bits, which the buffer sizes here and in
        // generate depend on.
        if (!in.ok || slots > 0xFFFFFFFFu / kInstanceSize || !gr2RangesFit(b.mCells, uint32_t(slots))) return false;
        // A count outside a u32, or one that would take minutes to draw, is refused.
        const double candidates = double(next.mDensity) * b.mTotalArea * 0.0001;
        if (!(candidates >= 0.0) || candidates > kMaxCandidates) return false;
        if (!next.mBaked) {
            const uint32_t n = in.u32();
            if (!in.fits(n, kGr2TriangleBytes)) return false;
            b.mpTriangles = newTriangles(n);
            if (n && !b.mpTriangles) return false;
            b.mTriangleNum = n;
            double previous = 0.0;
            for (uint32_t t = 0; t < n && in.ok; ++t) {
                // Only the low byte of each stored u32 weight, density, brightness and height is
                // kept.
                Triangle& o = b.mpTriangles[t];
                o.mCumulativeArea = in.f64();
                o.mBrightnessMap = in.u32();
                o.mHeightMap = in.u32();
                for (Triangle::Vertex& v : o.mV) {
                    for (float& p : v.mPos) p = in.f32();
                    for (uint8_t& w : v.mWeight) w = uint8_t(in.u32());
                    v.mDensity = uint8_t(in.u32());
                    v.mBrightness = uint8_t(in.u32());
                    v.mHeight = uint8_t(in.u32());
                    v.mU = in.f32();
                    v.mV = in.f32();
                }
                // The triangle search by area needs them in order.
                if (!(o.mCumulativeArea >= previous) || !std::isfinite(o.mCumulativeArea)) return false;
                previous = o.mCumulativeArea;
            }
        } else {
            b.mpSet = new InstanceSet;
            InstanceSet& set = *b.mpSet;
            set.mAttempts = in.u32();
            set.mInstanceNum = in.u32();
            for (uint32_t& v : set.mChannelNum) v = in.u32();
            set.mComplete = in.u32() != 0;
            set.mSettle = in.u32();
            for (Cell& c : set.mCells) gr2ReadCell(in, c);
            if (!in.ok || set.mInstanceNum > slots || !gr2RangesFit(set.mCells, uint32_t(slots)) ||
                !in.fits(set.mInstanceNum, kInstanceSize))
                return false;
            if (set.mInstanceNum) {
                auto* buffer = new nDraw::VertexBuffer(set.mInstanceNum * kInstanceSize, nDraw::Buffer::USAGE_DEFAULT);
                void* into = buffer->lock(3);
                const bool read = into && in.take(into, set.mInstanceNum * kInstanceSize);
                if (into) buffer->unlock();
                // The set takes the buffer before the read result is checked, so a short read does
                // not leak it.
                set.mpBuffer = buffer;
                if (!read) return false;
            }
        }
    }
    if (!in.ok) return false;
    for (uint32_t slot = 0; slot < kSettingSlots; ++slot) {
        const uint32_t length = in.u32();
        if (!in.ok) return false;
        rGrass2Setting* setting = nullptr;
        if (length) {
            char path[64] = {};
            uint32_t kept = 0;
            // Reads up to the zero byte whatever the stored length says. Characters past 63 are
            // read but dropped, which keeps the stream in step and the path terminated.
            for (char c = 1; c;) {
                if (!in.take(&c, 1)) return false;
                if (c && kept < 63) path[kept++] = c;
            }
            if (sResource* m = IResource())
                setting = kxCast<rGrass2Setting>(m->getResource(&rGrass2Setting::DTI, path, sResource::FLAG_NOW));
        }
        next.setSetting(slot, setting);
        // The slot has added its own reference, so the one from the lookup is given back.
        if (setting) setting->release();
    }
    // Taken over whole.
    mOnlineMode = next.mOnlineMode, mBaked = next.mBaked, mChannelMask = next.mChannelMask;
    mDensity = next.mDensity, mClusterSize = next.mClusterSize, mMinThreshold = next.mMinThreshold;
    mMaxThreshold = next.mMaxThreshold, mMinScale = next.mMinScale, mMaxScale = next.mMaxScale;
    mAxisBlend = next.mAxisBlend, mAxisOffset = next.mAxisOffset;
    mAABB = next.mAABB;
    setBlocks(next.mpBlocks, next.mBlockNum);
    // The blocks now belong to this object; without clearing them, the temporary's destructor
    // would free them too.
    next.mpBlocks = nullptr, next.mBlockNum = 0;
    // Each slot takes its own reference before the temporary releases its one.
    for (uint32_t slot = 0; slot < kSettingSlots; ++slot) setSetting(slot, next.mpSetting[slot]);
    if (!mBaked) build();
    return true;
}

bool rGrass2::write(KxStream* stream, uint32_t target) {
    if (!stream || !mpBlocks) return false;
    // These targets get every multi-byte value in big-endian order, through a writer with the same
    // interface.
    const bool swapped = target == kTargetSwapped[0] || target == kTargetSwapped[1];
    KxDataWriter* writer =
        swapped ? new KxBigEndianDataWriter(stream, 4096, 4096) : new KxDataWriter(stream, 4096, 4096);
    KxDataWriter& w = *writer;
    w.writeU32(kMagic);
    w.writeU16(kVersion);
    w.writeU8(kFormat[0]);
    w.writeU8(kFormat[1]);
    w.writeU32(mOnlineMode ? 1 : 0);
    w.writeU32(mBaked ? 1 : 0);
    w.writeU32(mChannelMask);
    for (float v : {mDensity, mClusterSize, mMinThreshold, mMaxThreshold, mMinScale, mMaxScale, mAxisBlend, mAxisOffset})
        w.writeF32(v);
    for (float v : {mAABB.minpos.x, mAABB.minpos.y, mAABB.minpos.z, mAABB.maxpos.x, mAABB.maxpos.y, mAABB.maxpos.z})
        w.writeF32(v);
    uint32_t kept = 0;
    // Blocks without slots are left out, so they are counted first: the number precedes the
    // records and has to match them.
    for (uint32_t i = 0; i < mBlockNum; ++i) kept += mpBlocks[i].slots() != 0;
    w.writeU32(kept);
    for (uint32_t i = 0; i < mBlockNum; ++i) {
        const Block& b = mpBlocks[i];
        if (!b.slots()) continue;
        for (uint32_t v : b.mRandom) w.writeU32(v);
        for (float v : b.mMin) w.writeF32(v);
        for (float v : b.mMax) w.writeF32(v);
        for (uint32_t v : b.mChannelTotal) w.writeU32(v);
        w.writeF64(b.mTotalArea);
        for (const Cell& c : b.mCells) gr2WriteCell(w, c);
        if (!mBaked) {
            w.writeU32(b.mTriangleNum);
            for (uint32_t t = 0; t < b.mTriangleNum; ++t) {
                const Triangle& o = b.mpTriangles[t];
                w.writeF64(o.mCumulativeArea);
                w.writeU32(o.mBrightnessMap);
                w.writeU32(o.mHeightMap);
                for (const Triangle::Vertex& v : o.mV) {
                    for (float p : v.mPos) w.writeF32(p);
                    for (uint8_t x : v.mWeight) w.writeU32(x);
                    for (uint8_t x : {v.mDensity, v.mBrightness, v.mHeight}) w.writeU32(x);
                    w.writeF32(v.mU);
                    w.writeF32(v.mV);
                }
            }
            continue;
        }
        // A baked block without blades still gets its (empty) set: the
        // reader expects one after the cells.
        InstanceSet empty;
        const InstanceSet& set = b.mpSet ? *b.mpSet : empty;
        const bool bytes = target == 0 && set.mpBuffer && set.mInstanceNum;
        w.writeU32(set.mAttempts);
        // For target 0 the count is zero when there is no buffer, because load expects that many
        // blades right after the cells.
        w.writeU32(bytes || target != 0 ? set.mInstanceNum : 0);
        for (uint32_t v : set.mChannelNum) w.writeU32(v);
        w.writeU32(set.mComplete ? 1 : 0);
        w.writeU32(set.mSettle);
        for (const Cell& c : set.mCells) gr2WriteCell(w, c);
        if (bytes) {
            const void* p = set.mpBuffer->lock(0);
            if (p) w.write(p, set.mInstanceNum * kInstanceSize);
            set.mpBuffer->unlock();
        }
    }
    for (const rGrass2Setting* s : mpSetting) {
        if (!s) {
            w.writeU32(0);
            continue;
        }
        // A length of zero stands for an empty slot and has no string after it; otherwise the path
        // follows with its zero byte, at which load stops.
        const uint32_t n = uint32_t(std::strlen(s->mPath));
        w.writeU32(n);
        w.write(s->mPath, n + 1);
    }
    // Flushed before the check, since a failure can also come from the bytes still held in the
    // buffer.
    w.flushBuffer();
    const bool ok = !w.hasWriteFailed();
    delete writer;
    return ok;
}
