/*
 * Loads a curve file into heap tracks, evaluates those tracks and writes them back. loadImage
 * checks the bytes, allocates one track array plus one key array for each track that has keys, and
 * publishes the header last; load wraps it for streams. For playback, findKey turns a frame into a
 * key index and evaluateAt passes that key and its successor to evaluate, which does the
 * interpolation. The header's track count also tells freeTracks how many entries to walk, so count
 * and array have to change together.
 */
#include "engine/model/motion/rFacialAnimation.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/model/chain/ChainFileRead.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rFacialAnimation, cResource)

namespace {

// Track and key arrays come from the class's own allocator, so whatever is allocated through it
// must be freed through it.
KxAllocator* fcaAllocator() { return rFacialAnimation::DTI.getAllocator(); }

// One coordinate of a cubic Bezier at u in 0 to 1: u = 0 gives p0, u = 1 gives p3. evaluate calls
// it once for the frame axis and once for the value axis with the same u.
float fcaBezier(float p0, float p1, float p2, float p3, float u) {
    const float v = 1.0f - u;
    return v * v * v * p0 + 3.0f * v * v * u * p1 + 3.0f * v * u * u * p2 + u * u * u * p3;
}

} // namespace

rFacialAnimation::rFacialAnimation() {
    mAttr = 18;
    // A fresh object reports 100 frames until a load replaces or clears the header.
    mHeader.mFrameNum = 100;
}

rFacialAnimation::~rFacialAnimation() { freeTracks(); }

// Walks mHeader.mTrackNum entries, so it must run before the header is cleared or overwritten.
// Keys go before the array that holds their pointers.
void rFacialAnimation::freeTracks() {
    if (!mpTracks) return;
    for (uint32_t t = 0; t < mHeader.mTrackNum; ++t)
        if (mpTracks[t].mpKeys) fcaAllocator()->free(mpTracks[t].mpKeys);
    fcaAllocator()->free(mpTracks);
    mpTracks = nullptr;
}

void rFacialAnimation::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addMarker(PT_PAGEBEGIN, "HeaderInfo", 2);
    list->addMarker(PT_GROUP, "Header Group", 6);
    list->addField(this, PT_U32, "マジック", &mHeader.mMagic);
    list->addField(this, PT_U32, "バージョン", &mHeader.mVersion);
    list->addField(this, PT_U32, "トラック数", &mHeader.mTrackNum);
    list->addField(this, PT_U32, "フレーム数", &mHeader.mFrameNum);
    list->addField(this, PT_S32, "目関節番号(右)", &mHeader.mEyeJoint[0]);
    list->addField(this, PT_S32, "目関節番号(左)", &mHeader.mEyeJoint[1]);
    list->addMarker(PT_GROUPEND, "", 6);
    list->addMarker(PT_PAGEEND, "", 2);
}

