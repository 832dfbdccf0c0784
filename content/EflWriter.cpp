/*
 * Builds an effect file image in memory, together with the key curves embedded in it. EflWriter
 * keeps one byte buffer that starts with the entry and joint tables and grows as blocks are added.
 * Adding a block returns its offset in that buffer, and the field setters take this offset and
 * write at fixed distances from it, growing the buffer when a field lies past its end.
 * EffectCurveWriter collects keys apart from that buffer, and its built bytes enter through
 * attachCurve. Offsets count from the start of the data, not of the file, because build puts the
 * header in front only at the end.
 */
#include "content/EflWriter.h"

#include <algorithm>
#include <cstring>

namespace content {

namespace {

// Writes the low `bytes` bytes of v, least significant first, whatever the host's byte order:
// 0x1234 with 2 bytes becomes 34 12. There is no size check, so callers grow the buffer first.
void eflPut(std::vector<uint8_t>& out, size_t at, uint32_t v, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// Copying through memcpy gives the bit pattern without breaking the aliasing rules; 1.0f gives
// 0x3F800000.
uint32_t eflFloatBits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

} // namespace

// The data begins as tableSize() zero bytes, so the first block placed automatically lands behind
// the tables, and a table word that is never set stays zero.
EflWriter::EflWriter(uint16_t entries, uint16_t joints, float baseFps)
    : mEntries(entries), mJoints(joints), mBaseFps(baseFps), mData(tableSize(), 0) {}

// The buffer only ever gets longer, and new bytes are zero, which is why setters may leave fields
// out. The end is passed as 64 bits so that an offset near the 32-bit limit plus a size does not
// wrap to a small number. Growing may move the storage, so keep offsets across calls, not
// pointers.
void EflWriter::grow(uint64_t end) {
    if (end > mData.size()) mData.resize(size_t(end), 0);
}

// Only remembers three data offsets; build writes them at header bytes 32, 36 and 40. Nothing is
// added to the data here, so the blocks themselves come from addBlock.
void EflWriter::setUnitBlocks(uint32_t common, uint32_t child, uint32_t joint) {
    mUnitCommon = common;
    mUnitChild = child;
    mUnitJoint = joint;
}

// An `at` of 0 means "append": the end is rounded up to a multiple of 16, so 100 bytes of data put
// the block at 112. Zero can serve as this mark because offset 0 belongs to the first entry's
// words. An explicit offset is used as it is, without alignment, and may lie over bytes already
// written.
uint32_t EflWriter::addBlock(uint32_t size, uint32_t at) {
    if (!at) at = uint32_t((mData.size() + 15) & ~size_t(15));
    grow(uint64_t(at) + size);
    return at;
}

// The size overload settles the final offset first, so `at` is replaced before the copy; copying
// to the passed value would hit the tables when it is 0.
uint32_t EflWriter::addBlock(const std::vector<uint8_t>& bytes, uint32_t at) {
    at = addBlock(uint32_t(bytes.size()), at);
    setBytes(at, bytes);
    return at;
}

// Sets only the first two words and leaves the rest of the block zero. The returned offset is what
// setSeeds, setEmission, setVolume and the other setters with a `common` parameter expect.
uint32_t EflWriter::addCommonBlock(uint32_t groupBits, uint32_t materialBits) {
    const uint32_t at = addBlock(kCommonSize);
    setU32(at, groupBits);
    setU32(at + 4, materialBits);
    return at;
}

// Each of the four words carries a data offset in its upper 24 bits and a small code in its low
// byte: common 0x120 with joint 3 gives 0x12003. Offsets therefore have to stay below 0x1000000,
// since the shift drops higher bits.
void EflWriter::setEntry(uint32_t entry, uint32_t common, uint32_t joint, uint32_t particle, uint32_t moveType,
                         uint32_t emission, uint32_t generatorKind, uint32_t child, uint32_t childKind) {
    setEntryWord(entry, 0, common << 8 | (joint & 0xFF));
    setEntryWord(entry, 1, particle << 8 | (moveType & 0xFF));
    setEntryWord(entry, 2, emission << 8 | (generatorKind & 0xFF));
    setEntryWord(entry, 3, child << 8 | (childKind & 0xFF));
}

// Entries are 16 bytes, four words each, from the start of the data: word 3 of entry 2 is at 2 *
// 16 + 12 = 44.
void EflWriter::setEntryWord(uint32_t entry, uint32_t word, uint32_t value) { setU32(entry * 16 + word * 4, value); }

// The joint table follows the last entry, one word per joint: with 3 entries, joint 2 is at 48 + 8
// = 56. It moves with the entry count given to the constructor.
void EflWriter::setJointOffset(uint32_t joint, uint32_t offset) { setU32(mEntries * 16u + joint * 4, offset); }

void EflWriter::setU8(uint32_t at, uint8_t v) {
    grow(uint64_t(at) + 1);
    mData[at] = v;
}
void EflWriter::setU16(uint32_t at, uint16_t v) {
    grow(uint64_t(at) + 2);
    eflPut(mData, at, v, 2);
}
// The growth comes before the put, which indexes the buffer unchecked. The float, packed-word and
// offset setters end up here or in its 8-bit and 16-bit siblings.
void EflWriter::setU32(uint32_t at, uint32_t v) {
    grow(uint64_t(at) + 4);
    eflPut(mData, at, v, 4);
}
void EflWriter::setF32(uint32_t at, float v) { setU32(at, eflFloatBits(v)); }
// Reading past the end gives 0 and does not grow the data, so setters that change a few bits of a
// word also work before that word exists. A word that is only partly inside the data reads as 0 as
// a whole.
uint32_t EflWriter::getU32(uint32_t at) const {
    if (uint64_t(at) + 4 > mData.size()) return 0;
    return uint32_t(mData[at]) | uint32_t(mData[at + 1]) << 8 | uint32_t(mData[at + 2]) << 16 |
           uint32_t(mData[at + 3]) << 24;
}

void EflWriter::setBytes(uint32_t at, const std::vector<uint8_t>& bytes) {
    grow(uint64_t(at) + bytes.size());
    // An empty vector skips the copy because `at` may then equal the data size, where indexing
    // would be out of range.
    if (!bytes.empty()) std::memcpy(&mData[at], bytes.data(), bytes.size());
}

// Clears the whole field first so that a shorter path leaves no tail of an earlier one. The bound
// i + 1 < kPathSize keeps the last byte zero, which cuts longer paths but always ends them.
// Forward slashes are stored as backslashes: fx/a becomes fx\a.
void EflWriter::setPath(uint32_t at, const std::string& path) {
    grow(uint64_t(at) + kPathSize);
    std::memset(&mData[at], 0, kPathSize);
    for (size_t i = 0; i < path.size() && i + 1 < kPathSize; ++i) mData[at + i] = uint8_t(path[i] == '/' ? '\\' : path[i]);
}

// The field holds the path's distance from the start of the common block in 16 bits, so `relative`
// has to stay below 65536. The caller picks a place the block's other fields do not use.
void EflWriter::setCommonPath(uint32_t common, uint32_t field, uint32_t relative, const std::string& path) {
    setU16(common + field, uint16_t(relative));
    setPath(common + relative, path);
}

// Bytes 104 to 107 are also where setBlurFilter puts a float, so on the same block the later of
// the two calls wins.
void EflWriter::setDrawParams(uint32_t particle, uint16_t p1, uint16_t p2, float p3) {
    setU16(particle + 104, p1);
    setU16(particle + 106, p2);
    setF32(particle + 108, p3);
}

// The 16-bit field at 6 points to a list area inside the child block, and the paths sit 48 and 112
// bytes into that area. With relative 0x40 they start at child + 0x70 and child + 0xB0.
void EflWriter::setChildLists(uint32_t child, uint32_t relative, const std::string& first, const std::string& second) {
    setU16(child + 6, uint16_t(relative));
    setPath(child + relative + 48, first);
    setPath(child + relative + 112, second);
}

// The two corners sit on 16-byte rows, so the fourth float of each row, at 28 and 44, is left as
// it was. The distance is stored as passed; no squaring happens here. The block's own offset is
// not recorded by this call.
void EflWriter::setCulling(uint32_t culling, uint32_t flags, uint32_t viewWord, const float (&boxMin)[3],
                           const float (&boxMax)[3], float radius, float distanceSq) {
    setU32(culling, flags);
    setU32(culling + 4, viewWord);
    for (uint32_t i = 0; i < 3; ++i) {
        setF32(culling + 16 + 4 * i, boxMin[i]);
        setF32(culling + 32 + 4 * i, boxMax[i]);
    }
    setF32(culling + 48, radius);
    setF32(culling + 52, distanceSq);
}

// Writes the flags word whole, so it has to run before setJointSecond, which adds a bit to that
// word. Bytes 8 to 0x1F are left to setJointScale. The signed parent and seed keep their bit
// pattern: a parent of -1 is stored as 0xFFFFFFFF.
void EflWriter::setJoint(uint32_t joint, uint32_t word0, uint32_t flags, const float (&pos)[3], int32_t parentJoint,
                         const float (&quat)[4], int32_t seed, uint16_t wait, uint16_t waitRange) {
    setU32(joint, word0);
    setU32(joint + 4, flags);
    for (uint32_t i = 0; i < 3; ++i) setF32(joint + 0x20 + 4 * i, pos[i]);
    setU32(joint + 0x2C, uint32_t(parentJoint));
    for (uint32_t i = 0; i < 4; ++i) setF32(joint + 0x30 + 4 * i, quat[i]);
    setU32(joint + 0x60, uint32_t(seed));
    setU16(joint + 0x64, wait);
    setU16(joint + 0x66, waitRange);
}

// The second position, parent and quaternion use the layout of the first, 0x20 bytes further on.
// Bit 0x10 of the flags is set along with them and the other flags are kept, which is why the
// flags are read back first.
void EflWriter::setJointSecond(uint32_t joint, const float (&pos)[3], int32_t parentJoint, const float (&quat)[4]) {
    setU32(joint + 4, getU32(joint + 4) | 0x10);
    for (uint32_t i = 0; i < 3; ++i) setF32(joint + 0x40 + 4 * i, pos[i]);
    setU32(joint + 0x4C, uint32_t(parentJoint));
    for (uint32_t i = 0; i < 4; ++i) setF32(joint + 0x50 + 4 * i, quat[i]);
}

// Three base and range pairs at 8, 16 and 24 take the same base and a range of zero, so all axes
// scale alike and no random part is added.
void EflWriter::setJointScale(uint32_t joint, float scale) {
    for (uint32_t i = 0; i < 3; ++i) {
        setF32(joint + 8 + 8 * i, scale);
        setF32(joint + 12 + 8 * i, 0.0f);
    }
}

// Leaves the writer unchanged, so it can be called again after more edits. Offsets kept in the
// data need no adjusting: a data offset plus kHeaderSize is the position in the file.
std::vector<uint8_t> EflWriter::build() const {
    std::vector<uint8_t> out(kHeaderSize + mData.size(), 0);
    eflPut(out, 0, kMagic, 4);
    eflPut(out, 4, kVersion, 4);
    // The size counts the data alone, without the header.
    eflPut(out, 8, uint32_t(mData.size()), 4);
    eflPut(out, 12, eflFloatBits(mBaseFps), 4);
    eflPut(out, 16, mEntries, 2);
    eflPut(out, 18, mJoints, 2);
    eflPut(out, 20, mFlags, 4);
    eflPut(out, 24, mReserved[0], 4);
    eflPut(out, 28, mReserved[1], 4);
    eflPut(out, 32, mUnitCommon, 4);
    eflPut(out, 36, mUnitChild, 4);
    eflPut(out, 40, mUnitJoint, 4);
    eflPut(out, 44, mCulling, 4);
    std::copy(mData.begin(), mData.end(), out.begin() + kHeaderSize);
    return out;
}

// ---- curves ----

EffectCurveWriter::EffectCurveWriter(uint32_t kind, bool loop, uint32_t timeBase)
    : mKind(kind), mTimeBase(timeBase), mLoop(loop) {}

// The switches are only stored and turned into bits by header(), so they may be set before or
// after the keys.
EffectCurveWriter& EffectCurveWriter::setBirthOnly(bool on) {
    mBirthOnly = on;
    return *this;
}
EffectCurveWriter& EffectCurveWriter::setAngleKeys(bool on) {
    mAngles = on;
    return *this;
}
// From here on the given word replaces the whole computed header, including the key count, so the
// caller has to encode the count itself. The keys are still written behind it.
EffectCurveWriter& EffectCurveWriter::setRawHeader(uint32_t header) {
    mRaw = true;
    mRawHeader = header;
    return *this;
}

// Packs the key count in bits 0-7, the angle bit at 8, the time base in 24-26, the kind in 27-29,
// loop at 30 and birth-only at 31. Three looping keys of kind 2 and time base 1 give 0x51000003.
// The count has eight bits, so 256 keys would be stored as 0.
uint32_t EffectCurveWriter::header() const {
    if (mRaw) return mRawHeader;
    return (mKeys & 0xFF) | (mAngles ? 1u << 8 : 0u) | (mTimeBase & 7) << 24 | (mKind & 7) << 27 |
           (mLoop ? 1u << 30 : 0u) | (mBirthOnly ? 1u << 31 : 0u);
}

// The body grows in whole little-endian words, so each key has a fixed size and the keys follow
// each other without padding.
void EffectCurveWriter::put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) mBody.push_back(uint8_t(v >> (8 * i)));
}

