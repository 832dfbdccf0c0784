/*
 * Rates one shadow in one camera view, tests by occlusion query whether it is hidden, and fades it
 * in or out. updatePriority shifts three bit histories by one step per rating, bit 0 being the
 * newest, and folds in the query results that have arrived. drawQuery reads the newest bits to
 * decide whether to issue another query, whose result a later rating takes. updateFade turns the
 * same histories, plus the one-call flags mAssigned and mReleaseRequest, into a state and a fade
 * factor. Query ages are counted in resource frames, so the history bits line up with them when
 * the rating runs once per frame.
 */
#include "engine/light/cShadowPriorityState.h"

#include "engine/collision/KxOverlapTest.h"
#include "engine/core/KxPropertyList.h"
#include "engine/light/uShadow.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawQuery.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_CLASS_FLAGS(cShadowPriorityState, KxObject, "cShadowPriorityState", 1)

namespace {
constexpr uint32_t kDepthTestOnly = 388;   // less-equal, no write

// The query box's corners in the view (x, y, z over w): the unit cube onto
// the volume, the box's axes scaled by its half extents, or the shape's
// own matrix (its unit mesh lies inside the cube, so the cube brackets the
// cone or sphere it draws). False without a volume, or when a corner does
// not lie in front of the eye: that box cannot be drawn.
bool queryCorners(uShadow* shadow, const float* vp, float (*ndc)[3]) {
    // The oriented box is asked for first; the shape's matrix serves only when there is no box.
    obb box;
    cLightShape* shape = nullptr;
    matrix44 M{};
    if (shadow->getVolumeOBB(&box)) {
        const float ext[3] = {box.extent.x, box.extent.y, box.extent.z};
        // Scaling each axis row by its half extent lets the corner signs of -1 and 1 alone reach
        // the box's faces. Row 3 is the centre.
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < 4; ++j) M.m[r][j] = box.coord.m[r][j] * ext[r];
        for (int j = 0; j < 4; ++j) M.m[3][j] = box.coord.m[3][j];
    } else if (shadow->getVolumeShape(&shape) && shape) {
        M = shape->getMatrix();
    } else {
        return false;
    }
    // The index list in drawQuery refers to this corner order; change both together.
    static constexpr float kCorners[8][3] = {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1},
                                             {-1, 1, 1},  {1, 1, 1},  {1, -1, 1},  {-1, -1, 1}};
    for (int i = 0; i < 8; ++i) {
        float w[4];
        for (int j = 0; j < 3; ++j)
            w[j] = M.m[3][j] + kCorners[i][0] * M.m[0][j] + kCorners[i][1] * M.m[1][j] + kCorners[i][2] * M.m[2][j];
        w[3] = 1.0f;
        float c[4];
        // Row-vector product: the translation sits in elements 12 to 14 of the view-projection
        // matrix.
        for (int j = 0; j < 4; ++j) c[j] = w[0] * vp[j] + w[1] * vp[4 + j] + w[2] * vp[8 + j] + w[3] * vp[12 + j];
        // Written as a negated comparison so that a NaN w is refused too, before the division
        // below.
        if (!(c[3] > 0.0f) || !std::isfinite(c[3])) return false;
        // updatePriority passes null here, as it needs just the answer whether the box can be
        // drawn.
        if (ndc)
            for (int j = 0; j < 3; ++j) ndc[i][j] = c[j] / c[3];
    }
    return true;
}
} // namespace

cShadowPriorityState::cShadowPriorityState() : mpQuery(new nDraw::OcclusionQuery) {}

// The record owns the query made in the constructor and gives it up through release, not delete.
cShadowPriorityState::~cShadowPriorityState() {
    if (mpQuery) mpQuery->release();
}

void cShadowPriorityState::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_F32, "mPriority", &mPriority, 3);
    list->addField(this, PT_F32, "mAttenuationDistance", &mAttenuationDistance, 3);
    list->addField(this, PT_F32, "mAttenuationFade", &mAttenuationFade, 3);
    list->addField(this, PT_U32, "mState", &mState, 3);
    list->addField(this, PT_U32, "mVisibleHistory", &mVisibleHistory, 3);
    list->addField(this, PT_U32, "mOcclusionVisibleHistory", &mOcclusionVisibleHistory, 3);
    list->addField(this, PT_U32, "mIntersectNearPlaneHistory", &mIntersectNearPlaneHistory, 3);
    list->addField(this, PT_U32, "mFrameLastOcclusion", &mFrameLastOcclusion, 3);
}

