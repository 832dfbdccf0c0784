/*
 * Lays out a material file in one growing byte buffer: a 28-byte header, the texture table, the
 * material table, then each material's parameter and animation blocks. Both tables are reserved
 * before they are filled, so the header gets their offsets at once. A material's own entry is
 * written after its blocks, when their offsets and sizes are known. The blocks get their place
 * from grow, and offset 0 stands for an absent one. Positions are kept as indices, since growing
 * replaces the storage and would leave pointers dangling.
 */
#include "content/MrlWriter.h"

#include "engine/core/KxCrc.h"

#include <algorithm>
#include <cstring>

namespace content {

namespace {

// Stores the low byte first whatever the host's order. The four bytes must already exist, as
// nothing here extends the vector.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// Copies the float's bits unchanged, so 1.0f is stored as 0x3F800000, in the bytes 00 00 80 3F.
void putF(std::vector<uint8_t>& b, size_t at, float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    put32(b, at, w);
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Into a new vector: GCC 12 reports the moves of a growing resize as out of
// bounds (-Warray-bounds) once inlined.
size_t grow(std::vector<uint8_t>& b, size_t n) {
    // Rounds the end up to a multiple of 16: the first block after the 28-byte header starts at
    // 32, and the gap stays zero.
    const size_t at = (b.size() + 15) & ~size_t(15);
    std::vector<uint8_t> bigger(at + n, 0);
    std::copy(b.begin(), b.end(), bigger.begin());
    b.swap(bigger);
    return at;
}

} // namespace

std::vector<uint8_t> writeMrl(uint32_t rendererId, const std::vector<MrlTexture>& textures,
                              const std::vector<MrlMaterial>& materials, MrlLayout* layout) {
    std::vector<uint8_t> b(28, 0);
    put32(b, 0, 0x004C524D);
    put32(b, 4, 18);
    put32(b, 8, uint32_t(materials.size()));
    put32(b, 12, uint32_t(textures.size()));
    put32(b, 16, rendererId);
    const size_t tex = textures.empty() ? 0 : grow(b, textures.size() * 76);
    const size_t mat = materials.empty() ? 0 : grow(b, materials.size() * 64);
    put32(b, 20, uint32_t(tex));
    put32(b, 24, uint32_t(mat));
    if (layout) layout->textureTable = uint32_t(tex), layout->materialTable = uint32_t(mat);
    for (size_t i = 0; i < textures.size(); ++i) {
        const MrlTexture& t = textures[i];
        const size_t e = tex + i * 76;
        put32(b, e, t.classId);
        if (t.classId) {
            // The path shares its bytes with the curve description, so an entry holds one or the
            // other. Copying at most 63 bytes leaves a terminating zero in the 64 from 12 to 75.
            std::memcpy(&b[e + 12], t.path.data(), t.path.size() < 63 ? t.path.size() : 63);
            continue;
        }
        put32(b, e + 12, t.mode);
        put32(b, e + 16, t.format);
        put32(b, e + 20, t.width);
        put32(b, e + 24, t.levels);
        putF(b, e + 28, t.low);
        putF(b, e + 32, t.high);
        putF(b, e + 36, t.p);
        for (int k = 0; k < 16; ++k) put16(b, e + 44 + 2 * k, t.control[k]);
    }
    for (size_t m = 0; m < materials.size(); ++m) {
        const MrlMaterial& x = materials[m];
        // Parameter records, then their data (16-byte aligned).
        const size_t records = x.params.size() * 12;
        // Only kind 1 has data outside its record. Each run is padded to 16 bytes, so three floats
        // take 16 and five take 32.
        size_t dataBytes = 0;
        for (const MrlParam& p : x.params)
            if (p.kind == 1) dataBytes += (p.data.size() * 4 + 15) & ~size_t(15);
        const size_t pbytes = ((records + 15) & ~size_t(15)) + dataBytes;
        const size_t pbase = x.params.empty() ? 0 : grow(b, pbytes);
        // Counted from the start of the parameter block, not of the file: two records take 24
        // bytes, so the first data lies at 32.
        size_t data = (records + 15) & ~size_t(15);
        for (size_t i = 0; i < x.params.size(); ++i) {
            const MrlParam& p = x.params[i];
            const size_t r = pbase + i * 12;
            put32(b, r, p.kind);
            put32(b, r + 8, p.handle);
            if (p.kind == 1) {
                put32(b, r + 4, uint32_t(data));
                for (size_t k = 0; k < p.data.size(); ++k) putF(b, pbase + data + 4 * k, p.data[k]);
                data += (p.data.size() * 4 + 15) & ~size_t(15);
            } else {
                put32(b, r + 4, p.value);
            }
        }
        const size_t arecords = x.anims.size() * 28;
        size_t curveBytes = 0;
        for (const MrlAnim& a : x.anims) curveBytes += a.curveData.size() * 4;
        const size_t abase = x.anims.empty() ? 0 : grow(b, ((arecords + 15) & ~size_t(15)) + curveBytes);
        // Also relative to its own block, but curve runs follow each other without padding.
        size_t curve = (arecords + 15) & ~size_t(15);
        for (size_t i = 0; i < x.anims.size(); ++i) {
            const MrlAnim& a = x.anims[i];
            const size_t r = abase + i * 28;
            put32(b, r, a.target);
            // Curve takes bits 0-3, wrap 4-7, timer 8-9 and the float index starts at bit 22: the
            // values 1, 2, 1, 3 give 0x00C00121.
            put32(b, r + 4, (a.curve & 15) | (a.wrap & 15) << 4 | (a.timer & 3) << 8 | a.floatIndex << 22);
            put32(b, r + 8, a.period);
            putF(b, r + 12, a.start);
            putF(b, r + 16, a.end);
            if (!a.curveData.empty()) {
                put32(b, r + 20, uint32_t(curve));
                for (size_t k = 0; k < a.curveData.size(); ++k) putF(b, abase + curve + 4 * k, a.curveData[k]);
                curve += a.curveData.size() * 4;
            }
        }
        const size_t e = mat + m * 64;
        put32(b, e, x.classId);
        put32(b, e + 4, crc32Update(x.name.c_str(), 0xFFFFFFFFu));
        put32(b, e + 8, x.params.empty() ? 0 : uint32_t(pbytes));
        put32(b, e + 12, x.anims.empty() ? 0 : uint32_t(((arecords + 15) & ~size_t(15)) + curveBytes));
        put32(b, e + 16, x.blend);
        put32(b, e + 20, x.depthStencil);
        put32(b, e + 24, x.rasterizer);
        put16(b, e + 28, uint16_t(x.params.size()));
        put16(b, e + 30, uint16_t(x.anims.size()));
        put32(b, e + 32, x.flags);
        put32(b, e + 36, x.drawKind);
        for (int i = 0; i < 4; ++i) putF(b, e + 40 + 4 * i, x.colour[i]);
        put32(b, e + 56, uint32_t(pbase));
        put32(b, e + 60, uint32_t(abase));
        // One entry a material, zeros included, so both lists stay in step with the materials.
        if (layout) layout->paramOffsets.push_back(uint32_t(pbase)), layout->animOffsets.push_back(uint32_t(abase));
    }
    return b;
}

} // namespace content
