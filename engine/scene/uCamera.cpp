/*
 * Lists camera fields as properties, shifts a camera with the world and gives the orthographic
 * camera its two matrices. The matrices are built from the current fields on each call, so a
 * changed field takes effect at the next request.
 */
#include "engine/scene/uCamera.h"

#include "engine/core/KxPropertyList.h"

KX_IMPLEMENT_ABSTRACT(uCamera, cUnit)
KX_IMPLEMENT_CLASS(uOrthoCamera, uCamera)

void uCamera::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Camera");
    list->addField(this, PT_VECTOR3, "mCameraPos", &mCameraPos);
    list->addField(this, PT_VECTOR3, "mTargetPos", &mTargetPos);
    list->addField(this, PT_VECTOR3, "mCameraUp", &mCameraUp);
    list->addField(this, PT_F32, "mNearPlane", &mNearPlane);
    list->addField(this, PT_F32, "mFarPlane", &mFarPlane);
    list->addField(this, PT_F32, "mFov", &mFov);
    list->addField(this, PT_F32, "mAspect", &mAspect);
}

void uCamera::notify(uintptr_t a, uintptr_t) {
    const auto* v = reinterpret_cast<const vector3*>(a);
    if (!v) return;
    // Eye and target shift together, so direction and distance hold; mCameraUp is a direction and
    // stays.
    mCameraPos.x += v->x, mCameraPos.y += v->y, mCameraPos.z += v->z;
    mTargetPos.x += v->x, mTargetPos.y += v->y, mTargetPos.z += v->z;
}

uOrthoCamera::uOrthoCamera() {
    mCameraPos = {0.0f, 0.0f, -700.0f, 0.0f};
    mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
}

void uOrthoCamera::createPropertyList(KxPropertyList* list) {
    // Goes straight to cUnit, since the base camera's list would add its own group and mFov, which
    // the projection here does not read.
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Orthographic Camera");
    list->addField(this, PT_VECTOR3, "mCameraPos", &mCameraPos);
    list->addField(this, PT_VECTOR3, "mTargetPos", &mTargetPos);
    list->addField(this, PT_VECTOR3, "mCameraUp", &mCameraUp);
    list->addField(this, PT_F32, "mNearPlane", &mNearPlane);
    list->addField(this, PT_F32, "mFarPlane", &mFarPlane);
    list->addField(this, PT_F32, "mScale", &mScale);
    list->addField(this, PT_F32, "mViewHeight", &mViewHeight);
    list->addField(this, PT_F32, "mAspect", &mAspect);
}

matrix44& uOrthoCamera::getViewMatrix(matrix44& out) {
    out.setLookAtRH(mCameraPos, mTargetPos, mCameraUp);
    return out;
}

matrix44& uOrthoCamera::getProjectionMatrix(matrix44& out) {
    // Dividing by mScale magnifies: height 500 at scale 2 shows 250 units, twice as large. mScale
    // must not be zero.
    out.setOrthoRH(mAspect * mViewHeight / mScale, mViewHeight / mScale, mNearPlane, mFarPlane);
    return out;
}
