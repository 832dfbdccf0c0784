/*
 * Builds effect resource files in memory from patterns, strip parts, vertices or fixed-size
 * records added beforehand. Numbers are put out byte by byte, lowest first, so the result does not
 * depend on the machine's byte order. The formats with offset tables reserve the table as zeros
 * and patch each entry once its position is known; those offsets count from the start of the data,
 * not of the file. Building does not change a writer, so it can be repeated or carried on with
 * more additions.
 */
#include "content/EffectResourceWriters.h"

#include <cstring>

namespace content {

namespace {

// Appends the lowest bytes of v and drops the rest: 0x1234 with bytes = 2 becomes 34 12.
void appendLE(std::vector<uint8_t>& out, uint32_t v, uint32_t bytes = 4) {
    for (uint32_t i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Copies the bit pattern instead of converting the value, so 1.0f is written as 00 00 80 3F.
void appendF32LE(std::vector<uint8_t>& out, float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    appendLE(out, w);
}
// Overwrites four bytes in place and never grows the buffer, so at + 4 must not exceed its size.
void patchLE32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// The header of magic, version, data size and one more word, then the data.
std::vector<uint8_t> effectFileWithHeader(uint32_t magic, uint32_t version, const std::vector<uint8_t>& data, uint32_t word) {
    std::vector<uint8_t> out;
    appendLE(out, magic);
    appendLE(out, version);
    // The size counts the data alone, without the 16 bytes of header.
    appendLE(out, uint32_t(data.size()));
    appendLE(out, word);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace

// ---- ean ----

uint32_t EanWriter::addPattern(const std::vector<Cell>& cells, uint16_t width, uint16_t height) {
    mPatterns.push_back({cells, width, height});
    return uint32_t(mPatterns.size() - 1);
}

// Each pattern takes 32 bytes of table and each cell 8 bytes after it. With two patterns, the
// first of 3 cells, the table ends at 64, so the first offset is 64 and the second 64 + 24 = 88.
std::vector<uint8_t> EanWriter::data() const {
    std::vector<uint8_t> out(mPatterns.size() * 32, 0);
    uint32_t cells = uint32_t(out.size());
    for (size_t p = 0; p < mPatterns.size(); ++p) {
        const Pattern& pat = mPatterns[p];
        patchLE32(out, p * 32, cells);
        out[p * 32 + 4] = uint8_t(pat.cells.size());
        out[p * 32 + 5] = uint8_t(pat.cells.size() >> 8);
        out[p * 32 + 28] = uint8_t(pat.width), out[p * 32 + 29] = uint8_t(pat.width >> 8);
        out[p * 32 + 30] = uint8_t(pat.height), out[p * 32 + 31] = uint8_t(pat.height >> 8);
        cells += uint32_t(pat.cells.size()) * 8;
    }
    // Same pattern order as the offsets above rely on. Signed values go through uint16_t, so -1 is
    // written as FF FF.
    for (const Pattern& pat : mPatterns)
        for (const Cell& c : pat.cells)
            for (int16_t v : {c.x, c.y, c.width, c.height}) appendLE(out, uint16_t(v), 2);
    return out;
}

std::vector<uint8_t> EanWriter::build() const { return effectFileWithHeader(0x004E4145, 0x20060501, data(), mHeaderWord); }

// ---- efs ----

uint32_t EfsWriter::addPart(const std::vector<Vertex>& vertices, const std::vector<Triangle>& triangles) {
    mParts.push_back({vertices, triangles, false, 0});
    return uint32_t(mParts.size() - 1);
}

// A number that addPart did not return is ignored.
void EfsWriter::setPartWord(uint32_t part, uint32_t word) {
    if (part >= mParts.size()) return;
    mParts[part].wordSet = true;
    mParts[part].word = word;
}

std::vector<uint8_t> EfsWriter::data() const {
    std::vector<uint8_t> out(mParts.size() * 4, 0);
    for (size_t p = 0; p < mParts.size(); ++p) {
        const Part& part = mParts[p];
        // Patched before the part is appended, while the buffer's end is still the part's start. A
        // vertex takes 32 bytes and a triangle 8: with two parts, the first of 3 vertices and 1
        // triangle, the offsets are 8 and 8 + 8 + 96 + 8 = 120.
        patchLE32(out, p * 4, uint32_t(out.size()));
        appendLE(out, uint32_t(part.vertices.size()));
        // A set word replaces only the number written here; the part's triangles still follow in
        // full.
        appendLE(out, part.wordSet ? part.word : uint32_t(part.triangles.size()));
        for (const Vertex& v : part.vertices) {
            for (float f : v.pos) appendF32LE(out, f);
            for (uint8_t j : v.joints) out.push_back(j);
            for (float f : v.normal) appendF32LE(out, f);
            out.push_back(0);
            for (uint8_t w : v.weights) out.push_back(w);
        }
        for (const Triangle& t : part.triangles) {
            appendLE(out, t.a, 2);
            appendLE(out, t.b, 2);
            appendLE(out, t.c, 2);
            appendLE(out, 0, 2);
        }
    }
    return out;
}

std::vector<uint8_t> EfsWriter::build() const {
    const std::vector<uint8_t> d = data();
    uint32_t vertices = 0, indices = 0;
    // The totals come from the stored lists, so a word set for a part does not alter them. The
    // header here is 32 bytes, hence not the shared helper.
    for (const Part& p : mParts) {
        vertices += uint32_t(p.vertices.size());
        indices += uint32_t(p.triangles.size()) * 3;
    }
    std::vector<uint8_t> out;
    appendLE(out, 0x00534645);
    appendLE(out, 0x20080912);
    appendLE(out, uint32_t(d.size()));
    appendLE(out, 0);
    appendLE(out, uint32_t(mParts.size()));
    appendLE(out, mJoints);
    appendLE(out, vertices);
    appendLE(out, indices);
    out.insert(out.end(), d.begin(), d.end());
    return out;
}

// ---- vts ----

std::vector<uint8_t> VtsWriter::build() const {
    std::vector<uint8_t> d;
    for (const auto& v : mVertices) {
        for (float f : v) appendF32LE(d, f);
        appendLE(d, 0);
    }
    // The trailing zeros are part of the data size, while the header's last word counts only the
    // vertices of 16 bytes each.
    d.resize(d.size() + mTrailing, 0);
    return effectFileWithHeader(0x00535456, 0x20080811, d, uint32_t(mVertices.size()));
}

// ---- nls ----

void NlsWriter::addRecord(const std::vector<uint8_t>& bytes) {
    // Longer input is cut at 240 bytes and shorter input is padded below, so build can join the
    // records without any offsets.
    std::vector<uint8_t> r(bytes.begin(), bytes.begin() + (bytes.size() < kRecordSize ? bytes.size() : kRecordSize));
    r.resize(kRecordSize, 0);
    mRecords.push_back(std::move(r));
}

// The header is 12 bytes and has no data size. The record count is written in 16 bits, so it can
// express at most 65535.
std::vector<uint8_t> NlsWriter::build() const {
    std::vector<uint8_t> out;
    appendLE(out, 0x00534C4E);
    appendLE(out, 5, 2);
    appendLE(out, uint32_t(mRecords.size()), 2);
    appendLE(out, mType);
    for (const auto& r : mRecords) out.insert(out.end(), r.begin(), r.end());
    return out;
}

} // namespace content
