// The shader resources: "mfx", the object table of every technique,
// function, constant buffer, state object and input layout; "spkg", a
// package of compiled programs found by shader key; "sch", one compiled
// program with the request that made it. Each file image stays read-only:
// the loaders check it whole and build their tables beside it.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

namespace plat::gfx {
class VertexShader;
class PixelShader;
class VertexDeclaration;
} // namespace plat::gfx

// Annotation, member and parameter records.
struct ShaderRecord {
    const char* mpName;
    const char* mpText2;
    uint32_t mClass;          // value class
    uint32_t mSizeWords;      // size of the value in 32-bit words
    uint32_t mType;           // value type (7 text), or for class 5 the object index
    uint32_t mElementCount;
    uint32_t mWordOffset;     // place inside the parent's value
    const ShaderRecord* mpChildren;
    uint32_t mChildCount;
    const uint8_t* mpValue;   // into the image, mSizeWords words; null for none
    const char* const* mpTexts;   // text values, mSizeWords of them; null unless text
    const char* text(uint32_t i = 0) const { return mpTexts && i < mSizeWords ? mpTexts[i] : nullptr; }
    uint32_t word(uint32_t i) const;
};

// One pass of a technique: stage-function handles (0 vertex, 1 pixel, 2-5
// further stages), the state-handle word (blend bits 0-9, rasterizer bits
// 10-19, depth-stencil bits 20-31), its name and annotations.
struct ShaderPass {
    uint32_t mStage[6];
    uint32_t mStateWord;
    const char* mpName;
    const ShaderRecord* mpAnnotations;
    uint32_t mAnnotationCount;
};

// One object descriptor, parsed.
struct ShaderObject {
    enum Kind : uint32_t {
        KIND_CONSTANT_BUFFER = 0,
        KIND_TEXTURE = 1,
        KIND_FUNCTION = 2,
        KIND_SAMPLER = 3,
        KIND_BLEND = 4,
        KIND_DEPTH_STENCIL = 5,
        KIND_RASTERIZER = 6,
        KIND_TECHNIQUE = 7,
        KIND_MEMBERS = 8,
        KIND_INPUT_LAYOUT = 9,
        KIND_SAMPLER_B = 10,
    };
    const char* mpName;
    const char* mpText2;
    uint32_t mFlags;
    uint32_t mKind;
    uint32_t mIdentity;
    const ShaderRecord* mpAnnotations;
    uint32_t mAnnotationCount;
    // Constant buffers: size in words, members and default words; kind 8:
    // members.
    uint32_t mSize;
    const ShaderRecord* mpMembers;
    uint32_t mMemberCount;
    const uint32_t* mpDefault;
    // Functions.
    const ShaderRecord* mpParams;
    uint32_t mParamCount;
    const uint16_t* mpDeps;
    uint32_t mDepCount;
    const uint16_t* mpChildren;
    uint32_t mChildCount;
    // Techniques.
    const ShaderPass* mpPasses;
    uint32_t mPassCount;
    // Input layouts: element pairs (name offset, packed word) and names.
    const uint32_t* mpElements;
    const char* const* mpElementNames;
    uint32_t mElementCount;
    // State objects: the description bytes.
    const uint8_t* mpStateDesc;
};

// A block of parsed tables, freed at once.
class ShaderArena {
public:
    ShaderArena() = default;
    ~ShaderArena() { clear(); }
    ShaderArena(const ShaderArena&) = delete;
    ShaderArena& operator=(const ShaderArena&) = delete;
    void* take(size_t bytes);
    template <class T>
    T* array(size_t n) {
        return static_cast<T*>(take(n * sizeof(T)));
    }
    void clear();

private:
    struct Chunk {
        Chunk* mpNext;
        size_t mUsed;
        size_t mSize;
    };
    Chunk* mpChunks = nullptr;
};

class rShader2 : public cResource {
    KX_DECLARE_CLASS(rShader2, cResource)
public:
    static constexpr uint32_t kMagic = 0x0058464D;   // "MFX"
    static constexpr uint16_t kVersion = 53;
    static constexpr uint16_t kSubVersion = 17;
    static constexpr uint32_t kMaxObjects = 4096;
    static constexpr uint32_t kMaxAnnotationDepth = 8;

    rShader2() = default;
    ~rShader2() override;

    const char* getExtension() override { return "mfx"; }
    bool onLoaded() override { return true; }
    bool load(KxStream* stream) override;
    bool save(KxStream*) override { return false; }
    void unload() override;

    // Checks and parses an image; the image is kept (taken over) on success.
    bool loadImage(uint8_t* image, uint32_t size);

    uint32_t getRendererId() const { return mRendererId; }
    uint32_t getObjectCount() const { return mObjectCount; }
    const ShaderObject* getObjects() const { return mpObjects; }
    const ShaderObject* getObject(uint32_t i) const { return i < mObjectCount ? &mpObjects[i] : nullptr; }

private:
    bool parseImage(uint8_t* image, uint32_t size);