// Clears first and fills after, so a refused image leaves the object empty instead of keeping its
// old curves.
bool rFacialAnimation::loadImage(const uint8_t* b, uint32_t size) {
    freeTracks();
    std::memset(&mHeader, 0, sizeof mHeader);
    if (!b || size < kHeaderSize || loadLE<uint32_t>(b) != kMagic || loadLE<uint32_t>(b + 4) != kVersion)
        return false;
    Header h;
    std::memcpy(&h, b, sizeof h);
    // Every track takes at least its count and default: a count the file
    // cannot hold is refused before anything is allocated.
    uint32_t at = kHeaderSize;
    if (uint64_t(h.mTrackNum) * 8 > size - at) return false;
    auto* tracks = h.mTrackNum ? static_cast<Track*>(fcaAllocator()->alloc(sizeof(Track) * h.mTrackNum, 16)) : nullptr;
    if (h.mTrackNum && !tracks) return false;
    // Zeroed so that freeTracks can run on a half-filled array: tracks not reached yet have a null
    // key pointer and are skipped.
    if (tracks) std::memset(static_cast<void*>(tracks), 0, sizeof(Track) * h.mTrackNum);
    mpTracks = tracks;
    mHeader.mTrackNum = h.mTrackNum;   // freeTracks walks this many
    bool ok = true;
    for (uint32_t t = 0; t < h.mTrackNum && ok; ++t) {
        // at never passes size, so the unsigned difference cannot wrap.
        ok = size - at >= 8;
        if (!ok) break;
        const uint32_t keys = loadLE<uint32_t>(b + at);
        tracks[t].mDefault = loadLE<float>(b + at + 4);
        at += 8;
        // Widened to 64 bits because the count comes from the file: 0x08000000 keys of 36 bytes
        // would wrap in 32 bits and look small enough.
        ok = uint64_t(keys) * kKeySize <= size - at;
        // A track without keys is legal. It keeps its default and a null key pointer, and the loop
        // moves on.
        if (!ok || !keys) continue;
        tracks[t].mpKeys = static_cast<Key*>(fcaAllocator()->alloc(size_t(keys) * kKeySize, 16));
        ok = tracks[t].mpKeys != nullptr;
        if (!ok) break;
        for (uint32_t k = 0; k < keys; ++k, at += kKeySize) {
            Key& key = tracks[t].mpKeys[k];
            key.mFrame = loadLE<int32_t>(b + at);
            key.mKind = loadLE<uint32_t>(b + at + 4);
            // The seven floats from mValue to mInFrame lie in file order, so one loop fills them:
            // 8 bytes of frame and kind plus 28 bytes make the 36 of a key.
            float* f = &key.mValue;
            for (uint32_t i = 0; i < 7; ++i) f[i] = loadLE<float>(b + at + 8 + 4 * i);
        }
        tracks[t].mKeyNum = keys;
    }
    if (!ok) {
        freeTracks();
        // The tracks are gone, so the count set for freeTracks goes back to 0.
        mHeader.mTrackNum = 0;
        return false;
    }
    mHeader = h;
    return true;
}

bool rFacialAnimation::load(KxStream* stream) {
    const bool ok = loadChainStream(stream, fcaAllocator(), kHeaderSize, kMaxFile,
                                    [this](const uint8_t* b, uint32_t n) { return loadImage(b, n); });
    // The stream read can fail without loadImage having run, so the old curves are cleared here
    // too; tracks first, because freeTracks needs the count in the header.
    if (!ok) {
        freeTracks();
        std::memset(&mHeader, 0, sizeof mHeader);
    }
    return ok;
}

// Writes the layout loadImage reads, field by field in little-endian order. The first short write
// stops both loops and makes the result false.
bool rFacialAnimation::save(KxStream* stream) {
    if (!stream) return false;
    uint8_t header[kHeaderSize] = {};
    storeLE<uint32_t>(header, mHeader.mMagic);
    storeLE<uint32_t>(header + 4, mHeader.mVersion);
    storeLE<uint32_t>(header + 8, mHeader.mTrackNum);
    storeLE<uint32_t>(header + 12, mHeader.mFrameNum);
    storeLE<int32_t>(header + 16, mHeader.mEyeJoint[0]);
    storeLE<int32_t>(header + 20, mHeader.mEyeJoint[1]);
    header[24] = mHeader.mEyeOff;
    bool ok = stream->write(header, kHeaderSize) == kHeaderSize;
    for (uint32_t t = 0; ok && t < getTrackNum(); ++t) {
        const Track& tr = mpTracks[t];
        if (!tr.mpKeys && tr.mKeyNum) continue;
        uint8_t head[8];
        storeLE<uint32_t>(head, tr.mKeyNum);
        storeLE<float>(head + 4, tr.mDefault);
        ok = stream->write(head, 8) == 8;
        for (uint32_t k = 0; ok && k < tr.mKeyNum; ++k) {
            const Key& key = tr.mpKeys[k];
            uint8_t rec[kKeySize];
            storeLE<int32_t>(rec, key.mFrame);
            storeLE<uint32_t>(rec + 4, key.mKind);
            const float* f = &key.mValue;
            for (uint32_t i = 0; i < 7; ++i) storeLE<float>(rec + 8 + 4 * i, f[i]);
            ok = stream->write(rec, kKeySize) == kKeySize;
        }
    }
    return ok;
}

