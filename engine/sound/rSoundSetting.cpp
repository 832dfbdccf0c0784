/*
 * Loads and serves sound settings of several kinds: equaliser and reverb records found by id,
 * distance curves evaluated to a gain, and a speaker layout kept as XML. The equaliser and reverb
 * classes share one path, in which the records are read into an array, an id table of array
 * positions is built from it, and lookups go through that table. The curve set instead keeps its
 * file image and points into it, so its curves are valid only as long as the image. The speaker
 * set hands reading and writing to the serializer.
 */
#include "engine/sound/rSoundSetting.h"

#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/sound/SoundFile.h"

#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rSoundEQ, cResource)
KX_IMPLEMENT_CLASS_FLAGS(rSoundEQ::cEQData, KxObject, "rSoundEQ::cEQData", 0)
KX_IMPLEMENT_CLASS(rSoundReverb, cResource)
KX_IMPLEMENT_CLASS_FLAGS(rSoundReverb::cSoundReverbData, KxObject, "rSoundReverb::cSoundReverbData", 0)
KX_IMPLEMENT_CLASS(rSoundCurveSet, cResource)
KX_IMPLEMENT_CLASS(rSoundSpeakerSetXml, cResource)

using namespace nSoundFile;

namespace {

// Converts decibels to a linear factor: 0 dB gives 1, -20 dB gives 0.1, and anything from -96 dB
// down counts as full silence instead of a tiny remainder.
float level(float db) { return db <= -96.0f ? 0.0f : std::pow(10.0f, db / 20.0f); }

// Only three letters are copied, so byte 3 stays zero from the memset. That matches the four-byte
// comparison in loadRecords, which includes the terminating zero of the magic string. Byte 4 is
// the version tested there.
void initHeader(uint8_t* h, const char* magic) {
    std::memset(h, 0, 12);
    std::memcpy(h, magic, 3);
    h[4] = 2;
}

// Reads an "equ" or "rev_win" image into the record array: the header is
// kept when magic and version match, the records are read either way, but
// only the whole ones the file holds. False (records kept) for an empty or
// short stream.
template <class Record>
bool loadRecords(KxStream* stream, const KxDTI& type, const char* magic, uint32_t recordSize, uint8_t* header,
                 KxArray& records) {
    uint32_t size = 0;
    uint8_t* b = readWhole(stream, type, &size);
    if (!b) return false;
    // Returning before deleteAll is what keeps the previous records on a short stream.
    if (size < 12) {
        freeBlock(type, b);
        return false;
    }
    if (std::memcmp(b, magic, 4) == 0 && b[4] == 2) std::memcpy(header, b, 12);
    records.deleteAll();
    const uint32_t stated = loadLE<uint16_t>(b + 6);
    const uint32_t present = (size - 12) / recordSize;
    // The stated count is trusted only as far as the data goes. If the header says 5 and 200 bytes
    // follow it, a record size of 72 gives 200 / 72 = 2 whole records, and 2 are read.
    const uint32_t n = stated < present ? stated : present;
    for (uint32_t i = 0; i < n; ++i) {
        Record* r = new Record;
        if (!r) break;
        // Once added, a record belongs to the array and is deleted through it. One that could not
        // be added has no owner and must be deleted here. The records read so far stay, and the
        // load still counts as successful.
        if (records.add(r) == 0xFFFFFFFFu) {
            delete r;
            break;
        }
        const uint8_t* at = b + 12 + size_t(i) * recordSize;
        // A record starts with its id, and the parameters follow from byte 4. set() copies the
        // values out one by one, so the image can be freed after the loop.
        r->set(at + 4, loadLE<uint32_t>(at), "NONE");
    }
    freeBlock(type, b);
    return true;
}

// Passed as function pointers so that one id table class serves both record types. The casts are
// unchecked: each must be used only with an array of its own type.
uint32_t eqId(KxObject* o) { return static_cast<rSoundEQ::cEQData*>(o)->mId; }
uint32_t reverbId(KxObject* o) { return static_cast<rSoundReverb::cSoundReverbData*>(o)->mId; }

} // namespace

// ---- the id table ----

SoundIdTable::~SoundIdTable() { delete[] mpTable; }

