/*
 * Turns a light's settings into shader constants and a shader handle in the move pass, and binds
 * both to one of eight slots when something is drawn. move switches to the other half of the
 * constant block, then a kind's moveAfter works out its world placement, bounds, registers and
 * handle and ends in uLight::moveAfter, which needs that handle for the range box and the light
 * volume. setLightStates later binds the half just written. Lights flagged as ambient get no
 * handle; getAmbient is where a kind gives its light as spherical-harmonic coefficients instead.
 */
#include "engine/light/uLight.h"

#include "engine/render/cDraw.h"
#include "engine/render/cLightVolume.h"
#include "engine/render/rTexture.h"
#include "engine/render/nDrawResource.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/sShader2.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/scene/sScene.h"
#include "engine/app/sResource.h"

#include "engine/light/LightMath.h"
#include "engine/core/KxFatal.h"

#include <cmath>
#include <cstring>

// A light's two constant halves, apart from the light (see uLight::mConstants).
class cLightBlock : public nDraw::Resource {
    KX_DECLARE_CLASS(cLightBlock, nDraw::Resource)
public:
    // Two halves let one be written while a frame in flight still reads the other. They live in a
    // resource of their own because its release can wait for that frame, which the light itself
    // does not.
    LightConstants mHalf[2] = {};
};