// Keys must be in ascending frame order. With keys at 0, 10 and 20, frame 12 and hint 0, the first
// key above is index 2, so the result is 1. Keys before the hint are not searched: the lowest
// answer is hint - 1, so a caller whose frame jumps back needs a smaller hint.
uint32_t rFacialAnimation::findKey(uint32_t track, float frame, uint32_t hint) const {
    const uint32_t n = getKeyNum(track);
    if (!n) return 0;
    const Key* keys = mpTracks[track].mpKeys;
    uint32_t b = hint;
    auto before = [](uint32_t i) { return i ? i - 1 : 0; };
    // Takes four keys a round while at least four are left, so b + 3 stays in range; the loop
    // below handles the rest. Testing b < n first keeps n - b from wrapping on a hint past the
    // end, which falls through to the last key.
    while (b < n && n - b > 3) {
        for (uint32_t i = b; i < b + 4; ++i)
            if (float(keys[i].mFrame) > frame) return before(i);
        b += 4;
    }
    for (; b < n; ++b)
        if (float(keys[b].mFrame) > frame) return before(b);
    return n - 1;
}

const rFacialAnimation::Key* rFacialAnimation::getKey(uint32_t track, uint32_t index) const {
    return index < getKeyNum(track) ? &mpTracks[track].mpKeys[index] : nullptr;
}

float rFacialAnimation::evaluateAt(uint32_t track, float frame, uint32_t index) const {
    const uint32_t n = getKeyNum(track);
    if (!n) return getDefault(track);
    // The last key has no successor, so its value holds whatever its kind, even KIND_DEFAULT.
    if (index + 1 >= n) return mpTracks[track].mpKeys[n - 1].mValue;
    return evaluate(track, frame, mpTracks[track].mpKeys[index], mpTracks[track].mpKeys[index + 1]);
}

float rFacialAnimation::evaluate(uint32_t track, float frame, const Key& k0, const Key& k1) const {
    const float F = float(k0.mFrame), G = float(k1.mFrame), V = k0.mValue, W = k1.mValue;
    // The kind of the earlier key rules the whole span. Default and unknown kinds are settled
    // before the frames are compared, so they apply to keys on the same frame as well.
    if (k0.mKind == KIND_DEFAULT) return getDefault(track);
    if (k0.mKind > KIND_HERMITE) return 0.0f;
    // Keys on one frame have no span between them.
    if (!(G != F)) return V;
    // Position in the span: keys at 10 and 20 give 0.5 at frame 15. It lies in 0 to 1 only while
    // frame is between the two keys.
    const float c = (frame - F) / (G - F);
    switch (k0.mKind) {
    case KIND_STEP: return V;
    case KIND_LINEAR: return V + (W - V) * c;
    case KIND_BEZIER: {
        // Handles are stored as offsets from their own key, in frames and in value; here they
        // become absolute control points.
        const float x1 = F + k0.mOutFrame, y1 = V + k0.mOutSlope;
        const float x2 = G + k1.mInFrame, y2 = W + k1.mInSlope;
        float lo = 0.0f, hi = 1.0f, u = 0.5f;
        // The curve gives frame as a function of u, so u is found by bisection: 21 halvings narrow
        // it to a range of 2^-21. This relies on the frame coordinate rising with u. The value
        // curve is then read at that u.
        for (int i = 0; i < 21; ++i) {
            if (fcaBezier(F, x1, x2, G, u) < frame) lo = u;
            else hi = u;
            u = (lo + hi) * 0.5f;
        }
        return fcaBezier(V, y1, y2, W, u);
    }
    default: {
        // Tangents are per frame, so they are scaled by the span. At c = 0.5 the four weights are
        // 0.5, 0.125, 0.5 and -0.125. The ends are the leave value of one key and the arrive value
        // of the next, not mValue, so a curve may jump at a key.
        const float span = G - F, c2 = c * c, c3 = c2 * c;
        return (2.0f * c3 - 3.0f * c2 + 1.0f) * k0.mLeaveValue + (c3 - 2.0f * c2 + c) * k0.mOutSlope * span +
               (-2.0f * c3 + 3.0f * c2) * k1.mArriveValue + (c3 - c2) * k1.mInSlope * span;
    }
    }
}
