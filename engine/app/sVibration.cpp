/*
 * Loads vibration lists and plays their entries as pad motor levels and camera shake. rVibration
 * holds one data block whose list words point at pad and camera records; sVibration starts an
 * entry from a list number and lets it hold its own reference to the resource. Each update derives
 * a time step, advances the entries in use, then mixes those of the top priority into the pad and
 * viewport outputs. getPadLevel1, getPadLevel2 and getShakenView read these outputs, so a new
 * request has no effect until the next update.
 */
#include "engine/app/sVibration.h"

#include "engine/app/cUnit.h"
#include "engine/app/sMain.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxMatrixOps.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(rVibration, cResource)
KX_IMPLEMENT_CLASS(sVibration, cSystem)

namespace {

// Set by the constructor and cleared by the destructor, so IVibration gives null before the system
// exists and after it is gone.
constinit sVibration* gVibration = nullptr;

// Copies bytes instead of casting the pointer, because record offsets in the data may have any
// alignment. The value is taken in the machine's own byte order.
uint32_t readU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t readU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
float readF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// A float of time units to a whole count, as the frame's cast would give it;
// values without a count (negative, too large, not a number) give 0 or the
// largest.
int32_t toCount(double v) {
    // Written as a negated test so that a NaN, which fails every comparison, also ends up as 0.
    if (!(v > 0.0)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

} // namespace

sVibration* IVibration() { return gVibration; }

// ---- resource ----

rVibration::rVibration() { mAttr = 22; }

rVibration::~rVibration() { freeData(); }

// The block must go back to the allocator of the class's category, the same one setData and load
// take it from. Only the pointer is cleared here; the caller sets the size and counts.
void rVibration::freeData() {
    if (mpData) kxGetAllocator(DTI.getCategory())->free(mpData);
    mpData = nullptr;
}

void rVibration::unload() {
    freeData();
    mDataSize = 0;
    mBaseFps = 0.0f;
    mListNum = 0;
    mAttr = 22;
}

// Takes a private copy, so the caller keeps its own buffer. The contents are not checked here,
// which is why the word and record getters test the bounds on each read.
bool rVibration::setData(const void* data, uint32_t size, float baseFps, uint32_t listNum) {
    if (!data || size == 0) return false;
    auto* block = static_cast<uint8_t*>(kxGetAllocator(DTI.getCategory())->alloc(size, 16));
    if (!block) return false;
    std::memcpy(block, data, size);
    // The old block is freed only after the copy, so a failed allocation leaves the resource as it
    // was, and data may even point into the old block.
    freeData();
    mpData = block;
    mDataSize = size;
    mBaseFps = baseFps;
    mListNum = listNum;
    return true;
}

// Reads from the stream's current position to its end into a temporary buffer, checks it there,
// and only then replaces the block. On failure the data already held stays in place.
bool rVibration::load(KxStream* stream) {
    if (!stream) return false;
    const uint32_t size = stream->getSize();
    const uint32_t at = stream->tell();
    const uint32_t n = at <= size ? size - at : 0;
    // Also keeps the later n - kHeaderSize from wrapping below zero.
    if (n < kHeaderSize) return false;
    KxAllocator* temp = kxGetAllocator(5);
    auto* file = static_cast<uint8_t*>(temp->alloc(n, 16));
    if (!file) return false;
    // Once a check fails, the header fields below read as 0 and the remaining steps are skipped,
    // down to the free of the buffer.
    bool ok = stream->read(file, n) == n && readU32(file) == kMagic && readU32(file + 4) == kVersion;
    const uint32_t dataSize = ok ? readU32(file + 8) : 0;
    const uint16_t baseFps = ok ? readU16(file + 12) : 0;
    const uint32_t listNum = ok ? readU16(file + 14) : 0;
    // The header's size, count and offsets come from the file: the data
    // must lie in it, the list in the data, and each record in the data.
    // A rate of 0 would never advance a vibration.
    ok = ok && dataSize != 0 && dataSize <= n - kHeaderSize && uint64_t(listNum) * kEntrySize <= dataSize &&
         baseFps != 0;
    const uint8_t* data = file + kHeaderSize;
    // Each list entry starts with two words, the pad word and the camera word. The low 8 bits are
    // the part type and the upper 24 the record's byte offset in the data: 0x00004001 is type 1 at
    // offset 64. Offset 0 means no record and passes.
    for (uint32_t i = 0; ok && i < listNum; ++i) {
        for (uint32_t w = 0; w < 2 && ok; ++w) {
            const uint32_t offset = readU32(data + i * kEntrySize + w * 4) >> 8;
            if (offset != 0 && uint64_t(offset) + kRecordSize > dataSize) ok = false;
        }
    }
    if (ok) {
        auto* block = static_cast<uint8_t*>(kxGetAllocator(DTI.getCategory())->alloc(dataSize, 16));
        ok = block != nullptr;
        if (ok) {
            std::memset(block, 0, dataSize);
            std::memcpy(block, data, dataSize);
            // Runs only when the new block is filled, so there is no point at which a failed load
            // has lost the old data.
            freeData();
            mpData = block;
            mDataSize = dataSize;
            mBaseFps = float(baseFps);
            mListNum = listNum;
        }
    }
    temp->free(file);
    return ok;
}

// Writes the header fields at the offsets load reads them from (0, 4, 8, 12 and 14), then the data
// block unchanged. Record offsets count from the start of the data, not of the file, so they need
// no adjusting.
bool rVibration::save(KxStream* stream) {
    if (!stream || !mpData || mDataSize == 0) return false;
    // Summed in 64 bits so that a data size near the 32-bit limit is refused instead of wrapping
    // to a small buffer.
    const uint64_t total = uint64_t(kHeaderSize) + mDataSize;
    if (total > UINT32_MAX) return false;
    KxAllocator* temp = kxGetAllocator(5);
    auto* buf = static_cast<uint8_t*>(temp->alloc(size_t(total), 16));
    if (!buf) return false;
    const uint32_t magic = kMagic, version = kVersion;
    const uint16_t fps = uint16_t(toCount(mBaseFps)), count = uint16_t(mListNum);
    std::memcpy(buf, &magic, 4);
    std::memcpy(buf + 4, &version, 4);
    std::memcpy(buf + 8, &mDataSize, 4);
    std::memcpy(buf + 12, &fps, 2);
    std::memcpy(buf + 14, &count, 2);
    std::memcpy(buf + kHeaderSize, mpData, mDataSize);
    const bool ok = stream->write(buf, uint32_t(total)) == total;
    temp->free(buf);
    return ok;
}

// Gives 0 for an index outside the list or the data. That reads as type 0 and offset 0, so hasPad
// and getPadRecord both treat it as no pad part.
uint32_t rVibration::getPadWord(uint32_t i) const {
    return i < mListNum && uint64_t(i + 1) * kEntrySize <= mDataSize ? readU32(mpData + i * kEntrySize) : 0;
}

uint32_t rVibration::getCameraWord(uint32_t i) const {
    return i < mListNum && uint64_t(i + 1) * kEntrySize <= mDataSize ? readU32(mpData + i * kEntrySize + 4) : 0;
}

// Returns false and leaves out untouched when there is no record or it would run past the data.
// The two motors have the same layout 16 bytes apart: start, end and duration at 16, 20 and 24,
// then at 32, 36 and 40.
bool rVibration::getPadRecord(uint32_t i, PadRecord* out) const {
    const uint32_t offset = getPadWord(i) >> 8;
    if (offset == 0 || uint64_t(offset) + kRecordSize > mDataSize) return false;
    const uint8_t* p = mpData + offset;
    out->flags = readU32(p);
    out->nearDistance = readF32(p + 8);
    out->farDistance = readF32(p + 12);
    out->start[0] = readF32(p + 16);
    out->end[0] = readF32(p + 20);
    out->duration[0] = readU32(p + 24);
    out->start[1] = readF32(p + 32);
    out->end[1] = readF32(p + 36);
    out->duration[1] = readU32(p + 40);
    return true;
}

// Same lookup as getPadRecord, through the entry's second word. kRecordSize has to cover the last
// field read, which ends at byte 44.
bool rVibration::getCameraRecord(uint32_t i, CameraRecord* out) const {
    const uint32_t offset = getCameraWord(i) >> 8;
    if (offset == 0 || uint64_t(offset) + kRecordSize > mDataSize) return false;
    const uint8_t* p = mpData + offset;
    out->flags = readU32(p);
    out->nearDistance = readF32(p + 8);
    out->farDistance = readF32(p + 12);
    out->amplitude = {readF32(p + 16), readF32(p + 20), readF32(p + 24), 0.0f};
    out->targetFactor = readF32(p + 28);
    out->period = readU32(p + 32);
    out->duration = readU32(p + 36);
    out->fadeLength = readU32(p + 40);
    return true;
}

void rVibration::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addAccessor(
        this, PT_U32, "mResourceSize",
        +[](void* o, uint32_t) -> uint32_t { return static_cast<rVibration*>(o)->mDataSize + uint32_t(sizeof(rVibration)); },
        nullptr, PF_READONLY);
    list->addField(this, PT_F32, "mBaseFps", &mBaseFps, PF_READONLY);
    list->addField(this, PT_U32, "mListNum", &mListNum, PF_READONLY);
}

// ---- system ----

namespace {
// A part type other than 1 is none: no further kinds exist, and one that
// never advanced would hold its entry for ever.
bool hasPad(const rVibration* r, uint32_t i) { return (r->getPadWord(i) & 0xFF) == 1; }
bool hasCamera(const rVibration* r, uint32_t i) { return (r->getCameraWord(i) & 0xFF) == 1; }

// A null unit counts as not alive, as does one in any state other than new or active.
bool alive(const cUnit* u) {
    const uint32_t s = u ? u->getBeFlag() : 0;
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE;
}

// The observer of a viewport: its camera's eye, or the origin.
vector3 observerOf(uint32_t viewport) {
    sCamera* c = ICamera();
    if (!c || viewport >= sCamera::kViewportCount) return kZeroVector;
    const uCamera* cam = c->getViewport(viewport).mpCamera;
    return cam ? cam->mCameraPos : kZeroVector;
}

// Weight by distance: 1 up to nearD, 0 from farD on, and linear between. With nearD 10, farD 30
// and a distance of 15 it gives (30 - 15) / 20 = 0.75. The division is reached only when d lies
// strictly between the two, so farD - nearD is above 0 there.
float weightFor(const vector3& observer, const vector3& at, float nearD, float farD) {
    const float dx = observer.x - at.x, dy = observer.y - at.y, dz = observer.z - at.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d <= nearD) return 1.0f;
    if (d >= farD) return 0.0f;
    return (farD - d) / (farD - nearD);
}
} // namespace

