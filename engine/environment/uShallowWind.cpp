#include "engine/environment/uWind.h"

#include <cmath>
#include <emmintrin.h>

KX_IMPLEMENT_CLASS(uShallowWind, uWind)

namespace {
constexpr float kMaxDepth = 10000.0f;
constexpr float kStartDepth = 50.0f;
float shallowClamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// A sample position into [0, hi]; one that is not a number (a field gone
// to infinities) takes 0, a cell of the grid.
float gridClamp(float v, float hi) { return v >= 0.0f ? (v > hi ? hi : v) : 0.0f; }
} // namespace

uShallowWind::uShallowWind() = default;

uShallowWind::~uShallowWind() { freeArrays(); }

void uShallowWind::freeArrays() {
    freeCells(reinterpret_cast<void*&>(mpOutput));
    freeCells(reinterpret_cast<void*&>(mpImpulse));
    for (float** a : {&mpSurface, &mpGround, &mpDepth, &mpU, &mpV, &mpWork[0], &mpWork[1], &mpWork[2]})
        freeCells(reinterpret_cast<void*&>(*a));
}

void uShallowWind::start() {
    freeArrays();
    for (vector3*& b : mBuffers) freeCells(reinterpret_cast<void*&>(b));
    mpPrev = mpCur = mpNext = nullptr;
    mCellCount = 0;
    if (const uint64_t n = countCells()) {
        mpOutput = static_cast<vector3*>(allocCells(n * sizeof(vector3)));
        mpImpulse = static_cast<vector3*>(allocCells(n * sizeof(vector3)));
        bool ok = mpOutput && mpImpulse;
        for (float** a : {&mpSurface, &mpGround, &mpDepth, &mpU, &mpV, &mpWork[0], &mpWork[1], &mpWork[2]}) {
            *a = static_cast<float*>(allocCells(n * sizeof(float)));
            ok = ok && *a;
        }
        if (ok) {
            mCellCount = uint32_t(n);
            for (uint32_t i = 0; i < mCellCount; ++i) {
                mpDepth[i] = kStartDepth;
                mpSurface[i] = mpDepth[i] + mpGround[i];
            }
            mReferenceLevel = mpSurface[0];
            // The output is read as a wind field's previous grid, the
            // impulses are added as into its current one.
            mpPrev = mpOutput;
            mpCur = mpImpulse;
        } else {
            freeArrays();
        }
    }
    finishStart();
}

void uShallowWind::applyGenerators() {
    if (mpImpulse) {
        const float k = mDumpingCoef;
        for (uint32_t i = 0; i < mCellCount; ++i) {
            vector3& v = mpImpulse[i];
            v = {v.x * k, v.y * k, v.z * k, 0.0f};
        }
    }
    uWind::applyGenerators();
    if (!mCellCount) return;
    const uint32_t nx = mIteratorX, nz = mIteratorZ;
    for (uint32_t i = 1; i + 1 < nz; ++i) {
        for (uint32_t j = 1; j + 1 < nx; ++j) {
            const uint32_t c = i * nx + j;
            mpDepth[c] = shallowClamp(mpDepth[c] + mpImpulse[c].y, 0.0f, kMaxDepth);
        }
    }
}

namespace {
// Bilinear sample of a field of nx x nz at a row and column position,
// clamped. On the last row or column the neighbour's weight is 0: the cell
// itself stands in for it, so nothing past the grid is read.
inline float bilinear(const float* f, uint32_t nx, uint32_t nz, float row, float column) {
    row = gridClamp(row, float(nz - 1));
    column = gridClamp(column, float(nx - 1));
    const uint32_t r0 = uint32_t(row), c0 = uint32_t(column);
    const float fr = row - float(r0), fc = column - float(c0);
    const uint32_t r1 = r0 + (r0 + 1 < nz), c1 = c0 + (c0 + 1 < nx);
    const float* a = f + r0 * nx;
    const float* b = f + r1 * nx;
    const float low = a[c0] + (a[c1] - a[c0]) * fc;
    const float high = b[c0] + (b[c1] - b[c0]) * fc;
    return low + (high - low) * fr;
}

// One advection pass over the interior, a run of a row at a time: first
// every sample position of the run, then their clamps, whole cells and
// fractions (loops without loads from the field, four cells at a time),
// then the samples. The same sums as bilinear's, cell by cell.
constexpr uint32_t kRun = 64;
template <class Position>
void advectPass(const float* field, float* out, uint32_t nx, uint32_t nz, Position position) {
    // gridClamp four at a time: min(hi, v) keeps a v that is no number, the
    // mask of v >= 0 then turns it and any v below 0 into 0. The runs'
    // arrays have room for a last group of four past the run's end.
    const __m128 rowHi = _mm_set1_ps(float(nz - 1)), colHi = _mm_set1_ps(float(nx - 1)), zero = _mm_setzero_ps();
    float rows[kRun + 3] = {}, cols[kRun + 3] = {}, fr[kRun + 3], fc[kRun + 3];
    int32_t r0[kRun + 3], c0[kRun + 3];
    for (uint32_t i = 1; i + 1 < nz; ++i) {
        for (uint32_t j0 = 1; j0 + 1 < nx; j0 += kRun) {
            const uint32_t n = nx - 1 - j0 < kRun ? nx - 1 - j0 : kRun;
            for (uint32_t k = 0; k < n; ++k) position(i, j0 + k, rows[k], cols[k]);
            for (uint32_t k = 0; k < n; k += 4) {
                __m128 r = _mm_min_ps(rowHi, _mm_loadu_ps(rows + k)), c = _mm_min_ps(colHi, _mm_loadu_ps(cols + k));
                r = _mm_and_ps(_mm_cmpge_ps(r, zero), r);
                c = _mm_and_ps(_mm_cmpge_ps(c, zero), c);
                const __m128i ri = _mm_cvttps_epi32(r), ci = _mm_cvttps_epi32(c);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(r0 + k), ri);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(c0 + k), ci);
                _mm_storeu_ps(fr + k, _mm_sub_ps(r, _mm_cvtepi32_ps(ri)));
                _mm_storeu_ps(fc + k, _mm_sub_ps(c, _mm_cvtepi32_ps(ci)));
            }
            float* o = out + i * nx + j0;
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t ra = uint32_t(r0[k]), ca = uint32_t(c0[k]);
                const uint32_t rb = ra + (ra + 1 < nz), cb = ca + (ca + 1 < nx);
                const float* a = field + ra * nx;
                const float* b = field + rb * nx;
                const float low = a[ca] + (a[cb] - a[ca]) * fc[k];
                const float high = b[ca] + (b[cb] - b[ca]) * fc[k];
                o[k] = low + (high - low) * fr[k];
            }
        }
    }
}
} // namespace