// An 8-byte key with the base in the low half of its second word: base 5 and range 2 give
// 0x00020005. The header names one kind for the whole curve, so a curve should be filled through
// one key method only.
EffectCurveWriter& EffectCurveWriter::intKey(uint32_t time, uint16_t base, uint16_t range) {
    put32(time);
    put32(uint32_t(base) | uint32_t(range) << 16);
    ++mKeys;
    return *this;
}
EffectCurveWriter& EffectCurveWriter::floatKey(uint32_t time, float base, float range) {
    put32(time);
    put32(eflFloatBits(base));
    put32(eflFloatBits(range));
    ++mKeys;
    return *this;
}
EffectCurveWriter& EffectCurveWriter::colorKey(uint32_t time, uint32_t a, uint32_t b) {
    put32(time);
    put32(a);
    put32(b);
    ++mKeys;
    return *this;
}
// Base and range alternate per component (x, x range, y, y range), which makes a 20-byte key. The
// comma keeps both puts inside the unbraced loop.
EffectCurveWriter& EffectCurveWriter::vector2Key(uint32_t time, const float (&base)[2], const float (&range)[2]) {
    put32(time);
    for (int i = 0; i < 2; ++i) put32(eflFloatBits(base[i])), put32(eflFloatBits(range[i]));
    ++mKeys;
    return *this;
}
EffectCurveWriter& EffectCurveWriter::vector3Key(uint32_t time, const float (&base)[3], const float (&range)[3]) {
    put32(time);
    for (int i = 0; i < 3; ++i) put32(eflFloatBits(base[i])), put32(eflFloatBits(range[i]));
    ++mKeys;
    return *this;
}
// A 28-byte key, as long as a vector3 key but with integers in place of floats. The header's angle
// bit does not follow from adding such keys; setAngleKeys sets it.
EffectCurveWriter& EffectCurveWriter::angleKey(uint32_t time, const int32_t (&base)[3], const uint32_t (&range)[3]) {
    put32(time);
    for (int i = 0; i < 3; ++i) put32(uint32_t(base[i])), put32(range[i]);
    ++mKeys;
    return *this;
}

