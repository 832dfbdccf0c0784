// rEffectList ("efl"): one particle effect. A header and one data block
// holding the entry table (four words an entry: block offset << 8 | code),
// the joint offset table and the parameter blocks the entries point at. The
// block is copied unchanged and read in place; the load refuses a file
// whose tables, blocks, fields or paths would lie outside it. After the
// load every entry's named resources are resolved into a resource set
// that records what is missing.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

class rTexture;
class rEffectAnim;
class rEffectStrip;
class rModel;
class rVibration;
class rSoundRequest;

class rEffectList : public cResource {
    KX_DECLARE_CLASS(rEffectList, cResource)
public:
    static constexpr uint32_t kMagic = 0x004C4645;   // "EFL\0"
    static constexpr uint32_t kVersion = 0x20100825;
    static constexpr uint32_t kHeaderSize = 48;
    static constexpr uint32_t kEntrySize = 16;
    static constexpr uint32_t kPathSize = 64;
    // Lists nested on one thread's loads (child lists of child lists).
    static constexpr uint32_t kMaxNesting = 8;
    static constexpr uint32_t kPersistentNode = 25;

    // Fields of the blocks this class reads.
    enum : uint32_t {
        COMMON_GROUP = 0,
        COMMON_MATERIAL = 4,
        COMMON_STRIP_PATH = 228,
        COMMON_VIBRATION_PATH = 230,
        COMMON_SOUND_PATH = 232,
        COMMON_SIZE = 234,
        PARTICLE_FLAGS = 4,
        PARTICLE_PARAM1 = 104,
        PARTICLE_PARAM2 = 106,
        PARTICLE_PARAM3 = 108,
        PARTICLE_SHAPE = 368,
        CHILD_SUB_BLOCK = 6,
        CHILD_STRIP_PATH = 128,
        SUB_LIST1_PATH = 48,
        SUB_LIST2_PATH = 112,
        CULLING_SIZE = 56,
    };

    class cResourceSet {
    public:
        // Missing flags.
        enum : uint32_t {
            MISSING_TEXTURE0 = 0x1,   // << slot
            MISSING_ANIM = 0x8,
            MISSING_MODEL = 0x10,
            MISSING_STRIP = 0x20,
            MISSING_CHILD_STRIP = 0x40,
            MISSING_CHILD_LIST1 = 0x80,
            MISSING_CHILD_LIST2 = 0x100,
            MISSING_VIBRATION = 0x200,
            MISSING_SOUND = 0x400,
            MISSING_GRASS_WIND = 0x800,
            EMPTY_ANIM = 0x1000,
            EMPTY_MODEL = 0x2000,
            EMPTY_CHILD_STRIP = 0x4000,
            EMPTY_GRASS_WIND = 0x8000,
            NO_TEXTURE0 = 0x10000,
            RENDER_TARGET0 = 0x1000000,   // << slot
        };
        // Kind flags.
        enum : uint32_t { KIND_MOVE10 = 0x1, KIND_MOVE18 = 0x2, KIND_FLAG400 = 0x4, KIND_CHILDREN = 0x8 };

        cResourceSet() = default;
        ~cResourceSet() { reset(); }
        cResourceSet(const cResourceSet&) = delete;
        cResourceSet& operator=(const cResourceSet&) = delete;

        // Every reference released, both flag words cleared.
        void reset();
        bool isComplete() const { return (mMissing & 0xFFFFF) == 0; }
        // 1/width (1/height) of the first slot holding a texture; 0 without one.
        float getInvWidth() const;
        float getInvHeight() const;
        rEffectAnim* getAnim() const;
        rModel* getModel() const;
        bool isRenderTarget(uint32_t slot) const { return slot < 3 && (mMissing & (RENDER_TARGET0 << slot)); }

        uint32_t mMissing = 0;
        uint32_t mKind = 0;
        rTexture* mpTexture[3] = {};
        cResource* mpAnim = nullptr;   // rEffectAnim, or rModel for move type 5
        rEffectStrip* mpStrip = nullptr;
        rEffectStrip* mpChildStrip = nullptr;
        rEffectList* mpChildList[2] = {};
        rVibration* mpVibration = nullptr;
        rSoundRequest* mpSoundRequest = nullptr;
        cResource* mpGrassWind = nullptr;
        float mDrawParam[3] = {0.0f, 0.0f, 5.0f};
    };