float uShallowWind::sample(const float* f, float row, float column) const {
    return bilinear(f, mIteratorX, mIteratorZ, row, column);
}

void uShallowWind::advect() {
    const uint32_t nx = mIteratorX, nz = mIteratorZ;
    // Locals: the stores into the float fields could otherwise alias them.
    const float s = mTimeStep * mCellScale, driftU = mDriftU, driftV = mDriftV;
    const float* u = mpU;
    const float* v = mpV;
    float* work[3] = {mpWork[0], mpWork[1], mpWork[2]};
    const auto at = [nx](uint32_t i, uint32_t j) { return i * nx + j; };
    const auto copyBack = [&](float* field, const float* from) {
        for (uint32_t i = 1; i + 1 < nz; ++i)
            for (uint32_t j = 1; j + 1 < nx; ++j) field[at(i, j)] = from[at(i, j)];
    };
    advectPass(mpDepth, work[0], nx, nz, [&](uint32_t i, uint32_t j, float& row, float& col) {
        row = float(i) - ((v[at(i, j)] + v[at(i + 1, j)]) / 2.0f + driftV) * s;
        col = float(j) - ((u[at(i, j)] + u[at(i, j + 1)]) / 2.0f + driftU) * s;
    });
    copyBack(mpDepth, work[0]);
    advectPass(mpV, work[1], nx, nz, [&](uint32_t i, uint32_t j, float& row, float& col) {
        row = float(i) - (v[at(i, j)] + driftV) * s;
        col = float(j) - ((u[at(i, j)] + u[at(i, j + 1)] + u[at(i - 1, j)] + u[at(i - 1, j + 1)]) / 4.0f + driftU) * s;
    });
    copyBack(mpV, work[1]);
    advectPass(mpU, work[2], nx, nz, [&](uint32_t i, uint32_t j, float& row, float& col) {
        row = float(i) - ((v[at(i, j - 1)] + v[at(i + 1, j - 1)] + v[at(i + 1, j)] + v[at(i, j)]) / 4.0f + driftV) * s;
        col = float(j) - (u[at(i, j)] + driftU) * s;
    });
    copyBack(mpU, work[2]);
}

void uShallowWind::updateDepth() {
    const uint32_t nx = mIteratorX, nz = mIteratorZ;
    const float cs = mCellScale, ts = mTimeStep;
    for (uint32_t i = 1; i + 1 < nz; ++i) {
        for (uint32_t j = 1; j + 1 < nx; ++j) {
            const uint32_t c = i * nx + j;
            const float div = (mpV[c + nx] - mpV[c]) + (mpU[c + 1] - mpU[c]);
            mpDepth[c] += mpDepth[c] * div * cs * -0.5f * ts;
        }
    }
}

void uShallowWind::updateVelocity() {
    const uint32_t nx = mIteratorX, nz = mIteratorZ;
    const float k = mGravity * mCellScale * mTimeStep;
    for (uint32_t i = 2; i + 1 < nz; ++i)
        for (uint32_t j = 1; j + 1 < nx; ++j) {
            const uint32_t c = i * nx + j;
            mpV[c] += (mpSurface[c] - mpSurface[c - nx]) * k;
        }
    for (uint32_t i = 1; i + 1 < nz; ++i)
        for (uint32_t j = 2; j + 1 < nx; ++j) {
            const uint32_t c = i * nx + j;
            mpU[c] += (mpSurface[c] - mpSurface[c - 1]) * k;
        }
}

void uShallowWind::updateField() {
    if (!mCellCount) return;
    const uint32_t nx = mIteratorX, nz = mIteratorZ;
    advect();
    updateDepth();
    for (uint32_t c = 0; c < mCellCount; ++c) mpSurface[c] = mpGround[c] + mpDepth[c];
    updateVelocity();
    // The border ring holds the surface at the reference level.
    if (nx >= 2)
        for (uint32_t i = 0; i < nz; ++i)
            for (const uint32_t j : {1u, nx - 2}) mpDepth[i * nx + j] = mReferenceLevel - mpGround[i * nx + j];
    if (nz >= 2)
        for (uint32_t j = 0; j < nx; ++j)
            for (const uint32_t i : {1u, nz - 2}) mpDepth[i * nx + j] = mReferenceLevel - mpGround[i * nx + j];
    for (uint32_t i = 1; i + 1 < nz; ++i) {
        for (uint32_t j = 1; j + 1 < nx; ++j) {
            const uint32_t c = i * nx + j;
            vector3& o = mpOutput[c];
            if (mpDepth[c] > mpGround[c]) o = {mpU[c], 0.0f, mpV[c], 0.0f};
            else o = {0.0f, 0.0f, 0.0f, 0.0f};
        }
    }
}