// The header is worked out here, after the last key, because it contains the count. A curve
// without keys is just the 4-byte header.
std::vector<uint8_t> EffectCurveWriter::build() const {
    std::vector<uint8_t> out(4);
    eflPut(out, 0, header(), 4);
    out.insert(out.end(), mBody.begin(), mBody.end());
    return out;
}

// Appends the curve and stores its distance from the block in 16 bits: a block at 0x200 and a
// curve at 0x340 store 0x140. The curve has to start within 65535 bytes of its block, so attach
// curves before adding much other data. Attaching to the same field again appends a new copy and
// leaves the old bytes in place.
uint32_t EflWriter::attachCurve(uint32_t block, uint32_t field, const std::vector<uint8_t>& curve) {
    const uint32_t at = addBlock(curve);
    setU16(block + field, uint16_t(at - block));
    return at;
}

// The count is stored as given and is not taken from the vector. At most eight seeds are written,
// since they fill 0x10 to 0x2F and setVibration's fields begin at 0x31.
void EflWriter::setSeeds(uint32_t common, uint8_t count, const std::vector<int32_t>& seeds) {
    setU8(common + 0x0F, count);
    for (size_t i = 0; i < seeds.size() && i < 8; ++i) setU32(common + 0x10 + uint32_t(4 * i), uint32_t(seeds[i]));
}

void EflWriter::setGeneratorScale(uint32_t common, PairF s) {
    setF32(common + 0x70, s.base);
    setF32(common + 0x74, s.range);
}

void EflWriter::setEmission(uint32_t common, Pair16 perFrame, Pair16 repeat, Pair16 burst, Pair16 pause,
                            float burstStep, float pauseStep) {
    // The array order is the file order: the pairs land at 0x78, 0x7C, 0x80 and 0x84, each with
    // its base first and its range two bytes later.
    const Pair16 pairs[4] = {perFrame, repeat, burst, pause};
    for (uint32_t i = 0; i < 4; ++i) {
        setU16(common + 0x78 + 4 * i, pairs[i].base);
        setU16(common + 0x7A + 4 * i, pairs[i].range);
    }
    setF32(common + 0x88, burstStep);
    setF32(common + 0x8C, pauseStep);
}

void EflWriter::setRestartWait(uint32_t common, Pair16 wait) {
    setU16(common + 0xDC, wait.base);
    setU16(common + 0xDE, wait.range);
}

// The pairs fill 0x90 to 0xA7 with the kind straight after them. The division sits apart at 0xD0,
// because setDirectionWeight and setEmitterScale use the bytes from 0xB0 to 0xCF.
void EflWriter::setVolume(uint32_t common, uint8_t kind, const PairF (&xyz)[3], uint16_t division) {
    for (uint32_t i = 0; i < 3; ++i) {
        setF32(common + 0x90 + 8 * i, xyz[i].base);
        setF32(common + 0x94 + 8 * i, xyz[i].range);
    }
    setU8(common + 0xA8, kind);
    setU16(common + 0xD0, division);
}

// The decimal 176 is 0xB0, the eight bytes just before the emitter scale pairs at 0xB8.
void EflWriter::setDirectionWeight(uint32_t common, PairF w) {
    setF32(common + 176, w.base);
    setF32(common + 180, w.range);
}

void EflWriter::setEmitterScale(uint32_t common, const PairF (&xyz)[3]) {
    for (uint32_t i = 0; i < 3; ++i) {
        setF32(common + 0xB8 + 8 * i, xyz[i].base);
        setF32(common + 0xBC + 8 * i, xyz[i].range);
    }
}

void EflWriter::setRandomByte(uint32_t particle, uint8_t base, uint8_t range) {
    setU8(particle + 0x16, base);
    setU8(particle + 0x17, range);
}

// Replaces the whole word: filter 2, gpu 1, light 3 with release give 0x10312. The release bit is
// the one setSynchroMode changes, so call that one afterwards if both are used.
void EflWriter::setParticleKinds(uint32_t particle, uint8_t filter, uint8_t gpu, uint8_t light, bool release) {
    setU32(particle + 0x18, uint32_t(filter & 0xF) | uint32_t(gpu & 0xF) << 4 | uint32_t(light & 0xF) << 8 |
                                (release ? 0x10000u : 0u));
}

// Touches bit 16 only, so the three kinds packed below it survive.
void EflWriter::setSynchroMode(uint32_t particle, bool on) {
    const uint32_t w = getU32(particle + 0x18);
    setU32(particle + 0x18, on ? (w | 0x10000u) : (w & ~0x10000u));
}

void EflWriter::setFilterKind(uint32_t particle, uint8_t kind, uint16_t requestWord) {
    setU8(particle + 64, kind);
    setU16(particle + 70, requestWord);
}

// A width of 0 clears the switch byte at 67; the width and the minimum are written either way.
void EflWriter::setFilterEdgeFade(uint32_t particle, uint16_t width, float minimum) {
    setU8(particle + 67, width ? 1 : 0);
    setU16(particle + 74, width);
    setF32(particle + 76, minimum);
}

// The storage order differs from the argument order: valueB goes to 100 and valueA to 104.
// Swapping them would still build and would exchange the two values in the file.
void EflWriter::setBlurFilter(uint32_t particle, uint8_t type, uint8_t samples, uint8_t fadeBase, float valueA,
                              float valueB) {
    setU8(particle + 96, fadeBase);
    setU8(particle + 97, samples);
    setU8(particle + 98, type);
    setF32(particle + 100, valueB);
    setF32(particle + 104, valueA);
}

// The horizontal pair is stored before the vertical one, the reverse of the argument order.
// setColorCorrection and setGodRays also write from 112 on, so a particle block should take only
// one of these layouts.
void EflWriter::setBlurScreen(uint32_t particle, float x, float y, const float (&vertical)[2],
                              const float (&horizontal)[2]) {
    setF32(particle + 112, horizontal[0]);
    setF32(particle + 116, horizontal[1]);
    setF32(particle + 120, vertical[0]);
    setF32(particle + 124, vertical[1]);
    setF32(particle + 144, x);
    setF32(particle + 148, y);
}

void EflWriter::setColorCorrection(uint32_t particle, uint8_t type, uint8_t blend, const float (&gamma)[3]) {
    for (uint32_t k = 0; k < 3; ++k) setF32(particle + 112 + 4 * k, gamma[k]);
    setU8(particle + 128, type);
    setU8(particle + 129, blend);
}

void EflWriter::setGodRays(uint32_t particle, uint8_t form, uint8_t flags, uint8_t extra, const float (&values)[5],
                           float intensity, float valueD, float distance, const float (&direction)[3]) {
    for (uint32_t k = 0; k < 5; ++k) setF32(particle + 96 + 4 * k, values[k]);
    setF32(particle + 116, intensity);
    setF32(particle + 120, valueD);
    setF32(particle + 124, distance);
    for (uint32_t k = 0; k < 3; ++k) setF32(particle + 128 + 4 * k, direction[k]);
    setU8(particle + 160, form);
    setU8(particle + 161, flags);
    setU8(particle + 162, extra);
}

// Changes bits 8 to 11 of the word at 68 and keeps the rest, so it can follow other setters that
// use this word.
void EflWriter::setLightForm(uint32_t particle, uint8_t form) {
    const uint32_t w = getU32(particle + 68);
    setU32(particle + 68, (w & ~0xF00u) | uint32_t(form & 0xF) << 8);
}

void EflWriter::setLightShadowGroups(uint32_t particle, float first, float second) {
    setF32(particle + 112, first);
    setF32(particle + 116, second);
}

void EflWriter::setLightShaft(uint32_t particle, float nearFactor, float farFactor, float fov) {
    setF32(particle + 432, nearFactor);
    setF32(particle + 436, farFactor);
    setF32(particle + 440, fov);
}

void EflWriter::setAlpha(uint32_t particle, PairF alpha) {
    setF32(particle + 32, alpha.base);
    setF32(particle + 36, alpha.range);
}

