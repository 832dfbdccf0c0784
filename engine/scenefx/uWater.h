// The water unit as far as its ripples go: an array of ripples sized by
// "mRippleNum", stepped once per move with the unit's elapsed time, each
// holding a resource while it runs.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/cFrameCounter.h"

#include <cstddef>
#include <cstdint>

class cResource;

class uWater : public cUnit {
    KX_DECLARE_CLASS(uWater, cUnit)
public:
    struct Ripple {
        cFrameCounter mCounter;
        float mPosX = 0.0f, mPosZ = 0.0f;
        float mRateX = 0.0f, mRateZ = 0.0f;
        float mGrowth[3] = {0.0f, 0.0f, 0.0f};       // never below 0
        float mGrowthRate[3] = {0.0f, 0.0f, 0.0f};
        float mFrameSpeed = 0.0f;                     // frames per unit of elapsed time
        cResource* mpResource = nullptr;              // one reference; null: idle

        Ripple() = default;
        ~Ripple();
        Ripple(const Ripple&) = delete;
        Ripple& operator=(const Ripple&) = delete;

        // One step: the counter, then positions and growth; the ripple gives
        // its resource back the first time its counter reports the end.
        void update(float elapsed);

        static void* operator new(size_t n) noexcept;
        static void operator delete(void* p) noexcept;
        static void* operator new[](size_t n) noexcept;
        static void operator delete[](void* p) noexcept;
        static void* operator new(size_t, void* where) noexcept { return where; }
        static void operator delete(void*, void*) noexcept {}
    };
    // The ripple quads' vertices (four per ripple), filled by the drawing.
    struct RippleVertex {
        float x, y, z, u, v;
    };

    uWater() = default;
    ~uWater() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;

    // A new count replaces the array (and the quads' vertex and index
    // memory) with cleared ripples; false when no memory comes back, which
    // leaves no ripples.
    bool setRippleNum(uint32_t count);
    uint32_t getRippleNum() const { return mRippleNum; }
    Ripple* getRipples() const { return mpRipples; }
    const uint16_t* getRippleIndices() const { return mpRippleIndices; }
    // Moves every running ripple with the water's own offset.
    void offset(float x, float z);
    // Switched on, every ripple gives its resource back.
    void setRippleEnable(bool on);

    bool mRippleEnable = false;
    uint8_t mShadowReceiveEnable = 0;

private:
    void freeRipples();

    uint32_t mRippleNum = 0;
    Ripple* mpRipples = nullptr;
    RippleVertex* mpRippleVertices = nullptr;
    uint16_t* mpRippleIndices = nullptr;
};
