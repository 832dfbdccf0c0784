// Writers of the small effect resources, byte for byte as their loaders
// read them: pattern animations ("ean"), strips ("efs"), vertex sets
// ("vts") and null sets ("nls").
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace content {

class EanWriter {
public:
    struct Cell {
        int16_t x, y, width, height;
    };
    // A pattern of cells (one a frame) with its nominal size; its number.
    uint32_t addPattern(const std::vector<Cell>& cells, uint16_t width = 0, uint16_t height = 0);
    void setHeaderWord(uint32_t w) { mHeaderWord = w; }
    // Pattern table first, then the cell arrays in pattern order.
    std::vector<uint8_t> data() const;
    std::vector<uint8_t> build() const;

private:
    struct Pattern {
        std::vector<Cell> cells;
        uint16_t width, height;
    };
    std::vector<Pattern> mPatterns;
    uint32_t mHeaderWord = 0;
};

class EfsWriter {
public:
    struct Vertex {
        float pos[3];
        uint8_t joints[4];   // j0-j3
        float normal[3];
        uint8_t weights[3];  // of j1-j3, in 255ths
    };
    struct Triangle {
        uint16_t a, b, c;
    };
    explicit EfsWriter(uint32_t joints = 0) : mJoints(joints) {}
    uint32_t addPart(const std::vector<Vertex>& vertices, const std::vector<Triangle>& triangles = {});
    // The part's second word (written as its triangle count unless set).
    void setPartWord(uint32_t part, uint32_t word);
    std::vector<uint8_t> data() const;
    std::vector<uint8_t> build() const;

private:
    struct Part {
        std::vector<Vertex> vertices;
        std::vector<Triangle> triangles;
        bool wordSet = false;
        uint32_t word = 0;
    };
    std::vector<Part> mParts;
    uint32_t mJoints;
};

class VtsWriter {
public:
    void addVertex(float x, float y, float z) { mVertices.push_back({x, y, z}); }
    // Bytes beyond the vertex records (kept by the resource, not read).
    void setTrailing(uint32_t bytes) { mTrailing = bytes; }
    std::vector<uint8_t> build() const;

private:
    std::vector<std::array<float, 3>> mVertices;
    uint32_t mTrailing = 0;
};

class NlsWriter {
public:
    static constexpr uint32_t kRecordSize = 240;
    explicit NlsWriter(uint32_t type = 1) : mType(type) {}
    // A record: the bytes given, zero-filled to 240.
    void addRecord(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> build() const;

private:
    std::vector<std::vector<uint8_t>> mRecords;
    uint32_t mType;
};

} // namespace content
