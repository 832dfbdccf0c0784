// The station's reel camera: an orthographic view of the station's stage,
// 130 world units high, centred beside the reels on the station's side.
#pragma once
#include "engine/scene/uCamera.h"

#include <cstdint>

class cQdUnitCameraReel : public uOrthoCamera {
    KX_DECLARE_CLASS(cQdUnitCameraReel, uOrthoCamera)
public:
    cQdUnitCameraReel() = default;
    explicit cQdUnitCameraReel(int32_t station) : m_iStation(station) {}
    void createPropertyList(KxPropertyList* list) override;
    void start() override;

    int32_t m_iStation = 0;
};
