/*
 * Steps water and sand height grids with coprocessor jobs and prepares their vertices for
 * rendering. start() builds the buffers, mask and indices; addDisturbance() queues records; move()
 * runs at most one step per elapsed cycle and then drops the records; draw() copies a grid and
 * mParam and queues renderCallback(), which fills the vertex buffer. The three grids change places
 * through mRole instead of being copied, so they are reached through grid() or getGrid(). Step
 * jobs, mask and indices share one layout: entry i * (mZsubdivision + 1) + j, with i along X and j
 * along Z.
 */
#include "engine/scenefx/uSimWater.h"

#include "engine/app/sResource.h"
#include "engine/app/sSyncPoint.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "platform/base/Process.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uSimWater, uSimMesh)
KX_IMPLEMENT_CLASS(uSimSand, uSimWater)

namespace {

constexpr double kSimTwoPi = 6.283185307179586;

// The disturbances of a step into grid B: radius r, sign +1 (sand's mounds)
// or -1 (water's dents), over the inner unmasked vertices.
void disturb(const SimParam& p, const uint8_t* mask, int16_t* B, double R, double radius, double sign) {
    const uint32_t W = p.mZsubdivision + 1;
    const double w = p.mMeshWidth, dep = p.mMeshDepth, amp = p.mAmpScale;
    // Positions are local and centred: a width of 2048 with 64 subdivisions gives cells of 32, so
    // i = 1 lies at 32 - 1024 = -992.
    const double cellX = w / double(p.mXsubdivision), cellZ = dep / double(p.mZsubdivision);
    const uint32_t n = simfx::disturbanceCount(p);
    for (uint32_t r = 0; r < n; ++r) {
        const SimParam::Disturbance& q = p.mDisturbance[r];
        const double x = q.x, z = q.z, s = q.strength;
        for (uint32_t i = 1; i < p.mXsubdivision; ++i) {
            const double px = double(i) * cellX - w * 0.5;
            for (uint32_t j = 1; j < p.mZsubdivision; ++j) {
                const uint32_t k = i * W + j;
                if (mask[k]) continue;
                const double pz = double(j) * cellZ - dep * 0.5;
                const double d = std::sqrt((pz - z) * (pz - z) + (px - x) * (px - x));
                // The negated test also skips a NaN distance. With R = 0 no distance is below the
                // radius, so the division by R is not reached.
                if (!(d < radius)) continue;
                // The cosine makes one turn over R while its strength fades linearly. With R =
                // 120, strength 1 and amplitude 10, water gets -160 at the centre and +80 at
                // distance 60: a dent with a raised ring. Sand stops at R / 4, where the cosine
                // reaches 0, so its mound has no ring.
                const double v = sign * std::cos(kSimTwoPi * d / R) * ((R - d) / R) * s * amp * 16.0;
                // Overlapping disturbances add up, and the sum wraps to 16 bits instead of
                // saturating.
                B[k] = int16_t(uint16_t(uint32_t(int32_t(B[k]) + int32_t(simfx::wrap16(v))) & 0xFFFFu));
            }
        }
    }
}

int16_t add16(int16_t a, int64_t b) { return int16_t(uint16_t(uint64_t(int64_t(a) + b) & 0xFFFFu)); }

KxAllocator* simAllocator() { return uSimWater::DTI.getAllocator(); }
// Gives zeroed memory, or null when the class has no allocator or the allocation fails. The zeroes
// are the flat starting surface.
void* simAlloc(size_t bytes) {
    KxAllocator* a = simAllocator();
    void* p = a ? a->alloc(bytes, 16) : nullptr;
    if (p) std::memset(p, 0, bytes);
    return p;
}
template <class T>
void simFree(T*& p) {
    // The caller's pointer is cleared through the reference, so a second release finds null and
    // does nothing.
    if (p)
        if (KxAllocator* a = simAllocator()) a->free(p);
    p = nullptr;
}

} // namespace

