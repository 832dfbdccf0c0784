/*
 * Turns a binary request image into records that can be found by number, and writes them back.
 * Loading keeps the whole image in one owned buffer, decodes the emitter tables and then the
 * requests that point into them, fetches the packages and the random table, and last builds the
 * number lookup. Name texts are never copied out of the buffer, so it has to live as long as the
 * table. In memory the emitter tables are linked by pointers; saving turns these back into indexes
 * and computes every offset afresh, so a saved file need not match the loaded one byte for byte.
 */
#include "engine/sound/rSoundRequest.h"

#include "engine/app/sResource.h"
#include "engine/sound/SoundFile.h"
#include "engine/sound/rSoundPackage.h"
#include "engine/sound/rSoundRandom.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rSoundRequest, cResource)

using namespace nSoundFile;

namespace nSoundEmitter {

namespace {
// Where a table of count records lies, or false when it leaves the file.
bool locate(uint32_t size, int32_t offset, uint32_t count, uint32_t recordSize) {
    // An empty table passes whatever its offset says, which lets the -1 written for empty tables
    // through before the sign test.
    if (!count) return true;
    return offset >= 0 && fits(uint32_t(offset), count, recordSize, size);
}
// An index word of a record: -1 none, else below the table's count.
bool indexOk(int32_t index, uint32_t count) { return index == -1 || (index >= 0 && uint32_t(index) < count); }
} // namespace

// The four counts must be set by the caller beforehand, and the pointers must be null, because
// they are overwritten without being freed. A false return can leave some arrays allocated;
// release() frees them, which rSoundRequest::load reaches through releaseData.
bool Tables::parse(const uint8_t* file, uint32_t size, int32_t setOffset, int32_t emitterOffset,
                   int32_t curveOffset, int32_t pointOffset) {
    if (!locate(size, setOffset, setCount, kSetSize) || !locate(size, emitterOffset, emitterCount, kEmitterSize) ||
        !locate(size, curveOffset, curveCount, kCurveSize) || !locate(size, pointOffset, pointCount, kPointSize))
        return false;
    // Every array exists before the first record is decoded, since curves point into points,
    // emitters into curves and sets into emitters. The arrays must not be moved afterwards or
    // these links dangle. A table with count 0 keeps a null pointer.
    if ((pointCount && !(points = new (std::nothrow) CurvePoint[pointCount])) ||
        (curveCount && !(curves = new (std::nothrow) Curve[curveCount])) ||
        (emitterCount && !(emitters = new (std::nothrow) Emitter[emitterCount])) ||
        (setCount && !(sets = new (std::nothrow) EmitterSet[setCount])))
        return false;
    for (uint32_t i = 0; i < pointCount; ++i) {
        const uint8_t* p = file + pointOffset + size_t(i) * kPointSize;
        points[i] = {loadLE<float>(p), loadLE<float>(p + 4)};
    }
    for (uint32_t i = 0; i < curveCount; ++i) {
        const uint8_t* c = file + curveOffset + size_t(i) * kCurveSize;
        Curve& x = curves[i];
        x.pointCount = loadLE<uint32_t>(c);
        x.frontDb = loadLE<float>(c + 4);
        x.backDb = loadLE<float>(c + 8);
        const int32_t first = loadLE<int32_t>(c + 12);
        // With the index known to be below pointCount, the subtraction in the next test cannot
        // wrap. For example, with 10 points a curve starting at 8 may have 2 points, and 3 are
        // refused because 3 > 10 - 8. A curve with no start must also state no points.
        if (!indexOk(first, pointCount)) return false;
        // The curve's points stay inside the point table.
        if (first < 0 ? x.pointCount != 0 : x.pointCount > pointCount - uint32_t(first)) return false;
        x.points = first < 0 ? nullptr : points + first;
    }
    for (uint32_t i = 0; i < emitterCount; ++i) {
        const uint8_t* e = file + emitterOffset + size_t(i) * kEmitterSize;
        Emitter& x = emitters[i];
        for (int k = 0; k < 3; ++k) {
            x.offset[k] = loadLE<float>(e + 4 * k);
            x.rotation[k] = loadLE<float>(e + 12 + 4 * k);
        }
        const int32_t curve = loadLE<int32_t>(e + 24);
        if (!indexOk(curve, curveCount)) return false;
        x.curve = curve < 0 ? nullptr : curves + curve;
    }
    for (uint32_t i = 0; i < setCount; ++i) {
        const uint8_t* s = file + setOffset + size_t(i) * kSetSize;
        EmitterSet& x = sets[i];
        x.mode = loadLE<uint32_t>(s);
        x.reserved = loadLE<uint32_t>(s + 4);
        const int32_t first = loadLE<int32_t>(s + 8);
        if (!indexOk(first, emitterCount)) return false;
        x.first = first < 0 ? nullptr : emitters + first;
        // The record has no emitter count of its own, so the set reaches to the end of the table:
        // with 5 emitters and a first of 3, available is 2 and get() returns null from channel 2
        // on. Sets may therefore overlap.
        x.available = first < 0 ? 0 : emitterCount - uint32_t(first);
    }
    return true;
}

// Sizes are added in the same order as write() emits the tables; the two must change together.
// Starting at 208 with 2 sets, 3 emitters and nothing else, the sets go to 208, the emitters to
// 208 + 24 = 232, and the end is 232 + 84 = 316, with -1 for the other two. The narrowing to
// int32_t is only valid while the end stays within 31 bits, which save() tests after the call.
void Tables::place(uint64_t* at, int32_t offsets[4]) const {
    const uint32_t counts[4] = {setCount, emitterCount, curveCount, pointCount};
    const uint32_t sizes[4] = {kSetSize, kEmitterSize, kCurveSize, kPointSize};
    for (int i = 0; i < 4; ++i) {
        offsets[i] = counts[i] ? int32_t(*at) : -1;
        *at += uint64_t(counts[i]) * sizes[i];
    }
}

void Tables::write(nSoundFile::Out& o) const {
    for (uint32_t i = 0; i < setCount; ++i) {
        o.u32(sets[i].mode);
        o.u32(sets[i].reserved);
        // Subtracting the array's start recovers the index that parse turned into a pointer; null
        // becomes -1 again. The same is done for curves and points below.
        o.s32(sets[i].first ? int32_t(sets[i].first - emitters) : -1);
    }
    for (uint32_t i = 0; i < emitterCount; ++i) {
        for (float v : emitters[i].offset) o.f32(v);
        for (float v : emitters[i].rotation) o.f32(v);
        o.s32(emitters[i].curve ? int32_t(emitters[i].curve - curves) : -1);
    }
    for (uint32_t i = 0; i < curveCount; ++i) {
        o.u32(curves[i].pointCount);
        o.f32(curves[i].frontDb);
        o.f32(curves[i].backDb);
        o.s32(curves[i].points ? int32_t(curves[i].points - points) : -1);
    }
    for (uint32_t i = 0; i < pointCount; ++i) {
        o.f32(points[i].angle);
        o.f32(points[i].gainDb);
    }
}

// Assigning a fresh Tables clears counts along with pointers, so a second call deletes only null
// pointers and a later parse starts from an empty state.
void Tables::release() {
    delete[] sets;
    delete[] emitters;
    delete[] curves;
    delete[] points;
    *this = Tables{};
}

} // namespace nSoundEmitter