// The factor at 28 and the size pairs from 40 enclose the bytes 32 to 39, which belong to
// setAlpha; the two setters can run in any order.
void EflWriter::setSize(uint32_t particle, PairF size, PairF speed, float factor) {
    setF32(particle + 28, factor);
    setF32(particle + 40, size.base);
    setF32(particle + 44, size.range);
    setF32(particle + 48, speed.base);
    setF32(particle + 52, speed.range);
}

void EflWriter::setPattern(uint32_t particle, uint16_t flags, uint8_t indexBase, uint8_t indexRange, Pair16 start,
                           float step, float largest, bool curveGivesStep) {
    setU8(particle + 65, uint8_t(curveGivesStep ? 1 : 0));   // bit 8 of the word at 64; byte 64 is the colour mode
    setU16(particle + 80, flags);
    setU8(particle + 82, indexBase);
    setU8(particle + 83, indexRange);
    setU16(particle + 84, start.base);
    setU16(particle + 86, start.range);
    setF32(particle + 88, step);
    setF32(particle + 92, largest);
}

// Skips 384 to 399, where setShapeValue puts its two pairs. The sign switch takes the whole word
// at 404.
void EflWriter::setSpriteAngle(uint32_t particle, PairF angle, PairF speed, float factor, bool randomSign) {
    setF32(particle + 368, angle.base);
    setF32(particle + 372, angle.range);
    setF32(particle + 376, speed.base);
    setF32(particle + 380, speed.range);
    setF32(particle + 400, factor);
    setU32(particle + 404, randomSign ? 1 : 0);
}

// The word at 416 is shared: this setter owns bits 28 and 29, setOrientation the low 12 bits and
// setBillboard most of the others. Reading the word and masking only its own bits lets the three
// run in any order.
void EflWriter::setRotation(uint32_t particle, const PairF (&angles)[3], const PairF (&speed)[3], bool spinOn,
                            bool randomSign, float damping) {
    setTriplePairs(particle + 368, angles, speed);
    const uint32_t w = (getU32(particle + 416) & ~0x30000000u) | (spinOn ? 0x10000000u : 0) |
                       (randomSign ? 0x20000000u : 0);
    setU32(particle + 416, w);
    setF32(particle + 420, damping);
}

// Three codes of four bits each, axis lowest: axis 6, order 4 and direction 6 give 0x646, the
// value addOrientedBlock starts a block with.
void EflWriter::setOrientation(uint32_t particle, uint8_t axisCode, uint8_t rotationOrder, uint8_t directionAxis) {
    const uint32_t w = (getU32(particle + 416) & ~0xFFFu) | (axisCode & 0xFu) | (rotationOrder & 0xFu) << 4 |
                       (directionAxis & 0xFu) << 8;
    setU32(particle + 416, w);
}

// Start and range get ten bits each, from bits 12 and 22 of the word at 256, so values above 1023
// lose their upper bits. Start 5 with range 3 gives 0xC05000. The low 12 bits are kept because
// setModelDraw stores its axis lock there.
void EflWriter::setPrimitiveFrames(uint32_t particle, Pair16 start, float step, uint8_t animation, float largest) {
    setU32(particle + 256, (getU32(particle + 256) & 0xFFFu) | uint32_t(start.base & 0x3FF) << 12 |
                               uint32_t(start.range & 0x3FF) << 22);
    setF32(particle + 260, largest);
    setF32(particle + 264, step);
    setU32(particle + 268, (getU32(particle + 268) & ~0xFu) | (animation & 0xFu));
}

void EflWriter::setAxisScale(uint32_t particle, const PairF (&scale)[3], const PairF (&speed)[3]) {
    setTriplePairs(particle + 144, scale, speed);
}

void EflWriter::setParticleAxisScale(uint32_t particle, const PairF (&scale)[3], const PairF (&speed)[3]) {
    setTriplePairs(particle + 496, scale, speed);
}

// The word at 268 is shared by three setters: the animation code in bits 0-3, the spin and sign
// switches here in 24 and 25, and setModelDraw's switches in 26 and 27. Each masks only its own
// bits, so their order does not matter.
void EflWriter::setModelRotation(uint32_t particle, const PairF (&angles)[3], const PairF (&speed)[3], bool spinOn,
                                 bool randomSign, float damping) {
    setTriplePairs(particle + 208, angles, speed);
    setU32(particle + 268, (getU32(particle + 268) & ~0x3000000u) | (spinOn ? 0x1000000u : 0) |
                               (randomSign ? 0x2000000u : 0));
    setF32(particle + 280, damping);
}

void EflWriter::setModelDraw(uint32_t particle, float value, uint8_t axisLock, bool cameraFirst, bool cameraOffset,
                             float offset) {
    setF32(particle + 276, value);
    setU32(particle + 256, (getU32(particle + 256) & ~0xF00u) | uint32_t(axisLock & 0xF) << 8);
    setU32(particle + 268, (getU32(particle + 268) & ~0xC000000u) | (cameraOffset ? 0x4000000u : 0) |
                               (cameraFirst ? 0x8000000u : 0));
    setF32(particle + 272, offset);
}

// Both block positions are stored as passed, in full words; unlike in attachCurve, no distance
// from the particle is computed. The count has four bits, so at most 15 layers can be expressed.
void EflWriter::setModelUvLayers(uint32_t particle, uint32_t uvBlock, uint32_t layerList, uint32_t count) {
    setU32(particle + 284, uvBlock);
    setU32(particle + 304, layerList);
    setU32(particle + 308, (getU32(particle + 308) & ~0xFu) | (count & 0xF));
}

uint32_t EflWriter::addOrientedBlock() {
    const uint32_t at = addBlock(kOrientedSize);
    // The orientation a block takes unless told: plane code 6, order 4, no alignment.
    setOrientation(at, 6, 4, 6);
    return at;
}

void EflWriter::setExtents(uint32_t particle, PairF a, PairF b, PairF aSpeed, PairF bSpeed) {
    const PairF v[4] = {a, b, aSpeed, bSpeed};
    for (uint32_t i = 0; i < 4; ++i) {
        setF32(particle + 448 + 8 * i, v[i].base);
        setF32(particle + 452 + 8 * i, v[i].range);
    }
}

// The mask 0x30000FFF keeps the bits of setOrientation and setRotation and clears the rest of the
// word before the new codes go in. The four corner values start at 0x1E0, right behind the pairs
// of setExtents, which end at 479.
void EflWriter::setBillboard(uint32_t particle, uint8_t lock, uint8_t pivot, uint8_t subdivisions, bool cameraFirst,
                             uint32_t subdivisionDistance, uint32_t pivotX, uint32_t pivotY,
                             const float (&corners)[4]) {
    const uint32_t w = (getU32(particle + 416) & 0x30000FFFu) | uint32_t(pivot & 0xF) << 12 |
                       uint32_t(lock & 0xF) << 20 | uint32_t(subdivisions & 0xF) << 24 | (cameraFirst ? 1u << 30 : 0);
    setU32(particle + 416, w);
    setU32(particle + 440, subdivisionDistance);
    setU32(particle + 0x60, pivotX);
    setU32(particle + 0x64, pivotY);
    for (uint32_t i = 0; i < 4; ++i) setF32(particle + 0x1E0 + 4 * i, corners[i]);
}

void EflWriter::setShapeValue(uint32_t particle, PairF value, PairF speed) {
    setF32(particle + 384, value.base);
    setF32(particle + 388, value.range);
    setF32(particle + 392, speed.base);
    setF32(particle + 396, speed.range);
}

// Writes 48 bytes: three value pairs, then three speed pairs from +24. For axis 1 the value is at
// +8 and +12, the speed at +32 and +36. The rotation and axis scale setters share this layout at
// different offsets.
void EflWriter::setTriplePairs(uint32_t at, const PairF (&value)[3], const PairF (&speed)[3]) {
    for (uint32_t i = 0; i < 3; ++i) {
        setF32(at + 8 * i, value[i].base);
        setF32(at + 8 * i + 4, value[i].range);
        setF32(at + 24 + 8 * i, speed[i].base);
        setF32(at + 24 + 8 * i + 4, speed[i].range);
    }
}