// An open vertex becomes half the sum of its four neighbours in the newest grid, minus its own
// older height, times the damping factor. The result goes to a third grid, so the neighbours read
// all belong to the same moment.
void cpSimWater::execute() {
    mpMask = static_cast<const uint8_t*>(getInputBuffer(0));
    mpParam = static_cast<const SimParam*>(getInputBuffer(1));
    mpOlder = static_cast<const int16_t*>(getInputBuffer(2));
    mpNewest = static_cast<int16_t*>(getOutputBuffer(0));
    mpNext = static_cast<int16_t*>(getOutputBuffer(1));
    if (!mpMask || !mpParam || !mpOlder || !mpNewest || !mpNext) return;
    const SimParam& p = *mpParam;
    // Checked before disturb() divides by the subdivisions and before they bound the loops.
    if (!simfx::gridUsable(p.mXsubdivision, p.mZsubdivision, 0)) return;
    const double R = double(p.mLambdaScale) * double(p.mAmpScale);
    // Has to come before the loop: B below is the same memory, so new dents already spread in this
    // step.
    disturb(p, mpMask, mpNewest, R, R, -1.0);
    const uint32_t nx = p.mXsubdivision + 1, W = p.mZsubdivision + 1;
    const int16_t* A = mpOlder;
    const int16_t* B = mpNewest;
    const double coef = p.mDumpingCoef;
    for (uint32_t i = 0; i < nx; ++i)
        for (uint32_t j = 0; j < W; ++j) {
            const uint32_t k = i * W + j;
            // Fixed vertices carry the older height over, which keeps the border at the zero it
            // was allocated with.
            if (mpMask[k] == 1) {
                mpNext[k] = A[k];
                continue;
            }
            const int32_t a = A[k];
            // A neighbour beyond the grid is replaced by the vertex's own older height. start()
            // masks the whole border, so this counts only for a mask that leaves an edge vertex
            // open.
            const int32_t S = (j > 0 ? B[k - 1] : a) + (j + 1 < W ? B[k + 1] : a) + (i > 0 ? B[k - W] : a) +
                              (i + 1 < nx ? B[k + W] : a);
            // Four neighbours of 100 give S = 400 and half of it 200; with an older height of 80
            // and a factor of 0.998 the result is 119.76, stored as 119.
            mpNext[k] = simfx::wrap16(double((S >> 1) - a) * coef);
        }
}

void cpSimSand::execute() {
    mpMask = static_cast<const uint8_t*>(getInputBuffer(0));
    mpParam = static_cast<const SimParam*>(getInputBuffer(1));
    mpWritten = static_cast<int16_t*>(getOutputBuffer(0));
    mpCurrent = static_cast<int16_t*>(getOutputBuffer(1));
    if (!mpMask || !mpParam || !mpWritten || !mpCurrent) return;
    const SimParam& p = *mpParam;
    if (!simfx::gridUsable(p.mXsubdivision, p.mZsubdivision, 0)) return;
    const double R = double(p.mLambdaScale) * double(p.mAmpScale);
    disturb(p, mpMask, mpCurrent, R, R / 4.0, 1.0);
    // A fall limit of 16 becomes 256 height steps, and a factor of 0.8 becomes 12.8, cut to 12.
    // Together with the shift by 6 below, 12 / 64 of a steep difference moves per step.
    const int32_t lim = simfx::wrap16(double(mFallLimit) * 16.0);
    const int32_t rate = simfx::wrap16(double(p.mDumpingCoef) * 16.0);
    const uint32_t W = p.mZsubdivision + 1;
    const int16_t* N = mpCurrent;
    // Border entries of the output are not written and keep the zeroes from start().
    for (uint32_t i = 1; i < p.mXsubdivision; ++i)
        for (uint32_t j = 1; j < p.mZsubdivision; ++j) {
            const uint32_t k = i * W + j;
            if (mpMask[k]) continue;
            // Differences are read from N alone while o gathers the changes, so the order of
            // neighbours and vertices does not affect the result.
            int16_t o = N[k];
            for (const uint32_t n : {k - 1, k + 1, k - W, k + W}) {
                const int64_t dh = int64_t(N[n]) - int64_t(N[k]);
                // A neighbour 400 higher is past the limit of 256 and adds 400 * 12 >> 6 = 75; one
                // 200 higher adds nothing.
                if (dh < -lim || dh > lim) o = add16(o, (dh * rate) >> 6);
            }
            mpWritten[k] = o;
        }
}

// ---- the water unit ----

namespace {
uSimWater* asSimWater(void* o) { return static_cast<uSimWater*>(o); }
} // namespace

uSimWater::uSimWater() { mDrawMode = 1; }

// This also takes back a queued vertex job, which was given a pointer to this unit.
uSimWater::~uSimWater() { releaseAll(); }