sVibration::sVibration() {
    gVibration = this;
    mVibPad = getDefaultPadMask();
    mVibCamera = getDefaultCameraMask();
}

sVibration::~sVibration() {
    if (mpVibration) mpVibration->release();
    mpVibration = nullptr;
    // Entries hold their own references to their resources, apart from the one released above, and
    // endEntry gives them back.
    for (Entry& e : mEntry)
        if (e.mParts) endEntry(e);
    if (gVibration == this) gVibration = nullptr;
}

void sVibration::reset() {
    if (mpVibration) mpVibration->release();
    mpVibration = nullptr;
    for (Entry& e : mEntry)
        if (e.mParts) endEntry(e);
    // Ids count from 0 again after a reset.
    mVibrationId = 0;
    for (PadOutput& o : mPadOutput) o = PadOutput{};
    for (ViewportOutput& o : mViewportOutput) o = ViewportOutput{};
}

void sVibration::setVibration(rVibration* r) {
    // The new reference is taken before the old one is released, so setting the resource that is
    // already set cannot free it in between.
    if (r) r->addRef();
    if (mpVibration) mpVibration->release();
    mpVibration = r;
}

void sVibration::setPadViewportNo(uint32_t pad, uint32_t value) {
    if (pad >= kPads) return;
    // Stepping past the last viewport wraps: up from 7 gives 0, down from 0 gives 7.
    if (value >= kViewports) value = mPadViewportNo[pad] == 0 ? kViewports - 1 : 0;
    mPadViewportNo[pad] = value;
}

