/*
 * Loads named tracks of packed keys from a stream, saves them back and plays them into a unit's
 * float properties. The resource holds the tracks, and each track owns its key block. An animator
 * matches tracks to properties by name once, in bind; update then moves the frame on, evaluates
 * the bound tracks and stores the scaled values, and does nothing before a bind. The animator
 * keeps bare pointers to the unit, the resource and its tracks, so it must be bound again after
 * load or clearParamSets has deleted those tracks.
 */
#include "engine/environment/rGrassWind.h"

#include "engine/app/cUnit.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/environment/uGrassWind.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(rGrassWind, cResource)
KX_IMPLEMENT_CLASS_FLAGS(rGrassWind::cParamSet, KxObject, "rGrassWind::cParamSet", 0)

namespace {

// Exact reads and writes of the little-endian words the file holds.
bool readAll(KxStream* s, void* out, uint32_t n) { return n == 0 || s->read(out, n) == n; }
bool readU32(KxStream* s, uint32_t* v) { return readAll(s, v, 4); }
bool readF32(KxStream* s, float* v) { return readAll(s, v, 4); }
bool writeAll(KxStream* s, const void* p, uint32_t n) { return n == 0 || s->write(p, n) == n; }
bool writeU32(KxStream* s, uint32_t v) { return writeAll(s, &v, 4); }
bool writeF32(KxStream* s, float v) { return writeAll(s, &v, 4); }

// What the stream has left to read; a stream that cannot tell says all.
uint64_t bytesLeft(KxStream* s) {
    const uint32_t size = s->getSize();
    const uint32_t at = s->tell();
    // A position beyond the size would wrap the unsigned subtraction to a huge number, so it
    // counts as nothing left.
    return size >= at ? uint64_t(size - at) : 0;
}

// Embedded objects whose members are looked at, at most: a member list
// that names its owner again must not grow the list without end.
constexpr uint32_t kMaxEmbedded = 64;

} // namespace

// ---- tracks ----

rGrassWind::cParamSet::~cParamSet() { freeKeys(); }

void rGrassWind::cParamSet::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_STRING, "mName", &mName);
    // The count sizes the key block: it is only ever set with the block.
    list->addField(this, PT_U32, "mParamNum", &mParamNum, PF_READONLY);
    list->addField(this, PT_F32, "mMax", &mMax);
    list->addField(this, PT_F32, "mMin", &mMin);
    if (mpParams && mParamNum)
        list->addField(this, PT_U32, "reinterpret_cast<u32*>(mpParams)", mpParams, PF_ARRAY, mParamNum);
}

// The old block goes first, so a failure leaves the track empty, not with its former keys. A count
// of 0 succeeds without a block.
bool rGrassWind::cParamSet::allocKeys(uint32_t count) {
    freeKeys();
    if (count == 0) return true;
    // Below this limit count * 4 still fits in 32 bits, which the byte counts in read and write
    // rely on.
    if (count >= kKeyLimit) return false;
    KxAllocator* a = kxGetAllocator(kGlobalCategory);
    auto* keys = a ? static_cast<uint32_t*>(a->alloc(size_t(count) * 4, 16)) : nullptr;
    if (!keys) return false;
    // The fill decodes as frame 32767 with value 65535, the highest of both. It stays in place
    // when setKeys is given null keys.
    for (uint32_t i = 0; i < count; ++i) keys[i] = 0xFFFFFFFEu;
    mpParams = keys;
    mParamNum = count;
    return true;
}

// Pointer and count are cleared together: a second call then frees nothing, and evaluate, seeing a
// count of 0, never touches the pointer.
void rGrassWind::cParamSet::freeKeys() {
    if (mpParams)
        if (KxAllocator* a = kxGetAllocator(kGlobalCategory)) a->free(mpParams);
    mpParams = nullptr;
    mParamNum = 0;
}

// The keys must not point into this track's own block, because allocKeys frees that before the
// copy.
bool rGrassWind::cParamSet::setKeys(const uint32_t* keys, uint32_t count) {
    if (!allocKeys(count)) return false;
    if (count && keys) std::memcpy(mpParams, keys, size_t(count) * 4);
    return true;
}

// A failure can leave the name and range already replaced, so a track that failed to read should
// be discarded, as load does.
bool rGrassWind::cParamSet::read(KxStream* stream) {
    uint32_t length = 0;
    if (!stream || !readU32(stream, &length) || length > kMaxNameLength) return false;
    char name[kMaxNameLength + 1];
    if (!readAll(stream, name, length + 1)) return false;
    name[length] = 0;   // the file's terminator is not trusted
    mName = KxString(name);
    uint32_t count = 0;
    if (!readF32(stream, &mMax) || !readF32(stream, &mMin) || !readU32(stream, &count)) return false;
    // A count the file cannot hold refuses the record before anything is allocated.
    if (count >= kKeyLimit || uint64_t(count) * 4 > bytesLeft(stream)) return false;
    if (!allocKeys(count)) return false;
    // For an empty track mpParams is null here; readAll returns true for 0 bytes without passing
    // it to the stream.
    return readAll(stream, mpParams, count * 4);
}