void uSimWater::createPropertyList(KxPropertyList* list) {
    uSimMesh::createPropertyList(list);
    // start() turns the subdivisions and the margin into buffers and indices; the reset event runs
    // it again.
    list->addMarker(PT_GROUP, "affect by reset", PF_NOSAVE);
    list->addField(this, PT_F32, "mParam.mMeshWidth", &mParam.mMeshWidth);
    list->addField(this, PT_F32, "mParam.mMeshDepth", &mParam.mMeshDepth);
    list->addField(this, PT_U32, "mParam.mXsubdivision", &mParam.mXsubdivision);
    list->addField(this, PT_U32, "mParam.mZsubdivision", &mParam.mZsubdivision);
    list->addField(this, PT_U32, "mMargin", &mMargin);
    list->addEvent(this, "reset", +[](void* o) { asSimWater(o)->reset(); });
    list->addMarker(PT_GROUPEND, nullptr, PF_NOSAVE);
    list->addField(this, PT_F32, "mParam.mAmpScale", &mParam.mAmpScale);
    list->addField(this, PT_F32, "mParam.mStrain", &mParam.mStrain);
    list->addField(this, PT_F32, "mParam.mDumpingCoef", &mParam.mDumpingCoef);
    list->addField(this, PT_F32, "mParam.mLambdaScale", &mParam.mLambdaScale);
    list->addField(this, PT_F32, "mCycle", &mCycle);
    list->addField(this, PT_CLASS, "mJobSim", &mJobSim);
    list->addField(this, PT_CLASS, "mJobRender", &mJobRender);
}

void uSimWater::loadTexture(const char* path) {
    sResource* r = IResource();
    rTexture* t = r ? kxCast<rTexture>(r->getResource(&rTexture::DTI, path, 1)) : nullptr;
    setTexRes(t);
    // getResource's reference is the one the unit keeps.
    if (t) t->release();
}

void uSimWater::start() {
    // The pointers are overwritten below without a look at their old values, so a restart must
    // release them first.
    releaseAll();
    SimParam& p = mParam;
    if (!simfx::gridUsable(p.mXsubdivision, p.mZsubdivision, mMargin)) {
        // Zero subdivisions, more vertices than 16-bit indices reach, or a
        // margin of half a side would divide by zero or overrun the indices.
        plat::outputDebugString("uSimWater: the grid settings cannot be drawn; nothing is built\n");
        mTotalIndexNum = mTotalVertexNum = 0;
        return;
    }
    // The full count comes first because it sizes the index buffer: 64 by 64 cells need 24,576
    // indices. The margin is taken off at the end.
    mTotalIndexNum = p.mXsubdivision * p.mZsubdivision * 6;
    mTotalVertexNum = (p.mXsubdivision + 1) * (p.mZsubdivision + 1);
    loadTexture("sample\\texture\\waterbottom");
    mpIndexBuffer = new nDraw::IndexBuffer(mTotalIndexNum * 2, nDraw::Buffer::USAGE_DEFAULT);
    // One buffer per frame parity, each with room for 20-byte SimVertex records.
    for (nDraw::VertexBuffer*& b : mpVertexBuffer)
        b = new nDraw::VertexBuffer(mTotalVertexNum * 20, nDraw::Buffer::USAGE_DYNAMIC);
    p.mXvertices = p.mXsubdivision + 1;
    p.mZvertices = p.mZsubdivision + 1;
    const size_t gridBytes = size_t(mTotalVertexNum) * 2;
    for (int16_t*& g : mpGrid) g = static_cast<int16_t*>(simAlloc(gridBytes));
    for (int16_t*& g : mpRenderGrid) g = static_cast<int16_t*>(simAlloc(gridBytes));
    mpMask = static_cast<uint8_t*>(simAlloc(mTotalVertexNum));
    // Earlier steps have permuted the roles, so a restart puts them back in order.
    mRole[GRID_OLDER] = 0, mRole[GRID_NEWEST] = 1, mRole[GRID_NEXT] = 2;
    if (!mpGrid[0] || !mpGrid[1] || !mpGrid[2] || !mpRenderGrid[0] || !mpRenderGrid[1] || !mpMask || !mpIndexBuffer ||
        !mpVertexBuffer[0] || !mpVertexBuffer[1]) {
        plat::outputDebugString("uSimWater: no memory for the grids; nothing is built\n");
        // A partial set is given back as a whole, and mBuilt stays false, so neither step() nor
        // draw() uses it.
        releaseAll();
        return;
    }
    const uint32_t W = p.mZvertices;
    for (uint32_t i = 0; i <= p.mXsubdivision; ++i)
        for (uint32_t j = 0; j <= p.mZsubdivision; ++j)
            mpMask[i * W + j] = (i == 0 || i == p.mXsubdivision || j == 0 || j == p.mZsubdivision) ? 1 : 0;
    buildIndices();
    // Now the count matches the loops of buildIndices(): a margin of 2 on 64 by 64 cells leaves 60
    // * 60 * 6 = 21,600. gridUsable() keeps the margin below half a side, so the subtraction does
    // not wrap.
    mTotalIndexNum = (p.mXsubdivision - 2 * mMargin) * (p.mZsubdivision - 2 * mMargin) * 6;
    mBuilt = true;
}