// Drops the resource reference and frees the slot. mParts at 0 is what marks a slot as free; the
// other fields keep old values until startEntry clears them.
void sVibration::endEntry(Entry& e) {
    if (e.mpResource) e.mpResource->release();
    e.mpResource = nullptr;
    e.mParts = 0;
    e.mpUnit = nullptr;
}

// Claims a free slot and returns its id, or -1 when there is no resource, the list number is out
// of range, the entry has no playable part or all slots are taken. It takes no lock itself; the
// request methods hold one around it. A null resource means the system's own.
int32_t sVibration::startEntry(uint32_t listNo, uint32_t priority, uint32_t masks, rVibration* resource, Entry** out) {
    rVibration* r = resource ? resource : mpVibration;
    if (!r || listNo >= r->mListNum) return -1;
    const bool pad = hasPad(r, listNo), camera = hasCamera(r, listNo);
    if (!pad && !camera) return -1;
    Entry* e = nullptr;
    for (Entry& x : mEntry)
        if (!x.mParts) {
            e = &x;
            break;
        }
    if (!e) return -1;
    *e = Entry{};
    // The entry's own reference keeps the resource alive while it plays, even if setVibration
    // replaces the system's resource meanwhile.
    r->addRef();
    e->mpResource = r;
    e->mListNo = listNo;
    e->mPriority = priority;
    e->mId = mVibrationId;
    // Kept to 31 bits so that an id never turns negative as int32_t, since a negative value means
    // failure. After 0x7FFFFFFF comes 0.
    mVibrationId = (mVibrationId + 1) & 0x7FFFFFFFu;
    if (pad) {
        e->mParts |= PART_PAD;
        // Pads are bits 0 to 7 of masks and viewports bits 16 to 23: 0x000F0003 plays on pads 0
        // and 1 and shakes viewports 0 to 3.
        e->mPadMask = uint8_t(masks & 0xFF);
        // mState holds one hex digit per track: the lowest two for the motors, the third for the
        // camera, the fourth for the fade of finishAll. For motors and camera 1 is running and 2
        // is done, so a pad-only entry starts as 0x211 and a camera-only one as 0x122.
        e->mState |= 0x11;
    } else {
        e->mState |= 0x22;
    }
    if (camera) {
        e->mParts |= PART_CAMERA;
        e->mViewportMask = uint8_t((masks >> 16) & 0xFF);
        e->mState |= 0x100;
    } else {
        e->mState |= 0x200;
    }
    // Full weight is the default. It stays for requests without a position and for records that do
    // not weaken with distance.
    for (float& w : e->mPadWeight) w = 1.0f;
    for (float& w : e->mViewportWeight) w = 1.0f;
    e->mJoint = -1;
    *out = e;
    return int32_t(e->mId);
}