bool rGrassWind::cParamSet::write(KxStream* stream) {
    if (!stream) return false;
    const char* name = mName.c_str();
    const size_t length = std::strlen(name);
    // read refuses longer names, so such a track fails here before any of its bytes are written.
    if (length > kMaxNameLength) return false;
    return writeU32(stream, uint32_t(length)) && writeAll(stream, name, uint32_t(length) + 1) &&
           writeF32(stream, mMax) && writeF32(stream, mMin) && writeU32(stream, mParamNum) &&
           writeAll(stream, mpParams, mParamNum * 4);
}

// ---- the resource ----

rGrassWind::rGrassWind() {
    mAttr = 18;
    // This is the value for a resource made in code; load replaces it with the one in the file.
    mDTI = uGrassWindDirection::DTI.getClassId();
    mParamSetArray.mAutoDelete = true;
}

rGrassWind::~rGrassWind() { clearParamSets(); }

void rGrassWind::clearParamSets() { mParamSetArray.deleteAll(); }

rGrassWind::cParamSet* rGrassWind::getParamSet(uint32_t i) const {
    // The cast is unchecked, so nothing but cParamSet objects may be put into the array.
    return i < mParamSetArray.getLength() ? static_cast<cParamSet*>(mParamSetArray.getElement(i)) : nullptr;
}

void rGrassWind::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_U32, "mMaxFrame", &mMaxFrame);
    list->addField(this, PT_U32, "mDTI", &mDTI);
    list->addField(this, PT_U32, "mPriority", &mPriority);
    list->addField(this, PT_BOOL, "mLoop", &mLoop);
    list->addField(this, PT_BOOL, "mAutoDeath", &mAutoDeath);
    list->addField(this, PT_CLASS, "mParamSetArray", &mParamSetArray);
}

bool rGrassWind::load(KxStream* stream) {
    if (!stream) return false;
    uint8_t h[kHeaderSize];
    if (!readAll(stream, h, kHeaderSize)) return false;
    uint32_t magic, dti, maxFrame, priority, count;
    uint16_t version;
    // The fields are copied out by offset because the 26-byte header is packed: the track count
    // sits at byte 22, which is not a multiple of 4. Bytes 6 and 7 are not looked at.
    std::memcpy(&magic, h, 4);
    std::memcpy(&version, h + 4, 2);
    if (magic != kMagic || version != kVersion) return false;
    std::memcpy(&dti, h + 8, 4);
    std::memcpy(&maxFrame, h + 12, 4);
    std::memcpy(&priority, h + 16, 4);
    std::memcpy(&count, h + 22, 4);
    if (count > kMaxTracks) return false;
    // Up to here a failure leaves the resource as it was. From here on the old tracks are gone,
    // and a bad record leaves none at all, while the frame count, flags and other header values
    // keep their old contents until every record has been read.
    clearParamSets();
    for (uint32_t i = 0; i < count; ++i) {
        auto* set = new cParamSet;
        if (!set->read(stream)) {
            delete set;
            clearParamSets();
            return false;
        }
        mParamSetArray.add(set);
    }
    mDTI = dti;
    mMaxFrame = maxFrame;
    mPriority = priority;
    mLoop = h[20] != 0;
    mAutoDeath = h[21] != 0;
    return true;
}

bool rGrassWind::save(KxStream* stream) {
    if (!stream) return false;
    // The count stands in the header, ahead of the records, so the tracks are gone through twice.
    // Both passes must apply the same isSaved test, or load would expect a different number of
    // records than follow.
    uint32_t saved = 0;
    for (uint32_t i = 0; i < getParamSetNum(); ++i)
        if (cParamSet* s = getParamSet(i); s && s->isSaved()) ++saved;
    uint8_t h[kHeaderSize] = {};
    const uint32_t magic = kMagic;
    std::memcpy(h, &magic, 4);
    std::memcpy(h + 4, &kVersion, 2);
    std::memcpy(h + 8, &mDTI, 4);
    std::memcpy(h + 12, &mMaxFrame, 4);
    std::memcpy(h + 16, &mPriority, 4);
    h[20] = mLoop ? 1 : 0;
    h[21] = mAutoDeath ? 1 : 0;
    std::memcpy(h + 22, &saved, 4);
    if (!writeAll(stream, h, kHeaderSize)) return false;
    for (uint32_t i = 0; i < getParamSetNum(); ++i)
        if (cParamSet* s = getParamSet(i); s && s->isSaved() && !s->write(stream)) return false;
    return true;
}

// ---- the animator ----

rGrassWind::cParamAnimator::cParamAnimator() {
    for (Binding& b : mBindings) {
        b.mNode = KxPropertyNode();
        b.mNode.mName = kxEmptyText;
        b.mpSet = nullptr;
    }
}