    rEffectList();
    ~rEffectList() override;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "efl"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    // The block of an entry word or block offset; null below 256 (no block).
    const uint8_t* getData() const { return mpData; }
    uint32_t getDataSize() const { return mDataSize; }
    uint32_t getEntryWord(uint32_t entry, uint32_t word) const;
    const uint8_t* getBlock(uint32_t entryWord) const;
    const uint8_t* getCommonBlock(uint32_t entry) const { return getBlock(getEntryWord(entry, 0)); }
    const uint8_t* getParticleBlock(uint32_t entry) const { return getBlock(getEntryWord(entry, 1)); }
    const uint8_t* getEmissionBlock(uint32_t entry) const { return getBlock(getEntryWord(entry, 2)); }
    const uint8_t* getChildBlock(uint32_t entry) const { return getBlock(getEntryWord(entry, 3)); }
    uint32_t getJointNo(uint32_t entry) const { return getEntryWord(entry, 0) & 0xFF; }
    uint32_t getMoveType(uint32_t entry) const { return getEntryWord(entry, 1) & 0xFF; }
    uint32_t getGeneratorKind(uint32_t entry) const { return getEntryWord(entry, 2) & 0xF; }
    uint32_t getChildKind(uint32_t entry) const { return getEntryWord(entry, 3) & 0xF; }
    // Joint j's block (offset table entry j); null for j >= mJointNum.
    const uint8_t* getJointBlock(uint32_t joint) const;
    // Whether an effect with these masks plays the entry. An entry without
    // a common block has no group or material bits and never plays.
    bool isEntryEnabled(uint32_t entry, uint32_t groupMask, uint32_t materialMask) const;
    const uint8_t* getUnitCommonBlock() const { return blockAt(mUnitCommonOffset); }
    const uint8_t* getUnitChildBlock() const { return blockAt(mUnitChildOffset); }
    const uint8_t* getUnitJointBlock() const { return blockAt(mUnitJointOffset); }
    const uint8_t* getCullingBlock() const { return blockAt(mCullingOffset); }

    // Set i (entries 0 to mListNum - 1, then the unit generator's); null outside.
    const cResourceSet* getResourceSet(uint32_t i) const;
    cResourceSet* getResourceSet(uint32_t i);
    uint32_t getResourceSetCount() const { return mSetCount; }
    // The set of the unit generator; null without one.
    const cResourceSet* getUnitResourceSet() const { return mSetCount > mListNum ? getResourceSet(mListNum) : nullptr; }

    uint32_t getUnitGeneratorType() const { return mListFlags & 0xF; }
    uint32_t getUnitMoveType() const { return (mListFlags >> 4) & 0xF; }
    bool isJointShare() const { return (mListFlags & 0xF00) != 0; }
    uint32_t getListFlags() const { return mListFlags; }
    uint32_t getJointTableOffset() const { return mJointTableOffset; }
    uint32_t getResourceSize() const;

    float mBaseFps = 0.0f;
    uint16_t mListNum = 0;
    uint16_t mJointNum = 0;

private:
    void clear();
    void freeAll();
    bool allocSetsAndData(uint32_t dataSize);
    bool validate() const;
    void resolveAll();
    void resolveEntry(uint32_t i);
    void resolveCommon(cResourceSet& set, uint32_t commonOffset);
    void resolveChild(cResourceSet& set, uint32_t childOffset, uint32_t kind);
    void resolveParticle(cResourceSet& set, uint32_t particleOffset, uint32_t moveType);
    const uint8_t* blockAt(uint32_t offset) const { return offset && offset < mDataSize ? mpData + offset : nullptr; }

    uint8_t* mpData = nullptr;
    uint32_t mDataSize = 0;
    cResourceSet* mpSets = nullptr;
    uint16_t mSetCount = 0;
    // The offset table follows the entry table; 4,096 entries or more pass 16 bits.
    uint32_t mJointTableOffset = 0;
    uint32_t mListFlags = 0x100;
    uint32_t mUnitCommonOffset = 0;
    uint32_t mUnitChildOffset = 0;
    uint32_t mUnitJointOffset = 0;
    uint32_t mCullingOffset = 0;
};
