#include "engine/environment/uWind.h"

#include <cmath>

KX_IMPLEMENT_CLASS(uShallowWind, uWind)

namespace {
constexpr float kMaxDepth = 10000.0f;
constexpr float kStartDepth = 50.0f;
float shallowClamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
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

float uShallowWind::sample(const float* f, float row, float column) const {
    const uint32_t nx = mIteratorX, nz = mIteratorZ;
    row = shallowClamp(row, 0.0f, float(nz - 1));
    column = shallowClamp(column, 0.0f, float(nx - 1));
    const uint32_t r0 = uint32_t(row), c0 = uint32_t(column);
    const float fr = row - float(r0), fc = column - float(c0);
    // On the last row or column the neighbour's weight is 0: the cell
    // itself stands in for it, so nothing past the grid is read.
    const uint32_t r1 = r0 + (r0 + 1 < nz), c1 = c0 + (c0 + 1 < nx);
    const float* a = f + r0 * nx;
    const float* b = f + r1 * nx;
    const float low = a[c0] + (a[c1] - a[c0]) * fc;
    const float high = b[c0] + (b[c1] - b[c0]) * fc;
    return low + (high - low) * fr;
}

void uShallowWind::advect() {
    const uint32_t nx = mIteratorX, nz = mIteratorZ;
    // Locals: the stores into the float fields could otherwise alias them.
    const float s = mTimeStep * mCellScale, driftU = mDriftU, driftV = mDriftV;
    float* u = mpU;
    float* v = mpV;
    float* depth = mpDepth;
    float* work[3] = {mpWork[0], mpWork[1], mpWork[2]};
    const auto at = [nx](uint32_t i, uint32_t j) { return i * nx + j; };
    const auto copyBack = [&](float* field, const float* from) {
        for (uint32_t i = 1; i + 1 < nz; ++i)
            for (uint32_t j = 1; j + 1 < nx; ++j) field[at(i, j)] = from[at(i, j)];
    };
    for (uint32_t i = 1; i + 1 < nz; ++i) {
        for (uint32_t j = 1; j + 1 < nx; ++j) {
            const float row = float(i) - ((v[at(i, j)] + v[at(i + 1, j)]) / 2.0f + driftV) * s;
            const float col = float(j) - ((u[at(i, j)] + u[at(i, j + 1)]) / 2.0f + driftU) * s;
            work[0][at(i, j)] = sample(depth, row, col);
        }
    }
    copyBack(depth, work[0]);
    for (uint32_t i = 1; i + 1 < nz; ++i) {
        for (uint32_t j = 1; j + 1 < nx; ++j) {
            const float row = float(i) - (v[at(i, j)] + driftV) * s;
            const float col = float(j) -
                              ((u[at(i, j)] + u[at(i, j + 1)] + u[at(i - 1, j)] + u[at(i - 1, j + 1)]) / 4.0f + driftU) *
                                  s;
            work[1][at(i, j)] = sample(v, row, col);
        }
    }
    copyBack(v, work[1]);
    for (uint32_t i = 1; i + 1 < nz; ++i) {
        for (uint32_t j = 1; j + 1 < nx; ++j) {
            const float row = float(i) -
                              ((v[at(i, j - 1)] + v[at(i + 1, j - 1)] + v[at(i + 1, j)] + v[at(i, j)]) / 4.0f + driftV) *
                                  s;
            const float col = float(j) - (u[at(i, j)] + driftU) * s;
            work[2][at(i, j)] = sample(u, row, col);
        }
    }
    copyBack(u, work[2]);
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