// A null argument leaves an earlier binding in force. Binding again replaces the bindings but does
// not reset mFrame.
void rGrassWind::cParamAnimator::bind(cUnit* unit, rGrassWind* resource) {
    if (!unit || !resource) return;
    mBindingNum = 0;
    bool taken[kMaxTracks] = {};
    const uint32_t tracks = resource->getParamSetNum() < kMaxTracks ? resource->getParamSetNum() : kMaxTracks;
    KxPropertyList list;
    unit->createPropertyList(&list);
    // Members of class-typed members are reached too: their properties go
    // to the end of the same list, which the walk then comes to.
    uint32_t embedded = 0;
    for (KxPropertyNode* n = list.getFirst(); n && embedded < kMaxEmbedded; n = n->mpNewer) {
        if (n->mType != PT_CLASS) continue;
        // The index is changed on a copy, so the node in the list keeps its own.
        KxPropertyNode first = *n;
        first.mIndex = 0;
        if (KxObject* member = first.getObject()) {
            member->createPropertyList(&list);
            ++embedded;
        }
    }
    for (KxPropertyNode* n = list.getFirst(); n && mBindingNum < kMaxBindings; n = n->mpNewer) {
        if ((n->mFlags & 0x9) || n->mType != PT_F32) continue;
        // The loop goes on after a match, so two tracks of one name both bind to the first
        // property that bears it; update writes in binding order, and the later track's value
        // stands. Further properties of that name get no track.
        for (uint32_t t = 0; t < tracks && mBindingNum < kMaxBindings; ++t) {
            cParamSet* set = resource->getParamSet(t);
            if (taken[t] || !set || std::strcmp(set->mName.c_str(), n->mName) != 0) continue;
            Binding& b = mBindings[mBindingNum++];
            b.mNode = *n;
            // The list lives only as long as this call, so the copy must not keep links to its
            // neighbours.
            b.mNode.mpNewer = b.mNode.mpOlder = nullptr;
            b.mpSet = set;
            // The element setF32 would write, when it writes a member.
            const bool reached = n->mpValue && (!n->isArray() || n->mIndex < n->mCount);
            b.mpTarget = !n->isAccessor() && reached
                             ? static_cast<float*>(n->mpValue) + (n->isArray() ? n->mIndex : 0)
                             : nullptr;
            taken[t] = true;
        }
    }
    mpResource = resource;
    mpUnit = unit;
}

void rGrassWind::cParamAnimator::update(float frames) {
    if (!mpResource || !mpUnit) return;
    const float maxFrame = float(mpResource->mMaxFrame);
    // The frame is not clamped: with a last frame of 100, a step of 1 from 99.5 gives 100.5, which
    // is still evaluated before the end test below.
    if (mFrame < maxFrame) mFrame += frames;
    const float frame = mFrame, whole = std::trunc(frame);
    // A key lies past the frame when its frame (the word's top 15 bits) is
    // above the whole frame: when its word is at least this bound.
    uint64_t past;
    // At frame 10.4 the bound is 11 << 17 = 1441792. A key on frame 10 has a smaller word whatever
    // its value bits, a key on frame 11 one at least that large, so one comparison per key is
    // enough.
    if (!(whole < 32767.0f)) past = UINT64_MAX;   // none (also a frame that is no number)
    else if (whole < 0.0f) past = 0;              // every one
    else past = (uint64_t(whole) + 1) << 17;
    for (uint32_t i = 0; i < mBindingNum; ++i) {
        const Binding& b = mBindings[i];
        const cParamSet* set = b.mpSet;
        if (!set) continue;
        // The key before the first one past the frame; past the end, the last key.
        uint32_t index = 0x7FFF;
        // If no key lies past the frame, index keeps its start value; evaluate answers an index at
        // or above the key count with the last key, or with 0 for a track without keys.
        const uint32_t* keys = set->mpParams;
        for (uint32_t k = 0, n = set->mParamNum; k < n; ++k)
            if (keys[k] >= past) {
                // Before the first key there is nothing to blend from: evaluate gets index 0, sees
                // that key still ahead and returns its value unblended.
                index = k ? k - 1 : 0;
                break;
            }
        // With keys of value 0 on frame 10 and 65535 on frame 20, frame 15 evaluates to about 0.5;
        // a range of 2 to 6 turns that into 4. An empty track gives mMin.
        const float v = set->mMin + set->evaluate(index, frame) * (set->mMax - set->mMin);
        if (b.mpTarget) *b.mpTarget = v;
        else if (b.mNode.isAccessor()) b.mNode.setF32(v);
    }
    // This comes after the writes, so the unit has its final values before kill is called. A loop
    // drops the overshoot: 100.5 goes back to 0, not to 0.5. Without a loop the frame stays past
    // the end, and later calls write the same values again.
    if (mFrame > maxFrame) {
        if (mpResource->mAutoDeath) mpUnit->kill();
        if (mpResource->mLoop) mFrame = 0.0f;
    }
}