// The table maps an id to a position in the records array, not to a record, so it has to be
// rebuilt whenever that array changes. Null elements report 0xFFFFFFFF as their id.
void SoundIdTable::build(const KxArray& records, uint32_t (*idOf)(KxObject*)) {
    delete[] mpTable;
    mpTable = nullptr;
    mLength = 0;
    const uint32_t n = records.getLength();
    uint16_t length = 0;
    mpTable = buildLookup(n, [&](uint32_t i) { return records.getElement(i) ? idOf(records.getElement(i)) : 0xFFFFFFFFu; },
                          &length);
    mLength = length;
    // Without a usable id the table still has its one slot.
    if (!mpTable && (mpTable = new (std::nothrow) uint16_t[1])) {
        // The single slot says "no record": find(0) reads 0xFFFF, and higher ids fall outside the
        // length. With a table present, find does not go on to scan the array.
        mpTable[0] = 0xFFFF;
        mLength = 1;
    }
}

// Takes the same idOf as build. Ids beyond the table, empty slots and positions past the end of
// the array all give null. The scan over the records serves only when there is no table at all.
KxObject* SoundIdTable::find(const KxArray& records, int32_t id, uint32_t (*idOf)(KxObject*)) const {
    if (mpTable) {
        if (id < 0 || uint32_t(id) >= mLength) return nullptr;
        const uint16_t slot = mpTable[id];
        return slot == 0xFFFF || slot >= records.getLength() ? nullptr : records.getElement(slot);
    }
    for (uint32_t i = 0; i < records.getLength(); ++i)
        if (KxObject* r = records.getElement(i); r && idOf(r) == uint32_t(id)) return r;
    return nullptr;
}

// ---- rSoundEQ ----

void rSoundEQ::cEQData::createPropertyList(KxPropertyList* list) {
    // Each entry passes the address of a member, so the type tag has to match that member's width
    // and kind. All values that set() fills from a file record are listed here.
    KxObject::createPropertyList(list);
    list->addField(this, PT_U32, "mId", &mId, 0);
    list->addField(this, PT_U32, "mEffectType", &mEffectType, 0);
    list->addField(this, PT_U32, "mCategory", &mCategory, 0);
    list->addField(this, PT_U32, "mEnable", &mEnable, 0);
    list->addField(this, PT_U32, "mLowType", &mLowType, 0);
    list->addField(this, PT_U32, "mHighType", &mHighType, 0);
    list->addField(this, PT_F32, "mLowFreq", &mLowFreq, 0);
    list->addField(this, PT_F32, "mLowGain", &mLowGain, 0);
    list->addField(this, PT_F32, "mLowQ", &mLowQ, 0);
    list->addField(this, PT_F32, "mMidLowFreq", &mMidLowFreq, 0);
    list->addField(this, PT_F32, "mMidLowGain", &mMidLowGain, 0);
    list->addField(this, PT_F32, "mMidLowQ", &mMidLowQ, 0);
    list->addField(this, PT_F32, "mMidHighFreq", &mMidHighFreq, 0);
    list->addField(this, PT_F32, "mMidHighGain", &mMidHighGain, 0);
    list->addField(this, PT_F32, "mMidHighQ", &mMidHighQ, 0);
    list->addField(this, PT_F32, "mHighFreq", &mHighFreq, 0);
    list->addField(this, PT_F32, "mHighGain", &mHighGain, 0);
    list->addField(this, PT_F32, "mHighQ", &mHighQ, 0);
}

// Expects 68 readable bytes: five 32-bit words, then twelve floats from byte 20. With null
// parameters nothing changes, not even the id and name.
void rSoundEQ::cEQData::set(const void* params, uint32_t id, const char* name) {
    if (!params) return;
    const uint8_t* p = static_cast<const uint8_t*>(params);
    mId = id;
    uint32_t* words[5] = {&mEffectType, &mCategory, &mEnable, &mLowType, &mHighType};
    for (int i = 0; i < 5; ++i) *words[i] = loadLE<uint32_t>(p + 4 * i);
    // The order of this array is the file order. mMidHighFreq, at position 6, is read from byte 20
    // + 24 = 44; moving an entry changes which value it gets.
    float* floats[12] = {&mLowFreq,     &mLowGain,     &mLowQ,     &mMidLowFreq, &mMidLowGain, &mMidLowQ,
                         &mMidHighFreq, &mMidHighGain, &mMidHighQ, &mHighFreq,   &mHighGain,   &mHighQ};
    for (int i = 0; i < 12; ++i) *floats[i] = loadLE<float>(p + 20 + 4 * i);
    mName = name;
}

rSoundEQ::rSoundEQ() {
    mAttr = 22;
    initHeader(mHeader, "EQU");
    // Makes the array the owner of its records, as loadRecords relies on when it hands them over.
    mRecords.mAutoDelete = true;
}

rSoundEQ::~rSoundEQ() { mRecords.deleteAll(); }

