// Writers of the shader files: "mfx" object tables, "spkg" packages and
// "sch" caches, byte for byte as the shader loaders read them, and minimal
// shader byte code (version, comment blocks, end).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct MfxRecord {
    std::string name;
    std::string text2;
    uint32_t valueClass = 0;
    uint32_t type = 0;            // value type, or for class 5 the object index
    uint32_t elements = 1;
    uint32_t wordOffset = 0;
    std::vector<uint32_t> value;      // raw value words
    std::vector<std::string> texts;   // text values: class 2, type 7
    std::vector<MfxRecord> children;
};

struct MfxPass {
    uint32_t stage[6] = {};
    uint32_t stateWord = 0;
    std::string name;
    std::vector<MfxRecord> annotations;
};

struct MfxObject {
    bool present = true;
    std::string name;
    std::string text2;
    uint32_t kind = 0;
    uint32_t identity = 0;
    std::vector<MfxRecord> annotations;
    // Constant buffers (size in words, members, defaults); kind 8 members.
    uint16_t size = 0;
    std::vector<MfxRecord> members;
    std::vector<uint32_t> defaults;
    // Functions.
    std::vector<MfxRecord> params;
    std::vector<uint16_t> deps;
    std::vector<uint16_t> children;
    bool tree = false;   // a small expression tree
    // Techniques.
    std::vector<MfxPass> passes;
    // Input layouts: (name, packed element word).
    std::vector<std::pair<std::string, uint32_t>> elements;
    // State objects: the description words.
    std::vector<uint32_t> desc;
};

std::vector<uint8_t> writeMfx(uint32_t rendererId, const std::vector<MfxObject>& objects);

inline MfxObject mfxObject(std::string name, uint32_t kind, uint32_t identity = 0, uint16_t size = 0) {
    MfxObject o;
    o.name = std::move(name);
    o.kind = kind;
    o.identity = identity;
    o.size = size;
    return o;
}
inline MfxRecord mfxRecord(std::string name, uint32_t type = 0, std::vector<std::string> texts = {}) {
    MfxRecord r;
    r.name = std::move(name);
    r.type = type;
    r.texts = std::move(texts);
    return r;
}

// A packed input-layout element word.
constexpr uint32_t layoutElement(uint32_t type, uint32_t components, uint32_t byteOffset, uint32_t sourceOffset = 0,
                                 uint32_t flag = 0) {
    return type << 6 | components << 11 | sourceOffset << 18 | byteOffset << 22 | flag << 31;
}

// A constant of a stage's "CTAB" block.
struct ShaderConstant {
    std::string name;
    uint16_t registerSet = 2;   // 0 bool, 1 int4, 2 float4, 3 sampler
    uint16_t registerIndex = 0;
    uint16_t registerCount = 1;
    uint16_t type = 3;          // 0 void, 1 bool, 2 int, 3 float, 10-14 samplers
};
// Byte code: the version token, a "CTAB" comment when constants are given,
// the instructions given, the end token.
std::vector<uint32_t> shaderCode(uint32_t version, const std::vector<ShaderConstant>& constants = {},
                                 const std::vector<uint32_t>& instructions = {});

struct SpkgProgram {
    uint32_t key = 0;
    uint32_t outputMask = 1;
    std::vector<uint32_t> params;   // binding words, vertex stage first
    uint32_t vsSummary = 0;         // bits 0-7 are set to the vertex words
    uint32_t psSummary = 0;
    std::vector<uint32_t> vsCode;
    std::vector<uint32_t> psCode;
    // The pixel shader of an earlier program of the same file (its index)
    // instead of one of its own; -1: its own psCode.
    int32_t psShare = -1;
    uint32_t layouts[4] = {};
    std::vector<uint32_t> handles;
};

std::vector<uint8_t> writeSpkg(uint32_t rendererId, const std::vector<SpkgProgram>& programs);

// A shader request: the head, then the pairs, then constant-buffer data.
struct RequestParam {
    uint32_t handle = 0;
    uint32_t value = 0;                // texture word or function handle
    std::vector<uint32_t> bufferWords;   // constant buffers: their data
};
struct ShaderRequestDesc {
    uint32_t key = 0;
    uint16_t number[2] = {7, 0};
    uint32_t technique = 0;
    uint32_t targets[4] = {};
    uint32_t encoding = 0;
    uint32_t stateWord2 = 0;
    uint16_t pass = 0;
    std::vector<RequestParam> params;
};
std::vector<uint8_t> writeRequest(const ShaderRequestDesc& request);

std::vector<uint8_t> writeSch(const ShaderRequestDesc& request, const uint8_t digest[20], const uint32_t layouts[4],
                              const std::vector<uint32_t>& vsCode, const std::vector<uint32_t>& psCode);

} // namespace content
