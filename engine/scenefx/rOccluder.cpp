/*
 * Keeps a list of occluder quads as one owned array plus its count, reads and writes it in a fixed
 * 12-byte header and 65-byte record layout, and offers it for editing. Loading and resizing build
 * a complete new array before the old one is deleted, so a failure leaves the previous list in
 * place. The property list reaches the quads through an index accessor that relies on the same
 * count, and its resize callback goes through the same replacement.
 */
#include "engine/scenefx/rOccluder.h"

#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rOccluder, cResource)
KX_IMPLEMENT_CLASS_FLAGS(rOccluder::cQuad, KxObject, "rOccluder::cQuad", 0)

namespace {

// Copies the bytes because p need not be aligned for a 32-bit read. The value takes the host's
// byte order, so the magic 0x0043434F matches 'O', 'C', 'C', 0 on a little-endian machine.
uint32_t occLoad32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

rOccluder::cQuad* asQuad(void* o) { return static_cast<rOccluder::cQuad*>(o); }
uint32_t occCount(void* o) { return static_cast<rOccluder*>(o)->mOccluderCount; }

} // namespace

void rOccluder::cQuad::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_VECTOR3, "mQuad[0]", &mQuad[0]);
    list->addField(this, PT_VECTOR3, "mQuad[1]", &mQuad[1]);
    list->addField(this, PT_VECTOR3, "mQuad[2]", &mQuad[2]);
    list->addField(this, PT_VECTOR3, "mQuad[3]", &mQuad[3]);
    if (KxPropertyNode* n = list->addEvent(this, "fitting", +[](void* o) { asQuad(o)->fit(); })) n->mFlags = 10;
    list->addField(this, PT_BOOL, "mActive", &mActive);
}

// The signed distance from p3 to the plane is d, and p3 moves by d along the unit normal. With the
// default first three corners the normal is (0, 0, 1); a fourth corner at (100, -100, 5) gives d =
// -5 and ends at z = 0.
void rOccluder::cQuad::fit() {
    const vector3 &p0 = mQuad[0], &p1 = mQuad[1], &p2 = mQuad[2];
    vector3& p3 = mQuad[3];
    const float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
    const float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
    float n[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Corners on one line give a normal near zero. It is left undivided, so d stays tiny and p3
    // hardly moves, where dividing could give NaN.
    if (l >= FLT_EPSILON)
        for (float& c : n) c /= l;
    const float d = n[0] * (p0.x - p3.x) + n[1] * (p0.y - p3.y) + n[2] * (p0.z - p3.z);
    p3.x += n[0] * d, p3.y += n[1] * d, p3.z += n[2] * d;
}

rOccluder::rOccluder() { mAttr = 18; }

rOccluder::~rOccluder() { delete[] mpOccluder; }

void rOccluder::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addMarker(PT_GROUP, "Occluder", 6);
    list->addField(this, PT_U32, "mOccluderCount", &mOccluderCount, 1);
    KxPropertyNode* quads = list->addAccessor(
        this, PT_CLASS, "mpOccluder",
        +[](void* o, uint32_t i) -> KxObject* {
            auto* r = static_cast<rOccluder*>(o);
            return i < r->mOccluderCount && r->mpOccluder ? &r->mpOccluder[i] : nullptr;
        },
        nullptr, 0x21, &occCount,
        // A loaded list makes room for its quads first; a list that cannot
        // be had stays as it was, and the quads beyond it find no object.
        +[](void* o, uint32_t n) {
            if (n <= kMaxUnsizedCount) static_cast<rOccluder*>(o)->resize(n);
        });
    KxPropertyList::withPointee(quads, &cQuad::DTI);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

bool rOccluder::resize(uint32_t count) {
    // An empty list still holds an (empty) array.
    auto* quads = new (std::nothrow) cQuad[count];
    if (!quads) return false;
    delete[] mpOccluder;
    mpOccluder = quads;
    mOccluderCount = count;
    return true;
}

bool rOccluder::load(KxStream* stream) {
    if (!stream) return false;
    uint8_t head[kHeaderSize];
    // Magic and version are judged before the count is read. Bytes 6 and 7 are read but not
    // checked.
    if (stream->read(head, 8) != 8) return false;
    uint16_t version;
    std::memcpy(&version, head + 4, 2);
    if (occLoad32(head) != kMagic || version != kVersion) return false;
    if (stream->read(head + 8, 4) != 4) return false;
    const uint32_t count = occLoad32(head + 8);
    // The count must fit what the stream holds (a count from the file alone
    // could ask for any amount of memory).
    const uint32_t size = stream->getSize();
    // A size of 0 counts as unknown. The product is taken in 64 bits because a large count times
    // 65 would wrap in 32. With 130 bytes left, a count of 2 passes and 3 is refused.
    if (size) {
        const uint32_t at = stream->tell();
        if (at > size || uint64_t(count) * kRecordSize > uint64_t(size - at)) return false;
    } else if (count > kMaxUnsizedCount) {
        return false;
    }
    auto* quads = new (std::nothrow) cQuad[count];
    if (!quads) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t r[kRecordSize];
        // A file ending early is refused, the list kept.
        if (stream->read(r, kRecordSize) != kRecordSize) {
            delete[] quads;
            return false;
        }
        // Any nonzero byte means active, and save writes it back as 1. The corners start at the
        // odd offset 1, so they are copied as bytes, w included.
        quads[i].mActive = r[0] != 0;
        std::memcpy(quads[i].mQuad, r + 1, 64);
    }
    delete[] mpOccluder;
    mpOccluder = quads;
    mOccluderCount = count;
    return true;
}

bool rOccluder::save(KxStream* stream) {
    if (!stream) return false;
    uint8_t head[kHeaderSize] = {};
    const uint32_t magic = kMagic;
    const uint16_t version = kVersion;
    std::memcpy(head, &magic, 4);
    std::memcpy(head + 4, &version, 2);
    std::memcpy(head + 8, &mOccluderCount, 4);
    bool ok = stream->write(head, kHeaderSize) == kHeaderSize;
    // The first short write ends the loop and becomes the result; what was written before it stays
    // in the stream.
    for (uint32_t i = 0; ok && i < mOccluderCount; ++i) {
        uint8_t r[kRecordSize];
        r[0] = mpOccluder[i].mActive ? 1 : 0;
        std::memcpy(r + 1, mpOccluder[i].mQuad, 64);
        ok = stream->write(r, kRecordSize) == kRecordSize;
    }
    return ok;
}