int32_t sVibration::requestVibration(uint32_t listNo, uint32_t priority, uint32_t masks, rVibration* resource) {
    cSystemLock l(this);
    Entry* e = nullptr;
    return startEntry(listNo, priority, masks, resource, &e);
}

int32_t sVibration::requestVibrationAtPosition(uint32_t listNo, uint32_t priority, const vector3& position,
                                               uint32_t masks, rVibration* resource) {
    cSystemLock l(this);
    Entry* e = nullptr;
    const int32_t id = startEntry(listNo, priority, masks, resource, &e);
    if (id < 0) return -1;
    e->mPosMode = POS_POINT;
    e->mPos = position;
    // Switches on the weight updates; with 0 here updateWeights returns at once. The direct call
    // below gives the entry its weights before its first update.
    e->mObserverMode = 1;
    updateWeights(*e);
    return id;
}

int32_t sVibration::requestVibrationOnUnit(uint32_t listNo, uint32_t priority, cUnit* unit, int32_t joint,
                                           uint32_t masks, rVibration* resource) {
    cSystemLock l(this);
    Entry* e = nullptr;
    const int32_t id = startEntry(listNo, priority, masks, resource, &e);
    if (id < 0) return -1;
    if (!alive(unit)) {
        // The slot was already claimed by startEntry, so it has to be given back along with its
        // resource reference. The id is used up all the same.
        endEntry(*e);
        return -1;
    }
    e->mPosMode = POS_UNIT;
    e->mpUnit = unit;
    e->mJoint = joint;
    e->mObserverMode = 1;
    updateWeights(*e);
    return id;
}

void sVibration::stopVibration(int32_t id) {
    if (id < 0) return;
    for (Entry& e : mEntry)
        if (e.mParts && e.mId == uint32_t(id)) endEntry(e);
}

