/*
 * Turns frame time into whole effect steps, keeps an effect placed in the world or on a parent
 * joint, and decides whether the camera views can skip it. Binding a list supplies the base rate
 * and the culling block; updateDeltaTimeRate turns that rate into an amount per frame, which
 * stepTime spends as steps. The placers and setDir write mQuat, mPos and mOfs, from which
 * updateWorldMatrix builds the unscaled mEffectMatrix and then the scaled mWorldMatrix. Culling
 * reads mPos, so it sees the position left by the last placement or update. The particle helpers
 * work on their arguments, apart from one mode bit.
 */
#include "engine/effect/unit/uBaseEffect.h"

#include "engine/app/cResource.h"
#include "engine/app/sMain.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/particle/cParticleManager.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/cDraw.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_ABSTRACT(uBaseEffect, uCoord)

namespace {

// Falls back to 60 while there is no sMain, so an effect can be constructed without one.
float mainFps() {
    const sMain* m = IMain();
    return m ? m->mFps : 60.0f;
}

float effectFps() {
    const sEffect* e = IEffect();
    return e ? e->getBaseFps() : mainFps();
}

vector3 cross(const vector3& a, const vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
float dot(const vector3& a, const vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Inverts the upper 3x3 by cofactors over the determinant. A determinant that is not finite or is
// below 1e-30 in size returns false and leaves out unwritten, so the result must be tested before
// out is read.
bool inverse3(const matrix44& m, float out[3][3]) {
    const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2], d = m.m[1][0], e = m.m[1][1], f = m.m[1][2],
                g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (!std::isfinite(det) || std::fabs(det) < 1e-30f) return false;
    const float k = 1.0f / det;
    out[0][0] = (e * i - f * h) * k, out[0][1] = (c * h - b * i) * k, out[0][2] = (b * f - c * e) * k;
    out[1][0] = (f * g - d * i) * k, out[1][1] = (a * i - c * g) * k, out[1][2] = (c * d - a * f) * k;
    out[2][0] = (d * h - e * g) * k, out[2][1] = (b * g - a * h) * k, out[2][2] = (a * e - b * d) * k;
    return true;
}

uBaseEffect* asBase(void* o) { return static_cast<uBaseEffect*>(o); }

} // namespace

// ---- free helpers ----

void getEffectAxisVector(vector3& out, uint32_t code) {
    static const float kAxes[7][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, 0, 1}};
    if (code > 6) {
        out = {0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    out = {kAxes[code][0], kAxes[code][1], kAxes[code][2], 0.0f};
}

// Multiplies the axis as a row vector from the left, so each matrix row is the image of one axis.
// A code above 6 stays the zero vector under any rotation.
void rotateAxisVector(vector3& out, const vector3& angles, uint32_t order, uint32_t code) {
    vector3 a;
    getEffectAxisVector(a, code);
    matrix44 r;
    r.setEuler(angles, int(order));
    out = {a.x * r.m[0][0] + a.y * r.m[1][0] + a.z * r.m[2][0], a.x * r.m[0][1] + a.y * r.m[1][1] + a.z * r.m[2][1],
           a.x * r.m[0][2] + a.y * r.m[1][2] + a.z * r.m[2][2], 0.0f};
}

// t = 1 gives the newest copy and t = 0 the older one; w is blended like the other components.
void lerpParticlePosition(const ParticleHeader* p, vector4& out, float t) {
    const vector4& a = p->mPos[p->newest()];
    const vector4& b = p->mPos[p->older()];
    out = {b.x + (a.x - b.x) * t, b.y + (a.y - b.y) * t, b.z + (a.z - b.z) * t, b.w + (a.w - b.w) * t};
}

// True up to 25 except for 7, 10, 11 and 24; anything above 25 is false.
bool isParticleExtraMoveType(uint32_t t) {
    return t <= 6 || t == 8 || t == 9 || (t >= 12 && t <= 23) || t == 25;
}

// ---- construction, properties ----

uBaseEffect::uBaseEffect() {
    mBaseFps = mainFps();
    mEffectMatrix.setIdentity();
    const sEffect* e = IEffect();
    // The starting volume is held to 2 even when the system reports more; setParticleVolume is the
    // way to a higher level.
    const uint32_t volume = e ? e->getEffectVolume() : 2;
    setField(mControlB, 8, 0xF, volume < 2 ? volume : 2);
}

uBaseEffect::~uBaseEffect() {
    if (mpEffectList) mpEffectList->release();
    mpEffectList = nullptr;
}

namespace {
// The bit is a template argument so that each mode bit gets plain function pointers of the
// accessor signature, with nothing to look up at run time.
template <uint32_t Bit>
uint8_t propGetMode(void* o, uint32_t) {
    return (asBase(o)->mMode & Bit) != 0 ? 1 : 0;
}
template <uint32_t Bit>
void propSetMode(void* o, uint8_t v, uint32_t) {
    asBase(o)->setModeBit(Bit, v != 0);
}
uint8_t propGetSleep(void* o, uint32_t) { return asBase(o)->isSleepMode() ? 1 : 0; }
// Goes through the virtual setter, so a derived class that overrides sleeping also sees property
// writes. The scheduler accessor changes its mode bit directly.
void propSetSleep(void* o, uint8_t v, uint32_t) { asBase(o)->setSleepMode(v != 0); }
uint8_t propGetRestart(void* o, uint32_t) { return asBase(o)->isRestartFlag() ? 1 : 0; }
void propSetRestart(void* o, uint8_t v, uint32_t) { asBase(o)->setRestartFlag(v != 0); }
KxObject* propGetList(void* o, uint32_t) { return asBase(o)->mpEffectList; }
// Null unbinds. A resource of another class is ignored and the current list stays bound. Both
// accepted cases go through setEffectList, which keeps the reference count right.
void propSetList(void* o, KxObject* v, uint32_t) {
    if (!v) asBase(o)->setEffectList(nullptr);
    else if (rEffectList* r = kxCast<rEffectList>(v)) asBase(o)->setEffectList(r);
}
} // namespace

void uBaseEffect::createPropertyList(KxPropertyList* list) {
    uCoord::createPropertyList(list);
    list->addMarker(PT_GROUP, "Mode");
    list->addAccessor(this, PT_BOOL, "SleepMode", &propGetSleep, &propSetSleep, PF_ACCESSOR);
    list->addAccessor(this, PT_BOOL, "SchedulerMode", &propGetMode<MODE_SCHEDULER>, &propSetMode<MODE_SCHEDULER>,
                      PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Flag");
    list->addAccessor(this, PT_BOOL, "RestartFlag", &propGetRestart, &propSetRestart, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Resource");
    KxPropertyNode res;
    res.initCustomAccessor(this, "mpEffectList", "resource", kxPropFn(&propGetList), kxPropFn(&propSetList),
                           PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(res);
    list->addMarker(PT_GROUPEND, nullptr);
}

// Reports the file name of the bound list, the part after the last backslash, or the class name
// when nothing is bound. The pointer may lead into the list's own path, so it should not be kept
// past a rebind or clear.
const char* uBaseEffect::getClassName() {
    if (!mpEffectList) return DTI.getName();
    const char* path = mpEffectList->mPath;
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

// Shifts the effect by the world-space vector whose address arrives in a; null is ignored. Both
// matrices and mPos move together, because a later rebuild starts from mPos and would otherwise
// undo the shift. mOfs stays, being relative to the parent.
void uBaseEffect::notify(uintptr_t a, uintptr_t) {
    const auto* d = reinterpret_cast<const vector3*>(a);
    if (!d) return;
    for (matrix44* m : {&mWorldMatrix, &mEffectMatrix}) {
        m->m[3][0] += d->x;
        m->m[3][1] += d->y;
        m->m[3][2] += d->z;
    }
    mPos.x += d->x;
    mPos.y += d->y;
    mPos.z += d->z;
}

// ---- state ----

void uBaseEffect::setParent(uCoord* parent) {
    // A new parent, or none, ends the lost state. Code that wants to report a loss must therefore
    // set the bit after this call.
    setControl(CTRL_PARENT_LOST, false);
    mpParent = parent;
}

void uBaseEffect::setEffectList(rEffectList* list) {
    if (list) list->addRef();   // before the release: the same list may come back
    if (mpEffectList) mpEffectList->release();
    mpEffectList = list;
    // Must follow the assignment, since it reads the culling block of the list now bound; with
    // null it just switches culling off.
    applyCulling();
    if (list) {
        mDrawMode = 0;
        mBaseFps = list->mBaseFps;
    } else {
        mMode |= MODE_FAIL_BIND;
        mBaseFps = mainFps();
    }
}

// Drops the list without going through setEffectList, so no bind failure is flagged and the base
// rate and culling bit stay. The culling tests check the list pointer as well as the bit for this
// reason. The parent is also kept.
void uBaseEffect::clear() {
    if (mpEffectList) mpEffectList->release();
    mpEffectList = nullptr;
    setControl(CTRL_PARENT_LOST, false);
    mTimer = 0;
    mStepCount = 0;
}

// Readies the effect for a new run while the scheduler and timer-control modes survive. MODE_RESET
// together with the rate of 1 makes the next stepTime give exactly mLoopFrame steps.
void uBaseEffect::resetState() {
    mMode &= ~(MODE_SLEEP | MODE_RESTART | MODE_END_REQUEST | MODE_FAIL_MASK);
    mMode |= MODE_RESET;
    setControl(CTRL_PARENT_LOST, false);
    mTimeInterpolationRate = 1.0f;
    mSubFrame = 256;
    mTimer = 0;
    mStepCount = 0;
}

void uBaseEffect::updateDeltaTimeRate() {
    // The rate is the number of effect steps per frame. With a list at 30, an effect system at 60,
    // a delta of 1 and a factor of 1 it is 1 * (30 / 60) * 1 = 0.5, one step every second frame.
    const float rate = mDeltaTime * (mBaseFps / effectFps()) * mDeltaTimeCoef;
    // A rate that is not a number would poison the accumulator for good.
    if (std::isfinite(rate)) mDeltaTimeRate = rate;
}

bool uBaseEffect::setDeltaTimeCoef(float coef) {
    if (!std::isfinite(coef)) return false;
    mDeltaTimeCoef = coef;
    return true;
}

// The lower bound matters to stepTime, which adds mLoopFrame - 1 to the first step count. A
// refused value leaves the old one in place.
bool uBaseEffect::setLoopFrame(uint32_t n) {
    if (n < 1 || n > kMaxLoopFrame) return false;
    mLoopFrame = uint16_t(n);
    return true;
}

// The timer can be written from outside only under MODE_TIMER_CONTROL; otherwise the call changes
// nothing and returns false.
bool uBaseEffect::setTimer(uint32_t t) {
    if (!hasMode(MODE_TIMER_CONTROL)) return false;
    mTimer = t;
    return true;
}

// Returns true if the unit was killed. A scheduler effect is put to sleep instead and returns
// false, so it stays available for a restart.
bool uBaseEffect::end() {
    mMode &= ~MODE_END_REQUEST;
    if (mMode & MODE_SCHEDULER) {
        setSleepMode(true);
        return false;
    }
    kill();
    return true;
}

// Applies the end type. True, for type 1 alone, tells the caller to end the effect; nothing is
// killed here. Types 0 and 2 are passed to the virtual hooks, and other types let the effect run
// on.
bool uBaseEffect::onEndRequest() {
    switch (getEndType()) {
    case 0: finish(); return false;
    case 1: return true;
    case 2: keepHoldOff(); return false;
    default: return false;
    }
}

void uBaseEffect::stepTime() {
    double steps;
    if (mMode & MODE_RESET) {
        mMode &= ~MODE_RESET;
        // The first update after a reset runs the loop frames at once: with a rate of 1 and
        // mLoopFrame 10 this is 1 + 10 - 1 = 10 steps, and no delta is added yet.
        steps = std::trunc(double(mTimeInterpolationRate)) + mLoopFrame - 1;
    } else {
        mTimeInterpolationRate += mDeltaTimeRate;
        steps = std::trunc(double(mTimeInterpolationRate));
    }
    // The count is 16 bits wide: a huge rate saturates instead of wrapping.
    mStepCount = steps <= 0 ? 0 : steps >= 65535.0 ? 65535 : uint16_t(steps);
    // Only the fraction is carried over, so slow rates add up instead of being lost. At 0.75 per
    // frame from 0 the sums are 0.75, 1.5 and 1.25, giving 0, 1 and 1 steps, with mSubFrame at
    // 192, 128 and 64.
    const float frac = mTimeInterpolationRate - std::trunc(mTimeInterpolationRate);
    mTimeInterpolationRate = std::isfinite(frac) ? frac : 0.0f;
    mSubFrame = effectTruncate(mTimeInterpolationRate * 256.0f);
}

// ---- placement ----

bool uBaseEffect::isParentAlive() const {
    // Only a new or active parent counts as alive. The flag is read from the parent itself, so the
    // pointer must still be readable when this is asked.
    if (!mpParent) return false;
    const uint32_t s = mpParent->getBeFlag();
    return s == BE_NEW || s == BE_ACTIVE;
}

// Needs a non-null mpParent; callers check isParentAlive first.
const matrix44& uBaseEffect::parentFrame(int32_t joint) {
    return joint < 0 ? mpParent->mWorldMatrix : mpParent->getJointMatrix(joint);
}

// Scales the three axis rows and copies the translation row as it is, so the scale acts along the
// effect's own axes and does not move it. mEffectMatrix stays unscaled, which lets a rotation be
// read back from it.
void uBaseEffect::applyWorldFromEffectMatrix() {
    const float s[3] = {mScale.x, mScale.y, mScale.z};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) mWorldMatrix.m[i][k] = mEffectMatrix.m[i][k] * s[i];
    for (int k = 0; k < 4; ++k) mWorldMatrix.m[3][k] = mEffectMatrix.m[3][k];
}

matrix44 effectFrame(const quaternion& q, const vector3& t) {
    matrix44 m;
    setRotationRows(m, q);
    m.m[3][0] = t.x, m.m[3][1] = t.y, m.m[3][2] = t.z, m.m[3][3] = 1.0f;
    return m;
}

// Builds mEffectMatrix from the relation type. Type 3 ignores the parent's frame and uses mQuat
// and mPos. The others carry mOfs through the joint and store the result in mPos, which keeps
// culling and a later loss of the parent up to date.
void uBaseEffect::frameOnLiveParent() {
    const matrix44 r = effectFrame(mQuat, {0.0f, 0.0f, 0.0f, 0.0f});
    if (getRelationType() == 3) {
        mEffectMatrix = effectFrame(mQuat, mPos);
        return;
    }
    const matrix44 p = parentFrame(mParentNo);
    // Row-vector order: the effect's own turn comes first, then the parent's. The translation of
    // this product is replaced below by the transformed offset.
    mEffectMatrix = r * p;
    const vector3 t = transformPoint(mOfs, p);
    mEffectMatrix.m[3][0] = t.x, mEffectMatrix.m[3][1] = t.y, mEffectMatrix.m[3][2] = t.z;
    mEffectMatrix.m[3][3] = 1.0f;
    mPos = {t.x, t.y, t.z, 0.0f};
    // Relation 2 follows the parent's position, not its turn.
    if (getRelationType() == 2)
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k) mEffectMatrix.m[i][k] = r.m[i][k];
}

void uBaseEffect::updateWorldMatrix() {
    if (!mpParent) {
        mEffectMatrix = effectFrame(mQuat, mPos);
    } else if (isParentAlive()) {
        frameOnLiveParent();
        if (!followsParent() && onEndRequest()) mMode |= MODE_END_REQUEST;
    } else {
        // The parent is gone: mQuat and mPos are taken from the last effect matrix, so the effect
        // holds its place and the next update, now without a parent, rebuilds the same frame.
        setParent(nullptr);
        mQuat = quaternionFromRotation(mEffectMatrix);
        mPos = {mEffectMatrix.m[3][0], mEffectMatrix.m[3][1], mEffectMatrix.m[3][2], 0.0f};
        switch (getEndType()) {
        case 0: finish(); break;
        case 1: mMode |= MODE_END_REQUEST; break;
        case 2: keepHoldOff(); break;
        default: break;
        }
        // Set last, because setParent above clears this bit.
        setControl(CTRL_PARENT_LOST, true);
    }
    applyWorldFromEffectMatrix();
}

// Turns mQuat so that the axis chosen by the axis type points along dir. A zero dir is stored but
// leaves the rotation alone. The matrices are not touched; they follow at the next
// updateWorldMatrix.
void uBaseEffect::setDir(const vector3& dir) {
    mDir = {dir.x, dir.y, dir.z, 0.0f};
    if (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f) return;
    vector3 d = mDir;
    // Relations 0 and 1 multiply the rotation by the parent's frame, so the world direction is
    // first brought into that frame. Types 2 and 3 keep mQuat in world space and need no
    // conversion. If the frame has no inverse, the world direction is used.
    if (isParentAlive() && getRelationType() <= 1) {
        float inv[3][3];
        if (inverse3(parentFrame(mParentNo), inv)) {
            d = {dir.x * inv[0][0] + dir.y * inv[1][0] + dir.z * inv[2][0],
                 dir.x * inv[0][1] + dir.y * inv[1][1] + dir.z * inv[2][1],
                 dir.x * inv[0][2] + dir.y * inv[1][2] + dir.z * inv[2][2], 0.0f};
            const float l = std::sqrt(dot(d, d));
            if (l >= kEffectEpsilon) d = {d.x / l, d.y / l, d.z / l, 0.0f};
        }
    }
    vector3 a;
    getEffectAxisVector(a, getAxisType());
    const float c = dot(a, d);
    // Half-angle form of the shortest turn from a to d, which expects unit vectors. From +Z to +X,
    // c = 0 and s = 1.414, giving (0, 0.707, 0, 0.707), a quarter turn about Y.
    if (c >= -0.999f) {
        const float s = std::sqrt((c + 1.0f) * 2.0f);
        const vector3 x = cross(a, d);
        mQuat = {x.x / s, x.y / s, x.z / s, s / 2.0f};
    } else {
        // Near opposite directions s and the cross product both approach zero, so a half turn
        // about a perpendicular axis is used instead. For +Z the pick is X and the turning axis
        // becomes Y.
        const vector3 pick = std::fabs(a.x) < 0.01f ? vector3{1, 0, 0} : std::fabs(a.y) < 0.01f ? vector3{0, 1, 0}
                                                                                                 : vector3{0, 0, 1};
        vector3 n = cross(a, pick);
        const float l = std::sqrt(dot(n, n));
        if (l > 0.0f) n = {n.x / l, n.y / l, n.z / l, 0.0f};
        const float half = 3.14159265f / 2.0f;
        mQuat = {n.x * std::sin(half), n.y * std::sin(half), n.z * std::sin(half), std::cos(half)};
    }
}

void uBaseEffect::setAxisType(uint32_t n) {
    setField(mControlA, 24, 0xF, n);
    // Type 6 keeps the present rotation; any other type aims the new axis along the stored
    // direction.
    if (getAxisType() != 6) setDir(mDir);
}

void uBaseEffect::setParticleVolume(uint32_t n) {
    const sEffect* e = IEffect();
    setField(mControlB, 8, 0xF, e ? e->capVolume(n) : (n == 3 ? 3 : n < 2 ? n : 2));
}

// Makes pos a world position and cuts any tie to a parent, joint and offset, so later updates
// rebuild from mQuat and mPos alone.
void uBaseEffect::placeAt(const quaternion& q, const vector3& pos, uint32_t order) {
    mQuat = q;
    setParent(nullptr);
    mParentNo = -1;
    mOfs = {0.0f, 0.0f, 0.0f, 0.0f};
    mPos = {pos.x, pos.y, pos.z, 0.0f};
    mEffectMatrix = effectFrame(mQuat, mPos);
    applyWorldFromEffectMatrix();
    mOrder = uint16_t(order);
}

// Here pos is an offset in the joint's frame, and a negative joint means the parent's world
// matrix. With a live parent and a relation other than 3, mPos is derived from it, so the relation
// type should be set beforehand.
void uBaseEffect::placeOnParent(const quaternion& q, uCoord* parent, int32_t joint, const vector3& pos,
                                uint32_t order) {
    mQuat = q;
    setParent(parent);
    mParentNo = joint;
    mOfs = {pos.x, pos.y, pos.z, 0.0f};
    if (isParentAlive()) frameOnLiveParent();
    else mEffectMatrix = effectFrame(mQuat, mPos);
    applyWorldFromEffectMatrix();
    mOrder = uint16_t(order);
}

// Takes m unchanged for both matrices, without applying mScale, while mPos gets the offset point
// carried through m. The parent link is left as it was.
void uBaseEffect::placeByMatrix(const matrix44& m, const vector3& ofs, uint32_t order) {
    mEffectMatrix = m;
    mWorldMatrix = m;
    mOfs = {ofs.x, ofs.y, ofs.z, 0.0f};
    mQuat = quaternionFromRotation(m);
    const vector3 p = transformPoint(mOfs, m);
    mPos = {p.x, p.y, p.z, 0.0f};
    mOrder = uint16_t(order);
}

void uBaseEffect::placeWithDirection(const vector3& dir, const vector3& pos, uint32_t order, uint32_t axisType) {
    // Placement comes first: it overwrites mQuat and clears the parent, which setDir consults. The
    // axis field is then written directly, since setAxisType would aim along the old mDir.
    placeAt({0.0f, 0.0f, 0.0f, 1.0f}, pos, order);
    setField(mControlA, 24, 0xF, axisType);
    setDir(dir);
}

void uBaseEffect::placeOnParentWithDirection(const vector3& dir, uCoord* parent, int32_t joint, const vector3& pos,
                                             uint32_t order, uint32_t axisType) {
    // The parent must be attached before setDir, which may need its frame to convert the
    // direction.
    placeOnParent({0.0f, 0.0f, 0.0f, 1.0f}, parent, joint, pos, order);
    setField(mControlA, 24, 0xF, axisType);
    setDir(dir);
}

// ---- culling ----

void uBaseEffect::applyCulling() {
    // Starts from culling off, so a list without a block cannot inherit it from the previous one.
    // The view mask and boundary type change only if their flag bits are set; any of the three
    // test bits switches culling on.
    setControl(CTRL_CULLING, false);
    const uint8_t* c = mpEffectList ? mpEffectList->getCullingBlock() : nullptr;
    if (!c) return;
    const uint32_t flags = loadLE<uint32_t>(c), view = loadLE<uint32_t>(c + 4);
    if (flags & 1) setDrawView(view & 0x3FF);
    if (flags & 2) setBoundaryType((view >> 16) & 0xF);
    if (flags & 0xE000000) setControl(CTRL_CULLING, true);
}

// Tests one view and needs a bound list with a culling block, which both callers check. A given
// draw supplies the frustum; otherwise the numbered viewport does. Being inside either enabled
// volume is enough to be visible.
bool uBaseEffect::isViewCulled(const float* cameraPos, const cDraw* draw, uint32_t viewport) const {
    const uint8_t* c = mpEffectList->getCullingBlock();
    const uint32_t flags = loadLE<uint32_t>(c);
    if ((flags & 0x8000000) && cameraPos) {
        const float dx = cameraPos[0] - mPos.x, dy = cameraPos[1] - mPos.y, dz = cameraPos[2] - mPos.z;
        // The stored limit is compared with a squared distance, so a range of 100 units is held as
        // 10000. Too far rejects at once, before the volumes are tried.
        if (dx * dx + dy * dy + dz * dz > loadLE<float>(c + 52)) return true;
    }
    const sCamera* cams = draw ? nullptr : ICamera();
    if (flags & 0x2000000) {
        sphere s{{mPos.x, mPos.y, mPos.z}, loadLE<float>(c + 48)};
        if (draw ? draw->isSphereInFrustum(&s.pos.x) : (cams && cams->isSphereInView(int(viewport), s))) return false;
    }
    if (flags & 0x4000000) {
        // The box corners are offsets from mPos along the world axes; the effect's rotation and
        // scale do not affect them.
        aabb b;
        b.minpos = {mPos.x + loadLE<float>(c + 16), mPos.y + loadLE<float>(c + 20), mPos.z + loadLE<float>(c + 24), 0.0f};
        b.maxpos = {mPos.x + loadLE<float>(c + 32), mPos.y + loadLE<float>(c + 36), mPos.z + loadLE<float>(c + 40), 0.0f};
        if (draw ? draw->isAABBInFrustum(&b.minpos.x) : (cams && cams->isAabbInView(int(viewport), b))) return false;
    }
    // With no volume enabled, passing the distance test means visible.
    return (flags & 0x6000000) != 0;
}

// Culls only if every selected viewport rejects the effect, stopping at the first that sees it.
// With boundary type 2 and two views selected, one acceptance gives state 4 and two rejections
// give 2. Types above 3 give 0. The visible state is written first so that early exits leave it
// valid.
uint32_t uBaseEffect::updateCulling() {
    setField(mControlB, 28, 0xF, CULL_VISIBLE);
    if (!hasControl(CTRL_CULLING) || getBoundaryType() == 0 || !mpEffectList || !mpEffectList->getCullingBlock())
        return CULL_VISIBLE;
    sCamera* cams = ICamera();
    bool culled = true;
    const uint32_t views = getDrawView() & 0xFF;
    for (uint32_t i = 0; i < sCamera::kViewportCount && culled; ++i) {
        if (!(views & (1u << i))) continue;
        const uCamera* cam = cams ? cams->getViewport(i).mpCamera : nullptr;
        const float pos[3] = {cam ? cam->mCameraPos.x : 0.0f, cam ? cam->mCameraPos.y : 0.0f,
                              cam ? cam->mCameraPos.z : 0.0f};
        if (!isViewCulled(cam ? pos : nullptr, nullptr, i)) culled = false;
    }
    const uint32_t b = getBoundaryType();
    uint32_t state = CULL_VISIBLE;
    if (b >= 1 && b <= 3) state = culled ? b : CULL_VISIBLE;
    else state = 0;
    setField(mControlB, 28, 0xF, state);
    return state;
}

// Tests against the frustum of the draw in progress, which must not be null. Boundary type 2 is
// left to updateCulling.
bool uBaseEffect::isCulledInDraw(cDraw* draw) const {
    if (!hasControl(CTRL_CULLING) || getBoundaryType() == 2 || !mpEffectList || !mpEffectList->getCullingBlock())
        return false;
    return isViewCulled(draw->getCameraPosition(), draw, 0);
}

// ---- particle helpers ----

uint32_t uBaseEffect::computeDrawState(const uint8_t* block) const {
    // Translates the block's flag word into draw state bits. The first group is independent, while
    // the chain further down is a priority order in which the first match wins.
    const uint32_t f = loadLE<uint32_t>(block + 4);
    uint32_t s = 0;
    if (f & 0xC00000) s |= 0x20000;
    if (f & 0x1000) s |= 0x1000;
    if (f & 0x4000000) s |= 0x10;
    if (f & 0x4) s |= 0x100;
    if (f & 0x20) s |= 0x2;
    if (f & 0x80) s |= 0x8;
    if (f & 0x2000) s |= 0x40000;
    if (f & 0x8000000) s |= 0x4000000;
    // Leaves before the chain, so none of its bits are added for such a block.
    if (block[2] & 2) return s | 0x20;
    const bool vb = (block[22] + block[23]) != 0 && !hasMode(MODE_VB_INVALID);
    if (f & (0x10 | 0x20000000 | 0x40000000)) {
        s |= 1;
        if (f & 0x20000000) s |= 0x1000000;
        else if (f & 0x40000000) s |= 0x2000000;
    } else if (f & 0x4000) {
        s |= 0x200000;
    } else if (f & 0x1000000) {
        s |= 0x1000000;
    } else if (f & 0x2000000) {
        s |= 0x2000000;
    } else if (f & 0x10000000) {
        return s | 0x200001;
    } else {
        // This branch picks its own single bit and returns, so the common 0x200 below is not
        // added. With 0x400 and 0x8 both set, 0x400 wins and gives 0x800.
        if (vb) s |= (f & 0x400) ? 0x800 : (f & 0x800) ? 0x400 : (f & 0x8) ? 0x100000 : 0x200;
        return s;
    }
    if (vb) s |= 0x200;
    return s;
}

// Copies both words and raises bits 26 to 28 of the first from the flip and turn flags. Bits
// already set in the input stay set.
void uBaseEffect::applyFlipBits(uint32_t out[2], const uint32_t in[2], uint32_t flags) {
    out[0] = in[0], out[1] = in[1];
    if (flags & 0x200) out[0] |= 0x8000000;
    if (flags & 0x100) out[0] |= 0x4000000;
    if (flags & 0x1000) out[0] |= 0x10000000;
}

// 0x800 permits a random 0x200 and 0x400 a random 0x100; flips already set are kept. A number is
// drawn only for a permitted flip, so the order of the two tests decides which draw each receives.
uint32_t uBaseEffect::randomizeFlips(uint32_t flags, uint32_t& counter) {
    const uint32_t in = flags;
    if ((in & 0x800) && (effectRandomInt(counter) & 1)) flags |= 0x200;
    if ((in & 0x400) && (effectRandomInt(counter) & 1)) flags |= 0x100;
    return flags;
}

// Blends between two packed colours. A zero low nibble in mode returns the first colour without
// drawing a number. Bit 0x10 draws a weight for each channel; otherwise one weight keeps the
// channels in step.
uint32_t uBaseEffect::pickColor(const uint32_t colours[2], uint32_t mode, uint32_t& counter) {
    if ((mode & 0xF) == 0) return colours[0];
    // Channels in draw order: alpha, red, green, blue.
    static const uint32_t kShift[4] = {24, 16, 8, 0};
    int32_t w[4];
    if (mode & 0x10) {
        for (int i = 0; i < 4; ++i) w[i] = effectTruncate(effectRandomFloat(counter) * 256.0f);
    } else {
        w[0] = w[1] = w[2] = w[3] = effectTruncate(effectRandomFloat(counter) * 256.0f);
    }
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const int32_t c0 = int32_t((colours[0] >> kShift[i]) & 0xFF), c1 = int32_t((colours[1] >> kShift[i]) & 0xFF);
        // Weight 0 gives the first colour and 256 the second. From 64 to 128 at weight 128 the
        // result is 64 + (64 * 128 >> 8) = 96.
        const int32_t v = c0 + (((c1 - c0) * w[i]) >> 8);
        out |= (uint32_t(v) & 0xFF) << kShift[i];
    }
    return out;
}

// Builds a quad of half width a and half height b around the anchor, lays it in the chosen plane,
// scales each corner from the anchor and transforms it by m. An unknown anchor or plane collapses
// all four corners onto m's translation.
void uBaseEffect::buildQuadCorners(vector3 out[4], uint32_t anchor, uint32_t plane, const int32_t pixel[2],
                                   const float scales[4], const matrix44& m, float a, float b, const int16_t* frame,
                                   uint32_t flags) {
    float L = 0, R = 0, T = 0, B = 0;
    switch (anchor) {
    case 0: L = -a, R = a, T = b, B = -b; break;
    case 1: L = 0, R = 2 * a, T = 0, B = -2 * b; break;
    case 2: L = -2 * a, R = 0, T = 0, B = -2 * b; break;
    case 3: L = 0, R = 2 * a, T = 2 * b, B = 0; break;
    case 4: L = -2 * a, R = 0, T = 2 * b, B = 0; break;
    case 5: L = -a, R = a, T = 0, B = -2 * b; break;
    case 6: L = -a, R = a, T = 2 * b, B = 0; break;
    case 7: L = 0, R = 2 * a, T = b, B = -b; break;
    case 8: L = -2 * a, R = 0, T = b, B = -b; break;
    // Anchor 9 puts the origin on a pixel of the frame, counted from the top left. Pixel 8 of a
    // width of 32 gives u = 0.5, so L = -0.5a and R = 1.5a, still 2a wide.
    case 9: {
        float u = 1.0f, v = 1.0f;
        if (frame) {
            // A frame side of 0 would divide by zero: that side stays centred.
            u = frame[2] ? 2.0f * float(pixel[0]) / float(frame[2]) : 1.0f;
            v = frame[3] ? 2.0f * float(pixel[1]) / float(frame[3]) : 1.0f;
        }
        // The pivot is mirrored and then turned along with the image, so it stays on the same
        // picture point. A horizontal flip turns u = 0.5 into 1.5.
        if (flags & 0x100) u = 2.0f - u;
        if (flags & 0x200) v = 2.0f - v;
        if (flags & 0x1000) {
            const float t = u;
            u = v, v = 2.0f - t;
        }
        L = -u * a, R = (2.0f - u) * a, T = v * b, B = (v - 2.0f) * b;
        break;
    }
    default: break;
    }
    vector3 c[4];
    switch (plane) {
    case 0: c[0] = {0, L, T}, c[1] = {0, R, T}, c[2] = {0, L, B}, c[3] = {0, R, B}; break;
    case 1: c[0] = {0, -L, T}, c[1] = {0, -R, T}, c[2] = {0, -L, B}, c[3] = {0, -R, B}; break;
    case 2: c[0] = {-L, 0, T}, c[1] = {-R, 0, T}, c[2] = {-L, 0, B}, c[3] = {-R, 0, B}; break;
    case 3: c[0] = {L, 0, T}, c[1] = {R, 0, T}, c[2] = {L, 0, B}, c[3] = {R, 0, B}; break;
    case 4:
    case 6: c[0] = {L, T, 0}, c[1] = {R, T, 0}, c[2] = {L, B, 0}, c[3] = {R, B, 0}; break;
    case 5: c[0] = {-L, T, 0}, c[1] = {-R, T, 0}, c[2] = {-L, B, 0}, c[3] = {-R, B, 0}; break;
    default: c[0] = c[1] = c[2] = c[3] = {0, 0, 0}; break;
    }
    // A quarter turn moves each finished corner to another output slot: the top left goes to slot
    // 1, the top right to 3. Its scale still comes from its index before the turn.
    static const int kRotated[4] = {1, 3, 0, 2};
    for (int i = 0; i < 4; ++i) {
        const float x = c[i].x * scales[i], y = c[i].y * scales[i], z = c[i].z * scales[i];
        const vector3 p = {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
                           x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
                           x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2], 0.0f};
        out[(flags & 0x1000) ? kRotated[i] : i] = p;
    }
}