void uSimWater::buildIndices() {
    if (!mpIndexBuffer) return;
    auto* idx = static_cast<uint16_t*>(mpIndexBuffer->lock(3));
    if (!idx) return;
    const SimParam& p = mParam;
    const uint32_t W = p.mZsubdivision + 1;
    uint32_t n = 0;
    // The margin is added on the left rather than subtracted on the right, which keeps the
    // unsigned comparison from wrapping. It trims only what is drawn; the jobs still step those
    // cells.
    for (uint32_t i = mMargin; i + mMargin < p.mXsubdivision; ++i)
        for (uint32_t j = mMargin; j + mMargin < p.mZsubdivision; ++j) {
            const uint32_t b = i * W + j;
            // Two triangles share the edge from b + 1 to b + W. With W = 65 the first cell gives
            // 0, 65, 1 and 1, 65, 66.
            const uint32_t six[6] = {b, b + W, b + 1, b + 1, b + W, b + W + 1};
            for (uint32_t v : six) idx[n++] = uint16_t(v);
        }
    mpIndexBuffer->unlock();
}

void uSimWater::reset() { start(); }

bool uSimWater::addDisturbance(float x, float z, float strength) {
    if (mParam.mDisturbanceNum >= SimParam::kMaxDisturbances) return false;
    mParam.mDisturbance[mParam.mDisturbanceNum++] = {x, 0.0f, z, strength};
    return true;
}

void uSimWater::cancelRenders() {
    if (mRenderPending[0].load() == 0 && mRenderPending[1].load() == 0) return;
    if (sSyncPoint* s = ISyncPoint()) s->cancel(this);
    // A flag still set after the cancel marks a buffer whose callback did not unlock it, so it is
    // unlocked here.
    for (uint32_t parity = 0; parity < 2; ++parity)
        if (mRenderPending[parity].exchange(0) && mpVertexBuffer[parity]) mpVertexBuffer[parity]->unlock();
}

void uSimWater::releaseAll() {
    // Comes first: a queued callback reads the render grids and writes the locked vertex memory,
    // both of which go away below.
    cancelRenders();
    releaseMesh();
    for (int16_t*& g : mpGrid) simFree(g);
    for (int16_t*& g : mpRenderGrid) simFree(g);
    simFree(mpMask);
    mParam.mDisturbanceNum = 0;
    for (SimParam::Disturbance& d : mParam.mDisturbance) d = {};
    mBuilt = false;
}

void uSimWater::move() {
    mTime += mDeltaTime;
    if (mTime < mCycle) return;
    // The overshoot is dropped: with a cycle of 2, two frames of 1.5 give one step and the count
    // starts again at 0.
    mTime = 0.0f;
    if (mBuilt) step();
    // The records are used up here even when nothing is built.
    mParam.mDisturbanceNum = 0;
}

void uSimWater::step() {
    const uint32_t gridBytes = mTotalVertexNum * 2;
    mJobSim.setInputBuffer(0, mpMask, mTotalVertexNum, 0);
    mJobSim.setInputBuffer(1, &mParam, sizeof(SimParam), 0);
    mJobSim.setInputBuffer(2, grid(GRID_OLDER), gridBytes, 0);
    mJobSim.setOutputBuffer(0, grid(GRID_NEWEST), gridBytes, 2);
    mJobSim.setOutputBuffer(1, grid(GRID_NEXT), gridBytes, 2);
    mJobSim.run();
    // The roles rotate once the job has run: {0, 1, 2} becomes {1, 2, 0}. The grid that was older
    // takes the next result, and the two that the recurrence needs are kept.
    const uint32_t older = mRole[GRID_OLDER];
    mRole[GRID_OLDER] = mRole[GRID_NEWEST];
    mRole[GRID_NEWEST] = mRole[GRID_NEXT];
    mRole[GRID_NEXT] = older;
}

