// uSoftBody, a model unit that can carry a soft-body simulation: while it
// does, it is drawn with the positions the simulation computes; without one
// it moves and draws exactly as its base model.
#pragma once
#include "engine/model/uModel.h"

class uSimSoftBody;

class uSoftBody : public uModel {
    KX_DECLARE_CLASS(uSoftBody, uModel)
public:
    uSoftBody() = default;
    ~uSoftBody() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void draw(cDraw* ctx) override;

    void setSimSoftBody(uSimSoftBody* sim);
    uSimSoftBody* getSimSoftBody() const { return mpSimSoftBody; }

    uSimSoftBody* mpSimSoftBody = nullptr;
    vector3 mBlowSpPos = {0.0f, 0.0f, 0.0f, 0.0f};
    float mBlowSpRad = 100.0f;
    bool mColMode = false;
    bool mColTest = false;
    float mMaxForce = 100.0f;
};
