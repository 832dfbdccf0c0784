// Screen filters fed by many requests a frame: the blur, colour-correction
// and god-rays kinds that the effect system creates for particle nodes.
// Each keeps a bounded array of 192-byte request records, refilled every
// frame and cleared by the effect system's frame start; drawing them
// belongs to the filters that come later.
#pragma once
#include "engine/filter/uFilter.h"

#include <cstdint>

class cResource;

class uMultiFilter : public uFilter {
    KX_DECLARE_CLASS(uMultiFilter, uFilter)
public:
    static constexpr uint32_t kRequestSize = 192;
    static constexpr uint32_t kMinDrawMax = 1;
    static constexpr uint32_t kMaxDrawMax = 4;

    uMultiFilter() = default;
    ~uMultiFilter() override;

    // A new number of records, all empty; 0 when the records cannot be had.
    virtual void setRequestCapacity(uint32_t n);
    // Copies one request into the next record; false when every record is taken.
    virtual bool request(const void* record, cResource* resource = nullptr);
    void setDrawMax(uint32_t n) { mDrawMax = n < kMinDrawMax ? kMinDrawMax : n > kMaxDrawMax ? kMaxDrawMax : n; }

    uint32_t getRequestCapacity() const { return mCapacity; }
    uint32_t getDrawMax() const { return mDrawMax; }
    const uint8_t* getRequest(uint32_t i) const { return i < mRequestNum ? mpRecords + size_t(i) * kRequestSize : nullptr; }

    uint32_t mRequestNum = 0;   // requests this frame; the effect system's sweep clears it
    uint16_t mDrawPass = 5;
    uint32_t mDrawPriority = 0;

protected:
    // The kind's own hold on a record's resource (only the blur keeps one).
    virtual void holdResource(uint32_t, cResource*) {}
    virtual void releaseRecords();

    uint8_t* mpRecords = nullptr;
    uint32_t mCapacity = 0;
    uint32_t mDrawMax = 1;
};

class uMultiBlurFilter : public uMultiFilter {
    KX_DECLARE_CLASS(uMultiBlurFilter, uMultiFilter)
public:
    uMultiBlurFilter() = default;
    ~uMultiBlurFilter() override;
    void setRequestCapacity(uint32_t n) override;
    cResource* getResource(uint32_t i) const { return mpResources && i < mCapacity ? mpResources[i] : nullptr; }

protected:
    void holdResource(uint32_t index, cResource* resource) override;
    void releaseRecords() override;

private:
    cResource** mpResources = nullptr;   // one reference per record that has one
};

class uMultiColorCorrectFilter : public uMultiFilter {
    KX_DECLARE_CLASS(uMultiColorCorrectFilter, uMultiFilter)
public:
    uMultiColorCorrectFilter() = default;
};

class uMultiGodRaysFilter : public uMultiFilter {
    KX_DECLARE_CLASS(uMultiGodRaysFilter, uMultiFilter)
public:
    uMultiGodRaysFilter() = default;
};