// The id table is rebuilt only after a successful read. On failure both the old records and the
// old table remain, and they still fit together.
bool rSoundEQ::load(KxStream* stream) {
    if (!loadRecords<cEQData>(stream, DTI, "EQU", kRecordSize, mHeader, mRecords)) return false;
    mIds.build(mRecords, eqId);
    return true;
}

rSoundEQ::cEQData* rSoundEQ::find(int32_t id) const {
    return static_cast<cEQData*>(mIds.find(mRecords, id, eqId));
}

// ---- rSoundReverb ----

void rSoundReverb::cSoundReverbData::createPropertyList(KxPropertyList* list) {
    // mKind and mGroup are read from the file by set() but are not offered as properties.
    KxObject::createPropertyList(list);
    list->addField(this, PT_U32, "mId", &mId, 0);
    list->addField(this, PT_F32, "mOutputLevel", &mOutputLevel, 0);
    list->addField(this, PT_F32, "flWetDryMix", &flWetDryMix, 0);
    list->addField(this, PT_S32, "lRoom", &lRoom, 0);
    list->addField(this, PT_S32, "lRoomHF", &lRoomHF, 0);
    list->addField(this, PT_F32, "flRoomRolloffFactor", &flRoomRolloffFactor, 0);
    list->addField(this, PT_F32, "flDecayTime", &flDecayTime, 0);
    list->addField(this, PT_F32, "flDecayHFRatio", &flDecayHFRatio, 0);
    list->addField(this, PT_S32, "lReflections", &lReflections, 0);
    list->addField(this, PT_F32, "flReflectionsDelay", &flReflectionsDelay, 0);
    list->addField(this, PT_S32, "lReverb", &lReverb, 0);
    list->addField(this, PT_F32, "flReverbDelay", &flReverbDelay, 0);
    list->addField(this, PT_F32, "flDiffusion", &flDiffusion, 0);
    list->addField(this, PT_F32, "flDensity", &flDensity, 0);
    list->addField(this, PT_F32, "flHFReference", &flHFReference, 0);
}

// Expects 64 readable bytes, sixteen 4-byte values without gaps. The mix of integers and floats
// follows the member types, so a new or moved field shifts every offset after it. Null parameters
// leave the record untouched.
void rSoundReverb::cSoundReverbData::set(const void* params, uint32_t id, const char* name) {
    if (!params) return;
    const uint8_t* p = static_cast<const uint8_t*>(params);
    mId = id;
    mKind = loadLE<uint32_t>(p);
    mGroup = loadLE<uint32_t>(p + 4);
    mOutputLevel = loadLE<float>(p + 8);
    flWetDryMix = loadLE<float>(p + 12);
    lRoom = loadLE<int32_t>(p + 16);
    lRoomHF = loadLE<int32_t>(p + 20);
    flRoomRolloffFactor = loadLE<float>(p + 24);
    flDecayTime = loadLE<float>(p + 28);
    flDecayHFRatio = loadLE<float>(p + 32);
    lReflections = loadLE<int32_t>(p + 36);
    flReflectionsDelay = loadLE<float>(p + 40);
    lReverb = loadLE<int32_t>(p + 44);
    flReverbDelay = loadLE<float>(p + 48);
    flDiffusion = loadLE<float>(p + 52);
    flDensity = loadLE<float>(p + 56);
    flHFReference = loadLE<float>(p + 60);
    mName = name;
}

rSoundReverb::rSoundReverb() {
    mAttr = 22;
    initHeader(mHeader, "REV");
    mRecords.mAutoDelete = true;
}

rSoundReverb::~rSoundReverb() { mRecords.deleteAll(); }

void rSoundReverb::createPropertyList(KxPropertyList* list) {
    // The record array is added ahead of the base class properties, the reverse of the order used
    // by the other lists here.
    list->addField(this, PT_CLASS, "mReverb", &mRecords, 0);
    cResource::createPropertyList(list);
}

bool rSoundReverb::load(KxStream* stream) {
    if (!loadRecords<cSoundReverbData>(stream, DTI, "REV", kRecordSize, mHeader, mRecords)) return false;
    mIds.build(mRecords, reverbId);
    return true;
}

rSoundReverb::cSoundReverbData* rSoundReverb::find(int32_t id) const {
    return static_cast<cSoundReverbData*>(mIds.find(mRecords, id, reverbId));
}

// ---- rSoundCurveSet ----

rSoundCurveSet::rSoundCurveSet() { mAttr = 18; }

rSoundCurveSet::~rSoundCurveSet() { releaseData(); }