rSoundRequest::rSoundRequest() { mAttr = 18; }

rSoundRequest::~rSoundRequest() { releaseData(); }

// Runs before every load, after a failed one and on destruction, so it has to cope with a
// half-filled object. The packages are released while the request array still exists. mRandomName
// and the package name table refer to mpBuffer, so they are cleared together with it.
void rSoundRequest::releaseData() {
    for (uint32_t i = 0; i < mRequestCount; ++i)
        if (mpRequests[i].package) mpRequests[i].package->release();
    if (mpRandom) mpRandom->release();
    mpRandom = nullptr;
    delete[] mpRequests;
    mpRequests = nullptr;
    mRequestCount = 0;
    mPackageNameCount = 0;
    mPackageNameTable = 0;
    mRandomName = nullptr;
    mEmitters.release();
    delete[] mpLookup;
    mpLookup = nullptr;
    mLookupLength = 0;
    freeBlock(DTI, mpBuffer);
    mpBuffer = nullptr;
    mBufferSize = 0;
}

// The old contents go first, so a failed load leaves an empty table, not the previous one.
// References are fetched only after the whole image has been accepted.
bool rSoundRequest::load(KxStream* stream) {
    releaseData();
    mpBuffer = readWhole(stream, DTI, &mBufferSize);
    if (!mpBuffer || !parse()) {
        releaseData();
        return false;
    }
    loadReferences();
    mpLookup = buildLookup(mRequestCount, [this](uint32_t i) { return uint32_t(mpRequests[i].requestNo); },
                           &mLookupLength);
    return true;
}

