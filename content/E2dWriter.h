// Writer of screen-space effect files ("e2d"), byte for byte as rEffect2D
// reads them: the body header, the entry table, then each entry's blocks
// with the curves and sub-blocks they name placed right after them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

class E2dWriter {
public:
    // A parameter block: bytes set at their offsets, and the records
    // (curves, sub-blocks) it names by an offset from itself.
    struct Block {
        std::vector<uint8_t> bytes;
        struct Named {
            uint32_t field;          // where the offset goes
            uint32_t width;          // 4, or 2 for a u16 field
            uint32_t lowBits;        // kept in the field beside the offset (a u16 field's bit 0)
            bool fromMove;           // counted from the entry's move block
            std::vector<uint8_t> record;
        };
        std::vector<Named> named;

        explicit Block(uint32_t size = 0) : bytes(size, 0) {}
        Block& u8(uint32_t off, uint8_t v);
        Block& u16(uint32_t off, uint16_t v);
        Block& u32(uint32_t off, uint32_t v);
        Block& f32(uint32_t off, float v);
        Block& pair16(uint32_t off, uint16_t base, uint16_t range) { return u16(off, base).u16(off + 2, range); }
        Block& pairF(uint32_t off, float base, float range) { return f32(off, base).f32(off + 4, range); }
        Block& path(uint32_t off, const std::string& p);
        // The record goes after the block; its offset into field `field`.
        Block& name(uint32_t field, std::vector<uint8_t> record, uint32_t width = 4, uint32_t lowBits = 0,
                    bool fromMove = false);
    };

    struct Entry {
        uint8_t emitCode = 1;
        Block emit{112};
        int32_t moveType = 0;   // -1: no move block
        Block move;
        uint8_t fadeCode = 0;   // 0: no fade block
        Block fade;
        uint8_t dirCode = 0;
        bool hasDir = false;
        Block dir;
    };

    // A curve record: key count and header bits, then the keys' words
    // (a key of keySize bytes per keySize / 4 words).
    static std::vector<uint8_t> curve(uint32_t headerBits, uint32_t keySize, const std::vector<uint32_t>& words);
    static std::vector<uint8_t> floatCurve(const std::vector<float>& timeBaseRange, uint32_t headerBits = 0);
    static std::vector<uint8_t> intCurve(const std::vector<uint32_t>& timeBaseRange, uint32_t headerBits = 0);

    // An emit block: every group and material, capacity, seed, one particle
    // a step in one burst of one step.
    static Block emitBlock(uint32_t capacity = 64, int32_t seed = 1);
    // A sprite move block: the three passes' draw word, white, intensity 1,
    // scale 1, size 1, texture 0 and the animation named.
    static Block spriteBlock(const std::string& texture, const std::string& anim, uint32_t drawWord = 1);
    static Block moveBlock(uint32_t moveType);
    // A trail move block (types 1-3) of n shape-trail points (the points
    // follow its trail block, all at 0): the three passes' draw word, white,
    // intensity 1, scale 1, shape scales 1, ribbon width 1, and for types 1
    // and 2 texture 0 and the animation named.
    static Block trailBlock(uint32_t moveType, uint32_t n, const std::string& texture, const std::string& anim,
                            uint32_t drawWord = 1);
    // A fade block of codes 1, 2, 5 or 6.
    static Block fadeBlock(uint16_t in, uint16_t hold, uint16_t out, uint16_t wait = 0);
    // A direction block of codes 1 or 2: angle, speed and their ranges.
    static Block dirBlock(float angle, float angleRange, float speed, float speedRange);

    // Draw mode 1 (the unit's "mDrawMode"), layer 16, no fade, no targets.
    Block header = Block(432).u8(0, 1);
    float baseFps = 30.0f;
    std::vector<Entry> entries;
    // Bytes after the last block (kept by the resource, not read).
    uint32_t trailing = 0;

    std::vector<uint8_t> body() const;
    std::vector<uint8_t> build() const;
};

} // namespace content
