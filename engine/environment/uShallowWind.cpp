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
    // A neighbour of weight 0 (past the last row or column) is not read.
    const auto alongX = [&](uint32_t r) {
        const float a = f[r * nx + c0];
        return fc > 0.0f && c0 + 1 < nx ? a + (f[r * nx + c0 + 1] - a) * fc : a;
    };
    const float low = alongX(r0);
    return fr > 0.0f && r0 + 1 < nz ? low + (alongX(r0 + 1) - low) * fr : low;
}

void uShallowWind::advect() {
    const uint32_t nx = mIteratorX, nz = mIteratorZ;
    const float s = mTimeStep * mCellScale;
    float* u = mpU;
    float* v = mpV;
    const auto at = [nx](uint32_t i, uint32_t j) { return i * nx + j; };
    const auto copyBack = [&](float* field, const float* work) {
        for (uint32_t i = 1; i + 1 < nz; ++i)
            for (uint32_t j = 1; j + 1 < nx; ++j) field[at(i, j)] = work[at(i, j)];
    };
    for (uint32_t i = 1; i + 1 < nz; ++i) {
        for (uint32_t j = 1; j + 1 < nx; ++j) {
            const float row = float(i) - ((v[at(i, j)] + v[at(i + 1, j)]) / 2.0f + mDriftV) * s;
            const float col = float(j) - ((u[at(i, j)] + u[at(i, j + 1)]) / 2.0f + mDriftU) * s;
            mpWork[0][at(i, j)] = sample(mpDepth, row, col);
        }
    }
    copyBack(mpDepth, mpWork[0]);
    for (uint32_t i = 1; i + 1 < nz; ++i) {
        for (uint32_t j = 1; j + 1 < nx; ++j) {
            const float row = float(i) - (v[at(i, j)] + mDriftV) * s;
            const float col = float(j) -
                              ((u[at(i, j)] + u[at(i, j + 1)] + u[at(i - 1, j)] + u[at(i - 1, j + 1)]) / 4.0f + mDriftU) *
                                  s;
            mpWork[1][at(i, j)] = sample(v, row, col);
        }
    }
    copyBack(v, mpWork[1]);
    for (uint32_t i = 1; i + 1 < nz; ++i) {
        for (uint32_t j = 1; j + 1 < nx; ++j) {
            const float row = float(i) -
                              ((v[at(i, j - 1)] + v[at(i + 1, j - 1)] + v[at(i + 1, j)] + v[at(i, j)]) / 4.0f + mDriftV) *
                                  s;
            const float col = float(j) - (u[at(i, j)] + mDriftU) * s;
            mpWork[2][at(i, j)] = sample(u, row, col);
        }
    }
    copyBack(u, mpWork[2]);
}

void uShallowWind::updateDepth() {
    const uint32_t nx = mIteratorX, nz = mIteratorZ;
    for (uint32_t i = 1; i + 1 < nz; ++i) {
        for (uint32_t j = 1; j + 1 < nx; ++j) {
            const uint32_t c = i * nx + j;
            const float div = (mpV[c + nx] - mpV[c]) + (mpU[c + 1] - mpU[c]);
            mpDepth[c] += mpDepth[c] * div * mCellScale * -0.5f * mTimeStep;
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
