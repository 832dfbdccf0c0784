// Models that sway in the grass winds: a plain one (uSwingModel) and a
// skinned one (uSwingJointModel). Each keeps a cSwingModel whose swing
// data rides along as extra vertex streams while each primitive draws;
// without swing data they draw exactly as their base class.
#pragma once
#include "engine/environment/cSwing.h"
#include "engine/model/uModel.h"

class uSwingModel : public uBaseModel {
    KX_DECLARE_CLASS(uSwingModel, uBaseModel)
public:
    // Shader objects of the swinging draws.
    enum : uint32_t {
        kVertexPath = 1331,
        kJointVertexPath = 1332,
        kSwingSelect = 1361,
        kSwingObject = 1363,
        kBoxBlock = 543,
    };
    uSwingModel() = default;
    ~uSwingModel() override = default;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* draw) override;
    void setupObjectDraw(cDraw* draw) override;
    void drawPrimitives(cDraw* draw, rModel* model, nDraw::Material** materials, const vector4& sortCenter,
                        int32_t visibility, int32_t shadowResult) override;
    // The primitive's model-space box through the world matrix, corner by
    // corner (a corner the matrix sends to w = 0 counts as the origin).
    static aabb primitiveBox(const ModelPrimitiveBounds& bounds, const matrix44& world);

    cSwingModel mSwing;
};

class uSwingJointModel : public uModel {
    KX_DECLARE_CLASS(uSwingJointModel, uModel)
public:
    uSwingJointModel() = default;
    ~uSwingJointModel() override = default;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* draw) override;
    void setupObjectDraw(cDraw* draw) override;
    void drawPrimitives(cDraw* draw, rModel* model, nDraw::Material** materials, const vector4& sortCenter,
                        int32_t visibility, int32_t shadowResult) override;

    cSwingModel mSwing;
};
