/*
 * Each frame this code turns four sequence words into part visibility or hook calls. move() runs
 * the base step, then builds each word from motion layer 0 merged with the override mask and
 * value, and the kind that the sequence setting gives for that channel decides where the word
 * goes. The unit owns one reference to its setting, created in the constructor and exchangeable
 * through the property list; with no setting, only the base step runs.
 */
#include "engine/model/cUnitModelEx.h"

#include "engine/core/KxPropertyList.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/uModelMotionSource.h"

KX_IMPLEMENT_CLASS(cUnitModelEx, uModel)

namespace {

cUnitModelEx* asEx(void* o) { return static_cast<cUnitModelEx*>(o); }
KxObject* propGetSetting(void* o, uint32_t) { return asEx(o)->getSeqSetting(); }
// Null clears the setting, while an object of another class is ignored and the current setting
// stays.
void propSetSetting(void* o, KxObject* v, uint32_t) {
    if (!v) asEx(o)->setSeqSetting(nullptr);
    else if (auto* s = kxCast<cResSeqSetting>(v)) asEx(o)->setSeqSetting(s);
}

} // namespace

cUnitModelEx::cUnitModelEx() {
    mpSeqSetting = new cResSeqSetting;
    if (mpSeqSetting) mpSeqSetting->mAttr = 0x16;
}

cUnitModelEx::~cUnitModelEx() {
    if (mpSeqSetting) mpSeqSetting->release();
    mpSeqSetting = nullptr;
}

void cUnitModelEx::setSeqSetting(cResSeqSetting* setting) {
    // The new reference is taken before the old one is dropped, so setting the same object again
    // cannot free it in between.
    if (setting) setting->addRef();
    if (mpSeqSetting) mpSeqSetting->release();
    mpSeqSetting = setting;
}

uint32_t cUnitModelEx::sequenceWord(uint32_t i) const {
    i &= 3;
    // Mask bits choose the override, the rest keep the motion: motion 1100, mask 0110 and value
    // 0010 give 1000 | 0010 = 1010.
    return (mMotion[0].mSequence[i] & ~mSeqMask[i]) | (mSeqValue[i] & mSeqMask[i]);
}

uint32_t cUnitModelEx::sequenceEntryBits(uint32_t i) const {
    i &= 3;
    const void* record = mMotion[0].mMotionNo != 0xFFFF ? mMotion[0].mpSequence[i].mpRecord : nullptr;
    if (!record) return 0xFFFFFFFFu;
    uint32_t bits = 0;
    for (uint32_t j = 0; j < 32; ++j) {
        const int32_t target = motionsrc::sequenceTarget(record, j);
        // Same range test as in move(): entries 3, 200, 7 in the first three places set bits 0 and
        // 2 but not bit 1.
        if (target >= 0 && target < 128) bits |= 1u << j;
    }
    return bits;
}

void cUnitModelEx::move() {
    uModel::move();
    if (!mpSeqSetting) return;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t word = sequenceWord(i);
        const int32_t kind = mpSeqSetting->mSequence[i];
        const void* record = mMotion[0].mMotionNo != 0xFFFF ? mMotion[0].mpSequence[i].mpRecord : nullptr;
        switch (kind) {
        // Bit j drives the part named by entry j: word 101 with entries 3, 7, 9 turns parts 3 and
        // 9 on and 7 off.
        case 0x1000:
            for (uint32_t j = 0; j < 32; ++j) {
                const int32_t target = record ? motionsrc::sequenceTarget(record, j) : 0;
                if (target >= 0 && target < 128) setPartsDisp(((word >> j) & 1) != 0, uint32_t(target));
            }
            break;
        case 0xF000: onSequenceChannel0(i, word); break;
        case 0xF001: onSequenceChannel1(i, word); break;
        case 0xF002: onSequenceChannel2(i, word); break;
        case 0xF003: onSequenceChannel3(i, word); break;
        default: break;
        }
    }
}

void cUnitModelEx::createPropertyList(KxPropertyList* list) {
    uModel::createPropertyList(list);
    list->addMarker(PT_GROUP, "Sequence Control", 6);
    KxPropertyNode n;
    n.initCustomAccessor(this, "usage setting", "resource", kxPropFn(&propGetSetting), kxPropFn(&propSetSetting), 0x80,
                         nullptr, nullptr);
    list->addProperty(n);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}