// Here `at` is the start of the 32-byte scroll area itself, not of a particle, so the caller adds
// the offset within the block.
void EflWriter::setUvScroll(uint32_t at, PairF u, PairF v, PairF uSpeed, PairF vSpeed) {
    const PairF pairs[4] = {u, v, uSpeed, vSpeed};
    for (uint32_t i = 0; i < 4; ++i) {
        setF32(at + 8 * i, pairs[i].base);
        setF32(at + 8 * i + 4, pairs[i].range);
    }
}

void EflWriter::setRamp(uint32_t particle, float start, float range, float rate) {
    setF32(particle + 64, start);
    setF32(particle + 68, range);
    setF32(particle + 72, rate);
}

// The mode byte at 64 is also the first byte of setRamp's start value, so the two setters do not
// fit the same block.
void EflWriter::setColorPoint(uint32_t particle, uint8_t pattern, uint8_t mixMode, uint32_t first, uint32_t second) {
    setU8(particle + 3, pattern);
    setU8(particle + 64, mixMode);
    setU32(particle + 72, first);
    setU32(particle + 76, second);
}

// Maps the line type t to the place of its sub-block within the particle; types not listed use 96.
// The line setters that take t add their field offsets to this, so a changed number moves all
// those fields together.
uint32_t EflWriter::lineSubBlock(uint32_t t) {
    if (t == 19) return 448;
    return t == 1 || t == 12 ? 432 : t == 3 || t == 13 ? 384 : 96;
}

// The same settings go to one of three layouts chosen by t. Type 19 has no place for the variant
// and ignores it.
void EflWriter::setLineKind(uint32_t particle, uint32_t t, uint8_t kind, uint8_t points, uint8_t bound, uint8_t mode,
                            uint8_t variant) {
    if (t == 19) {
        // Kind, count, the second-colour switch (the chain's fade mode) and the parameter (its knee) in four bytes.
        setU8(particle + 416, kind);
        setU8(particle + 417, points);
        setU8(particle + 418, uint8_t(mode & 0xF));
        setU8(particle + 419, bound);
        return;
    }
    if (t == 1 || t == 12) {
        // The word is spread over bytes 368-370 and the low nibbles of the word at 372.
        setU8(particle + 368, kind);
        setU8(particle + 369, points);
        setU8(particle + 370, bound);
        // The mask leaves bits 4-7 to setLineTaper and bits 12-15 to setLineSubdivision, so those
        // settings survive this call.
        const uint32_t w = (getU32(particle + 372) & ~0xF0Fu) | (mode & 0xFu) | (variant & 0xFu) << 8;
        setU32(particle + 372, w);
        return;
    }
    // All five values in one word: kind 2, points 10, bound 4, mode 1 and variant 3 give
    // 0x31040A02.
    const uint32_t word = kind | uint32_t(points) << 8 | uint32_t(bound) << 16 | uint32_t(mode & 0xF) << 24 |
                          uint32_t(variant & 0xF) << 28;
    setU32(particle + ((t == 3 || t == 13) ? 368 : 80), word);
}

// Fits the layout of types 1 and 12, where setLineKind leaves byte 371 and bits 4-7 of the word at
// 372 free. For types 3 and 13, byte 371 is the top of the kind word and holds the mode and the
// variant.
void EflWriter::setLineTaper(uint32_t particle, uint8_t bound, uint8_t mode) {
    setU8(particle + 371, bound);
    setU32(particle + 372, (getU32(particle + 372) & ~0xF0u) | uint32_t(mode & 0xF) << 4);
}

void EflWriter::setLineSubdivision(uint32_t particle, uint32_t t, uint8_t s) {
    if (t == 1 || t == 12) setU32(particle + 372, (getU32(particle + 372) & ~0xF000u) | uint32_t(s & 0xF) << 12);
    else if (t == 3 || t == 13) setU32(particle + 0x174, (getU32(particle + 0x174) & ~0xFu) | (s & 0xFu));
    else setU32(particle + 84, (getU32(particle + 84) & ~0xFu) | (s & 0xFu));
}

// The first colour pair is at 72 for every type, while the second pair moves with t. Types 4 and
// 14 keep it at 88, just behind the kind word at 80 and the subdivision word at 84.
void EflWriter::setLineColours(uint32_t particle, uint32_t t, uint8_t mixMode, const uint32_t (&a)[2],
                               const uint32_t (&b)[2]) {
    setU8(particle + 64, mixMode);
    setU32(particle + 72, a[0]);
    setU32(particle + 76, a[1]);
    const uint32_t at = (t == 4 || t == 14) ? 88 : t == 15 ? 388 : t == 19 ? 424 : 376;
    setU32(particle + at, b[0]);
    setU32(particle + at + 4, b[1]);
}

void EflWriter::setLineWidths(uint32_t particle, PairF width, PairF widthSpeed, PairF end, PairF endSpeed) {
    const PairF v[4] = {width, widthSpeed, end, endSpeed};
    for (uint32_t i = 0; i < 4; ++i) {
        setF32(particle + 384 + 8 * i, v[i].base);
        setF32(particle + 388 + 8 * i, v[i].range);
    }
}

// `at` counts from the type's sub-block, not from the particle: type 1 with at 88 writes to 432 +
// 88 = 520 and 524.
void EflWriter::setLinePair(uint32_t particle, uint32_t t, uint32_t at, PairF v) {
    setF32(particle + lineSubBlock(t) + at, v.base);
    setF32(particle + lineSubBlock(t) + at + 4, v.range);
}

void EflWriter::setLineAxes(uint32_t particle, uint32_t t, uint8_t kind, uint8_t axisCode, uint8_t order,
                            uint8_t directionAxis) {
    const bool shape = kind == 1;
    // Each branch comes to the sub-block's start plus 96 for kind 1 and plus 48 for other kinds:
    // 0x210 is 432 + 96, 0x1B0 is 384 + 48 and 0x90 is 96 + 48. A change in lineSubBlock has to be
    // repeated in these constants.
    const uint32_t at = t == 19 ? lineSubBlock(19) + (shape ? 96 : 48) : t == 1 || t == 12 ? (shape ? 0x210 : 0x1E0) : t == 3 || t == 13 ? (shape ? 0x1E0 : 0x1B0)
                                                                                       : (shape ? 0xC0 : 0x90);
    const uint32_t w = (getU32(particle + at) & ~0xFFFu) | (axisCode & 0xFu) | (order & 0xFu) << 4 |
                       (directionAxis & 0xFu) << 8;
    setU32(particle + at, w);
}

void EflWriter::setLineAnchor(uint32_t particle, uint32_t t, uint8_t variant, float x) {
    // Volume kind 4 with no radius or range: the point (x, 0, 0).
    const uint32_t numbers = particle + lineSubBlock(t) + (variant == 0 ? 160 : 0);
    for (uint32_t i = 0; i < 6; ++i) setF32(numbers + 4 * i, i == 0 ? x : 0.0f);
    setU32(numbers + 24, 4);
    // A 16-bit write that ends at 189 of the sub-block when the variant is 0. A full word would
    // also clear byte 190, where setLineRelease keeps its flags.
    setU16(numbers + 28, 0);
}

// Replaces the whole word at 80: bend axis 2 with sine and relative gives 0x11602. The amount goes
// to the pair at 88.
void EflWriter::setLineArc(uint32_t particle, uint32_t t, uint8_t bendAxis, bool sine, PairF amount, bool relative) {
    // The word at 80: axis code, rotation order 0, no direction axis (6),
    // the profile nibble; its upper half the arc flags.
    const uint32_t sub = particle + lineSubBlock(t);
    setU32(sub + 80, (bendAxis & 0xFu) | 6u << 8 | (sine ? 1u : 0u) << 12 | (relative ? 1u : 0u) << 16);
    setLinePair(particle, t, 88, amount);
}

