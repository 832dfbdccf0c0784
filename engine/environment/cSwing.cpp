/*
 * Feeds the shaders that sway vertices with the scene's winds, a basis that follows the camera or
 * the shadow light, and swing records for each primitive. For a model, setupDraw writes the
 * switches, basis and winds shared by the whole draw, while beginDraw gathers both resources into
 * a DrawState the caller keeps. For each primitive selectPrimitive must run first, because
 * bindSwingTextures and setupPrimitive read the records it picked. The swing resources are
 * reference counted and held by the model; the DrawState only borrows from them.
 */
#include "engine/environment/cSwing.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/scene/sScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(cSwing, KxObject)
KX_IMPLEMENT_CLASS(cSwingModel, cSwing)

namespace {

constexpr float kSwingEpsilon = 1.1920929e-07f;
// Pass bits of the shadow passes the sway basis follows the light in.
constexpr uint32_t kShadowPassBits = 0x208;

cSwing* asSwing(void* o) { return static_cast<cSwing*>(o); }
cSwingModel* asSwingModel(void* o) { return static_cast<cSwingModel*>(o); }
uint32_t swingGetMask(void* o, uint32_t) { return asSwing(o)->mWindMask; }
void swingSetMask(void* o, uint32_t v, uint32_t) { asSwing(o)->mWindMask = v; }
uint32_t swingGetGroup(void* o, uint32_t) { return asSwing(o)->mWindGroup; }
void swingSetGroup(void* o, uint32_t v, uint32_t) { asSwing(o)->mWindGroup = v; }
KxObject* swingGetResource(void* o, uint32_t) { return asSwingModel(o)->getSwing(); }
// Null clears the slot, while an object that is not an rSwing is ignored and the current resource
// stays.
void swingSetResource(void* o, KxObject* v, uint32_t) {
    if (!v) asSwingModel(o)->setSwing(nullptr);
    else if (auto* r = kxCast<rSwing>(v)) asSwingModel(o)->setSwing(r);
}
KxObject* swingGetAfter(void* o, uint32_t) { return asSwingModel(o)->getAfterSwing(); }
void swingSetAfter(void* o, KxObject* v, uint32_t) {
    if (!v) asSwingModel(o)->setAfterSwing(nullptr);
    else if (auto* r = kxCast<rSwing>(v)) asSwingModel(o)->setAfterSwing(r);
}

// Setting the same resource again leaves its count alone. A null next only drops the slot's
// reference, which is how the destructor lets go.
void holdSwing(rSwing*& slot, rSwing* next) {
    if (next == slot) return;
    if (next) next->addRef();
    if (slot) slot->release();
    slot = next;
}

// Unit length, or as it was when too short to divide by.
void normalise3(float* v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len < kSwingEpsilon) return;
    for (int k = 0; k < 3; ++k) v[k] /= len;
}

void cross3(float* out, const float* a, const float* b) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

bool hasData(const rSwing::Record* r) { return r && r->present() != 0; }

} // namespace

// ---- cSwing ----

void cSwing::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "grass like model", 6);
    list->addAccessor(this, PT_U32, "mWindMask", &swingGetMask, &swingSetMask, PF_ACCESSOR);
    list->addAccessor(this, PT_U32, "mWindGroup", &swingGetGroup, &swingSetGroup, PF_ACCESSOR);
    list->addField(this, PT_F32, "mFrequencyFactor", &mFrequencyFactor);
    list->addField(this, PT_F32, "mWeight", &mWeight);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void cSwing::setupWinds(cDraw* draw, const aabb& box, uint32_t count) {
    // The factors come through the virtual getters, so a derived class can replace them; the one
    // weight fills both of the last two arguments.
    if (sScene* scene = IScene())
        scene->setupGrassWinds(draw, count, box, mWindMask, mWindGroup, getFrequencyFactor(), getWeight(), getWeight());
}

// ---- cSwingModel ----

cSwingModel::~cSwingModel() {
    holdSwing(mpSwing, nullptr);
    holdSwing(mpAfterSwing, nullptr);
}

void cSwingModel::setSwing(rSwing* swing) { holdSwing(mpSwing, swing); }
void cSwingModel::setAfterSwing(rSwing* swing) { holdSwing(mpAfterSwing, swing); }

// A swing resource's factor takes the place of the property field, which counts only while no
// swing is set.
float cSwingModel::getFrequencyFactor() const { return mpSwing ? mpSwing->mFrequencyFactor : mFrequencyFactor; }

