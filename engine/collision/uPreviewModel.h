// A model unit that shows collision shapes for as long as the object it
// previews is valid, and ends itself once that object is gone.
#pragma once
#include "engine/model/uModel.h"

namespace nCollision {

class uPreviewModel : public uModel {
    KX_DECLARE_CLASS(uPreviewModel, uModel)
public:
    uPreviewModel() = default;
    void move() override;

    KxObject* mpPreviewTarget = nullptr;
};

} // namespace nCollision
