// The grass receiver: once a frame, in the main pass, draws the blade roots
// of every grass unit that reads the point map into the grass system's
// point-map target, shadowed by up to two shadow groups, so those units
// take their shadow from it instead of the shadow maps.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class uGrassReceiver : public cUnit {
    KX_DECLARE_CLASS(uGrassReceiver, cUnit)
public:
    static constexpr uint32_t kDrawMode = 0x105;
    static constexpr uint32_t kPointMapTag = 256;

    uGrassReceiver();
    ~uGrassReceiver() override;
    uGrassReceiver(const uGrassReceiver&) = delete;
    uGrassReceiver& operator=(const uGrassReceiver&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    void sync() override;
    void draw(cDraw* draw) override;

    bool isActive() const { return mActive; }
    const float* getPointMapView() const { return mView; }
    const float* getPointMapMatrix() const { return mMatrix; }
    // T x view and T x view x projection, T the shift by the light-mask
    // margin along the normalised view direction.
    void updateMatrices(cDraw* draw);

private:
    alignas(16) float mView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    alignas(16) float mMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool mActive = false;
    bool mHolds = false;
};