    uint8_t* mpImage = nullptr;
    uint32_t mImageSize = 0;
    uint32_t mRendererId = 0;
    uint32_t mObjectCount = 0;
    ShaderObject* mpObjects = nullptr;
    ShaderArena mArena;
};

// A compiled program, as a package holds it or as built at run time.
struct ShaderProgram {
    uint32_t mOutputMask;
    const uint32_t* mpParams;      // binding words, vertex stage first
    uint32_t mVSSummary;
    uint32_t mPSSummary;
    plat::gfx::VertexShader* mpVS;
    plat::gfx::PixelShader* mpPS;
    plat::gfx::VertexDeclaration* mpDecl;
    const uint32_t* mpHandles;     // the objects the program reads
    uint32_t mHandleCount;
};

// Words of a stage summary: parameter words, samplers, float4, int4,
// bool and texture-size constants.
inline uint32_t summaryBindings(uint32_t s) {
    return ((s >> 8) & 0xF) + ((s >> 12) & 0x7F) + ((s >> 19) & 0xF) + ((s >> 23) & 0x1F) + (s >> 28);
}

class rShaderPackage : public cResource {
    KX_DECLARE_CLASS(rShaderPackage, cResource)
public:
    static constexpr uint32_t kMagic = 0x004B5053;   // "SPK"
    static constexpr uint16_t kVersion = 25;
    static constexpr uint32_t kHeaderSize = 32;
    static constexpr uint32_t kBuckets = 4096;
    static constexpr uint32_t kTableWords = 7 + kBuckets;

    struct Header {
        uint16_t ShaderNum, VertexShaderNum, PixelShaderNum, GeometryShaderNum, InputLayoutNum;
        uint32_t ShaderTableNum, BodySize;
    };

    rShaderPackage() = default;
    ~rShaderPackage() override;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "spkg"; }
    bool onLoaded() override { return true; }
    bool load(KxStream* stream) override;
    bool save(KxStream*) override { return false; }
    void unload() override {}

    // Checks and loads a whole file image (not kept).
    bool loadImage(const uint8_t* image, uint32_t size);
    const ShaderProgram* findProgram(uint32_t key) const;
    const Header& getHeader() const { return mHeader; }
    // Entries a chain visits at most: the entry count.
    uint32_t getEntryCount() const { return mEntryCount; }

private:
    void releaseDevice();

    Header mHeader{};
    ShaderProgram* mpPrograms = nullptr;
    uint32_t* mpWords = nullptr;   // the table block's words (parameter words, handles)
    uint32_t mWordCount = 0;
    uint32_t* mpKeys = nullptr;
    uint16_t* mpNext = nullptr;
    uint16_t* mpProgramIndex = nullptr;
    uint32_t mEntryCount = 0;
    uint16_t mHeads[kBuckets] = {};
    bool mHeadValid[kBuckets] = {};
    plat::gfx::VertexShader** mpVS = nullptr;
    plat::gfx::PixelShader** mpPS = nullptr;
    plat::gfx::VertexDeclaration** mpDecls = nullptr;
};

class rShaderCache : public cResource {
    KX_DECLARE_CLASS(rShaderCache, cResource)
public:
    static constexpr uint32_t kMagic = 0x00484353;   // "SCH"
    static constexpr uint16_t kVersion = 53;
    static constexpr uint16_t kSubVersion = 20;
    static constexpr uint32_t kRequestOffset = 132;

    rShaderCache() = default;
    ~rShaderCache() override;

    const char* getExtension() override { return "sch"; }
    bool onLoaded() override { return true; }
    bool load(KxStream* stream) override;
    bool save(KxStream*) override { return false; }
    void unload() override {}

    // Checks an image against the running shader table; kept on success.
    bool loadImage(uint8_t* image, uint32_t size);

    uint32_t getKey() const { return mKey; }
    const uint32_t* getLayouts() const { return mLayouts; }
    // Byte code of a stage (0 vertex, 1 pixel), null when absent.
    const uint32_t* getByteCode(uint32_t stage) const { return stage < 2 ? mpCode[stage] : nullptr; }
    uint32_t getCodeKey(uint32_t stage) const { return stage < 2 ? mCodeKey[stage] : 0; }
    // The request with its handles resolved for the running table.
    const uint8_t* getRequest() const { return mpRequest; }
    uint32_t getRequestSize() const { return mRequestSize; }

private:
    uint8_t* mpImage = nullptr;
    uint32_t mImageSize = 0;
    uint32_t mKey = 0;
    uint32_t mLayouts[4] = {};
    uint32_t mDeclKey = 0;
    const uint32_t* mpCode[2] = {};
    uint32_t mCodeKey[2] = {};
    uint8_t* mpRequest = nullptr;
    uint32_t mRequestSize = 0;
};

// Reads a whole stream into a block of new[] bytes; null on failure.
uint8_t* readWholeStream(KxStream* stream, uint32_t* size);
// The token stream starting at words: version, then tokens up to the end
// token; its length in words, or 0 when it does not end inside limit words.
uint32_t shaderTokenLength(const uint8_t* bytes, uint32_t limitBytes, uint32_t versionHigh);