// Relies on the bits of the latest rating, so it belongs after updatePriority. A shadow out of
// view gets no query, and one crossing the near plane is taken as visible without one.
void cShadowPriorityState::drawQuery(const sShadow&, cDraw* draw, uShadow* shadow) {
    if (!mpQuery || !draw || !shadow || !(mVisibleHistory & 1) || (mIntersectNearPlaneHistory & 1) || !draw->mpScene)
        return;
    // The plain technique draws in clip space: the box's corners go
    // through the view here.
    const float* vp = draw->getViewProjMatrix();
    float ndc[8][3];
    if (!vp || !queryCorners(shadow, vp, ndc)) return;
    // Two triangles for each of the six faces, 36 corner indices in all.
    static constexpr uint8_t kIndices[36] = {0, 1, 2, 0, 2, 3, 1, 5, 6, 1, 6, 2, 5, 4, 7, 5, 7, 6,
                                             4, 0, 3, 4, 3, 7, 4, 5, 1, 4, 1, 0, 3, 2, 6, 3, 6, 7};
    draw->selectSceneTargets((draw->mpScene->mFlags & 0x4002u) ? 6u : 13u);
    // From here on the state is pushed, so the path down to popState has no early return.
    if (!draw->pushState(false)) return;
    draw->setTechnique(shobj::kSystemTechnique, 0, 0);
    draw->setStreamFormat(0, shobj::kQuadFormat);
    // No colour, the scene's depth tested and kept, both faces.
    draw->setBlendState(static_cast<const nDraw::BlendState*>(draw->entry(shobj::kBlendNoColour).mpValue));
    draw->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(draw->entry(kDepthTestOnly).mpValue), 0);
    draw->setRasterizerState(static_cast<const nDraw::RasterizerState*>(draw->entry(shobj::kRasterQuad).mpValue));
    draw->setTopology(cDraw::TOPO_TRIANGLES);
    draw->beginQuery(mpQuery);
    draw->beginDraw();
    // Seven floats make the 28-byte vertex: the position, then four zeros. If no vertex memory
    // comes back the fill is skipped, yet the draw and the query are still closed.
    if (auto* v = static_cast<float*>(draw->addPrimitive(36, 28)))
        for (int i = 0; i < 36; ++i) {
            float* p = v + 7 * i;
            p[0] = ndc[kIndices[i]][0], p[1] = ndc[kIndices[i]][1], p[2] = ndc[kIndices[i]][2];
            p[3] = p[4] = p[5] = p[6] = 0.0f;
        }
    draw->endDraw();
    draw->endQuery(mpQuery);
    draw->popState(false);
}

// A result also overwrites the newer bits, as those were only predicted from older ones. Age 2
// gives bits = (2 << 2) - 1 = 7, so bits 0 to 2 all take the answer. Ages of 8 and more are
// dropped.
void cShadowPriorityState::takeQueryResult(const sShadow& system, int32_t pixels, int32_t age) {
    if (age < 0 || age >= 8) return;
    const uint32_t bits = (age >= 31) ? 0xFFFFFFFFu : ((2u << age) - 1u);
    // A count equal to the threshold is hidden; with a threshold of 0 a single pixel is enough.
    if (pixels > int64_t(system.mQueryVisibleThresholdPixelNumber)) mOcclusionVisibleHistory |= bits;
    else mOcclusionVisibleHistory &= ~bits;
    mFrameLastOcclusion = uint32_t(age);
}

