// A single motion ("mot"): a header and track records with their key data,
// kept as the file's bytes; the loader checks every offset once.
#pragma once
#include "engine/app/cResource.h"
#include "engine/model/motion/MotionTrack.h"

#include <cstdint>

class rMotion : public cResource {
    KX_DECLARE_CLASS(rMotion, cResource)
public:
    static constexpr uint32_t kMagic = 0x00544F4D;   // "MOT\0"
    static constexpr uint16_t kVersion = 57;
    static constexpr uint32_t kHeaderSize = 44;

    rMotion();
    ~rMotion() override;

    const char* getExtension() override;
    bool load(KxStream* stream) override;
    // Motions are never written back: nothing is written, false.
    bool save(KxStream* stream) override;
    void unload() override;

    bool isReady() const { return mpData != nullptr; }
    const uint8_t* getData() const { return mpData; }
    uint32_t getDataSize() const { return mDataSize; }

    uint32_t getTrackNum() const { return mTrackNum; }
    const MotionTrack* getTrack(uint32_t i) const {
        return i < mTrackNum ? reinterpret_cast<const MotionTrack*>(mpData + kHeaderSize) + i : nullptr;
    }
    // Frame entries a per-frame track holds: the file gives no frame count,
    // so as many whole entries as lie inside the block (0 for other codecs).
    uint32_t getEntryNum(uint32_t i) const;
    // An empty cursor past the count.
    void bindCursor(KeyCursor& cursor, uint32_t i) const;

private:
    uint8_t* mpData = nullptr;
    uint32_t mDataSize = 0;
    uint32_t mTrackNum = 0;
};
