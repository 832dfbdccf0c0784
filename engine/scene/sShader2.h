// The shader system: owns the shader object table, turns object names into
// handles, builds the device state objects the table describes, keeps the
// stack of shader packages that follows the area stack, and finds the
// compiled program of a technique pass for the bound parameters by one
// 32-bit key.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxCrc.h"
#include "engine/scene/rShader2.h"

#include <cstdint>

class KxString;
class KxPropertyList;
class rArchive;

// The object-table entry of one shader object: value and handle word.
struct ShaderEntry {
    const void* mpValue;
    uint32_t mWord;
};

using ShaderHandle = uint32_t;
using ShaderKey = uint32_t;

// A handle of an object of the system table from its name and index.
constexpr ShaderHandle shaderHandle(const char* name, uint32_t index) {
    return (crc32Update(name, 0xFFFFFFFFu) << 12) | (index & 0xFFF);
}
constexpr uint32_t shaderNamePart(uint32_t handle) { return handle & 0xFFFFF000u; }
constexpr uint32_t shaderIndex(uint32_t handle) { return handle & 0xFFF; }

// The description of one program to find, compile or check; also the head
// of a shader cache file.
struct ShaderRequestView {
    uint32_t mKey;
    uint16_t mNumber[2];
    uint32_t mTechnique;
    uint32_t mTargets[4];
    uint32_t mEncoding;
    uint32_t mStateWord2;
    uint16_t mPass;
    uint16_t mParamCount;
    const uint8_t* mpBase;       // the request's first byte
    uint32_t mSize;              // bytes available from mpBase
    static constexpr uint32_t kHeadSize = 40;
    // Parses the fixed head; false when it or its pairs do not fit.
    bool parse(const uint8_t* bytes, uint32_t size);
    uint32_t paramHandle(uint32_t i) const;
    uint32_t paramValue(uint32_t i) const;
};

class sShader2 : public cSystem {
    KX_DECLARE_CLASS(sShader2, cSystem)
public:
    static constexpr uint32_t kTableSize = 4096;
    static constexpr uint32_t kPoolSize = 8192;
    static constexpr uint32_t kMaxPackages = 16;
    static constexpr uint32_t kMaxReferences = 8;
    static constexpr uint32_t kQueueSize = 1024;
    static constexpr uint32_t kMaxKeyWords = 256;
    static constexpr uint32_t kMaxKeyDepth = 32;
    static constexpr const char* kDefaultPath = "system\\shader\\ShaderPackage";

    enum PoolKind : uint16_t { POOL_NONE = 0, POOL_VS = 1, POOL_PS = 2, POOL_DECL = 4, POOL_PROGRAM = 5 };
    struct PoolEntry {
        void* mpObject;
        uint16_t mKind;
        uint16_t mFlag;
        uint32_t mKey;
    };
    struct PackageEntry {
        char mName[64];
        uint32_t mCacheNum;
        uint32_t mShaderNum;
        rShaderPackage* mpPackage;
    };
    struct ReferenceEntry {
        uint32_t mIndex;
        const void* mpValue;
        uint32_t mWord;
    };
    struct Info {
        uint32_t mWord;             // name bits 0-19, function children 20-25, others 26-31
        const uint16_t* mpChildren;
    };
    struct QueueEntry {
        rShaderCache* mpCache;
        uint8_t* mpRequest;
        uint32_t mRequestSize;
    };

    // path null: the default; table given: bound directly (tests).
    explicit sShader2(const char* path = nullptr, rShader2* table = nullptr);
    ~sShader2() override;

    void createPropertyList(KxPropertyList* list) override;
    void update() override;
    virtual const char* getPlatformName() const { return "DX9"; }
    virtual const char* getPlatformTag() const { return "rf"; }
    uint32_t getDeviceClass() const { return 2; }

    // Handles.
    ShaderHandle findHandleByName(const char* name) const;
    ShaderHandle resolveHandle(ShaderHandle handle) const;
    ShaderHandle handleOfIndex(uint32_t index) const;
    uint32_t findIndexByNameNoCase(const char* name, uint32_t kind) const;