// Follows two steps: slot i of the name table holds a file offset, and the text lies at that
// offset in the buffer. The bounds of both were checked in parse, so none are tested here beyond
// the index. The pointer is valid until the next load or destruction.
const char* rSoundRequest::getPackageName(uint32_t i) const {
    if (i >= mPackageNameCount) return nullptr;
    return reinterpret_cast<const char*>(mpBuffer + loadLE<uint32_t>(mpBuffer + mPackageNameTable + size_t(i) * 4));
}

bool rSoundRequest::parse() {
    const uint8_t* b = mpBuffer;
    const uint32_t size = mBufferSize;
    if (size < kHeaderSize || std::memcmp(b, "SREQ", 4) != 0 || loadLE<uint32_t>(b + 4) != kVersion) return false;
    const uint32_t count = loadLE<uint32_t>(b + 8);
    mEmitters.setCount = loadLE<uint32_t>(b + 12);
    mEmitters.emitterCount = loadLE<uint32_t>(b + 16);
    mEmitters.curveCount = loadLE<uint32_t>(b + 20);
    mEmitters.pointCount = loadLE<uint32_t>(b + 24);
    const uint32_t nameTable = loadLE<uint32_t>(b + 28);
    const int32_t randomName = loadLE<int32_t>(b + 32);
    if (!fits(kHeaderSize, count, kRequestSize, size)) return false;
    if (!mEmitters.parse(b, size, loadLE<int32_t>(b + 36), loadLE<int32_t>(b + 40), loadLE<int32_t>(b + 44),
                         loadLE<int32_t>(b + 48)))
        return false;
    // Any negative offset means no random table, and save writes -1 for it.
    if (randomName >= 0) {
        if (!textInside(b, size, uint32_t(randomName))) return false;
        mRandomName = reinterpret_cast<const char*>(b + randomName);
    }
    // The trailing () zeroes the array. If a later record is refused, releaseData walks all count
    // requests and must find null packages in those not yet decoded.
    if (count && !(mpRequests = new (std::nothrow) Request[count]())) return false;
    mRequestCount = count;
    mPackageNameTable = nameTable;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = b + kHeaderSize + size_t(i) * kRequestSize;
        Request& q = mpRequests[i];
        std::memset(&q, 0, sizeof q);
        q.requestNo = loadLE<uint16_t>(r);
        q.reserved0 = loadLE<uint16_t>(r + 2);
        q.category = loadLE<uint32_t>(r + 4);
        q.kind = loadLE<uint32_t>(r + 8);
        readGroup(q, r + 12);
        q.nextRequest = loadLE<int16_t>(r + 28);
        q.packageRequest = loadLE<int16_t>(r + 30);
        q.packageKey = loadLE<int16_t>(r + 32);
        q.pan = loadLE<int16_t>(r + 34);
        readLevels(q, r + 36);
        readRandom(q, r + 100);
        q.packageName = loadLE<int32_t>(r + 128);
        // The last 8 bytes of the 144-byte record, from 136 on, are not read; save fills them with
        // zeros.
        q.emitterSet = loadLE<int32_t>(r + 132);
        if (q.packageName < -1 || q.emitterSet < -1) return false;
        if (q.emitterSet >= 0) {
            if (uint32_t(q.emitterSet) >= mEmitters.setCount) return false;
            q.emitters = &mEmitters.sets[q.emitterSet];
        }
        if (q.packageName >= 0) {
            // The name's slot of the table and its text stay inside the file.
            const uint64_t slot = uint64_t(nameTable) + uint64_t(q.packageName) * 4;
            if (slot + 4 > size || !textInside(b, size, loadLE<uint32_t>(b + slot))) return false;
            // The file states no name count, so it is derived from the largest index in use: if
            // requests use names 0 and 5, the count is 6.
            if (uint32_t(q.packageName) + 1 > mPackageNameCount) mPackageNameCount = uint32_t(q.packageName) + 1;
        }
    }
    // Every name the table holds up to the largest index is saved again.
    for (uint32_t i = 0; i < mPackageNameCount; ++i)
        if (!textInside(b, size, loadLE<uint32_t>(b + nameTable + size_t(i) * 4))) return false;
    return true;
}

