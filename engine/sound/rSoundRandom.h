// The random sound table ("srd"): one request number standing for a
// weighted draw among up to sixteen others, optionally never the same twice
// in a row.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

class rSoundRandom : public cResource {
    KX_DECLARE_CLASS(rSoundRandom, cResource)
public:
    static constexpr uint32_t kVersion = 2;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kEntrySize = 140;
    static constexpr uint32_t kChoices = 16;

    struct Entry {
        uint32_t id;
        uint32_t choice[kChoices];
        uint32_t weight[kChoices];   // percent
        uint8_t repeat;              // 1: the same choice may come twice in a row
        uint8_t reserved[3];
        uint32_t last;               // last choice drawn, changed by every draw
    };

    rSoundRandom();
    ~rSoundRandom() override;

    const char* getExtension() override { return "srd"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;

    Entry* findEntry(uint32_t id) const;
    // The request number drawn for id, or -1 (no table, no entry, or an
    // entry that can never give a pick). Draws on gRandom.
    static int32_t pick(rSoundRandom* table, uint32_t id);

    uint32_t getEntryCount() const { return mEntryCount; }
    Entry* getEntry(uint32_t i) const { return i < mEntryCount ? &mpEntries[i] : nullptr; }
    uint32_t getLookupLength() const { return mLookupLength; }

private:
    void releaseData();

    Entry* mpEntries = nullptr;
    uint32_t mEntryCount = 0;
    uint16_t* mpLookup = nullptr;
    uint16_t mLookupLength = 0;
};