    // Programs.
    const ShaderProgram* findShader(ShaderHandle technique, uint32_t pass, ShaderEntry* parameters,
                                    const uint32_t targetFunctions[4], uint32_t encodingWord, uint32_t stateWord2,
                                    uint32_t unused = 0);
    // false (no key) when the word list would pass 256 words, the functions
    // nest deeper than kMaxKeyDepth or the bindings form a cycle. With
    // `visits`, the number of function objects the walk measured.
    bool computeShaderKey(const ShaderPass* pass, const ShaderEntry* parameters, const uint32_t targetFunctions[4],
                          uint32_t encodingWord, uint32_t stateWord2, ShaderKey* out, uint32_t* visits = nullptr) const;
    const ShaderProgram* findShaderByKey(ShaderKey key) const;
    bool makeShaderKeyText(KxString* out, const char* prefix, const ShaderRequestView& request) const;
    bool validateRequest(const ShaderRequestView& request) const;
    // The key the request's pass gives with its parameters applied.
    bool computeRequestKey(const ShaderRequestView& request, ShaderKey* out) const;
    bool computeRequestDigest(const ShaderRequestView& request, uint8_t out[20], uint32_t deviceClass) const;
    void resetSamplerState(uint32_t slot, uint32_t source);

    // Run-time programs and their device objects.
    plat::gfx::VertexShader* getVertexShader(const uint32_t* code, uint32_t key);
    plat::gfx::PixelShader* getPixelShader(const uint32_t* code, uint32_t key);
    plat::gfx::VertexShader* createVertexShader(const uint32_t* code) const;
    plat::gfx::PixelShader* createPixelShader(const uint32_t* code) const;
    plat::gfx::VertexDeclaration* getVertexDeclaration(const uint32_t layouts[4], uint32_t seed, uint32_t vertexKey);
    plat::gfx::VertexDeclaration* createVertexDeclaration(const uint32_t layouts[4]) const;
    bool addRuntimeProgram(ShaderKey key, const uint32_t* vsCode, uint32_t vsKey, const uint32_t* psCode,
                           uint32_t psKey, const uint32_t layouts[4], uint32_t declKey);
    void addFailedProgram(const char* prefix, const ShaderRequestView& request);
    // Queues a cache resource with the request it answers (copied).
    bool queueRequest(rShaderCache* cache, const uint8_t* request, uint32_t size);

    // Packages.
    void pushPackage(const char* name);
    void popPackage();
    uint32_t getPackageDepth() const { return mPackageDepth; }
    const PackageEntry& getPackage(uint32_t i) const { return mPackages[i < kMaxPackages ? i : 0]; }

    // The table.
    void bindTable(rShader2* table);
    void rebuildInfo();
    uint32_t getObjectCount() const { return mObjectCount; }
    const ShaderObject* getObject(uint32_t index) const {
        return index < mObjectCount ? &mpObjects[index] : nullptr;
    }
    const ShaderObject* getObjects() const { return mpObjects; }
    const Info* getInfo() const { return mpInfo; }
    const ShaderEntry* getTable() const { return mTable; }
    const ShaderEntry& getEntry(uint32_t index) const { return mTable[index & 0xFFF]; }
    uint32_t getNameHash(uint32_t index) const { return index < mObjectCount && mpInfo ? mpInfo[index].mWord & 0xFFFFF : 0; }
    uint32_t getRendererId() const { return mRendererId; }
    rShader2* getShaderResource() const { return mpShader; }
    uint32_t getEncodingFunction(uint32_t code) const { return mEncoding[code & 15]; }
    uint32_t getReferenceCount() const { return mReferenceCount; }
    uint32_t getPoolUsed() const { return mCacheNum + mShaderNum; }
    // Keys of programs not found are written to keys (up to capacity; the
    // count goes on): what a package for this code must hold.
    void recordMisses(uint32_t* keys, uint32_t capacity) {
        mpMissKeys = keys;
        mMissCapacity = keys ? capacity : 0;
        mMissCount = 0;
    }
    uint32_t getMissCount() const { return mMissCount; }
    // With recordMisses (same capacity): what each miss asked, for the content tools that
    // write the programs (technique, pass and the key's words).
    struct MissRequest {
        uint32_t mKey;
        uint32_t mTechnique;
        uint32_t mPass;
        uint32_t mWordCount;
        uint32_t mWords[kMaxKeyWords];
        // The parameter slot each word came from; 0 for the targets, the
        // two state words and the stages' own functions.
        uint16_t mSlots[kMaxKeyWords];
        // The target words come first; the encoding and state words follow.
        uint32_t mTargetCount;
    };
    // The key of a request's words.
    static ShaderKey keyOfWords(const uint32_t* words, uint32_t count);
    void recordMissRequests(MissRequest* requests) { mpMissRequests = requests; }
    // Passes whose key word list would be longer than 256 words.
    uint32_t getLongKeyCount() const { return mLongKeys; }

