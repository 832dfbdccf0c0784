// Screen filters fed by many entries a frame: the blur, colour-correction
// and god-rays kinds that the effect system keeps per view for particles.
// The effect system refills the entries every frame; the draw ranks them
// and draws the best few, the best-ranked last.
#pragma once
#include "engine/filter/uFilter.h"
#include "engine/filter/uRadialBlurFilter.h"

#include <cstdint>

class cResource;

class uMultiFilter : public uFilter {
    KX_DECLARE_CLASS(uMultiFilter, uFilter)
public:
    static constexpr uint32_t kCandidates = 4;

    // What every kind's entry record starts with: the header of a particle's
    // request. The ranking keys: larger first.
    struct EntryKeys {
        uint32_t mViewMask;   // bit v: meant for view v
        uint32_t mPrimary;    // the request word
        uint32_t mSecondary;  // frames left to live; -1 (never ending) ranks first
        uint32_t mTie[3];     // effect number, generator serial, particle index
    };
    struct Candidate {
        int32_t index;   // -1: empty
        uint32_t primary, secondary;
        int32_t depth;
        uint32_t tie[3];
        float weight;
    };

    uMultiFilter() = default;
    ~uMultiFilter() override = default;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* draw) override;

    // The storage's owner: a count of entries, zero-filled; 0 when none could be had.
    virtual uint32_t allocEntries(uint32_t count);
    virtual void freeEntries();
    virtual const void* getEntry(uint32_t index) const = 0;
    // 0 or less: not drawn.
    virtual float getEntryWeight(cDraw* draw, const void* entry) = 0;
    virtual int32_t getEntryDepth(const float* plane, uint32_t index) = 0;
    virtual void drawEntry(cDraw* draw, uint32_t index) = 0;

    // Another capacity discards every entry.
    void setEntryCapacity(uint32_t count);
    void setDrawMax(uint32_t count) { mDrawMax = count == 0 ? 1 : count > kCandidates ? kCandidates : count; }
    uint32_t getDrawMax() const { return mDrawMax; }

    static void clearCandidates(Candidate* list);
    static bool ranksBefore(const Candidate& entry, const Candidate& candidate);
    // Into the first place the entry ranks before; the fourth falls off.
    static void insertCandidate(Candidate* list, const Candidate& entry);
    // |plane . point|, truncated; out of range saturates, NaN is farthest.
    static int32_t depthOf(const float* plane, const float* point);

    uint32_t mDrawNum = 0;   // entry slots
    uint32_t mDrawMax = 1;   // most drawn a frame (the property list stores any value)
    uint32_t mEntry = 0;     // entries since the effect system's last reset

protected:
    // Zero-filled storage of `count` records from `owner`'s allocator; 0 when none.
    uint32_t allocStorage(const KxDTI& owner, uint32_t count, size_t recordSize);
    void freeStorage(const KxDTI& owner);

    void* mpEntries = nullptr;
};

class uMultiBlurFilter : public uMultiFilter {
    KX_DECLARE_CLASS(uMultiBlurFilter, uMultiFilter)
public:
    // A request is an entry, copied whole into its slot.
    struct Entry {
        EntryKeys mKeys;
        RadialBlurParam mParam;   // its mask is the slot's reference
    };

    uMultiBlurFilter() = default;
    ~uMultiBlurFilter() override;

    uint32_t allocEntries(uint32_t count) override;
    void freeEntries() override;
    const void* getEntry(uint32_t index) const override;
    float getEntryWeight(cDraw* draw, const void* entry) override;
    int32_t getEntryDepth(const float* plane, uint32_t index) override;
    void drawEntry(cDraw* draw, uint32_t index) override;

    // False when every slot is taken; `mask` replaces the record's own.
    bool addEntry(const Entry& entry, cResource* mask);

private:
    Entry* entries() const { return static_cast<Entry*>(mpEntries); }
};

using BlurFilterRequest = uMultiBlurFilter::Entry;