void cShadowPriorityState::updatePriority(const sShadow& system, const sShadow::ViewInfo& info, uShadow* shadow,
                                          uint32_t view) {
    // The view < 10 test comes before the shift, which keeps the shift count in range.
    const bool takes = shadow && view < 10 && ((shadow->getDrawView() >> view) & 1) && shadow->mManagedType != 0 &&
                       shadow->getBeFlag() == cUnit::BE_ACTIVE &&
                       (shadow->mUnitFlags & (cUnit::FLAG_DRAW | cUnit::FLAG_DISP)) ==
                           (cUnit::FLAG_DRAW | cUnit::FLAG_DISP) &&
                       (shadow->mDrawMode & 1);
    if (!takes) {
        mPriority = 0.0f;
        mAttenuationDistance = 0.0f;
        mVisibleHistory = 0;
        // All ones gives a returning shadow time for its first result. The next rating predicts 0,
        // and that 0 is then carried on, so without a result the low five bits run out at the
        // fifth rating.
        mOcclusionVisibleHistory = 0xFFFFFFFFu;
        mIntersectNearPlaneHistory = 0;
        return;
    }
    if (system.mQueryEnable) {
        // Stands in until a result arrives: 0 if the shadow was out of view, 1 if it crossed the
        // near plane, otherwise the last bit again. It must read the other two histories before
        // they are shifted further down, while bit 0 still means the previous rating.
        const uint32_t predicted =
            (mVisibleHistory & 1) ? ((mIntersectNearPlaneHistory & 1) ? 1u : (mOcclusionVisibleHistory & 1)) : 0u;
        mOcclusionVisibleHistory = (mOcclusionVisibleHistory << 1) | predicted;
        ++mFrameLastOcclusion;
        if (mpQuery) {
            const int32_t now = nDraw::getResourceFrame();
            // Takes several waiting results in one rating, at most the ring's size, and stops at
            // the first negative count.
            for (int i = 0; i < nDraw::Query::kRingSize; ++i) {
                int32_t issued = 0;
                const int32_t pixels = mpQuery->getPixelCount(&issued);
                if (pixels < 0) break;
                takeQueryResult(system, pixels, now - issued);
            }
        }
    } else {
        mOcclusionVisibleHistory = 0xFFFFFFFFu;
    }

    bool visible = false, nearPlane = false;
    sphere s;
    shadow->getShadowSphere(&s);
    if (info.isSphereOutside(s)) {
        mPriority = 0.0f;
        mAttenuationDistance = 0.0f;
    } else {
        obb box;
        cLightShape* shape = nullptr;
        if (shadow->getVolumeOBB(&box)) nearPlane = testOBBOBB(box, info.mNearBox);
        else if (shadow->getVolumeShape(&shape) && shape) nearPlane = shape->intersects(info.mNearBox);
        // A query box reaching behind the eye cannot be drawn: without a
        // query the shadow counts as crossing the near plane (visible),
        // not as hidden.
        const bool volume = shadow->getVolumeOBB(&box) || (shadow->getVolumeShape(&shape) && shape);
        if (!nearPlane && volume && system.mQueryEnable &&
            !queryCorners(shadow, &info.mViewProjection.m[0][0], nullptr))
            nearPlane = true;
        const float dx = s.pos.x - info.mCameraPos.x, dy = s.pos.y - info.mCameraPos.y,
                    dz = s.pos.z - info.mCameraPos.z;
        const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Distance to the sphere's surface, 0 when the camera is inside it.
        const float d = std::max(dist - s.r, 0.0f);
        if (d > system.mVisibleDistance) {
            mPriority = 0.0f;
            mAttenuationDistance = 0.0f;
        } else {
            const vector3 lo{s.pos.x - s.r, s.pos.y - s.r, s.pos.z - s.r, 0};
            const vector3 hi{s.pos.x + s.r, s.pos.y + s.r, s.pos.z + s.r, 0};
            const float coverage = info.getScreenCoverage(lo, hi);
            // With a fade distance of 1000 and a visible distance of 2000, d = 1500 gives 0.5.
            mAttenuationDistance =
                d < system.mFadeDistance
                    ? 1.0f
                    : std::clamp(1.0f - (d - system.mFadeDistance) / (system.mVisibleDistance - system.mFadeDistance),
                                 0.0f, 1.0f);
            // Measured from the centre, with the radius added to the range, so it reaches 0 just
            // where d reaches the visible distance. Range 2000, radius 500 and dist 1250 give 0.5.
            const float closeness = std::clamp(1.0f - dist / (system.mVisibleDistance + s.r), 0.0f, 1.0f);
            const float w = system.mBlendWeightPriority;
            // A weight of 0 rates by screen coverage alone, 1 by closeness alone. The bias may be
            // negative, hence the floor at 0.
            mPriority = std::max((1.0f - w) * coverage + w * closeness + shadow->mPriorityBias, 0.0f);
            visible = true;
        }
    }
    mVisibleHistory = (mVisibleHistory << 1) | (visible ? 1u : 0u);
    // Five hidden bits in a row drop the rating, but mVisibleHistory keeps its bit. drawQuery
    // therefore goes on testing the shadow, and a later result can bring it back.
    if ((mOcclusionVisibleHistory & 0x1F) == 0) {
        mPriority = 0.0f;
        mAttenuationDistance = 0.0f;
    }
    mIntersectNearPlaneHistory = (mIntersectNearPlaneHistory << 1) | (nearPlane ? 1u : 0u);
    // This type keeps its attenuation and histories; only its priority is forced to 0.
    if (shadow->mManagedType == 1) mPriority = 0.0f;
}