// The curves hold pointers into the image, so both go together. The counts drop to zero as well,
// which makes getLevel answer 1.0 and save write an empty set.
void rSoundCurveSet::releaseData() {
    delete[] mpCurves;
    mpCurves = nullptr;
    freeBlock(DTI, mpImage);
    mpImage = nullptr;
    mImageSize = 0;
    mEntryCount = mCurveCount = 0;
}

// Everything is built in local variables and taken over only at the end, so a failed load leaves
// the previous set in use. The image is laid out as header, entries, a table of curve offsets, and
// the curves those offsets lead to.
bool rSoundCurveSet::load(KxStream* stream) {
    uint32_t size = 0;
    uint8_t* b = readWhole(stream, DTI, &size);
    if (!b) return false;
    bool ok = size >= kHeaderSize && std::memcmp(b, "SCST", 4) == 0 && loadLE<uint32_t>(b + 4) == kVersion;
    // A bad header gives zero counts, so the size arithmetic and the allocation below have nothing
    // to act on.
    const uint32_t e = ok ? loadLE<uint32_t>(b + 8) : 0;
    const uint32_t c = ok ? loadLE<uint32_t>(b + 12) : 0;
    const uint64_t tableAt = kHeaderSize + uint64_t(e) * kEntrySize;
    ok = ok && fits(kHeaderSize, e, kEntrySize, size) && fits(tableAt, c, 4, size);
    Curve* curves = ok && c ? new (std::nothrow) Curve[c] : nullptr;
    ok = ok && (!c || curves);
    for (uint32_t i = 0; ok && i < c; ++i) {
        // Each curve, its header and both point runs, lies inside the image.
        const uint64_t at = loadLE<uint32_t>(b + tableAt + size_t(i) * 4);
        if (!fits(at, 1, kCurveHeaderSize, size)) {
            ok = false;
            break;
        }
        const uint8_t* h = b + at;
        Curve& x = curves[i];
        x.points[0] = loadLE<uint32_t>(h);
        x.points[1] = loadLE<uint32_t>(h + 4);
        x.maxDistance = loadLE<float>(h + 8);
        x.startDb[0] = loadLE<float>(h + 12);
        x.startDb[1] = loadLE<float>(h + 16);
        x.endDb[0] = loadLE<float>(h + 20);
        x.endDb[1] = loadLE<float>(h + 24);
        // The sum of the two point counts is formed in 64 bits, because two large 32-bit counts
        // could otherwise wrap to a small one and pass.
        if (!fits(at + kCurveHeaderSize, uint64_t(x.points[0]) + x.points[1], 8, size)) {
            ok = false;
            break;
        }
        // The points are not copied; each is 8 bytes, a position and a level in dB. With counts 3
        // and 2, the second run starts 24 bytes after the first, and the check above asked for 40
        // bytes.
        x.data[0] = h + kCurveHeaderSize;
        x.data[1] = x.data[0] + size_t(x.points[0]) * 8;
    }
    if (!ok) {
        delete[] curves;
        freeBlock(DTI, b);
        return false;
    }
    releaseData();
    mpImage = b;
    mImageSize = size;
    mEntryCount = e;
    mCurveCount = c;
    mpCurves = curves;
    return true;
}

bool rSoundCurveSet::save(KxStream* stream) {
    Out o(stream);
    o.bytes("SCST", 4);
    o.u32(kVersion);
    o.u32(mEntryCount);
    o.u32(mCurveCount);
    // The entries are copied unchanged from the image. With none, the image may be null and must
    // not be touched.
    if (mEntryCount) o.bytes(mpImage + kHeaderSize, mEntryCount * kEntrySize);
    // The first curve follows the offset table, and the rest are packed behind it in number order.
    // Curve numbers in the entries therefore stay valid although offsets may differ from the
    // loaded file. Two table slots that shared one curve get a copy each.
    uint64_t at = kHeaderSize + uint64_t(mEntryCount) * kEntrySize + uint64_t(mCurveCount) * 4;
    for (uint32_t i = 0; i < mCurveCount; ++i) {
        if (at > 0xFFFFFFFFu) return false;
        o.u32(uint32_t(at));
        at += kCurveHeaderSize + (uint64_t(mpCurves[i].points[0]) + mpCurves[i].points[1]) * 8;
    }
    for (uint32_t i = 0; i < mCurveCount; ++i) {
        const Curve& x = mpCurves[i];
        o.u32(x.points[0]);
        o.u32(x.points[1]);
        o.f32(x.maxDistance);
        o.f32(x.startDb[0]);
        o.f32(x.startDb[1]);
        o.f32(x.endDb[0]);
        o.f32(x.endDb[1]);
        // One write covers both runs, since load places the second directly behind the first.
        o.bytes(x.data[0], uint32_t((uint64_t(x.points[0]) + x.points[1]) * 8));
    }
    return o.ok;
}

