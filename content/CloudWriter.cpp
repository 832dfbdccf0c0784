/*
 * Writes a cloud description as a byte stream, and supplies two sample clouds and the sheet they
 * are drawn with. writeCloud appends strictly in sequence, so the order of its statements is the
 * file layout. The samples fill a CloudFile for it, and their rectangles pick cells of the 2 x 2
 * sheet that cloudSheetTexture paints, all three sharing kCloudSheetCell.
 */
#include "content/CloudWriter.h"

#include "content/ByteWriter.h"
#include "content/TexWriter.h"

#include <cmath>
#include <cstring>

namespace content {

namespace {

void putCloudF(std::vector<uint8_t>& out, float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    bytes::put32(out, w);
}
// Reads three floats and writes four, the last always zero.
void putCloudV4(std::vector<uint8_t>& out, const float* v) {
    for (int i = 0; i < 3; ++i) putCloudF(out, v[i]);
    putCloudF(out, 0.0f);
}

} // namespace

std::vector<uint8_t> writeCloud(const CloudFile& c) {
    std::vector<uint8_t> out;
    bytes::put32(out, 0x44554C43u);
    bytes::put32(out, c.version);
    // Only the low 16 bits are kept, so a seed of -1 is stored as 0xFFFF.
    bytes::put16(out, uint16_t(c.seed));
    out.push_back(c.frameRate30);
    out.push_back(c.elementNum);
    out.push_back(c.rotate);
    out.push_back(c.mirror);
    // Padding that brings the head to 16 bytes, where the positions begin.
    bytes::put16(out, 0);
    // The file groups values by property, not by element: all positions, then all velocities and
    // so on. Each loop runs over the whole of c.element, not just the first elementNum, so the
    // sizes of these blocks do not depend on the count.
    for (const CloudElement& e : c.element) putCloudV4(out, e.pos);
    for (const CloudElement& e : c.element) putCloudV4(out, e.velocity);
    for (const CloudElement& e : c.element) putCloudF(out, e.size);
    for (const CloudElement& e : c.element) bytes::put16(out, e.start);
    for (const CloudElement& e : c.element)
        for (uint16_t v : e.rect) bytes::put16(out, v);
    for (const CloudElement& e : c.element) putCloudV4(out, e.angle);
    for (const CloudElement& e : c.element) bytes::put32(out, e.order);
    for (const CloudElement& e : c.element) putCloudF(out, e.scale);
    putCloudF(out, c.posJitter);
    putCloudF(out, c.velocityJitter);
    putCloudF(out, c.sizeJitter);
    bytes::put16(out, c.startJitter);
    for (float v : c.reserved) putCloudF(out, v);
    for (float v : {c.fadeRate, c.reservedFloat, c.growRate}) putCloudF(out, v);
    bytes::put32(out, c.lifeTime);
    for (float v : {c.lightRange0, c.lightRange1, c.sunWeight0, c.sunWeight1, c.sunWeight2}) putCloudF(out, v);
    out.insert(out.end(), c.color0, c.color0 + 4);
    out.insert(out.end(), c.color1, c.color1 + 4);
    out.insert(out.end(), c.texture.begin(), c.texture.end());
    // The path comes last because its length varies; this zero ends it.
    out.push_back(0);
    return out;
}

CloudFile sampleCumulus(const std::string& texturePath) {
    CloudFile c;
    c.seed = -1;
    c.frameRate30 = 1;
    c.elementNum = 9;
    c.mirror = 1;
    c.posJitter = 40.0f;
    c.velocityJitter = 0.05f;
    c.sizeJitter = 20.0f;
    c.startJitter = 30;
    c.fadeRate = 1.0f / 90.0f;
    c.growRate = 0.05f;
    c.lifeTime = 1800;
    c.texture = texturePath;
    // Element 0 is the large core in the middle, and the other eight stand around it on an ellipse
    // half as deep as it is wide, 40 degrees apart with a gap at element 0's angle. Element 1
    // lands near x = 199, y = 49, z = 84.
    for (uint32_t i = 0; i < c.elementNum; ++i) {
        CloudElement& e = c.element[i];
        const float a = 6.2831855f * float(i) / float(c.elementNum);
        const float r = i == 0 ? 0.0f : 260.0f;
        e.pos[0] = std::cos(a) * r;
        e.pos[1] = i == 0 ? 60.0f : std::sin(a * 2.0f) * 50.0f;
        e.pos[2] = std::sin(a) * r * 0.5f;
        e.velocity[0] = 0.1f * std::cos(a);
        e.size = i == 0 ? 320.0f : 220.0f;
        e.start = uint16_t(i * 12);
        // The two low bits of i choose the cell: i = 6 takes column 0, row 1.
        e.rect[0] = uint16_t((i & 1) * kCloudSheetCell);
        e.rect[1] = uint16_t(((i >> 1) & 1) * kCloudSheetCell);
        e.rect[2] = e.rect[3] = uint16_t(kCloudSheetCell);
    }
    return c;
}

CloudFile sampleStratus(const std::string& texturePath) {
    CloudFile c;
    c.seed = 7;
    c.frameRate30 = 1;
    c.elementNum = 6;
    c.rotate = 1;
    c.posJitter = 80.0f;
    c.sizeJitter = 30.0f;
    c.startJitter = 60;
    c.fadeRate = 1.0f / 120.0f;
    c.growRate = 0.02f;
    c.lifeTime = 2400;
    c.color0[0] = 235, c.color0[1] = 240, c.color0[2] = 250;
    c.texture = texturePath;
    // A flat grid of three columns and two rows centred on the origin: i = 4 gives x = 0, z = 200.
    for (uint32_t i = 0; i < c.elementNum; ++i) {
        CloudElement& e = c.element[i];
        e.pos[0] = (float(i % 3) - 1.0f) * 500.0f;
        e.pos[2] = (float(i / 3) - 0.5f) * 400.0f;
        e.size = 300.0f;
        e.start = uint16_t(i * 20);
        e.rect[0] = uint16_t((i & 1) * kCloudSheetCell);
        // Always the lower row, so the elements alternate between its two cells.
        e.rect[1] = uint16_t(kCloudSheetCell);
        e.rect[2] = uint16_t(kCloudSheetCell);
        e.rect[3] = uint16_t(kCloudSheetCell);
        e.angle[0] = 90.0f;   // lying flat, facing down
        e.angle[1] = float(i) * 30.0f;
        e.order = 0;
        e.scale = 1.6f;
    }
    return c;
}

std::vector<uint8_t> cloudSheetTexture() {
    const uint32_t side = 2 * kCloudSheetCell;
    TexWriter w(2, kEffectArgbFormat, side, side);
    w.setStoredLevels(1);
    std::vector<uint8_t> px(size_t(side) * side * 4);
    // Each cell a soft puff, slightly lumpy so the four tell apart.
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const uint32_t cell = (y / kCloudSheetCell) * 2 + x / kCloudSheetCell;
            // Maps pixel centres to -1 to 1 across the cell; the half pixel keeps the puff
            // centred.
            const float cx = (float(x % kCloudSheetCell) + 0.5f) / float(kCloudSheetCell) * 2.0f - 1.0f;
            const float cy = (float(y % kCloudSheetCell) + 0.5f) / float(kCloudSheetCell) * 2.0f - 1.0f;
            // Three bulges around the puff, turned by the cell number, which move its edge between
            // 0.78 and 1.02 of the cell's half width.
            const float lump = 0.12f * std::sin(3.0f * std::atan2(cy, cx) + float(cell));
            const float d = std::sqrt(cx * cx + cy * cy) / (0.9f + lump);
            // Opaque in the middle and zero from the edge outwards: d = 0.5 gives 0.75, stored as
            // 191.
            const float a = d >= 1.0f ? 0.0f : (1.0f - d * d);
            // Runs from 1.0 at the top to 0.8 at the bottom, so 255 * shade fits a byte.
            const float shade = 0.8f + 0.2f * (1.0f - cy) * 0.5f;   // lighter on top
            uint8_t* p = &px[(size_t(y) * side + x) * 4];
            const uint8_t v = uint8_t(255.0f * shade);
            p[0] = v, p[1] = v, p[2] = v, p[3] = uint8_t(255.0f * a);
        }
    w.setLevel(0, 0, px);
    return w.build();
}

} // namespace content