// The writes cover bytes 112 to 191 of the sub-block without a gap. That includes the places of
// setLineRelease and of setLineAnchor's variant 0, so these do not combine with jitter on one
// block.
void EflWriter::setLineJitter(uint32_t particle, uint32_t t, const float (&amplitude)[3], Pair16 every) {
    // The amplitude factors at 112, the interval at 136, no vector curve at
    // 140, a unit vector at 144 and no vector speed at 168.
    const uint32_t sub = particle + lineSubBlock(t);
    for (uint32_t i = 0; i < 3; ++i) {
        setLinePair(particle, t, 112 + 8 * i, {amplitude[i], 0.0f});
        setLinePair(particle, t, 144 + 8 * i, {1.0f, 0.0f});
        setLinePair(particle, t, 168 + 8 * i, {0.0f, 0.0f});
    }
    setU16(sub + 136, every.base);
    setU16(sub + 138, every.range);
    setU32(sub + 140, 0);
}

// Uses the same offsets as setChainBlock: k, h and s land on its strength, damping and stiffness
// pairs. One axis serves both ends: axis 1 with a warm-up of 30 gives 0x001E0101. The pair at 48
// covers the axis word setLineAxes writes for kinds other than 1.
void EflWriter::setLineRope(uint32_t particle, uint32_t t, uint8_t forceAxis, PairF length, float k, float h, float s,
                            uint16_t warmUp) {
    // The word at 4: start axis and order, end axis and order, the warm-up.
    const uint32_t sub = particle + lineSubBlock(t);
    setU32(sub + 4, (forceAxis & 0xFu) | (forceAxis & 0xFu) << 8 | uint32_t(warmUp) << 16);
    setLinePair(particle, t, 8, length);
    setLinePair(particle, t, 32, {k, 0.0f});
    setLinePair(particle, t, 40, {h, 0.0f});
    setLinePair(particle, t, 48, {s, 0.0f});
}

void EflWriter::setLineRelease(uint32_t particle, uint32_t t, Pair16 frames, bool particleEnd) {
    // The countdown's interval at 144; line flags at 190: bit 0 the start, bit 1 the end.
    const uint32_t sub = particle + lineSubBlock(t);
    setU16(sub + 144, frames.base);
    setU16(sub + 146, frames.range);
    // The next line indexes the data directly to keep the other six flag bits, so the byte has to
    // exist by then.
    grow(uint64_t(sub) + 192);
    mData[sub + 190] = uint8_t((mData[sub + 190] & ~3u) | (particleEnd ? 1u : 2u));
}

// Points take bits 0-7, colourB 8-11, bands 16-19 and the parameter 20-27; bits 12-15 and 28-31
// are kept. Points 16, colourB 2, bands 3 and parameter 5 give 0x530210.
void EflWriter::setTrailShape(uint32_t particle, uint8_t points, uint8_t colourB, uint8_t parameter, uint8_t bands) {
    const uint32_t w = (getU32(particle + 368) & ~0x0FFF0FFFu) | points | uint32_t(colourB & 0xF) << 8 |
                       uint32_t(bands & 0xF) << 16 | uint32_t(parameter) << 20;
    setU32(particle + 368, w);
}

// The jump from the interval at 400 to the length at 452 leaves room for the 48 bytes of
// setTrailRotation, which start at 404.
void EflWriter::setTrail(uint32_t particle, float constant, Pair16 interval, PairF length, PairF lengthSpeed) {
    setF32(particle + 384, constant);
    setU16(particle + 400, interval.base);
    setU16(particle + 402, interval.range);
    setF32(particle + 452, length.base);
    setF32(particle + 456, length.range);
    setF32(particle + 460, lengthSpeed.base);
    setF32(particle + 464, lengthSpeed.range);
}

// Changes bits 20 and 21 of the word at 372. setShapeRotation uses the same two bits of the same
// word, but its angles are at 452, where a trail keeps its length.
void EflWriter::setTrailRotation(uint32_t particle, const PairF (&angles)[3], const PairF (&speed)[3], bool spinOn,
                                 bool randomSign, float factor) {
    setTriplePairs(particle + 404, angles, speed);
    const uint32_t w = (getU32(particle + 372) & ~0x300000u) | (spinOn ? 0x100000u : 0u) | (randomSign ? 0x200000u : 0u);
    setU32(particle + 372, w);
    setF32(particle + 396, factor);
}

void EflWriter::setChainBetween(uint32_t particle, uint8_t between) { setU8(particle + 432, between); }

// The count in byte 64 comes from the vector's size. The colours are 32 bytes apart, at 292, 324,
// 356 and so on, so a long list reaches far into the block and can grow the data.
void EflWriter::setMultiColor(uint32_t particle, uint8_t pattern, const std::vector<uint32_t>& colours,
                              uint8_t rotationOrder, uint8_t axisCode, const PairF (&angles)[3]) {
    setU8(particle + 3, pattern);
    setU8(particle + 64, uint8_t(colours.size()));
    setU8(particle + 65, uint8_t((axisCode & 0xF) | (rotationOrder & 0xF) << 4));
    for (uint32_t i = 0; i < 3; ++i) {
        setF32(particle + 72 + 8 * i, angles[i].base);
        setF32(particle + 76 + 8 * i, angles[i].range);
    }
    for (size_t i = 0; i < colours.size(); ++i) setU32(particle + 292 + 32 * uint32_t(i), colours[i]);
}

void EflWriter::setFlare(uint32_t particle, uint16_t edgeWidth, const float (&occlusion)[4], uint32_t fadeFlags) {
    setU16(particle + 66, edgeWidth);
    for (uint32_t i = 0; i < 4; ++i) setF32(particle + 96 + 4 * i, occlusion[i]);
    setU32(particle + 112, fadeFlags);
}

// Elements are 32 bytes from 288 on, so element 2 starts at 352. Bytes 4 to 7 and 13 to 15 of an
// element are not written and keep their value. The index is not checked against a count.
void EflWriter::setFlareElement(uint32_t particle, uint32_t i, const FlareElement& e) {
    const uint32_t at = particle + 288 + 32 * i;
    setU8(at, e.pattern);
    setU8(at + 1, e.entry);
    setU16(at + 2, e.uvFlags);
    setU16(at + 8, e.pivotX);
    setU16(at + 10, e.pivotY);
    setU8(at + 12, e.tag);
    setF32(at + 16, e.size);
    setF32(at + 20, e.along);
    setF32(at + 24, e.rotation);
    setF32(at + 28, e.rotationPerUnit);
}

// Six pairs in argument order fill 368 to 415, and the factors follow directly at 416. That is
// where other particle layouts keep their orientation word, so setOrientation does not fit such a
// block.
void EflWriter::setRect(uint32_t particle, PairF angle, PairF angleSpeed, PairF width, PairF widthSpeed, PairF height,
                        PairF heightSpeed, float widthScale, float heightScale, float angleFactor, bool randomSign) {
    const PairF v[6] = {angle, angleSpeed, width, widthSpeed, height, heightSpeed};
    for (uint32_t i = 0; i < 6; ++i) {
        setF32(particle + 368 + 8 * i, v[i].base);
        setF32(particle + 372 + 8 * i, v[i].range);
    }
    setF32(particle + 416, widthScale);
    setF32(particle + 420, heightScale);
    setF32(particle + 424, angleFactor);
    setU32(particle + 428, randomSign ? 1u : 0u);
}

uint32_t EflWriter::addDirectedBlock() {
    const uint32_t at = addBlock(kDirectedSize);
    setOrientation(at, 6, 4, 6);
    return at;
}