// Gives the linear gain of entry n at distance d. The entry leads to a curve number chosen by
// kind, and a selects which of the curve's two point runs applies: up to 2047 the first, above it
// the second. Whatever is absent gives 1.0, which leaves the volume as it is.
float rSoundCurveSet::getLevel(uint32_t kind, uint32_t n, float d, uint32_t a) const {
    if (!mpImage || n >= mEntryCount || kind > KIND_LFE) return 1.0f;
    // An entry holds one 16-bit curve number per kind, starting at byte 2: kind 0 reads byte 2,
    // kind 1 byte 4. Negative numbers mean no curve.
    const int16_t number = loadLE<int16_t>(mpImage + kHeaderSize + size_t(n) * kEntrySize + 2 + 2 * kind);
    // A curve the set does not hold gives 1.0, as a missing one does.
    if (number < 0 || uint32_t(number) >= mCurveCount) return 1.0f;
    const Curve& c = mpCurves[number];
    const int k = a > 2047 ? 1 : 0;
    // Written as a negated comparison so that a NaN distance also ends here. A maxDistance of 0
    // does too for any distance from 0 up, which keeps it out of the division.
    if (!(d < c.maxDistance)) return level(c.endDb[k]);
    float x = d / c.maxDistance;
    if (!(x > 0.0f)) x = 0.0f;
    // The start and end levels act as points at 0 and 1, and the loop narrows this bracket round
    // x. It stops at the first point beyond x, so points must be stored by rising position, as
    // fractions of maxDistance.
    float lx = 0.0f, lv = level(c.startDb[k]), ux = 1.0f, uv = level(c.endDb[k]);
    for (uint32_t i = 0; i < c.points[k]; ++i) {
        const float px = loadLE<float>(c.data[k] + size_t(i) * 8);
        const float pv = level(loadLE<float>(c.data[k] + size_t(i) * 8 + 4));
        if (px > x) {
            ux = px;
            uv = pv;
            break;
        }
        lx = px;
        lv = pv;
    }
    const float span = ux - lx;
    // Guards the division. A NaN position can lead here, since px > x is false for it and it
    // becomes the lower end.
    if (!(span > 0.0f)) return lv;
    // Interpolates between gains, not decibels. With maxDistance 100, d 25, a start of 0 dB and a
    // point at 0.5 with -20 dB, x is 0.25 and the result is 1 + 0.25 / 0.5 * (0.1 - 1) = 0.55.
    return lv + (x - lx) / span * (uv - lv);
}

// ---- rSoundSpeakerSetXml ----

rSoundSpeakerSetXml::rSoundSpeakerSetXml() { mAttr = 14; }

rSoundSpeakerSetXml::~rSoundSpeakerSetXml() {
    // The loop variable is a reference to the pointer, so setting it to null clears the array
    // element itself.
    for (cResource*& r : mpDirectionalCurve) {
        if (r) r->release();
        r = nullptr;
    }
}

void rSoundSpeakerSetXml::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_U32, "mCoordinate", &mCoordinate, 0);
    list->addField(this, PT_U32, "mSpeakerSetting", &mSpeakerSetting, 0);
    list->addField(this, PT_VECTOR3, "mSpeakerPosition", mSpeakerPosition, PF_ARRAY, kSpeakers);
    list->addField(this, PT_VECTOR3, "mSpeakerOrientation", mSpeakerOrientation, PF_ARRAY, kSpeakers);
    KxPropertyNode n;
    // The curve array holds resource pointers, not plain values, so it is described by a custom
    // node of type "resource" with one element per speaker.
    n.initCustom(this, "mpDirectionalCurve", "resource", mpDirectionalCurve, PF_ARRAY, kSpeakers);
    list->addProperty(n);
}

bool rSoundSpeakerSetXml::load(KxStream* stream) {
    if (!stream || !stream->isReadable()) return false;
    KxSerializer s(0x10000);
    // The root name has to be the same as in save, or files written there would not be recognised
    // here. A null result from the serializer is reported as failure.
    return s.loadXml(stream, "SoundSpeakerSet", this, 0, false) != nullptr;
}

bool rSoundSpeakerSetXml::save(KxStream* stream) {
    KxSerializer s(0x10000);
    return s.saveXml(stream, "SoundSpeakerSet", this, 0, false);
}
