// Writer of "efl" effect lists, byte for byte as rEffectList reads them: the
// 48-byte header, the entry table and joint offset table at the start of
// the data block, then blocks placed where the caller says (or packed after
// the tables, 16-byte aligned). Setters cover the fields the list itself
// reads; everything else goes in as raw bytes, which is how the particle
// block builders add their parameters. Curve records come from
// EffectCurveWriter.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

class EflWriter {
public:
    static constexpr uint32_t kMagic = 0x004C4645;
    static constexpr uint32_t kVersion = 0x20100825;
    static constexpr uint32_t kHeaderSize = 48;
    // Sizes of the blocks the list reads fields of (room for every field).
    static constexpr uint32_t kCommonSize = 256;
    static constexpr uint32_t kParticleSize = 384;
    static constexpr uint32_t kChildSize = 192;
    static constexpr uint32_t kChildSubSize = 176;
    static constexpr uint32_t kCullingSize = 64;
    static constexpr uint32_t kJointSize = 64;
    static constexpr uint32_t kJointFullSize = 112;   // every field of the joint record
    static constexpr uint32_t kPathSize = 64;

    EflWriter(uint16_t entries, uint16_t joints, float baseFps = 60.0f);

    void setBaseFps(float fps) { mBaseFps = fps; }
    // Bits 0-3 unit generator type, 4-7 unit move type, 8-11 joint sharing.
    void setListFlags(uint32_t flags) { mFlags = flags; }
    void setUnitBlocks(uint32_t common, uint32_t child, uint32_t joint);
    void setCullingBlock(uint32_t offset) { mCulling = offset; }
    // Header bytes 24-31, which the list does not read.
    void setReserved(uint32_t a, uint32_t b) { mReserved[0] = a, mReserved[1] = b; }

    // A zeroed block of size bytes at offset at (0: the next free 16-byte
    // boundary after everything placed); its offset.
    uint32_t addBlock(uint32_t size, uint32_t at = 0);
    uint32_t addBlock(const std::vector<uint8_t>& bytes, uint32_t at = 0);
    uint32_t addCommonBlock(uint32_t groupBits = 0xFFFFFFFFu, uint32_t materialBits = 0xFFFFFFFFu);
    uint32_t addParticleBlock() { return addBlock(kParticleSize); }
    uint32_t addChildBlock() { return addBlock(kChildSize); }
    uint32_t addJointBlock(uint32_t size = kJointSize) { return addBlock(size); }
    // Joint block fields: word 0 (rotation orders, matrix and scale modes),
    // flag word, local position, joint number, rotation, seed, start wait.
    void setJoint(uint32_t joint, uint32_t word0, uint32_t flags, const float (&pos)[3], int32_t parentJoint,
                  const float (&quat)[4], int32_t seed = 0, uint16_t wait = 0, uint16_t waitRange = 0);
    // Uniform drawn scale (base, range 0) on all three axes.
    void setJointScale(uint32_t joint, float scale);
    uint32_t tableSize() const { return mEntries * 16u + mJoints * 4u; }

    // Entry words: (block offset << 8) | code; block 0 writes the code alone.
    void setEntry(uint32_t entry, uint32_t common, uint32_t joint, uint32_t particle, uint32_t moveType,
                  uint32_t emission = 0, uint32_t generatorKind = 0, uint32_t child = 0, uint32_t childKind = 0);
    void setEntryWord(uint32_t entry, uint32_t word, uint32_t value);
    void setJointOffset(uint32_t joint, uint32_t offset);

    // Raw fields anywhere in the data block (grown as needed).
    void setU8(uint32_t at, uint8_t v);
    void setU16(uint32_t at, uint16_t v);
    void setU32(uint32_t at, uint32_t v);
    void setF32(uint32_t at, float v);
    void setBytes(uint32_t at, const std::vector<uint8_t>& bytes);
    // A zero-terminated path in a 64-byte field ('/' becomes '\').
    void setPath(uint32_t at, const std::string& path);

    // Common block: the strip, vibration or sound path (field 228, 230 or
    // 232) at a relative offset from the block.
    enum : uint32_t { COMMON_STRIP = 228, COMMON_VIBRATION = 230, COMMON_SOUND = 232 };
    void setCommonPath(uint32_t common, uint32_t field, uint32_t relative, const std::string& path);
    // Particle block: flags, the draw parameters (thousandths, thousandths,
    // float) and the paths at the offsets the move types read.
    void setParticleFlags(uint32_t particle, uint32_t flags) { setU32(particle + 4, flags); }
    void setDrawParams(uint32_t particle, uint16_t p1, uint16_t p2, float p3);
    void setShapeWord(uint32_t particle, uint32_t word) { setU32(particle + 368, word); }
    // Child block: the strip path of kind 3, and a sub-block (at a relative
    // offset) naming up to two child lists.
    void setChildStripPath(uint32_t child, const std::string& path) { setPath(child + 128, path); }
    void setChildLists(uint32_t child, uint32_t relative, const std::string& first, const std::string& second);
    // Culling block: flags, view word, box, sphere radius, squared distance.
    void setCulling(uint32_t culling, uint32_t flags, uint32_t viewWord, const float (&boxMin)[3],
                    const float (&boxMax)[3], float radius, float distanceSq);

    uint32_t dataSize() const { return uint32_t(mData.size()); }
    const std::vector<uint8_t>& data() const { return mData; }
    std::vector<uint8_t> build() const;

private:
    void grow(uint64_t end);

    uint16_t mEntries, mJoints;
    float mBaseFps;
    uint32_t mFlags = 0x100;
    uint32_t mReserved[2] = {};
    uint32_t mUnitCommon = 0, mUnitChild = 0, mUnitJoint = 0, mCulling = 0;
    std::vector<uint8_t> mData;
};

// One curve record of a parameter block: the header (key count 0-7, angle
// keys 8, time base 24-26, interpolation kind 27-29, loop 30, birth only
// 31) and the keys of one evaluator's layout.
class EffectCurveWriter {
public:
    explicit EffectCurveWriter(uint32_t kind, bool loop = false, uint32_t timeBase = 0);
    EffectCurveWriter& setBirthOnly(bool on = true);
    EffectCurveWriter& setAngleKeys(bool on = true);
    EffectCurveWriter& setRawHeader(uint32_t header);   // replaces the header as built

    EffectCurveWriter& intKey(uint32_t time, uint16_t base, uint16_t range);
    EffectCurveWriter& floatKey(uint32_t time, float base, float range);
    EffectCurveWriter& colorKey(uint32_t time, uint32_t a, uint32_t b);
    EffectCurveWriter& vector2Key(uint32_t time, const float (&base)[2], const float (&range)[2]);
    EffectCurveWriter& vector3Key(uint32_t time, const float (&base)[3], const float (&range)[3]);
    EffectCurveWriter& angleKey(uint32_t time, const int32_t (&base)[3], const uint32_t (&range)[3]);

    uint32_t header() const;
    uint32_t keyCount() const { return mKeys; }
    std::vector<uint8_t> build() const;

private:
    void put32(uint32_t v);
    uint32_t mKind, mTimeBase;
    bool mLoop, mBirthOnly = false, mAngles = false;
    bool mRaw = false;
    uint32_t mRawHeader = 0;
    uint32_t mKeys = 0;
    std::vector<uint8_t> mBody;
};

} // namespace content