void cSwingModel::createPropertyList(KxPropertyList* list) {
    cSwing::createPropertyList(list);
    list->addMarker(PT_GROUP, "swing model resource", 6);
    KxPropertyNode swing, after;
    swing.initCustomAccessor(this, "mpSwing", "resource", kxPropFn(&swingGetResource), kxPropFn(&swingSetResource),
                             PF_ACCESSOR, nullptr, nullptr);
    after.initCustomAccessor(this, "mpAfterSwing", "resource", kxPropFn(&swingGetAfter), kxPropFn(&swingSetAfter),
                             PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(swing);
    list->addProperty(after);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addField(this, PT_F32, "mShadowZOffset", &mShadowZOffset);
}

// Without a main swing nothing is written here, even when an after-swing is set.
void cSwingModel::setupDraw(cDraw* draw, const aabb& box) {
    if (!draw || !mpSwing) return;
    // A selector beyond the table (set by code) reads as 0; files are refused.
    const uint32_t sel = mpSwing->mSwitchSelector <= 4 ? mpSwing->mSwitchSelector : 0;
    // Only the low 12 bits of the table entry are passed: selector 1 reads 0x0E35E52C and selects
    // 0x52C.
    draw->selectDefault(kSelector, kSelectorValue[sel] & 0xFFF);
    // The polarity differs between the switches. A slot's own number means on for the second
    // (0x529) and first (0x526), but off for the third (0x52F).
    draw->selectDefault(kSwitchSecond, mpSwing->mSwitch[1] ? 0x529 : 0x528);
    draw->selectDefault(kSwitchFirst, mpSwing->mSwitch[0] ? 0x526 : 0x527);
    draw->selectDefault(kSwitchThird, mpSwing->mSwitch[2] ? 0x530 : 0x52F);
    draw->selectDefault(kSwingEnable, kSwingEnable);
    setupBasis(draw);
    // The weights are fixed at 1 here, so mWeight has no part in a model's winds.
    if (sScene* scene = IScene()) scene->setupGrassWinds(draw, 8, box, mWindMask, mWindGroup, getFrequencyFactor(), 1.0f, 1.0f);
}

// Builds a direction and a 4x4 matrix and writes them with the shadow offset as one block. In a
// shadow pass the axes come from the light direction alone; otherwise they are the inverse view's
// axes, tilted by the camera's pitch.
void cSwingModel::setupBasis(cDraw* draw) {
    if (!draw) return;
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float d[3];
    const float* dir = draw->getCameraDirection();
    const float L[3] = {dir ? dir[0] : 0.0f, dir ? dir[1] : 0.0f, dir ? dir[2] : -1.0f};
    const bool shadow = (draw->mGroupMask & kShadowPassBits) != 0;
    // A direction too short to normalise falls through to the camera branch, even in a shadow
    // pass.
    if (shadow && L[0] * L[0] + L[1] * L[1] + L[2] * L[2] > kSwingEpsilon) {
        // In a shadow pass the context's camera is the light's view.
        const float h[3] = {0.0f, std::fabs(L[1]) > 0.9999f ? 0.0f : 1.0f, std::fabs(L[1]) > 0.9999f ? 1.0f : 0.0f};
        float l[3] = {L[0], L[1], L[2]}, r[3], u[3];
        normalise3(l);
        cross3(r, h, l);
        normalise3(r);
        cross3(u, l, r);
        // Row 3 keeps its identity values, so this matrix has no translation. Row 0 is -r and d is
        // r, which matches the other branch, where d is also the negated row 0.
        for (int k = 0; k < 3; ++k) m[0][k] = -r[k], m[1][k] = u[k], m[2][k] = -l[k];
        std::memcpy(d, r, sizeof d);
    } else {
        // asin is taken of a component kept inside [-1, 1]: a direction a
        // hair longer than unit would give NaN.
        const float a = -std::asin(std::clamp(L[1], -1.0f, 1.0f));
        const float s = std::sin(a), c = std::cos(a);
        // Rows 1 and 2 are mixed by the angle a while rows 0 and 3 are copied. With L[1] = -0.5, a
        // is 30 degrees, so row 1 becomes 0.866 of the view's row 1 plus 0.5 of its row 2.
        if (const float* v = draw->getInvViewMatrix()) {
            for (int k = 0; k < 4; ++k) {
                m[0][k] = v[k];
                m[1][k] = c * v[4 + k] + s * v[8 + k];
                m[2][k] = -s * v[4 + k] + c * v[8 + k];
                m[3][k] = v[12 + k];
            }
        } else {
            // Without an inverse view the same tilt is applied to the identity.
            m[1][1] = c, m[1][2] = s, m[2][1] = -s, m[2][2] = c;
        }
        for (int k = 0; k < 3; ++k) d[k] = -m[0][k];
        normalise3(d);
    }
    auto* b = static_cast<float*>(draw->writeBlock(kBasisBlock));
    if (!b) return;
    // The block is 20 floats: the direction, the offset in the fourth, then the 16 of the matrix.
    b[0] = d[0], b[1] = d[1], b[2] = d[2], b[3] = mShadowZOffset;
    std::memcpy(b + 4, m, sizeof m);
}

void cSwingModel::beginDraw(DrawState& out) const {
    // Zeroing comes first so that a side without a resource has null records and selects nothing.
    // It also leaves mpCurrent null until selectPrimitive runs.
    std::memset(static_cast<void*>(&out), 0, sizeof out);
    const rSwing* sides[2] = {mpSwing, mpAfterSwing};
    for (int i = 0; i < 2; ++i)
        if (sides[i]) {
            // No reference is taken, so both resources must stay set while the state is in use.
            out.mSide[i].mpBuffer = sides[i]->getBuffer();
            out.mSide[i].mpRecords = sides[i]->getRecords();
            out.mSide[i].mRecordNum = sides[i]->getRecordNum();
            out.mSide[i].mMode = sides[i]->mMode;
        }
}

void cSwingModel::selectPrimitive(DrawState& state, uint32_t n) {
    for (Side& s : state.mSide) s.mpCurrent = s.mpRecords && n < s.mRecordNum ? s.mpRecords + n : nullptr;
}

// Packs the sides that have data into streams from 1 upwards; stage is the next free stream.
void cSwingModel::bindSwingTextures(cDraw* draw, DrawState& state) const {
    if (!draw) return;
    uint32_t stage = 1;
    Side& sw = state.mSide[0];
    sw.mPresent = sw.mpCurrent ? sw.mpCurrent->present() : 0;
    if (sw.mPresent) {
        draw->setStreamFormat(1, sw.mMode ? kFormatMode1 : kFormatPlain1);
        draw->setStream(1, sw.mpBuffer, sw.mpCurrent->mViewWord, sw.mPresent);
        sw.mViewWord = sw.mpCurrent->mViewWord;
        stage = 2;
    }
    Side& af = state.mSide[1];
    if (af.mpCurrent) {
        af.mPresent = af.mpCurrent->present();
        if (af.mPresent) {
            // The format follows the stream, not the side. With no main data, a plain after-swing
            // goes to stream 1 as kFormatPlain1, stage becomes 2 and 0x53C is selected.
            const uint32_t format = af.mMode ? (stage == 1 ? kFormatMode1 : kFormatMode2)
                                             : (stage == 1 ? kFormatPlain1 : kFormatPlain2);
            draw->setStreamFormat(stage, format);
            draw->setStream(stage, af.mpBuffer, af.mpCurrent->mViewWord, af.mPresent);
            af.mViewWord = af.mpCurrent->mViewWord;
            ++stage;
        }
    }
    draw->selectDefault(kStageCount, stage == 1 ? 0x52A : stage == 2 ? 0x53C : 0x53D);
    // Streams left over are emptied so that an earlier primitive's buffer does not stay bound;
    // with both sides bound, stage is 3 and the loop does nothing.
    for (uint32_t s = stage; s <= 2; ++s) {
        draw->setStream(s, nullptr, 0, 0);
        draw->setStreamFormat(s, 0);
    }
    // The switches come from the main side's record alone; without one the flags are 0 and the
    // record switches are turned off.
    const uint32_t f = sw.mpCurrent ? sw.mpCurrent->mFlags : 0;
    setRecordSwitches(draw, (f >> 25 & 1) != 0, (f >> 26 & 1) != 0, (f >> 27 & 1) != 0,
                      (draw->mGroupMask & kShadowPassBits) == 0);
}

void cSwingModel::setRecordSwitches(cDraw* draw, bool enabled, bool first, bool second, bool notShadow) {
    if (!enabled) {
        // Turning off writes only this slot, and the other two keep what they had.
        draw->selectDefault(kRecordFirst, kRecordFirst);
        return;
    }
    draw->selectDefault(kRecordFirst, first ? 0x539 : 0x538);
    draw->selectDefault(kRecordSecond, second ? 0x537u : uint32_t(kRecordSecond));
    draw->selectDefault(kShadowSwitch, notShadow ? uint32_t(kShadowSwitch) : 0x532u);
}

void cSwingModel::setupPrimitive(cDraw* draw, const aabb& box, const DrawState& state) const {
    if (!draw) return;
    const rSwing::Record* q = state.mSide[0].mpCurrent;
    const rSwing::Record* p = state.mSide[1].mpCurrent;
    // A lone after-swing record moves into first place, so it is written through the one-record
    // block and its own noWind decides the winds.
    if (!hasData(q) && hasData(p)) q = p, p = nullptr;
    if (!hasData(q)) {
        draw->selectDefault(kNoSwingSlot, 0x417);
        return;
    }
    if (sScene* scene = IScene()) {
        // A record without wind asks for zero winds, in place of the eight requested in setupDraw.
        if (q->noWind()) scene->setupGrassWinds(draw, 0, aabb{}, 0, 0xFFFFFFFFu, 1.0f, 1.0f, 1.0f);
        else scene->setupGrassWinds(draw, 8, box, mWindMask, mWindGroup, getFrequencyFactor(), 1.0f, 1.0f);
    }
    const bool two = hasData(p);
    auto* b = static_cast<float*>(draw->writeBlock(two ? kTwoRecordBlock : kOneRecordBlock));
    if (!b) return;
    // Only x, y and z: the fourth components keep the block's defaults.
    const rSwing::Record* rows[2] = {q, p};
    // Each record takes eight floats: the second one's mA starts at float 8 and its mB at float
    // 12.
    for (int r = 0; r < (two ? 2 : 1); ++r) {
        std::memcpy(b + 8 * r, rows[r]->mA, 12);
        std::memcpy(b + 8 * r + 4, rows[r]->mB, 12);
    }
}
