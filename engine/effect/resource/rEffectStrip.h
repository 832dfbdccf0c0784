// rEffectStrip ("efs"): parts of points with normals and up to four
// skinning joints, along and on which particles are placed. The point
// operations give a vertex, a blend of vertices or a point in a triangle,
// in the strip's own space or carried by a model (rigidly on one joint, or
// skinned). The load checks every part against the data, and the
// operations check the numbers they are given, so no input reads outside.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

class uModel;
struct matrix44;
struct vector3;
struct vector4;

class rEffectStrip : public cResource {
    KX_DECLARE_CLASS(rEffectStrip, cResource)
public:
    static constexpr uint32_t kMagic = 0x00534645;   // "EFS\0"
    static constexpr uint32_t kVersion = 0x20080912;
    static constexpr uint32_t kHeaderSize = 32;
    static constexpr uint32_t kVertexSize = 32;
    static constexpr uint32_t kTriangleSize = 8;
    static constexpr uint8_t kModelJoint = 255;   // J: the model's own matrix

    // The header's four counts, in file order.
    struct Counts {
        uint32_t parts, joints, vertices, indices;
    };

    rEffectStrip();
    ~rEffectStrip() override;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "efs"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    bool allocData(uint32_t size, const Counts* counts);

    uint32_t getPartCount() const { return mPartNum; }
    uint32_t getJointCount() const { return mJointNum; }
    // 0 for a part number the strip does not have.
    uint32_t getPartVertexCount(uint32_t part) const;
    uint32_t getPartTriangleCount(uint32_t part) const;
    const uint8_t* getData() const { return mpData; }
    uint32_t getDataSize() const { return mDataSize; }

    // The point operations. Results have w = 0. Each is false, with zero
    // results, when a number is outside the part; the model forms are also
    // false without a model (their results are then the strip-space ones,
    // moved by o where the form takes it). The weights of a triangle point
    // are b0, b1, b2.
    bool getVertex(uint32_t part, uint32_t i, const vector3& s, vector4* pos, vector4* normal) const;
    bool gatherPoints(uint32_t part, const uint32_t* indices, uint32_t n, const vector3& s, vector4* pos,
                      vector4* normals) const;
    bool getInterpolatedPoint(uint32_t part, uint32_t i0, uint32_t i1, float t, const vector3& s, vector4* pos,
                              vector4* normal) const;
    bool getHermitePoint(uint32_t part, uint32_t i0, uint32_t i1, uint32_t i2, float t, const vector3& s, vector4* pos,
                         vector4* normal) const;
    bool getLagrangePoint(uint32_t part, const uint32_t (&i)[4], uint32_t k, float t, const vector3& s, vector4* pos,
                          vector4* normal) const;
    bool getTrianglePoint(uint32_t part, uint32_t n, float b0, float b1, float b2, const vector3& s, vector4* pos,
                          vector4* normal) const;

    bool getVertexOnModel(uint32_t part, uint32_t i, const vector3& o, const vector3& s, uModel* model, uint8_t J,
                          vector4* pos, vector4* normal) const;
    bool gatherPointsOnModel(uint32_t part, const uint32_t* indices, uint32_t n, const vector3& o, const vector3& s,
                             uModel* model, uint8_t J, vector4* pos, vector4* normals) const;
    bool getInterpolatedSkinnedPoint(uint32_t part, uint32_t i0, uint32_t i1, float t, const vector3& o,
                                     const vector3& s, uModel* model, uint8_t J, vector4* pos, vector4* normal) const;
    bool getHermitePointOnModel(uint32_t part, uint32_t i0, uint32_t i1, uint32_t i2, float t, const vector3& o,
                                const vector3& s, uModel* model, uint8_t J, vector4* pos, vector4* normal) const;
    bool getLagrangePointOnModel(uint32_t part, const uint32_t (&i)[4], uint32_t k, float t, const vector3& o,
                                 const vector3& s, uModel* model, uint8_t J, vector4* pos, vector4* normal) const;
    bool getTrianglePointOnModel(uint32_t part, uint32_t n, float b0, float b1, float b2, const vector3& o,
                                 const vector3& s, uModel* model, uint8_t J, vector4* pos, vector4* normal) const;

    bool getVertexPositionOnModel(uint32_t part, uint32_t i, const vector3& s, uModel* model, uint8_t J,
                                  vector4* pos) const;
    bool gatherPositionsOnModel(uint32_t part, const uint32_t* indices, uint32_t n, const vector3& s, uModel* model,
                                uint8_t J, vector4* pos) const;
    // Every vertex of the part into out (room for capacity points).
    bool gatherPartPositionsOnModel(uint32_t part, const vector3& s, uModel* model, uint8_t J, vector4* out,
                                    uint32_t capacity) const;
    bool getInterpolatedPositionOnModel(uint32_t part, uint32_t i0, uint32_t i1, float t, const vector3& s,
                                        uModel* model, uint8_t J, vector4* pos) const;
    bool getHermitePositionOnModel(uint32_t part, uint32_t i0, uint32_t i1, uint32_t i2, float t, const vector3& s,
                                   uModel* model, uint8_t J, vector4* pos) const;
    bool getLagrangePositionOnModel(uint32_t part, const uint32_t (&i)[4], uint32_t k, float t, const vector3& s,
                                    uModel* model, uint8_t J, vector4* pos) const;

    // The skin matrix of vertex i of a part on the model, column j scaled by
    // s's component j; false for a number outside the strip or no model.
    bool computeSkinMatrix(const uModel* model, uint32_t part, uint32_t i, const vector3& s, matrix44* out) const;

private:
    struct Vertex;
    struct Place;
    bool fetch(uint32_t part, uint32_t i, Vertex* out) const;
    bool fetchTriangle(uint32_t part, uint32_t n, uint32_t (&out)[3]) const;
    static matrix44 skinOf(const Vertex& v, uModel* model, const vector3& s);
    void place(const Vertex& v, const Place& at, vector4* pos, vector4* normal) const;
    bool gather(uint32_t part, const uint32_t* indices, uint32_t n, const Place& at, vector4* pos,
                vector4* normals) const;
    bool blendLinear(uint32_t part, uint32_t i0, uint32_t i1, float t, const Place& at, vector4* pos,
                     vector4* normal) const;
    bool blendHermite(uint32_t part, uint32_t i0, uint32_t i1, uint32_t i2, float t, const Place& at, vector4* pos,
                      vector4* normal) const;
    bool blendLagrange(uint32_t part, const uint32_t (&i)[4], uint32_t k, float t, const Place& at, vector4* pos,
                       vector4* normal) const;
    bool blendTriangle(uint32_t part, uint32_t n, float b0, float b1, float b2, const Place& at, vector4* pos,
                       vector4* normal) const;
    bool checkParts(const uint8_t* data, uint32_t size, uint32_t parts) const;
    void freeData();

    uint8_t* mpData = nullptr;
    uint32_t mDataSize = 0;
    uint32_t mPartNum = 0;
    uint32_t mJointNum = 0;
    uint32_t mTotalVertexNum = 0;
    uint32_t mTotalIndexNum = 0;
};
