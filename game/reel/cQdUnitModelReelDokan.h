// The pipe of the reel and chance stages: a model unit that binds the pipe
// model from the loaded archives when it starts (none found: it stays
// empty) and plays like any model.
#pragma once
#include "engine/model/uModel.h"

class cQdUnitModelReelDokan : public uModel {
    KX_DECLARE_CLASS(cQdUnitModelReelDokan, uModel)
public:
    static constexpr const char* kModelPath = "QD/reel/mod/obj/dokan/st01dokan";

    cQdUnitModelReelDokan() = default;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    // The record of the class's base, as every reel model reports it.
    virtual KxDTI* getParentDTI() { return &uModel::DTI; }

    bool m_bStarted = false;
};