void sVibration::stopAll() {
    for (Entry& e : mEntry)
        if (e.mParts) endEntry(e);
}

// Fades out the entries now playing over the given time instead of cutting them. Later requests
// are not affected.
void sVibration::finishAll(float seconds) {
    if (!(seconds > 0.001f)) return;
    const double units = double(seconds) * 1000.0;
    // The length is held in 16 bits: 0.5 seconds gives 500, while 70 seconds would be 70000 and is
    // held at 65535. The test above keeps it at 1 or more, so updateEntry never divides by 0.
    const uint16_t length = units >= 65535.0 ? 65535 : uint16_t(units);
    for (Entry& e : mEntry) {
        // An entry that is already fading keeps its first fade, so a repeated call does not start
        // it again.
        if (!e.mParts || (e.mState & 0xF000)) continue;
        e.mState |= 0x1000;
        e.mFadeLength = length;
        e.mFadeElapsed = 0;
    }
}

// Gives the stronger of the mixed level for the first motor and the caller's own value, both on a
// scale where 65535 is full. A mixed level of 0.5 becomes 32767. A pad out of range leaves the
// caller's value.
uint32_t sVibration::getPadLevel1(uint32_t pad, uint32_t own) const {
    const float v = pad < kPads ? mPadOutput[pad].level[0] * 65535.0f : 0.0f;
    const uint32_t mine = uint32_t(toCount(v));
    return mine > own ? mine : own;
}

uint32_t sVibration::getPadLevel2(uint32_t pad, uint32_t own) const {
    const float v = pad < kPads ? mPadOutput[pad].level[1] * 65535.0f : 0.0f;
    const uint32_t mine = uint32_t(toCount(v));
    return mine > own ? mine : own;
}

uint32_t sVibration::getPadVibrationNum() const {
    uint32_t n = 0;
    for (const Entry& e : mEntry) n += (e.mParts & PART_PAD) ? 1 : 0;
    return n;
}

uint32_t sVibration::getCameraVibrationNum() const {
    uint32_t n = 0;
    for (const Entry& e : mEntry) n += (e.mParts & PART_CAMERA) ? 1 : 0;
    return n;
}