    // Members in their order.
    rShader2* mpShader = nullptr;
    const ShaderObject* mpObjects = nullptr;
    uint32_t mObjectCount = 0;
    Info* mpInfo = nullptr;
    uint16_t* mpChildList = nullptr;
    ShaderEntry mTable[kTableSize] = {};
    PoolEntry* mpPool = nullptr;
    uint32_t mCacheNum = 0;
    uint32_t mShaderNum = 0;
    PackageEntry mPackages[kMaxPackages] = {};
    uint32_t mPackageDepth = 0;
    uint32_t mEncoding[16] = {};
    ReferenceEntry mReferences[kMaxReferences] = {};
    uint32_t mReferenceCount = 0;
    bool mUseReferenceShader = true;
    bool mTraceHLSLCode = false;
    bool mTracePreHLSLCode = false;
    bool mTracePreAssemblyCode = false;
    bool mRebuildPending = false;
    uint32_t mRendererId = 0;
    QueueEntry* mpQueue = nullptr;
    uint32_t mQueueRead = 0;
    uint32_t mQueueWrite = 0;
    KxObject* mpNullMaterial = nullptr;

private:
    void releaseTableObjects();
    void releasePoolEntry(PoolEntry& e);
    // The words a pass's key is the CRC of: the targets, the encoding and
    // state words, then the stages' functions. False when they do not fit;
    // with `slots`, each word's parameter slot goes beside it.
    bool buildKeyWords(const ShaderPass* pass, const ShaderEntry* parameters, const uint32_t targets[4],
                       uint32_t encodingWord, uint32_t stateWord2, uint32_t* words, uint32_t* count,
                       uint32_t* targetCount, uint16_t* slots, uint32_t* visits = nullptr) const;
    struct KeyWalk;
    // A stage function's words; with `slots`, each word's parameter slot goes beside it.
    bool appendFunctionWords(uint32_t handle, KeyWalk& walk, uint32_t* words, uint32_t* count, uint16_t* slots) const;
    void applyRequest(const ShaderRequestView& request, ShaderEntry* table, uint32_t* cbWords) const;
    void followAreas();
    void serveQueue();
    bool reflectStage(const uint32_t* code, bool pixel, uint32_t* params, uint32_t* paramCount, uint32_t* handles,
                      uint32_t* handleCount, uint32_t* summary, uint32_t* outputMask) const;

    mutable uint32_t mLongKeys = 0;
    uint32_t* mpMissKeys = nullptr;
    uint32_t mMissCapacity = 0;
    uint32_t mMissCount = 0;
    MissRequest* mpMissRequests = nullptr;
    uint32_t noteMiss(uint32_t key);   // the slot taken
    void noteMissRequest(uint32_t at, ShaderHandle technique, uint32_t pass, const ShaderEntry* parameters,
                         const uint32_t targets[4], uint32_t encodingWord, uint32_t stateWord2);
};

sShader2* IShader2();