// Here the spin and sign switches are bits 16 and 17 of the word at 416, not 28 and 29 as in
// setRotation. The orientation written by addDirectedBlock lies in the low 12 bits and is kept.
void EflWriter::setDirectedRotation(uint32_t particle, const PairF (&angles)[3], const PairF (&speed)[3], bool spinOn,
                                    bool randomSign, float factor) {
    setTriplePairs(particle + 368, angles, speed);
    setU32(particle + 416, (getU32(particle + 416) & ~0x30000u) | (spinOn ? 0x10000u : 0) | (randomSign ? 0x20000u : 0));
    setF32(particle + 420, factor);
}

void EflWriter::setSpriteTrail(uint32_t particle, uint8_t count, float startDistance, float endDistance,
                               float startSize, float endSize, float endAlpha, float easeA, float easeB) {
    setU8(particle + 428, count);
    const float v[7] = {startDistance, endDistance, startSize, endSize, endAlpha, easeA, easeB};
    for (uint32_t i = 0; i < 7; ++i) setF32(particle + 432 + 4 * i, v[i]);
}

// A channel is 20 bytes, and `channel` is its own offset. The word at 0x0C joins the hold bit and
// the repeats in the upper half: 3 repeats with hold give 0x30001.
void EflWriter::setEnvelope(uint32_t channel, Pair16 fadeIn, Pair16 hold, Pair16 fadeOut, bool holdFlag,
                            uint16_t repeats, Pair16 delay) {
    const Pair16 pairs[3] = {fadeIn, hold, fadeOut};
    for (uint32_t i = 0; i < 3; ++i) {
        setU16(channel + 4 * i, pairs[i].base);
        setU16(channel + 4 * i + 2, pairs[i].range);
    }
    setU32(channel + 0x0C, (holdFlag ? 1u : 0u) | uint32_t(repeats) << 16);
    setU16(channel + 0x10, delay.base);
    setU16(channel + 0x12, delay.range);
}

void EflWriter::setForce(uint32_t emitter, uint8_t kind, PairF strength) {
    setU8(emitter + 4, kind);
    setF32(emitter + 8, strength.base);
    setF32(emitter + 12, strength.range);
}

// Speed and gravity sit where setPathMotion has them, but the acceleration is at 64 and the follow
// pair at 72. Those bytes hold setPathEnd's word and setPathMotion's acceleration, so an emitter
// takes either the flight or the path setters.
void EflWriter::setFlight(uint32_t emitter, const PairF (&angles)[3], PairF speed, PairF gravity, PairF accel,
                          Pair16 follow) {
    for (uint32_t i = 0; i < 3; ++i) {
        setF32(emitter + 16 + 8 * i, angles[i].base);
        setF32(emitter + 20 + 8 * i, angles[i].range);
    }
    setF32(emitter + 40, speed.base);
    setF32(emitter + 44, speed.range);
    setF32(emitter + 48, gravity.base);
    setF32(emitter + 52, gravity.range);
    setF32(emitter + 64, accel.base);
    setF32(emitter + 68, accel.range);
    setU16(emitter + 72, follow.base);
    setU16(emitter + 74, follow.range);
}

void EflWriter::setPathMotion(uint32_t emitter, PairF speed, PairF accel, PairF start, PairF gravity) {
    setF32(emitter + 40, speed.base);
    setF32(emitter + 44, speed.range);
    setF32(emitter + 48, gravity.base);
    setF32(emitter + 52, gravity.range);
    setF32(emitter + 72, accel.base);
    setF32(emitter + 76, accel.range);
    setF32(emitter + 112, start.base);
    setF32(emitter + 116, start.range);
}

void EflWriter::setPathEnd(uint32_t emitter, uint32_t endWord, Pair16 frames) {
    setU32(emitter + 64, endWord);
    setU16(emitter + 68, frames.base);
    setU16(emitter + 70, frames.range);
}

void EflWriter::setPathScale(uint32_t emitter, const PairF (&scale)[4]) {
    for (uint32_t i = 0; i < 4; ++i) {
        setF32(emitter + 80 + 8 * i, scale[i].base);
        setF32(emitter + 84 + 8 * i, scale[i].range);
    }
}

void EflWriter::setChainBlock(uint32_t at, const ChainFields& f) {
    setU32(at + 0, f.flags);
    setU32(at + 4, uint32_t(f.startAxis & 0xF) | uint32_t(f.startOrder & 0xF) << 4 | uint32_t(f.endAxis & 0xF) << 8 |
                       uint32_t(f.endOrder & 0xF) << 12 | uint32_t(f.settle) << 16);
    // The order of this list is the file layout: 14 pairs of 8 bytes from offset 8 end at 119,
    // just before the stretch value at 120. Moving or adding an entry shifts those behind it.
    const PairF* pairs[] = {&f.length, &f.lengthSpeed, &f.bias, &f.strength, &f.damping, &f.stiffness,
                            &f.startAngles[0], &f.startAngles[1], &f.startAngles[2], &f.endAngles[0],
                            &f.endAngles[1], &f.endAngles[2], &f.weight, &f.taper};
    uint32_t o = at + 8;
    for (const PairF* q : pairs) {
        setF32(o, q->base);
        setF32(o + 4, q->range);
        o += 8;
    }
    setF32(at + 120, f.stretch);
    setF32(at + 124, f.shrink);
    setF32(at + 128, f.decay);
}

uint32_t EflWriter::addStrandBlock() {
    const uint32_t at = addBlock(kStrandSize);
    setOrientation(at, 6, 4, 6);
    return at;
}

// The switches are bits 12 and 13, directly above the orientation codes. The upper half of this
// word holds the strand and point counts of setStrands, which the mask keeps.
void EflWriter::setStrandRotation(uint32_t particle, const PairF (&angles)[3], const PairF (&speed)[3], bool spinOn,
                                  bool randomSign, float factor) {
    setTriplePairs(particle + 368, angles, speed);
    setU32(particle + 416, (getU32(particle + 416) & ~0x3000u) | (spinOn ? 0x1000u : 0) | (randomSign ? 0x2000u : 0));
    setF32(particle + 428, factor);
}

void EflWriter::setStrands(uint32_t particle, const StrandFields& f) {
    setU8(particle + 418, f.strands);
    setU8(particle + 419, f.points);
    setF32(particle + 420, f.depth);
    setU8(particle + 424, f.flags);
    setU8(particle + 425, f.arcs);
    const PairF* pairs[5] = {&f.strandStart, &f.strandPhase, &f.pointStart, &f.pointPhase, &f.bulge};
    for (uint32_t i = 0; i < 5; ++i) {
        setF32(particle + 432 + 8 * i, pairs[i]->base);
        setF32(particle + 436 + 8 * i, pairs[i]->range);
    }
}

void EflWriter::setStrandWidth(uint32_t particle, PairF width, PairF speed) {
    setF32(particle + 480, width.base);
    setF32(particle + 484, width.range);
    setF32(particle + 488, speed.base);
    setF32(particle + 492, speed.range);
}

// Only the low 16 bits of `word` are used: word 3 with part 2 gives 0x20003.
void EflWriter::setStripPath(uint32_t emitter, uint32_t word, uint16_t part, uint32_t subdivisions, Pair16 steps,
                             float easeA, float easeB) {
    // The part shares the path word's upper half.
    setU32(emitter + 120, (word & 0xFFFF) | uint32_t(part) << 16);
    setU32(emitter + 124, subdivisions);
    setU16(emitter + 192, steps.base);
    setU16(emitter + 194, steps.range);
    setF32(emitter + 196, easeA);
    setF32(emitter + 200, easeB);
}