// Each request holds its own package pointer, even when several name the same package, and
// releaseData releases once per request. Without a resource manager the pointers stay null and
// load still succeeds, so a null package is a normal state for callers.
void rSoundRequest::loadReferences() {
    sResource* m = IResource();
    if (!m) return;
    for (uint32_t i = 0; i < mRequestCount; ++i) {
        Request& q = mpRequests[i];
        if (q.packageName < 0) continue;
        q.package = static_cast<rSoundPackage*>(
            m->getResource(&rSoundPackage::DTI, getPackageName(uint32_t(q.packageName)), sResource::FLAG_NOW));
    }
    if (mRandomName)
        mpRandom = static_cast<rSoundRandom*>(m->getResource(&rSoundRandom::DTI, mRandomName, sResource::FLAG_NOW));
}

const rSoundRequest::Request* rSoundRequest::findRequest(uint32_t number) const {
    // If no lookup could be built the numbers are searched one by one, giving the first request
    // with that number.
    if (mpLookup) {
        const int32_t i = lookup(mpLookup, mLookupLength, number);
        return i < 0 || uint32_t(i) >= mRequestCount ? nullptr : &mpRequests[i];
    }
    for (uint32_t i = 0; i < mRequestCount; ++i)
        if (mpRequests[i].requestNo == number) return &mpRequests[i];
    return nullptr;
}

// Works in two passes: the first adds up sizes to learn the offsets the header needs, the second
// writes in the same order. A change to one pass needs the same change in the other. A table
// without requests writes nothing and returns true.
bool rSoundRequest::save(KxStream* stream) {
    if (!mRequestCount) return true;
    const nSoundEmitter::Tables& t = mEmitters;
    // Layout: header, requests, name table, names and the random name,
    // zeros to a multiple of 16, then the emitter tables.
    uint64_t at = kHeaderSize + uint64_t(kRequestSize) * mRequestCount;
    const uint64_t nameTable = at;
    at += uint64_t(mPackageNameCount) * 4;
    for (uint32_t i = 0; i < mPackageNameCount; ++i) at += std::strlen(getPackageName(i)) + 1;
    const uint64_t randomAt = at;
    if (mRandomName) at += std::strlen(mRandomName) + 1;
    // The outer remainder keeps an already aligned position from gaining 16 bytes. One request and
    // the single name "ab" give 52 + 144 + 4 + 3 = 203, so the pad is 5 and the tables start at
    // 208.
    const uint32_t pad = uint32_t((16 - at % 16) % 16);
    at += pad;
    int32_t tableAt[4];
    t.place(&at, tableAt);
    // Offsets are stored as signed 32-bit values with -1 for none, so the file has to end within
    // that range. The test comes before the first byte is written.
    if (at > 0x7FFFFFFF) return false;

    Out o(stream);
    o.bytes("SREQ", 4);
    o.u32(kVersion);
    o.u32(mRequestCount);
    o.u32(t.setCount);
    o.u32(t.emitterCount);
    o.u32(t.curveCount);
    o.u32(t.pointCount);
    o.u32(uint32_t(nameTable));
    o.s32(mRandomName ? int32_t(randomAt) : -1);
    for (int32_t offset : tableAt) o.s32(offset);
    for (uint32_t i = 0; i < mRequestCount; ++i) {
        const Request& q = mpRequests[i];
        o.u16(q.requestNo);
        o.u16(q.reserved0);
        o.u32(q.category);
        o.u32(q.kind);
        writeGroup(o, q);
        o.u16(uint16_t(q.nextRequest));
        o.u16(uint16_t(q.packageRequest));
        o.u16(uint16_t(q.packageKey));
        o.u16(uint16_t(q.pan));
        writeLevels(o, q);
        writeRandom(o, q);
        o.s32(q.packageName);
        o.s32(q.emitterSet);
        o.u32(0);
        o.u32(0);
    }
    // The first text follows directly on the last slot. With the table at 196 and two names, the
    // slots say 204 and, if the first name is "ab", 207. Index order is kept, so the packageName
    // values written above stay valid.
    uint64_t text = nameTable + uint64_t(mPackageNameCount) * 4;
    for (uint32_t i = 0; i < mPackageNameCount; ++i) {
        o.u32(uint32_t(text));
        text += std::strlen(getPackageName(i)) + 1;
    }
    for (uint32_t i = 0; i < mPackageNameCount; ++i) o.bytes(getPackageName(i), uint32_t(std::strlen(getPackageName(i)) + 1));
    if (mRandomName) o.bytes(mRandomName, uint32_t(std::strlen(mRandomName) + 1));
    o.zeros(pad);
    t.write(o);
    return o.ok;
}