void* uSimWater::renderCallback(KxObject* object, uint32_t parity) {
    auto* u = static_cast<uSimWater*>(object);
    parity &= 1;
    cpSimRender& job = u->mJobRender;
    job.setInputBuffer(0, u->mpRenderGrid[parity], u->mTotalVertexNum * 2, 0);
    job.setInputBuffer(1, &u->mRenderParam[parity], sizeof(SimParam), 0);
    job.setOutputBuffer(0, u->mpRenderVertices[parity], u->mTotalVertexNum * 20, 2);
    job.run();
    // Unlock first, clear the flag last: draw() takes a cleared flag as leave to lock this buffer
    // again.
    u->mpVertexBuffer[parity]->unlock();
    u->mRenderPending[parity].store(0);
    return nullptr;
}

void uSimWater::draw(cDraw* d) {
    if (!d || !mBuilt) return;
    mParam.mPos[0] = mPos.x, mParam.mPos[1] = mPos.y, mParam.mPos[2] = mPos.z, mParam.mPos[3] = 0.0f;
    mParam.mQuat[0] = mQuat.x, mParam.mQuat[1] = mQuat.y, mParam.mQuat[2] = mQuat.z, mParam.mQuat[3] = mQuat.w;
    const uint32_t parity = IRender() ? IRender()->mBufferIndex & 1 : 0;
    // A second draw of the frame (another view) finds the job prepared.
    if (!mRenderPending[parity].load()) {
        // The job gets copies of its parity: the next step and draw may run
        // while the render thread builds the vertices.
        std::memcpy(mpRenderGrid[parity], getGrid(GRID_NEXT), size_t(mTotalVertexNum) * 2);
        mRenderParam[parity] = mParam;
        mpRenderVertices[parity] = mpVertexBuffer[parity]->lock(3);
        // When the lock fails the job is left out, and the mesh is still drawn below.
        if (mpRenderVertices[parity]) {
            // Set before the callback can run, because the callback clears it; set afterwards, it
            // could stay at 1 and block this parity.
            mRenderPending[parity].store(1);
            sSyncPoint* s = ISyncPoint();
            // Without a sync point or a ring to queue in, the vertices are built right here.
            if (!s || !s->getRingSize()) renderCallback(this, parity);
            else s->queue(SP_BEFORE_RENDERING, this, &uSimWater::renderCallback, parity);
        }
    }
    uSimMesh::draw(d);
}

// ---- the sand unit ----

uSimSand::uSimSand() {
    // With the default mLambdaScale of 12 this makes R = 192, so mounds reach 48 from their
    // centre.
    mParam.mAmpScale = 16.0f;
    mParam.mStrain = 0.0f;
    mParam.mDumpingCoef = 0.8f;
}

void uSimSand::createPropertyList(KxPropertyList* list) {
    uSimWater::createPropertyList(list);
    list->addField(this, PT_CLASS, "mJobSimSand", &mJobSimSand);
    list->addField(this, PT_F32, "mFallLimit", &mFallLimit);
}

void uSimSand::start() {
    uSimWater::start();
    // Replaces the water texture that the base start() has just loaded.
    if (mBuilt) loadTexture("sample\\texture\\sandbox");
}

void uSimSand::step() {
    const uint32_t gridBytes = mTotalVertexNum * 2;
    mJobSimSand.mFallLimit = mFallLimit;
    mJobSimSand.setInputBuffer(0, mpMask, mTotalVertexNum, 0);
    mJobSimSand.setInputBuffer(1, &mParam, sizeof(SimParam), 0);
    mJobSimSand.setOutputBuffer(0, grid(GRID_OLDER), gridBytes, 2);
    mJobSimSand.setOutputBuffer(1, grid(GRID_NEXT), gridBytes, 2);
    mJobSimSand.run();
    // After the first step two grids alternate. The one just written becomes both NEXT and NEWEST,
    // so the next step reads it as the current surface and draw() copies it; the former newest
    // grid becomes the next target.
    const uint32_t older = mRole[GRID_OLDER], newest = mRole[GRID_NEWEST];
    mRole[GRID_NEXT] = older;
    mRole[GRID_OLDER] = newest;
    mRole[GRID_NEWEST] = older;
}
