/*
 * Turns each constraint struct into a flat byte vector. Each writer starts with the shared head
 * from putHead and then appends its own fields in file order, so the order of the calls is the
 * file layout. The writers share no state and check no field values.
 */
#include "content/ConstraintWriter.h"

#include "content/ByteWriter.h"

#include <cstring>

namespace content {

namespace {

void putHead(std::vector<uint8_t>& out, const char* kind, const CnsHeader& h) {
    for (int i = 0; i < 3; ++i) out.push_back(uint8_t(kind[i]));
    out.push_back(0);
    bytes::put32(out, 0);
    bytes::put32(out, h.id);
    bytes::put32(out, h.pri);
}

void putFloat(std::vector<uint8_t>& out, float v) {
    // Copies the bit pattern rather than the value: 1.0f goes out as 0x3F800000.
    uint32_t u;
    std::memcpy(&u, &v, 4);
    bytes::put32(out, u);
}

void putFloats(std::vector<uint8_t>& out, const float (&v)[3]) {
    for (float x : v) putFloat(out, x);
}

} // namespace

std::vector<uint8_t> writeLim(const LimFile& f) {
    std::vector<uint8_t> out;
    putHead(out, "LIM", f.head);
    // The closing zero fills the fourth byte, so the floats start at byte 20, after the 16-byte
    // head.
    out.insert(out.end(), {f.jointNo, f.order, f.axis, 0});
    putFloats(out, f.rotMax);
    putFloats(out, f.rotMin);
    return out;
}

std::vector<uint8_t> writeLat(const LatFile& f) {
    std::vector<uint8_t> out;
    putHead(out, "LAT", f.head);
    out.insert(out.end(), {f.dir, f.up, f.jointNo, f.targetJointNo});
    putFloats(out, f.targetPos);
    return out;
}

std::vector<uint8_t> writePar(const ParFile& f) {
    std::vector<uint8_t> out;
    putHead(out, "PAR", f.head);
    bytes::put16(out, f.attr);
    out.insert(out.end(), {f.jointNo, f.parentNo});
    return out;
}

std::vector<uint8_t> writeScl(const SclFile& f) {
    std::vector<uint8_t> out;
    putHead(out, "SCL", f.head);
    bytes::put32(out, f.jointNo);
    return out;
}

std::vector<uint8_t> writePan(const PanFile& f) {
    std::vector<uint8_t> out;
    putHead(out, "PAN", f.head);
    const uint32_t n = uint32_t(f.joints.size());
    bytes::put32(out, n);
    bytes::put32(out, f.attr);
    out.insert(out.end(), f.joints.begin(), f.joints.end());
    // With joints {3, 4, 5} and parents {1} this writes 1, 0, 0; parents past the third would be
    // dropped.
    for (uint32_t i = 0; i < n; ++i) out.push_back(i < f.parents.size() ? f.parents[i] : 0);
    return out;
}

} // namespace content
