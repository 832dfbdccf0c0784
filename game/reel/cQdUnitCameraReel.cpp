/*
 * Fixes an orthographic view whose horizontal side depends on the station number.
 */
#include "game/reel/cQdUnitCameraReel.h"

KX_IMPLEMENT_CLASS(cQdUnitCameraReel, uOrthoCamera)

void cQdUnitCameraReel::createPropertyList(KxPropertyList* list) { uOrthoCamera::createPropertyList(list); }

void cQdUnitCameraReel::start() {
    uOrthoCamera::start();
    // With another station number the position and target stay as the base start() left them.
    if (m_iStation >= 0 && m_iStation <= 3) {
        const float x = m_iStation == 0 || m_iStation == 2 ? -115.5f : 115.5f;
        mCameraPos = {x, 52.0f, 1000.0f, 0.0f};
        mTargetPos = {x, 52.0f, 0.0f, 0.0f};
    }
    mNearPlane = 16.0f;
    mFarPlane = 4000000.0f;
    mScale = 2.0f;
    mViewHeight = 260.0f;
}
