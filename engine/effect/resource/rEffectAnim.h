// rEffectAnim ("ean"): texture-pattern animations. A table of 32-byte
// pattern records, each naming an array of 8-byte cells (a texel rectangle
// per animation frame). Look-ups answer null outside the data, so a damaged
// file can name no cell beyond it.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

class rEffectAnim : public cResource {
    KX_DECLARE_CLASS(rEffectAnim, cResource)
public:
    static constexpr uint32_t kMagic = 0x004E4145;   // "EAN\0"
    static constexpr uint32_t kVersion = 0x20060501;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kPatternSize = 32;
    static constexpr uint32_t kCellSize = 8;

    struct Cell {
        int16_t x, y, width, height;
    };

    rEffectAnim();
    ~rEffectAnim() override;

    const char* getExtension() override { return "ean"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    // Zeroed data of size bytes; false for 0 or when it cannot be had.
    bool allocData(uint32_t size);

    // Pattern p's 32-byte record; null when the record or its cell array
    // lies outside the data.
    const uint8_t* getPattern(uint16_t p) const;
    // The cell of a frame, or null outside the pattern.
    const uint8_t* getCell(uint16_t p, uint32_t frame) const;
    bool getCell(uint16_t p, uint32_t frame, Cell* out) const;
    uint16_t getCellCount(uint16_t p) const;   // 0 for an absent pattern
    // Frames a track of pattern p runs over: its cells, at least 1.
    uint16_t getFrameCount(uint16_t p) const;
    uint32_t getPatternCount() const { return mDataSize / kPatternSize; }
    uint16_t getNominalWidth(uint16_t p) const;
    uint16_t getNominalHeight(uint16_t p) const;

    uint32_t getDataSize() const { return mDataSize; }
    uint32_t getHeaderWord() const { return mHeaderWord; }
    const uint8_t* getData() const { return mpData; }

private:
    void freeData();

    uint32_t mDataSize = 0;
    uint32_t mHeaderWord = 0;
    uint8_t* mpData = nullptr;
};
