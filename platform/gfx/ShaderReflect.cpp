/*
 * Walks the 32-bit tokens of a shader program to recover two things: its table of named constants,
 * and the outputs a pixel shader writes. Both walks start after the version token and step by the
 * length held in each token, with comments using a wider length field than instructions. The
 * constant walk stops at the first CTAB comment and copies its contents into a heap object, so the
 * result doesn't depend on the byte code staying alive. The output walk marks the registers it
 * meets and then lists them, colours first and depth last.
 */
#include "platform/gfx/ShaderReflect.h"

#include "platform/gfx/Raster.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace plat::gfx {

namespace {

constexpr uint32_t kComment = 0xFFFEu;
constexpr uint32_t kMaxTokens = 1u << 20;
// The bytes 'C', 'T', 'A', 'B' read as one little-endian word.
constexpr uint32_t kCTAB = 0x42415443u;

// Owns copies of the descriptions and names, index for index. There is no reference count: the
// first Release deletes the object, and the Name pointers it handed out go with it.
class Table final : public ConstantTable {
public:
    uint32_t Release() override {
        delete this;
        return 0;
    }
    uint32_t GetConstantCount() override { return uint32_t(mDescs.size()); }
    Result GetConstantDesc(uint32_t i, ConstantDesc* out) override {
        if (!out || i >= mDescs.size()) return D3DERR_INVALIDCALL;
        *out = mDescs[i];
        // Name is filled in here because the strings can move while the vector grows during
        // parsing.
        out->Name = mNames[i].c_str();
        return D3D_OK;
    }
    std::vector<ConstantDesc> mDescs;
    std::vector<std::string> mNames;
};

uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t rd16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// The table inside a comment's bytes (after its fourcc); offsets count from
// its first byte, and every one is checked.
Table* parseTable(const uint8_t* t, uint32_t size) {
    if (size < 28) return nullptr;
    const uint32_t count = rd32(t + 12), info = rd32(t + 16);
    // The sum is made in 64 bits so that a huge info offset can't wrap past the test. With info 28
    // and count 2, size must be at least 68.
    if (count > 4096 || uint64_t(info) + uint64_t(count) * 20 > size) return nullptr;
    auto* table = new (std::nothrow) Table();
    if (!table) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = t + info + 20 * i;
        const uint32_t name = rd32(e), type = rd32(e + 12);
        ConstantDesc d{};
        d.RegisterSet = rd16(e + 4);
        d.RegisterIndex = rd16(e + 6);
        d.RegisterCount = rd16(e + 8);
        // A name needs a terminator inside the table, since it is copied as a C string below.
        if (name >= size || !std::memchr(t + name, 0, size - name) || d.RegisterSet > 3) {
            table->Release();
            return nullptr;
        }
        // A zero type offset means no type record, and the five fields stay 0.
        if (type) {
            if (uint64_t(type) + 16 > size) {
                table->Release();
                return nullptr;
            }
            d.Class = rd16(t + type);
            d.Type = rd16(t + type + 2);
            d.Rows = rd16(t + type + 4);
            d.Columns = rd16(t + type + 6);
            d.Elements = rd16(t + type + 8);
        }
        table->mDescs.push_back(d);
        table->mNames.emplace_back(reinterpret_cast<const char*>(t + name));
    }
    return table;
}

} // namespace

Result D3DXGetShaderConstantTable(const uint32_t* f, ConstantTable** out) {
    if (!f || !out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const uint32_t words = detail::programWords(f, kMaxTokens);
    for (uint32_t i = 1; i + 1 < words;) {
        const uint32_t t = f[i];
        if ((t & 0xFFFF) != kComment) {
            i += 1 + ((t >> 24) & 0xF);
            continue;
        }
        // The comment length counts the fourcc too, so a token 0x0008FFFE has n = 8 and leaves 7
        // words, 28 bytes, for the table.
        const uint32_t n = (t >> 16) & 0x7FFF;
        if (n >= 1 && f[i + 1] == kCTAB) {
            Table* table = parseTable(reinterpret_cast<const uint8_t*>(f + i + 2), (n - 1) * 4);
            if (!table) return D3DERR_INVALIDCALL;
            *out = table;
            return D3D_OK;
        }
        i += 1 + n;
    }
    return D3DERR_INVALIDCALL;
}

// Instructions give their length in bits 24-27; a parameter's register
// type is bits 28-30 with bits 11-12 above them.
Result D3DXGetShaderOutputSemantics(const uint32_t* f, Semantic* out, uint32_t* count) {
    // A high half of 0xFFFF in the version token marks a pixel shader.
    if (!f || !count || (f[0] >> 16) != 0xFFFF) return D3DERR_INVALIDCALL;
    bool colour[4] = {}, depth = false;
    // A program configured for the drawing device names its outputs in its block.
    const uint32_t words = detail::programWords(f, kMaxTokens);
    const int configured = words ? detail::blockOutputs(f, words) : -1;
    if (configured >= 0) {
        uint32_t n = 0;
        // The caller's room must be read before *count is overwritten. The count returned is the
        // full number of outputs, even when fewer fitted.
        const uint32_t room = out ? *count : 0;
        for (uint32_t c = 0; c < 4; ++c)
            if (configured >> c & 1) {
                if (n < room) out[n] = {D3DDECLUSAGE_COLOR, c};
                ++n;
            }
        *count = n;
        return D3D_OK;
    }
    for (uint32_t i = 1; i + 1 < words;) {
        const uint32_t t = f[i];
        if ((t & 0xFFFF) == kComment) {
            i += 1 + ((t >> 16) & 0x7FFF);
            continue;
        }
        const uint32_t opcode = t & 0xFFFF, length = (t >> 24) & 0xF;
        // Definitions carry literal values after their register.
        const uint32_t params = (opcode == 0x51 || opcode == 0x30 || opcode == 0x2F) ? 1 : length;
        for (uint32_t k = 1; k <= params; ++k) {
            const uint32_t p = f[i + k];
            // Bits 11-12 land on bits 3-4. For 0x800F0800 that gives type 8, register 0: colour 0.
            // For 0x900F0800 it gives type 9: depth.
            const uint32_t type = ((p >> 28) & 7) | ((p >> 8) & 0x18);
            if (type == 8 && (p & 0x7FF) < 4) colour[p & 0x7FF] = true;
            if (type == 9) depth = true;
        }
        i += 1 + length;
    }
    uint32_t n = 0;
    const uint32_t room = out ? *count : 0;
    for (uint32_t c = 0; c < 4; ++c)
        if (colour[c]) {
            if (n < room) out[n] = {D3DDECLUSAGE_COLOR, c};
            ++n;
        }
    if (depth) {
        if (n < room) out[n] = {D3DDECLUSAGE_DEPTH, 0};
        ++n;
    }
    *count = n;
    return D3D_OK;
}

} // namespace plat::gfx