// The plane and spin pairs step by 8 bytes while the spin damping values are single floats and
// step by 4, from 128 to 139. The word at 140 is not written.
void EflWriter::setSwing(uint32_t emitter, const SwingFields& f) {
    for (uint32_t i = 0; i < 3; ++i) {
        setF32(emitter + 80 + 8 * i, f.plane[i].base);
        setF32(emitter + 84 + 8 * i, f.plane[i].range);
        setF32(emitter + 104 + 8 * i, f.spin[i].base);
        setF32(emitter + 108 + 8 * i, f.spin[i].range);
        setF32(emitter + 128 + 4 * i, f.spinDamping[i]);
    }
    setF32(emitter + 144, f.amplitude.base);
    setF32(emitter + 148, f.amplitude.range);
    setF32(emitter + 152, f.amplitudeRate.base);
    setF32(emitter + 156, f.amplitudeRate.range);
    setF32(emitter + 160, f.amplitudeDamping);
    setU32(emitter + 164, f.flags);
    setF32(emitter + 168, f.phase.base);
    setF32(emitter + 172, f.phase.range);
    setF32(emitter + 176, f.phaseRate.base);
    setF32(emitter + 180, f.phaseRate.range);
    setF32(emitter + 184, f.phaseDamping);
}

// Stores the distance from the emitter in 16 bits, so the emitter has to be in the data already
// and within 65535 bytes of the new block. The block is returned zeroed for the caller to fill.
uint32_t EflWriter::addCollisionBlock(uint32_t emitter) {
    const uint32_t at = addBlock(kCollisionSize);
    setU16(emitter + 6, uint16_t(at - emitter));
    return at;
}

// The layout of setCulling's box, radius and distance, moved by 0x30 into the common block,
// without the two leading words.
void EflWriter::setCullBounds(uint32_t common, const float (&boxMin)[3], const float (&boxMax)[3], float radius,
                              float distanceSq) {
    for (uint32_t i = 0; i < 3; ++i) {
        setF32(common + 0x40 + 4 * i, boxMin[i]);
        setF32(common + 0x50 + 4 * i, boxMax[i]);
    }
    setF32(common + 0x60, radius);
    setF32(common + 0x64, distanceSq);
}

void EflWriter::setVibration(uint32_t common, uint8_t kind, uint8_t byte0, uint8_t byte1, uint32_t word,
                             uint16_t number, bool stopAtEnd) {
    setU8(common + 0x31, kind);
    setU8(common + 0x32, byte0);
    setU8(common + 0x33, byte1);
    setU32(common + 0x34, word);
    setU16(common + 0x38, number);
    setU8(common + 0x3A, stopAtEnd ? 1 : 0);
}

void EflWriter::setSound(uint32_t common, uint16_t number, uint16_t flags) {
    setU16(common + 0x3C, number);
    setU16(common + 0x3E, flags);
}

// Seven words make the 28 bytes of the block. The particle's 16-bit field at 0x3C gets the
// distance to it, with the same range limit as attachCurve.
uint32_t EflWriter::attachFog(uint32_t particle, const uint32_t (&words)[7]) {
    const uint32_t at = addBlock(28);
    for (uint32_t i = 0; i < 7; ++i) setU32(at + 4 * i, words[i]);
    setU16(particle + 0x3C, uint16_t(at - particle));
    return at;
}

// Four curves of four points with four floats each, 0x40 bytes per curve. Curve 2, point 1,
// component 3 is at 0xE0 + 0x80 + 0x10 + 0x0C = 0x17C. The mask folds higher curve numbers back,
// so 4 writes over curve 0.
void EflWriter::setNodeCurve(uint32_t particle, uint32_t curve, const float (&points)[4][4]) {
    const uint32_t base = particle + 0xE0 + (curve & 3) * 0x40;
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t c = 0; c < 4; ++c) setF32(base + 16 * i + 4 * c, points[i][c]);
}

void EflWriter::setNodeCycle(uint32_t particle, uint16_t repeat, uint16_t length, uint8_t curveKind) {
    setU16(particle + 0x1F0, repeat);
    setU16(particle + 0x1F2, length);
    setU8(particle + 0x1F4, curveKind);
}

// The rotation pair at 0x20 lies on the bytes setAlpha writes (decimal 32), so on one block the
// later call wins.
void EflWriter::setNodeLook(uint32_t particle, uint8_t drawByte, uint16_t flags, uint8_t pattern, uint16_t frame,
                            PairF rotation) {
    setU8(particle + 0x03, drawByte);
    setF32(particle + 0x20, rotation.base);
    setF32(particle + 0x24, rotation.range);
    setU16(particle + 0x50, flags);
    setU8(particle + 0x52, pattern);
    setU16(particle + 0x54, frame);
}

// The first word is replaced whole, with bits 20 to 23 left zero between the fade and axis modes.
void EflWriter::setShape(uint32_t particle, const ShapeWord& w) {
    const uint32_t word = uint32_t(w.subtype & 0xF) | uint32_t(w.ringAxis & 0xF) << 4 |
                          uint32_t(w.rotationOrder & 0xF) << 8 | uint32_t(w.directionAxis & 0xF) << 12 |
                          uint32_t(w.fadeMode & 0xF) << 16 | uint32_t(w.axisMode & 0xF) << 24 |
                          uint32_t(w.viewFade & 0xF) << 28;
    setU32(particle + 368, word);
    // Replaces bits 0-15 and bit 22 only, so the spin and sign bits that setShapeRotation puts at
    // 20 and 21 survive in either order of calls.
    const uint32_t options = (getU32(particle + 372) & ~0x40FFFFu) | w.fadeBound | (w.cameraFirst ? 0x400000u : 0u);
    setU32(particle + 372, options);
    setU8(particle + 376, w.projected);
}

// Eight 16-bit values in this order fill 388 to 403, between the second colour pair of
// setShapeColours and the axis scales at 404.
void EflWriter::setShapeGrid(uint32_t particle, const ShapeGrid& g) {
    const uint16_t v[8] = {g.n, g.spanU, g.s0, g.s1, g.m, g.spanV, g.r0, g.r1};
    for (uint32_t i = 0; i < 8; ++i) setU16(particle + 388 + 2 * i, v[i]);
}

void EflWriter::setShapeColours(uint32_t particle, uint8_t mixMode, const uint32_t (&a)[2], const uint32_t (&b)[2]) {
    setU8(particle + 64, mixMode);
    setU32(particle + 72, a[0]);
    setU32(particle + 76, a[1]);
    setU32(particle + 380, b[0]);
    setU32(particle + 384, b[1]);
}

// The four parameters come in two groups of two, each group followed by its speeds: 0 and 1 at 500
// and 508 with speeds at 516 and 524, then 2 and 3 at 532 and 540 with speeds at 548 and 556.
void EflWriter::setShapeParameters(uint32_t particle, const PairF (&value)[4], const PairF (&speed)[4]) {
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t at = particle + (k < 2 ? 500 : 532) + 8 * (k & 1);
        setF32(at, value[k].base);
        setF32(at + 4, value[k].range);
        setF32(at + 16, speed[k].base);
        setF32(at + 20, speed[k].range);
    }
}

void EflWriter::setShapeAxisScale(uint32_t particle, const PairF (&scale)[3], const PairF (&speed)[3]) {
    setTriplePairs(particle + 404, scale, speed);
}

// The angles and speeds fill 452 to 499, up to the first shape parameter. The damping sits apart
// at 604, behind the view fade values.
void EflWriter::setShapeRotation(uint32_t particle, const PairF (&angles)[3], const PairF (&speed)[3], bool spinOn,
                                 bool randomSign, float damping) {
    setTriplePairs(particle + 452, angles, speed);
    const uint32_t w = (getU32(particle + 372) & ~0x300000u) | (spinOn ? 0x100000u : 0u) | (randomSign ? 0x200000u : 0u);
    setU32(particle + 372, w);
    setF32(particle + 604, damping);
}

void EflWriter::setShapeViewFade(uint32_t particle, float fullAngle, float zeroAngle, float easeA, float easeB) {
    setF32(particle + 564, fullAngle);
    setF32(particle + 568, zeroAngle);
    setF32(particle + 572, easeA);
    setF32(particle + 576, easeB);
}

} // namespace content