// Refreshes the position of an entry that follows a unit, then its distance weights. It touches
// only the pads and viewports in the entry's masks.
void sVibration::updateWeights(Entry& e) {
    if (!e.mObserverMode) return;
    if (e.mPosMode == POS_UNIT) {
        if (alive(e.mpUnit)) {
            if (auto* c = kxCast<uCoord>(e.mpUnit)) {
                // Row 3 of the joint's matrix holds its position.
                const matrix44& m = c->getJointMatrix(e.mJoint);
                e.mPos = {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
            }
        } else {
            // Once the unit is no longer alive, the entry plays on at the last position it had,
            // and the pointer is dropped so that later updates do not follow it.
            e.mPosMode = POS_POINT;
            e.mpUnit = nullptr;
        }
    }
    const rVibration* r = e.mpResource;
    if (!r) return;
    rVibration::PadRecord pad;
    if (r->getPadRecord(e.mListNo, &pad) && (pad.flags & rVibration::kWeakenWithDistance)) {
        for (uint32_t i = 0; i < kPads; ++i)
            if (e.mPadMask & (1u << i))
                e.mPadWeight[i] = weightFor(observerOf(mPadViewportNo[i]), e.mPos, pad.nearDistance, pad.farDistance);
    }
    rVibration::CameraRecord cam;
    if (r->getCameraRecord(e.mListNo, &cam) && (cam.flags & rVibration::kWeakenWithDistance)) {
        for (uint32_t v = 0; v < kViewports; ++v)
            if (e.mViewportMask & (1u << v))
                e.mViewportWeight[v] = weightFor(observerOf(v), e.mPos, cam.nearDistance, cam.farDistance);
    }
}

// Advances one entry: the fade first, then the pad part, the camera part and the elapsed time. It
// may end the entry, so the caller has to test mParts again afterwards.
void sVibration::updateEntry(Entry& e) {
    const sMain* m = IMain();
    if (m && m->isPausedNow()) {
        // While paused, time stands still and the motor and shake values are held, but the weights
        // still follow cameras and units that move.
        updateWeights(e);
        return;
    }
    const float fps = m ? m->mFps : 60.0f;
    // Scales the time step by the resource's rate over the frame rate: a base rate of 60 at 30
    // frames per second turns a delta of 10 into a step of 20. The fraction is dropped.
    const uint32_t step = uint32_t(toCount(double(e.mpResource->mBaseFps) / double(fps) * double(mDeltaTime)));
    float f = 1.0f;
    if (e.mState & 0xF000) {
        const uint32_t fe = uint32_t(e.mFadeElapsed) + step;
        // Ends the entry once the fade is complete. Below this point the elapsed fade is less than
        // a 16-bit length, so the cast that stores it loses nothing.
        if (fe >= e.mFadeLength) {
            endEntry(e);
            return;
        }
        e.mFadeElapsed = uint16_t(fe);
        f = float(e.mFadeLength - e.mFadeElapsed) / float(e.mFadeLength);
    }
    const rVibration* r = e.mpResource;
    const uint32_t t = e.mElapsed;
    if (e.mParts & PART_PAD) {
        // Both motors were done by the previous update. Dropping the part only now lets the end
        // level reach the outputs once.
        if ((e.mState & 0xFF) == 0x22) {
            e.mParts &= uint8_t(~PART_PAD);
        } else {
            rVibration::PadRecord rec;
            const bool has = r->getPadRecord(e.mListNo, &rec);
            // The motors run on their own durations, each with its own digit of the state: when
            // motor 0 ends first, 0x11 becomes 0x12. Its last level stays in the mix until the
            // other motor is done too.
            for (uint32_t k = 0; k < 2; ++k) {
                const uint32_t shift = 4 * k;
                if (((e.mState >> shift) & 0xF) != 1) continue;
                if (!has || rec.duration[k] == 0) {
                    e.mState = (e.mState & ~(0xFu << shift)) | (2u << shift);
                    continue;
                }
                const uint32_t d = rec.duration[k];
                if (t < d) {
                    const float u = float(t) / float(d);
                    // Linear from start to end: with start 1, end 0 and duration 100, time 25
                    // gives 0.75 before the fade factor f.
                    e.mMotor[k] = f * (rec.start[k] * (1.0f - u) + rec.end[k] * u);
                } else {
                    e.mMotor[k] = f * rec.end[k];
                    e.mState = (e.mState & ~(0xFu << shift)) | (2u << shift);
                }
            }
        }
    }
    if (e.mParts & PART_CAMERA) {
        if (((e.mState >> 8) & 0xF) == 2) {
            e.mParts &= uint8_t(~PART_CAMERA);
        } else {
            rVibration::CameraRecord rec;
            const bool has = r->getCameraRecord(e.mListNo, &rec);
            if (has) e.mTargetFactor = rec.targetFactor;
            if (has && t < rec.duration) {
                // A period of 0 has no sine: no shake.
                const float s = rec.period ? tableSin(6.2831855f * float(t) / float(rec.period)) * f : 0.0f;
                vector3 v = {s * rec.amplitude.x, s * rec.amplitude.y, s * rec.amplitude.z, 0.0f};
                // The shake fades over the last fadeLength units: with duration 100 and fadeLength
                // 20, time 90 gives 10 / 20 = 0.5. The signed 64-bit compare covers a fade longer
                // than the whole shake: with duration 10 and fadeLength 30 the start is -20, so
                // the fade already applies at time 0, with a factor of 1/3.
                if (int64_t(t) > int64_t(rec.duration) - int64_t(rec.fadeLength) && rec.fadeLength) {
                    const float g = float(rec.duration - t) / float(rec.fadeLength);
                    v = {v.x * g, v.y * g, v.z * g, 0.0f};
                }
                e.mShake = v;
            } else {
                e.mShake = {0, 0, 0, 0};
                // Marks the camera part done with no shake left; the next update takes the part
                // away.
                e.mState = (e.mState & ~0xF00u) | 0x200u;
            }
        }
    }
    // With its last part gone the entry has nothing more to play, so its slot and resource
    // reference are given back.
    if (!e.mParts) {
        endEntry(e);
        return;
    }
    // Time moves on after the levels are worked out, so the first update plays time 0. The sum
    // stops at the 32-bit maximum, since wrapping to 0 would start the vibration over.
    const uint64_t next = uint64_t(e.mElapsed) + step;
    e.mElapsed = next > UINT32_MAX ? UINT32_MAX : uint32_t(next);
    updateWeights(e);
}

// Works in two passes: the first advances the entries and finds the top priorities, the second
// mixes. They cannot be merged, as the top priority is known only after the last entry has been
// advanced.
void sVibration::update() {
    const sMain* m = IMain();
    const uint64_t now = m ? m->mTimer : 0;
    // The first update, and one where the timer has gone backwards, count as no time passed.
    const uint64_t since = mStarted && now >= mLastTimer ? now - mLastTimer : 0;
    mDeltaTime = uint32_t(toCount(double(since) * double(mDeltaTimeScale)));
    mLastTimer = now;
    mStarted = true;
    // The top priority is kept per kind: pads follow the loudest pad part,
    // viewports the loudest camera part.
    uint32_t padTop = 0, cameraTop = 0;
    for (Entry& e : mEntry) {
        if (!e.mParts) continue;
        // The parts are tested after this call, so one that was dropped in this update no longer
        // holds the top priority.
        updateEntry(e);
        if ((e.mParts & PART_PAD) && e.mPriority > padTop) padTop = e.mPriority;
        if ((e.mParts & PART_CAMERA) && e.mPriority > cameraTop) cameraTop = e.mPriority;
    }
    for (PadOutput& o : mPadOutput) o = PadOutput{};
    for (ViewportOutput& o : mViewportOutput) o = ViewportOutput{};
    for (const Entry& e : mEntry) {
        if ((e.mParts & PART_PAD) && e.mPriority == padTop) {
            for (uint32_t i = 0; i < kPads; ++i) {
                if (!(e.mPadMask & (1u << i))) continue;
                PadOutput& o = mPadOutput[i];
                o.enabled = 1;
                for (uint32_t k = 0; k < 2; ++k) {
                    const float v = e.mMotor[k] * e.mPadWeight[i];
                    // Entries of equal priority do not add up on a pad; each motor takes the
                    // strongest level.
                    if (v > o.level[k]) o.level[k] = v;
                }
            }
        }
        if ((e.mParts & PART_CAMERA) && e.mPriority == cameraTop) {
            for (uint32_t v = 0; v < kViewports; ++v) {
                if (!(e.mViewportMask & (1u << v))) continue;
                ViewportOutput& o = mViewportOutput[v];
                o.enabled = 1;
                const float w = e.mViewportWeight[v], tw = e.mTargetFactor * w;
                // On a viewport, unlike on a pad, entries of equal priority add their offsets. The
                // target moves by mTargetFactor times the eye's offset: at 1 the view shifts
                // without turning, at 0 it swings about a fixed target.
                o.eye = {o.eye.x + w * e.mShake.x, o.eye.y + w * e.mShake.y, o.eye.z + w * e.mShake.z, 0.0f};
                o.target = {o.target.x + tw * e.mShake.x, o.target.y + tw * e.mShake.y, o.target.z + tw * e.mShake.z,
                            0.0f};
            }
        }
    }
}

// Builds the camera's view with the viewport's shake added and leaves the camera itself unchanged.
// Without a camera the result is the identity.
void sVibration::getShakenView(matrix44& out, uint32_t viewport, uCamera* camera) {
    if (!camera) {
        out.setIdentity();
        return;
    }
    matrix44 view;
    camera->getViewMatrix(view);
    matrix44 inv;
    // The first three rows of the inverse view are the camera's axes in the world. The shake
    // offsets are in camera space, so x goes along row 0, y along row 1 and z along row 2,
    // whichever way the camera faces.
    inverseByCofactors(&inv.m[0][0], &view.m[0][0]);
    const ViewportOutput& o = getViewportOutput(viewport);
    auto along = [&](const vector3& base, const vector3& off) {
        vector3 r;
        r.x = base.x + off.x * inv.m[0][0] + off.y * inv.m[1][0] + off.z * inv.m[2][0];
        r.y = base.y + off.x * inv.m[0][1] + off.y * inv.m[1][1] + off.z * inv.m[2][1];
        r.z = base.z + off.x * inv.m[0][2] + off.y * inv.m[1][2] + off.z * inv.m[2][2];
        r.w = 0.0f;
        return r;
    };
    const vector3 eye = along(camera->mCameraPos, o.eye);
    const vector3 target = along(camera->mTargetPos, o.target);
    out.setLookAtRH(eye, target, camera->mCameraUp);
}

void sVibration::fireRequest() {
    if (!mpVibration) return;
    // Packs both masks the way startEntry unpacks them: pad mask 0x3 and camera mask 0x1 give
    // 0x00010003.
    const uint32_t masks = (mVibPad & 0xFFFF) | (mVibCamera << 16);
    switch (mVibReqType) {
    // Passing no resource makes the request use the one set on the system, which the test above
    // has found present.
    case REQ_POSITION: requestVibrationAtPosition(mVibListNo, mVibPriority, mVibPos, masks, nullptr); break;
    case REQ_UNIT: requestVibrationOnUnit(mVibListNo, mVibPriority, mpVibUnit, mVibUnitParentNo, masks, nullptr); break;
    default: requestVibration(mVibListNo, mVibPriority, masks, nullptr); break;
    }
}

void sVibration::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    auto* self = this;
    list->addMarker(PT_GROUP, "System Parameter");
    KxPropertyNode res;
    // Goes through setVibration instead of exposing the pointer as a plain field, so that the
    // reference counts stay right when the resource is changed here.
    res.initCustomAccessor(
        self, "mpVibration", "resource",
        kxPropFn(+[](void* o, uint32_t) -> KxObject* { return static_cast<sVibration*>(o)->mpVibration; }),
        kxPropFn(+[](void* o, KxObject* v, uint32_t) { static_cast<sVibration*>(o)->setVibration(kxCast<rVibration>(v)); }),
        0, nullptr, nullptr);
    list->addProperty(res);
    list->addField(this, PT_U32, "mVibrationId", &mVibrationId, PF_READONLY);
    list->addAccessor(
        this, PT_U32, "mPadVibrationNum",
        +[](void* o, uint32_t) -> uint32_t { return static_cast<sVibration*>(o)->getPadVibrationNum(); }, nullptr,
        PF_READONLY);
    list->addAccessor(
        this, PT_U32, "mCameraVibrationNum",
        +[](void* o, uint32_t) -> uint32_t { return static_cast<sVibration*>(o)->getCameraVibrationNum(); }, nullptr,
        PF_READONLY);
    list->addField(this, PT_U32, "mDeltaTime", &mDeltaTime, PF_READONLY);
    list->addField(this, PT_F32, "mDeltaTimeScale", &mDeltaTimeScale);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addAccessor(
        this, PT_U32, "mPadViewportNo",
        +[](void* o, uint32_t i) -> uint32_t { return static_cast<sVibration*>(o)->getPadViewportNo(i); },
        +[](void* o, uint32_t v, uint32_t i) { static_cast<sVibration*>(o)->setPadViewportNo(i, v); }, PF_ARRAY,
        +[](void*) -> uint32_t { return kPads; }, nullptr);
    list->addMarker(PT_GROUP, "Request Parameter");
    list->addField(this, PT_U32, "mVibReqType", &mVibReqType);
    list->addField(this, PT_U32, "mVibListNo", &mVibListNo);
    list->addField(this, PT_U32, "mVibPriority", &mVibPriority);
    list->addField(this, PT_U32, "mVibPad", &mVibPad);
    list->addField(this, PT_U32, "mVibCamera", &mVibCamera);
    list->addField(this, PT_VECTOR3, "mVibPos", &mVibPos);
    list->addClassRef(this, "mpVibUnit", &mpVibUnit, PF_REFONLY);
    list->addField(this, PT_S32, "mVibUnitParentNo", &mVibUnitParentNo);
    list->addField(this, PT_F32, "mVibFinishTime", &mVibFinishTime);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addEvent(this, "Request", +[](void* o) { static_cast<sVibration*>(o)->fireRequest(); });
    list->addEvent(this, "Stop", +[](void* o) { static_cast<sVibration*>(o)->stopAll(); });
    list->addEvent(this, "Finish", +[](void* o) {
        auto* s = static_cast<sVibration*>(o);
        s->finishAll(s->mVibFinishTime);
    });
}
