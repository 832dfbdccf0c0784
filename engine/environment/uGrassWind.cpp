#include "engine/environment/uGrassWind.h"

#include "engine/scene/sScene.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_CLASS(uGrassEffect, cUnit)
KX_IMPLEMENT_CLASS(uGrassWind, uGrassEffect)
KX_IMPLEMENT_CLASS(uGrassWindGlobal, uGrassWind)
KX_IMPLEMENT_CLASS(uGrassWindDirection, uGrassWind)
KX_IMPLEMENT_CLASS(uGrassWindPoint, uGrassWind)
KX_IMPLEMENT_CLASS(uGrassWindLine, uGrassWind)

namespace {
constexpr float kFar = 3.4028235e38f;
} // namespace

uGrassWind::uGrassWind(uint32_t shape) : mShapeType(shape) {
    if (sScene* s = IScene()) s->registerUnit(this);
}

uGrassWind::~uGrassWind() {
    if (sScene* s = IScene()) s->unregisterUnit(this);
}

void uGrassWind::getBounds(aabb& out) { out = {{-kFar, -kFar, -kFar, 0}, {kFar, kFar, kFar, 0}}; }
void uGrassWind::getShapeParam0(vector4& out) { out = {0, 0, 0, 0}; }
void uGrassWind::getShapeParam1(vector4& out) { out = {0, 0, 0, 0}; }

bool uGrassWindGlobal::getBoundingSphere(sphere* out) {
    if (out) *out = {{0, 0, 0}, kFar};
    return true;
}

void uGrassWindDirection::getShapeParam0(vector4& out) { out = {mDirection.x, mDirection.y, mDirection.z, 0}; }

bool uGrassWindDirection::getBoundingSphere(sphere* out) {
    if (out) *out = {{0, 0, 0}, kFar};
    return true;
}

void uGrassWindPoint::getBounds(aabb& out) {
    out = {{mPosition.x - mRadius, mPosition.y - mRadius, mPosition.z - mRadius, 0},
           {mPosition.x + mRadius, mPosition.y + mRadius, mPosition.z + mRadius, 0}};
}
void uGrassWindPoint::getShapeParam0(vector4& out) { out = {mPosition.x, mPosition.y, mPosition.z, mRadius}; }
bool uGrassWindPoint::getBoundingSphere(sphere* out) {
    if (out) *out = {{mPosition.x, mPosition.y, mPosition.z}, mRadius};
    return true;
}

void uGrassWindLine::getBounds(aabb& out) {
    out = {{std::min(mStart.x, mEnd.x) - mRadius, std::min(mStart.y, mEnd.y) - mRadius,
            std::min(mStart.z, mEnd.z) - mRadius, 0},
           {std::max(mStart.x, mEnd.x) + mRadius, std::max(mStart.y, mEnd.y) + mRadius,
            std::max(mStart.z, mEnd.z) + mRadius, 0}};
}
void uGrassWindLine::getShapeParam0(vector4& out) { out = {mStart.x, mStart.y, mStart.z, mRadius}; }
void uGrassWindLine::getShapeParam1(vector4& out) { out = {mEnd.x, mEnd.y, mEnd.z, mRadius}; }
bool uGrassWindLine::getBoundingSphere(sphere* out) {
    if (!out) return true;
    const float dx = mEnd.x - mStart.x, dy = mEnd.y - mStart.y, dz = mEnd.z - mStart.z;
    *out = {{(mStart.x + mEnd.x) * 0.5f, (mStart.y + mEnd.y) * 0.5f, (mStart.z + mEnd.z) * 0.5f},
            0.5f * std::sqrt(dx * dx + dy * dy + dz * dz) + mRadius};
    return true;
}