KX_IMPLEMENT_CLASS_FLAGS(cLightBlock, nDraw::Resource, "cLightBlock", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS(uLight, cUnit)
KX_IMPLEMENT_CLASS(uAmbientLight, uLight)
KX_IMPLEMENT_CLASS(uPointLight, uLight)
KX_IMPLEMENT_CLASS(uSpotLight, uLight)
KX_IMPLEMENT_CLASS(uCapsuleLight, uLight)
KX_IMPLEMENT_CLASS(uCuboidLight, uLight)
KX_IMPLEMENT_CLASS(uInfiniteLight, uLight)
KX_IMPLEMENT_CLASS(uHemiSphereLight, uLight)
KX_IMPLEMENT_CLASS(uBackLight, uLight)

using namespace lightmath;

namespace {

// The helpers below receive derived lights through void*, so this cast holds just as long as
// uLight sits at the very start of the derived objects.
uLight* asLight(void* o) { return static_cast<uLight*>(o); }

// The colour's four floats; a vector3 value is four floats too.
const void* propGetColor(void* o, void*, uint32_t) { return &asLight(o)->mColor; }
// The incoming value is four floats wide, but the fourth is dropped and stored as 0.
void propSetColor(void* o, const void* v, uint32_t) {
    float c[4];
    std::memcpy(c, v, sizeof c);
    asLight(o)->mColor = {c[0], c[1], c[2], 0.0f};
}
uint32_t propGetAttr(void* o, uint32_t) { return asLight(o)->getAttr(); }
void propSetAttr(void* o, uint32_t v, uint32_t) { asLight(o)->setAttr(v); }
uint32_t propGetPriority(void* o, uint32_t) { return asLight(o)->mPriority; }
// Keeps the low 16 bits, so 65537 is stored as 1.
void propSetPriority(void* o, uint32_t v, uint32_t) { asLight(o)->mPriority = uint16_t(v); }
// mDiffuseFactor has no storage of its own; it is mBalance moved up by one. A balance of -1, 0 or
// 1 reads as 0, 1 or 2, and setting either property changes the other.
float propGetDiffuse(void* o, uint32_t) { return asLight(o)->mBalance + 1.0f; }
void propSetDiffuse(void* o, float v, uint32_t) { asLight(o)->mBalance = v - 1.0f; }
uint8_t propGetLimit(void* o, uint32_t) { return asLight(o)->isLimitRange() ? 1 : 0; }
void propSetLimit(void* o, uint8_t v, uint32_t) { asLight(o)->setLimitRange(v != 0); }

void addLimitRange(KxPropertyList* list, void* light) {
    list->addMarker(PT_PAGEBEGIN, "LimitRange", PF_NOSAVE);
    list->addAccessor(light, PT_BOOL, "LimitRangeEnable", &propGetLimit, &propSetLimit, 0x82);
    list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE);
}


void setRegister(LightConstants& c, int n, float x, float y, float z, float w) {
    c.r[n][0] = x, c.r[n][1] = y, c.r[n][2] = z, c.r[n][3] = w;
}

// Scales the colour by the fade before projecting. The 36 floats are three runs of twelve, with
// red at 0, green at 12 and blue at 24, nine coefficients used in each.
void projectInto(const vector3& dir, const vector4& colour, float fade, float out[36]) {
    const vector3 c = {colour.x * fade, colour.y * fade, colour.z * fade, 0.0f};
    projectDirectionToSH9(dir, c, out, out + 12, out + 24);
}

// The order in these tables is the contract with chooseByBalance: balance 0, balance 1, balance
// -1, then any other balance.
constexpr uint32_t kInfiniteShaders[4] = {0x5627248a, 0x4a0fb48d, 0x7253c48c, 0x705ce48b};
constexpr uint32_t kPointShaders[4] = {0xc129348e, 0xf6b65490, 0xceea2491, 0xcce5048f};
constexpr uint32_t kPointRangeShaders[4] = {0xbde34492, 0x56a64494, 0x6eef2495, 0xfcde2493};
constexpr uint32_t kSpotShaders[4] = {0xafb78496, 0x6967c498, 0x513bb499, 0x53349497};
constexpr uint32_t kSpotRangeShaders[4] = {0x2232d49a, 0x98b5949c, 0xa0fcf49d, 0x32cdf49b};

// The point and spot lights' range box, given only while the range bit is on.
bool giveRangeBox(bool on, const obb& box, obb* out) {
    // A null out also gives false, so false does not by itself mean that the range is off.
    if (!on || !out) return false;
    out->copy(box);
    return true;
}

KxObject* propGetProjection(void* o, uint32_t) { return asLight(o)->mpProjectionTexture; }
// A scene file may name any object: only a texture projects.
void propSetProjection(void* o, KxObject* v, uint32_t) { asLight(o)->setProjectionTexture(kxCast<rTexture>(v)); }

void addProjectionTexture(KxPropertyList* list, void* light) {
    KxPropertyNode n;
    // An accessor is used instead of a plain reference field because setting the texture has to
    // move a reference count.
    n.initCustomAccessor(light, "mpProjectionTexture", "resource", kxPropFn(&propGetProjection),
                         kxPropFn(&propSetProjection), 0x80, nullptr, nullptr);
    list->addProperty(n);
}

// Group "Projection" of the spot and cuboid lights: the texture and its wrap.
void addProjectionGroup(KxPropertyList* list, void* light, float* wrap) {
    list->addMarker(PT_GROUP, "Projection", 6);
    addProjectionTexture(list, light);
    list->addField(light, PT_F32, "mProjectionWrap", wrap, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void addParent(KxPropertyList* list, uLight* light, uCoord** parent, int32_t* no) {
    list->addClassRef(light, "mpParent", parent);
    list->addField(light, PT_S32, "mParentNo", no, 0);
}

// The texture mapping after a projection: clip xy to [0, 1] texture space, scaled by wrap.
matrix44 textureMapping(float wrap) {
    // With a wrap of 1, clip (-1, 1) goes to (0, 0) and (1, -1) to (1, 1); the y scale is negative
    // because texture rows run downwards. The wrap scales about the centre, so a wrap of 2 spreads
    // x over -0.5 to 1.5.
    matrix44 t;
    t.setIdentity();
    t.m[0][0] = 0.5f * wrap;
    t.m[1][1] = -0.5f * wrap;
    t.m[3][0] = 0.5f, t.m[3][1] = 0.5f;
    return t;
}

// Registers 8-11 from m; a matrix that is not finite (a degenerate frustum)
// projects nothing: the identity.
void writeMatrix(LightConstants& c, const matrix44& m) {
    bool finite = true;
    for (const auto& row : m.m)
        for (float v : row) finite = finite && std::isfinite(v);
    matrix44 out = m;
    if (!finite) out.setIdentity();
    // Row k goes to register 8 + k, which puts the translation in register 11, the same layout the
    // point light writes by hand.
    for (int k = 0; k < 4; ++k)
        c.r[8 + k][0] = out.m[k][0], c.r[8 + k][1] = out.m[k][1], c.r[8 + k][2] = out.m[k][2],
                  c.r[8 + k][3] = out.m[k][3];
}

constexpr uint32_t kCuboidShaders[4] = {0x2c11349f, 0x196964a1, 0x213514a2, 0x233a34a0};
constexpr uint32_t kCapsuleShader = 0x5021949e;


} // namespace

uLight::uLight() {
    mpBlock = new cLightBlock;
    if (!mpBlock) raiseFatalError("ERR08 : Memory overrun. (%s)", "cLightBlock");
    // mConstants points into the block and owns nothing; the light's one reference is mpBlock.
    mConstants = mpBlock->mHalf;
    // Registration comes last, so the scene does not get hold of a light that has no constants
    // yet.
    if (sScene* s = IScene()) s->registerUnit(this);
}

uLight::~uLight() {
    // The frame in flight may still read this light's constant block: a
    // frame kept in flight by frame skipping outlives the two move passes a
    // dead unit waits before it is freed.
    if (sRender* r = IRender()) r->waitForThreadedFrame();
    setProjectionTexture(nullptr);
    delete mpLightVolume;
    mpLightVolume = nullptr;
    if (sScene* s = IScene()) {
        // Shadow units read the state of their target light in each move pass, so the scene is
        // told to forget the target while this light is still whole.
        s->forgetShadowTarget(this);
        s->unregisterUnit(this);
    }
    // A frame recorded since the last sync is drawn after the next kick and
    // reads the block then: the release defers it past that frame.
    mConstants = nullptr;
    mpBlock->release();
}

void uLight::setKind(uint32_t kind, bool local, uint32_t attr) {
    // Packs the attributes into bits 0 to 7 and the kind into bits 8 to 13, adds the local flag
    // and clears the rest. The half flag is carried over, since losing it could switch the
    // constants to the half a frame is still reading.
    mAttrWord = (mAttrWord & FLAG_HALF) | (attr & 0xFF) | ((kind & 0x3F) << 8) | (local ? ATTR_LOCAL : 0u);
}

void uLight::setAttr(uint32_t attr) {
    // Callers can change just the low eight bits, so the kind, local and half flags survive a
    // property edit. Lights of KIND_NONE are refused bit 0x08.
    attr &= 0xFF;
    if (getKind() == KIND_NONE) attr &= ~0x08u;
    mAttrWord = (mAttrWord & ~0xFFu) | attr;
}

void uLight::setProjectionTexture(rTexture* texture) {
    if (texture == mpProjectionTexture) return;
    // The new reference is taken before the old one is dropped, in case the old texture was what
    // kept the new one alive. Passing null simply lets go.
    if (texture) texture->addRef();
    if (mpProjectionTexture) mpProjectionTexture->release();
    mpProjectionTexture = texture;
}

// Must run before moveAfter in the same pass, because the registers are written through current().
// Without the flip they would overwrite the half that the previous frame was recorded with.
void uLight::move() { mAttrWord ^= FLAG_HALF; }

bool uLight::getBoundingSphere(sphere* out) {
    if (!isBounded()) return false;
    // out may be null when the caller just wants to know whether the light is bounded.
    if (out) *out = mBoundingSphere;
    return true;
}

bool uLight::getRangeOBB(obb*) { return false; }
void uLight::setRangeOBB(const obb*) {}

// Fills what the kinds share: the shadow groups in the w of registers 0 and 1, and the colour in
// register 2. Call it after registers 0 and 1 are set, since setRegister with a w of 0 would wipe
// the groups. A negative light gets its colour negated, so it takes light away.
void uLight::writeCommonConstants() {
    LightConstants& c = current();
    const float sign = (getAttr() & ATTR_NEGATIVE) ? -1.0f : 1.0f;
    c.r[0][3] = mShadowGroup0;
    c.r[1][3] = mShadowGroup1;
    setRegister(c, 2, sign * mColor.x, sign * mColor.y, sign * mColor.z, mBalance + 1.0f);
}

uint32_t uLight::chooseByBalance(const uint32_t handles[4]) {
    if (getAttr() & ATTR_AMBIENT) return 0;
    if (mBalance == 0.0f) return handles[0];
    if (mBalance == 1.0f) return handles[1];
    if (mBalance == -1.0f) return handles[2];
    const float k = 1.0f - std::fabs(mBalance) * 0.5f;
    for (int i = 0; i < 3; ++i) current().r[2][i] *= k;
    return handles[3];
}

// The closing step of a kind's moveAfter. It reads mShaderHandle, so the handle must be chosen
// before the call, and it adds registers 5 to 7 to the half being written.
void uLight::moveAfter() {
    obb box;
    if (mShaderHandle && isLimitRange() && getRangeOBB(&box)) {
        LightConstants& c = current();
        const float* centre = box.coord.m[3];
        const float ext[3] = {box.extent.x, box.extent.y, box.extent.z};
        for (int k = 0; k < 3; ++k) {
            const float* a = box.coord.m[k];
            const float inv = safeInverse(ext[k]);
            if (inv == 0.0f) {
                // A flat or inverted box holds no point: every point maps beyond 1.
                setRegister(c, 5 + k, 0.0f, 0.0f, 0.0f, 2.0f);
                continue;
            }
            // Each register turns a world point into its distance from the box centre along one
            // axis, in units of the extent, so inside lies between -1 and 1. For an x axis with
            // centre 500 and extent 200 it holds 0.005, 0, 0 and -2.5: x = 700 gives 1 and x = 500
            // gives 0. The axes have to be of unit length.
            const float d = a[0] * centre[0] + a[1] * centre[1] + a[2] * centre[2];
            setRegister(c, 5 + k, a[0] * inv, a[1] * inv, a[2] * inv, -d * inv);
        }
    }
    // The volume is made the first time the light has a shader and is then kept until the
    // destructor. It goes on being updated even if the handle later drops to 0.
    if (!mpLightVolume && mShaderHandle) mpLightVolume = cLightVolume::create(this);
    if (mpLightVolume) mpLightVolume->update(this);
}

void uLight::draw(cDraw* draw) {
    if (mpLightVolume) mpLightVolume->draw(draw, this);
}

void uLight::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Light", 6);
    list->addField(this, PT_U32, "mGroup", &mGroup, 0);
    list->addAccessor(this, PT_U32, "mAttr", &propGetAttr, &propSetAttr, 0x80);
    list->addAccessor(this, PT_U32, "mPriority", &propGetPriority, &propSetPriority, 0x80);
    list->addAccessor(this, PT_VECTOR3, "mColor", &propGetColor, &propSetColor, 0x80);
    list->addField(this, PT_F32, "mBalance", &mBalance, 0);
    list->addAccessor(this, PT_F32, "mDiffuseFactor", &propGetDiffuse, &propSetDiffuse, 0x82);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}


// The default for kinds without an ambient term: false, with the output left untouched.
bool uLight::getAmbient(cDraw*, const sphere&, float*) { return false; }

// Called by the infinite, point, spot, capsule and cuboid lights, the kinds whose moveAfter sends
// these two values to the shader.
void uLight::addShadowGroups(KxPropertyList* list) {
    list->addField(this, PT_F32, "ShadowGroup0", &mShadowGroup0, 0);
    list->addField(this, PT_F32, "ShadowGroup1", &mShadowGroup1, 0);
}

void uLight::setLightStates(cDraw* draw, uint32_t index) {
    // The eight slots of one group end where the next group begins: index 8 would turn 1145 into
    // 1153, 477 into 485 and 765 into 773, and so overwrite slot 0 of another group.
    if (!draw || index > 7) return;
    if (!mShaderHandle) {
        // The slot's constant block and textures keep what they held.
        draw->selectDefault(1145 + index, shaderIndex(kNoLightShader));
        draw->selectDefault(1153 + index, shaderIndex(kNoLightShader));
        return;
    }
    draw->selectDefault(1145 + index, shaderIndex(mShaderHandle));
    draw->setEntry(477 + index, &current(), 0);
    // Marks the block as used by the frame being recorded, which is what lets its release in the
    // destructor wait for that frame.
    mpBlock->markUsed();
    nDraw::Texture* t = mpProjectionTexture ? mpProjectionTexture->getTexture() : nullptr;
    const uint32_t kind = t ? t->getKind() : 0;
    nDraw::Texture* flat = kind == nDraw::Texture::TEXKIND_2D ? t : nullptr;
    nDraw::Texture* cube = kind == nDraw::Texture::TEXKIND_CUBE ? t : nullptr;
    // Both entries are written even though at most one has a texture, so the slot does not keep
    // the previous light's flat or cube map.
    draw->setEntry(765 + index, flat, 0);
    draw->setEntry(773 + index, cube, 0);
    if (flat || cube) t->markUsed();
    const sRender* r = IRender();
    // Under hybrid lighting an unbounded light is bound a second time in the other group of slots.
    // Otherwise that slot is set to the no-light shader, so an earlier light does not linger
    // there.
    if (!isBounded() && r && r->mDeferredLightingHybridLighting) {
        draw->selectDefault(1153 + index, shaderIndex(mShaderHandle));
        draw->setEntry(485 + index, &current(), 0);
    } else {
        draw->selectDefault(1153 + index, shaderIndex(kNoLightShader));
    }
}

uInfiniteLight::uInfiniteLight() { setKind(KIND_INFINITE, false, 0x08); }

void uInfiniteLight::moveAfter() {
    LightConstants& c = current();
    setRegister(c, 0, 0.0f, 0.0f, 0.0f, 0.0f);
    setRegister(c, 1, mDir.x, mDir.y, mDir.z, 0.0f);
    writeCommonConstants();
    mShaderHandle = chooseByBalance(kInfiniteShaders);
    uLight::moveAfter();
}

bool uInfiniteLight::getAmbient(cDraw*, const sphere&, float out[36]) {
    projectInto(mDir, mColor, 1.0f, out);
    return true;
}

uPointLight::uPointLight() {
    setKind(KIND_POINT, true, 0x48);
    // The default box reaches 200 each way from the origin and stays out of use until the range
    // limit is switched on.
    mRangeOBB.coord.setIdentity();
    mRangeOBB.extent = {200.0f, 200.0f, 200.0f, 0.0f};
}

void uPointLight::createPropertyList(KxPropertyList* list) {
    uLight::createPropertyList(list);
    addShadowGroups(list);
    list->addMarker(PT_GROUP, "Coord", 6);
    list->addField(this, PT_VECTOR3, "mPos", &mPos, 0);
    addParent(list, this, &mpParent, &mParentNo);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Attenuation", 6);
    list->addField(this, PT_F32, "mStart", &mStart, 0);
    list->addField(this, PT_F32, "mEnd", &mEnd, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Projection", 6);
    addProjectionTexture(list, this);
    list->addField(this, PT_VECTOR3, "mProjectionAngle", &mProjectionAngle, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    addLimitRange(list, this);
}

void uPointLight::moveAfter() {
    // While bit 0x10 is set, bit 0x08 is added and the balance goes back to 1 in each pass, so an
    // edit to either does not last.
    if (getAttr() & 0x10) {
        mAttrWord |= 0x08;
        mBalance = 1.0f;
    }
    dropDead(mpParent);
    // The world position is kept because getAmbient works from it after this pass; a later change
    // to mPos or the parent shows up in the next one.
    mWorldPos = worldPosition();
    const vector3& p = mWorldPos;
    mVolume = {{p.x - mEnd, p.y - mEnd, p.z - mEnd, 0}, {p.x + mEnd, p.y + mEnd, p.z + mEnd, 0}};
    mBoundingSphere = {{p.x, p.y, p.z}, mEnd};
    LightConstants& c = current();
    // Sets x, y and z alone, as writeCommonConstants supplies the w.
    c.r[0][0] = p.x, c.r[0][1] = p.y, c.r[0][2] = p.z;
    writeCommonConstants();
    // Start and the reciprocal of the fade length let a shader fade without dividing: with 100 and
    // 300 the factor is 0.005, so a distance of 200 is halfway. An empty range gives a factor of
    // 0.
    setRegister(c, 3, mStart, safeInverse(mEnd - mStart), 0.0f, 0.0f);
    const float sx = std::sin(mProjectionAngle.x), cx = std::cos(mProjectionAngle.x);
    const float sy = std::sin(mProjectionAngle.y), cy = std::cos(mProjectionAngle.y);
    const float sz = std::sin(mProjectionAngle.z), cz = std::cos(mProjectionAngle.z);
    // Registers 8 to 10 are the rows of a rotation about z, then x, then y, with the angles in
    // radians. Zero angles give the identity.
    setRegister(c, 8, cy * cz + sx * sy * sz, cx * sz, sx * cy * sz - sy * cz, 0.0f);
    setRegister(c, 9, sx * sy * cz - cy * sz, cx * cz, sx * cy * cz + sy * sz, 0.0f);
    setRegister(c, 10, cx * sy, -sx, cx * cy, 0.0f);
    setRegister(c, 11, 0.0f, 0.0f, 0.0f, 1.0f);
    mShaderHandle = chooseByBalance(isLimitRange() ? kPointRangeShaders : kPointShaders);
    uLight::moveAfter();
}

// Asks for a living parent because this method is const and cannot clear a dead one the way
// moveAfter does.
vector3 uPointLight::worldPosition() const { return carryPoint(living(mpParent), mParentNo, mPos); }

bool uPointLight::getAmbient(cDraw*, const sphere& s, float out[36]) {
    const float vx = mWorldPos.x - s.pos.x, vy = mWorldPos.y - s.pos.y, vz = mWorldPos.z - s.pos.z;
    const float d = std::sqrt(vx * vx + vy * vy + vz * vz);
    // Measures to the nearest point of the object's sphere, so a large object catches the light
    // early. At distance 500 with radius 100 the value is 400, and a light with mEnd 300 gives
    // nothing. It is negative when the light is inside the sphere.
    const float t = d - s.r;
    if (t > mEnd) return false;
    const float fade = distanceFade(t, mStart, mEnd);
    // At the light's own position there is no direction to normalise, so the x axis stands in
    // instead of a division by zero.
    const vector3 dir = d < kNormaliseEpsilon ? vector3{1.0f, 0.0f, 0.0f, 0.0f} : vector3{vx / d, vy / d, vz / d, 0.0f};
    projectInto(dir, mColor, fade, out);
    return true;
}

void uPointLight::notify(uintptr_t offset, uintptr_t) {
    // With a parent, mPos is relative to it and already follows its movement; adding the offset as
    // well would shift the light twice.
    if (!mpParent) addOffset(mPos, offset);
}

bool uPointLight::getRangeOBB(obb* out) { return giveRangeBox(isLimitRange(), mRangeOBB, out); }
void uPointLight::setRangeOBB(const obb* box) {
    if (box) mRangeOBB.copy(*box);
}

// Setting null gives back the reference that setEnvCubeTexture took.
uAmbientLight::~uAmbientLight() { setEnvCubeTexture(nullptr); }

void uAmbientLight::setEnvCubeTexture(rTexture* texture) {
    if (texture == mpEnvCubeTexture) return;
    if (texture) texture->addRef();
    if (mpEnvCubeTexture) mpEnvCubeTexture->release();
    mpEnvCubeTexture = texture;
}

void uInfiniteLight::createPropertyList(KxPropertyList* list) {
    uLight::createPropertyList(list);
    addShadowGroups(list);
    list->addField(this, PT_VECTOR3, "mDir", &mDir, 0);
}

void uHemiSphereLight::createPropertyList(KxPropertyList* list) {
    uLight::createPropertyList(list);
    list->addField(this, PT_VECTOR3, "mRevColor", &mRevColor, 0);
    list->addField(this, PT_VECTOR3, "mDir", &mDir, 0);
}

uSpotLight::uSpotLight() {
    setKind(KIND_SPOT, true, 0x48);
    mRangeOBB.coord.setIdentity();
    mRangeOBB.extent = {200.0f, 200.0f, 200.0f, 0.0f};
}

void uSpotLight::createPropertyList(KxPropertyList* list) {
    uLight::createPropertyList(list);
    addShadowGroups(list);
    list->addMarker(PT_GROUP, "Coord", 6);
    list->addField(this, PT_VECTOR3, "mPos", &mPos, 0);
    list->addField(this, PT_VECTOR3, "mDir", &mDir, 0);
    list->addField(this, PT_VECTOR3, "mTargetPos", &mTargetPos, 0);
    list->addField(this, PT_BOOL, "mTargetMode", &mTargetMode, 0);
    addParent(list, this, &mpParent, &mParentNo);
    list->addClassRef(this, "mpTarget", &mpTarget);
    list->addField(this, PT_S32, "mTargetNo", &mTargetNo, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Attenuation", 6);
    list->addField(this, PT_F32, "mStart", &mStart, 0);
    list->addField(this, PT_F32, "mEnd", &mEnd, 0);
    list->addField(this, PT_F32, "mCone", &mCone, 0);
    list->addField(this, PT_F32, "mSpread", &mSpread, 0);
    list->addField(this, PT_F32, "mFalloff", &mFalloff, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    addProjectionGroup(list, this, &mProjectionWrap);
    addLimitRange(list, this);
}

void uSpotLight::moveAfter() {
    // Dead target and parent are cleared first, so the placement that follows cannot be worked out
    // from a unit on its way out.
    dropDead(mpTarget);
    dropDead(mpParent);
    worldPlacement(&mWorldPos, &mWorldDir);
    const vector3 p = mWorldPos;
    const vector3& d = mWorldDir;
    // mCone is the full opening angle in degrees, so the rim lies half of it away from the axis.
    const float half = mCone * 0.5f * kDegree;
    mBoundingSphere = spotSphere(p, d, mEnd, mCone);
    boxAround(mVolume, mBoundingSphere);

    LightConstants& c = current();
    setRegister(c, 0, p.x, p.y, p.z, 0.0f);
    setRegister(c, 1, d.x, d.y, d.z, 0.0f);
    writeCommonConstants();
    const float outer = std::cos(half);
    const float inner = std::cos((mCone - mSpread) * 0.5f * kDegree);
    // Outer cosine and reciprocal width give a fade of 0 at the rim and 1 at the inner cone. A
    // cone of 60 with a spread of 20 has cosines 0.866 and 0.940, so the factor is about 13.6.
    setRegister(c, 3, mStart, safeInverse(mEnd - mStart), outer, safeInverse(inner - outer));
    setRegister(c, 4, mFalloff, 0.0f, 0.0f, 0.0f);
    matrix44 m;
    m.setIdentity();
    // Without a texture the identity is still written, because this half of the block would
    // otherwise keep an older projection.
    if (mpProjectionTexture) {
        matrix44 view, proj;
        const vector3 at = {p.x + d.x, p.y + d.y, p.z + d.z, 0.0f};
        view.setLookAtRH(p, at, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setPerspectiveFovRH(10.0f, mEnd, mCone * kDegree, 1.0f);
        m = view * proj * textureMapping(mProjectionWrap);
    }
    writeMatrix(c, m);
    mShaderHandle = chooseByBalance(isLimitRange() ? kSpotRangeShaders : kSpotShaders);
    uLight::moveAfter();
}

// Works out position and direction, where the first case that applies wins: target mode aims from
// the light at the carried target and ignores mDir, a parent turns mDir, and a free light uses
// mDir at its stored length. Either output may be null.
void uSpotLight::worldPlacement(vector3* pos, vector3* dir) const {
    uCoord* parent = living(mpParent);
    const vector3 p = carryPoint(parent, mParentNo, mPos);
    vector3 d;
    if (mTargetMode) {
        const vector3 t = carryPoint(living(mpTarget), mTargetNo, mTargetPos);
        d = unitOrAsIs({t.x - p.x, t.y - p.y, t.z - p.z, 0.0f});
    } else if (parent) {
        d = unitOrAsIs(carryVector(parent, mParentNo, mDir));
    } else {
        d = {mDir.x, mDir.y, mDir.z, 0.0f};
    }
    if (pos) *pos = p;
    if (dir) *dir = d;
}

bool uSpotLight::getAmbient(cDraw*, const sphere& s, float out[36]) {
    // This vector runs from the light to the object, the reverse of the point light's, because it
    // is compared with the direction the spot shines in. It is turned round again for projectInto.
    const float vx = s.pos.x - mWorldPos.x, vy = s.pos.y - mWorldPos.y, vz = s.pos.z - mWorldPos.z;
    const float d = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (d - s.r > mEnd) return false;
    // An object at the light's position takes the light's own direction.
    const vector3 u = d < kNormaliseEpsilon ? mWorldDir : vector3{vx / d, vy / d, vz / d, 0.0f};
    const float c = mWorldDir.x * u.x + mWorldDir.y * u.y + mWorldDir.z * u.z;
    const float cone = coneFade(c, mCone, mSpread);
    // A fade of 0 alone is not enough to drop the object, since it is also 0 exactly on the rim;
    // the cosine settles it. With a cone of 60 the limit is 0.866, so an object 45 degrees off the
    // axis, at 0.707, gets nothing. The object's radius counts for distance, not for the angle.
    if (cone == 0.0f && std::cos(mCone * 0.5f * kDegree) > c) return false;
    const float fade = distanceFade(d - s.r, mStart, mEnd) * cone;
    projectInto({-u.x, -u.y, -u.z, 0.0f}, mColor, fade, out);
    return true;
}

void uSpotLight::notify(uintptr_t offset, uintptr_t) {
    if (!mpParent) addOffset(mPos, offset);
}

bool uSpotLight::getRangeOBB(obb* out) { return giveRangeBox(isLimitRange(), mRangeOBB, out); }
void uSpotLight::setRangeOBB(const obb* box) {
    if (box) mRangeOBB.copy(*box);
}

// ---- capsule and cuboid lights ----

void uCapsuleLight::createPropertyList(KxPropertyList* list) {
    uLight::createPropertyList(list);
    addShadowGroups(list);
    list->addMarker(PT_GROUP, "Coord", 6);
    list->addField(this, PT_VECTOR3, "mPos0", &mPos0, 0);
    list->addField(this, PT_VECTOR3, "mPos1", &mPos1, 0);
    addParent(list, this, &mpParent, &mParentNo);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Attenuation", 6);
    list->addField(this, PT_F32, "mStart", &mStart, 0);
    list->addField(this, PT_F32, "mEnd", &mEnd, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uCapsuleLight::moveAfter() {
    dropDead(mpParent);
    // mpParent can be used directly here because the line above has just cleared a dead one.
    const vector3 a = carryPoint(mpParent, mParentNo, mPos0);
    const vector3 b = carryPoint(mpParent, mParentNo, mPos1);
    mWorldPos0 = a, mWorldPos1 = b;
    capsuleBounds(a, b, mEnd, mVolume, mBoundingSphere);
    LightConstants& c = current();
    setRegister(c, 0, a.x, a.y, a.z, 0.0f);
    setRegister(c, 1, b.x, b.y, b.z, 0.0f);
    writeCommonConstants();
    setRegister(c, 3, mStart, safeInverse(mEnd - mStart), 0.0f, 0.0f);
    // One shader for every balance: the balance only scales the colour.
    const float k = 1.0f - std::fabs(mBalance) * 0.5f;
    for (int i = 0; i < 3; ++i) c.r[2][i] *= k;
    // Repeats the ambient test of chooseByBalance, which this kind bypasses.
    mShaderHandle = (getAttr() & ATTR_AMBIENT) ? 0 : kCapsuleShader;
    uLight::moveAfter();
}

void uCapsuleLight::notify(uintptr_t offset, uintptr_t) {
    if (mpParent) return;
    // Both ends take the same offset, so the capsule keeps its length and direction.
    addOffset(mPos0, offset);
    addOffset(mPos1, offset);
}

void uCuboidLight::createPropertyList(KxPropertyList* list) {
    uLight::createPropertyList(list);
    addShadowGroups(list);
    list->addMarker(PT_GROUP, "Coord", 6);
    list->addField(this, PT_VECTOR3, "mPos", &mPos, 0);
    list->addField(this, PT_VECTOR3, "mDir", &mDir, 0);
    list->addField(this, PT_VECTOR3, "mUpDir", &mUpDir, 0);
    list->addField(this, PT_F32, "mWidth", &mWidth, 0);
    list->addField(this, PT_F32, "mHeight", &mHeight, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Range", 6);
    list->addField(this, PT_F32, "mIncreaseStart", &mIncreaseStart, 0);
    list->addField(this, PT_F32, "mIncreaseEnd", &mIncreaseEnd, 0);
    list->addField(this, PT_F32, "mDecreaseStart", &mDecreaseStart, 0);
    list->addField(this, PT_F32, "mDecreaseEnd", &mDecreaseEnd, 0);
    list->addField(this, PT_F32, "mSpread", &mSpread, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    addProjectionGroup(list, this, &mProjectionWrap);
}

// Treats the light as a box in front of mPos, from mIncreaseStart to mDecreaseEnd along mDir, and
// bounds it with a sphere about its centre. A width of 600, a height of 800 and a range of 0 to
// 2400 give a centre 1200 ahead and a radius of 1300. This assumes that mDir has unit length.
void uCuboidLight::moveAfter() {
    const float mid = (mIncreaseStart + mDecreaseEnd) * 0.5f;
    const float hw = mWidth * 0.5f, hh = mHeight * 0.5f, hd = (mDecreaseEnd - mIncreaseStart) * 0.5f;
    mBoundingSphere = {{mPos.x + mDir.x * mid, mPos.y + mDir.y * mid, mPos.z + mDir.z * mid},
                       std::sqrt(hh * hh + hd * hd + hw * hw)};
    boxAround(mVolume, mBoundingSphere);
    LightConstants& c = current();
    setRegister(c, 0, mPos.x, mPos.y, mPos.z, 0.0f);
    setRegister(c, 1, -mDir.x, -mDir.y, -mDir.z, 0.0f);
    writeCommonConstants();
    const float depth = safeInverse(mDecreaseEnd - mIncreaseStart);
    // The fade points are stored as fractions of the whole depth: over 0 to 2400, an mIncreaseEnd
    // of 600 and an mDecreaseStart of 1800 become 0.25 and 0.75. A depth of zero makes both 0.
    // With no spread, the first two values are equal.
    setRegister(c, 3, mProjectionWrap, (1.0f - mSpread) * mProjectionWrap, (mIncreaseEnd - mIncreaseStart) * depth,
                (mDecreaseStart - mIncreaseStart) * depth);
    matrix44 view, proj;
    // The matrix is built with or without a texture, unlike the spot light's. mUpDir must not run
    // along mDir, or the look-at has no sideways axis to build on.
    view.setLookAtRH(mPos, {mPos.x + mDir.x, mPos.y + mDir.y, mPos.z + mDir.z, 0.0f}, mUpDir);
    proj.setOrthoRH(mWidth, mHeight, mIncreaseStart, mDecreaseEnd);
    writeMatrix(c, view * proj * textureMapping(mProjectionWrap));
    mShaderHandle = chooseByBalance(kCuboidShaders);
    uLight::moveAfter();
}

// This kind has no parent, so the offset applies unconditionally.
void uCuboidLight::notify(uintptr_t offset, uintptr_t) { addOffset(mPos, offset); }

// ---- ambient kinds ----

bool uHemiSphereLight::getAmbient(cDraw*, const sphere&, float out[36]) {
    const vector3 upper = {mColor.x, mColor.y, mColor.z, 0.0f};
    // Takes two colours, so it bypasses projectInto. Neither distance nor the object's sphere
    // plays a part.
    projectHemisphereToSH9(mDir, upper, mRevColor, out, out + 12, out + 24);
    return true;
}

bool uBackLight::getAmbient(cDraw* draw, const sphere&, float out[36]) {
    const float* v = draw ? draw->getViewMatrix() : nullptr;
    if (!v) return false;
    // These three elements are the camera's z axis in world space; negated, they give the way a
    // right-handed camera looks. The light thus seems to come from beyond the object and turns
    // with the camera of the draw at hand.
    projectInto({-v[2], -v[6], -v[10], 0.0f}, mColor, 1.0f, out);
    return true;
}

namespace {
KxObject* propGetEnv(void* o, uint32_t) { return static_cast<uAmbientLight*>(o)->mpEnvCubeTexture; }
void propSetEnv(void* o, KxObject* v, uint32_t) {
    // An object that is not a texture casts to null, which clears the current map.
    static_cast<uAmbientLight*>(o)->setEnvCubeTexture(kxCast<rTexture>(v));
}
} // namespace

uAmbientLight::uAmbientLight() {
    setKind(KIND_AMBIENT, false, 0);
    mColor = {0.0f, 0.0f, 0.0f, 0.0f};
    sResource* res = IResource();
    cResource* r = res ? res->getResource(&rTexture::DTI, "system\\texture\\DefaultCube_CM", sResource::FLAG_NOW)
                       : nullptr;
    // getResource handed one reference; setEnvCubeTexture takes its own.
    if (auto* t = kxCast<rTexture>(r)) setEnvCubeTexture(t);
    // Releases r rather than t, so the reference is given back even when the resource turns out
    // not to be a texture.
    if (r) r->release();
}

void uAmbientLight::createPropertyList(KxPropertyList* list) {
    uLight::createPropertyList(list);
    KxPropertyNode n;
    n.initCustomAccessor(this, "mpEnvCubeTexture", "resource", kxPropFn(&propGetEnv), kxPropFn(&propSetEnv), 0x80,
                         nullptr, nullptr);
    list->addProperty(n);
    list->addMarker(PT_GROUP, "Shadow Atten", 6);
    list->addField(this, PT_F32, "mLightMapAtten", &mLightMapAtten, 0);
    list->addField(this, PT_F32, "mEnvMapAtten", &mEnvMapAtten, 0);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}