bool cShadowPriorityState::isNewlyVisible(const sShadow& system) const {
    if (!system.mQueryEnable) return (mVisibleHistory & 3) == 1;
    // Bit i is set where history bits i and i + 1 differ.
    const uint32_t changes = mOcclusionVisibleHistory ^ (mOcclusionVisibleHistory >> 1);
    // Masks of up to 32 bits: a larger tolerance adds nothing.
    const uint32_t last = std::min(system.mQueryFrameLatencyTolerance, 31u);
    for (uint32_t i = 0; i < last; ++i) {
        // Looks for a lone change at bit i while the volume stayed in view. For i = 1 the mask is
        // 7: a history ending in 0011 gives changes ending in 0010, which matches 1 << 1. At i =
        // 30 the mask is written out, as a shift by 32 is undefined.
        const uint32_t mask = (i + 2 >= 32) ? 0xFFFFFFFFu : ((1u << (i + 2)) - 1u);
        if ((mVisibleHistory & mask) == mask && (changes & mask) == (1u << i)) return true;
    }
    return false;
}

void cShadowPriorityState::updateFade(const sShadow& system, uShadow* shadow) {
    if (shadow) {
        const float step = system.mAttenuationDelta * shadow->mDeltaTime;
        const bool visible = isVisible();
        // The caller names the state to keep until the fade reaches 1, since a fade can also rise
        // again out of STATE_FADE_OUT.
        auto fadeIn = [&](uint32_t stay) {
            mAttenuationFade += step;
            if (mAttenuationFade >= 1.0f) {
                mState = STATE_SHOWN;
                mAttenuationFade = 1.0f;
            } else {
                mState = stay;
            }
        };
        auto fadeOut = [&]() {
            mAttenuationFade -= step;
            if (mAttenuationFade <= 0.0f) {
                mState = STATE_OFF;
                mAttenuationFade = 0.0f;
            } else {
                mState = STATE_FADE_OUT;
            }
        };
        switch (mState) {
        case STATE_OFF:
            if (!mAssigned) break;
            // A shadow that has just come into sight appears at full strength; one that was
            // already in sight when assigned fades in.
            if (isNewlyVisible(system)) {
                mState = STATE_SHOWN;
                mAttenuationFade = 1.0f;
            } else {
                fadeIn(STATE_FADE_IN);
            }
            break;
        case STATE_SHOWN:
        case STATE_FADE_IN:
            // Losing visibility cuts the shadow at once, with no fade, and is tested before a
            // release request.
            if (!visible) {
                mState = STATE_OFF;
                mAttenuationFade = 0.0f;
            } else if (mReleaseRequest) {
                fadeOut();
            } else if (mState == STATE_FADE_IN) {
                fadeIn(STATE_FADE_IN);
            }
            break;
        case STATE_FADE_OUT:
            if (!visible) {
                mState = STATE_OFF;
                mAttenuationFade = 0.0f;
            } else if (mAssigned) {
                // Assigned again while fading out: the fade climbs from its present value, and the
                // state stays STATE_FADE_OUT until it reaches 1.
                fadeIn(STATE_FADE_OUT);
            } else {
                fadeOut();
            }
            break;
        default:
            break;
        }
    }
    // Both requests last for one call, even with a null shadow, so they have to be set anew before
    // each updateFade.
    mAssigned = false;
    mReleaseRequest = false;
}
