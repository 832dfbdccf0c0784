// A volumetric light beam: the frustum of a projector from mPosition to
// mLookAt drawn as a closed convex mesh, cut by a plane just in front of
// the camera and capped there, so that it also draws from inside; the
// shader integrates the light inside it through the cookie texture.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class rTexture;
class uCoord;

// The volume's geometry, apart from the unit so the tests reach it.
namespace lightshaft {
extern const float kClipCorners[8][3];
extern const uint8_t kFaces[6][4];
extern const uint8_t kEdges[12][2];

struct Volume {
    vector3 corner[8];
    vector3 cap[6];
    uint8_t capEdge[6] = {};
    uint32_t capNum = 0;
    bool cut[8] = {};
    uint32_t indexNum = 0;
    uint32_t vertexNum = 0;
    uint16_t index[6 * 9 + 12] = {};
    bool empty = false;   // every corner behind the clip plane
};

// The world corners of the projector (view x projection m): the clip box's
// corners through its inverse (identity when it has none), divided by w.
void corners(const matrix44& m, vector3* out8);
// Cuts the corners by the plane dot(D, C) - k <= 0, k = dot(D, E) + n + 1,
// builds the cap and the faces' fans.
void build(Volume& v, const vector3& eye, const vector3& dir, float eyeW);
// The plane of a face (unit normal when long enough, w = -dot(n, F0)).
vector4 facePlane(const vector3* corners, uint32_t face);
} // namespace lightshaft

class uLightShaft : public cUnit {
    KX_DECLARE_CLASS(uLightShaft, cUnit)
public:
    uLightShaft();
    ~uLightShaft() override;

    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* draw) override;

    rTexture* getCookieTexture() const { return mpCookieTexture; }
    // The new reference is taken before the old one goes.
    void setCookieTexture(rTexture* texture);

    // The projector's matrix (view x projection) and the light's position
    // and look-at point after their parents; false when the settings give
    // no volume (aspect or near not positive and finite, a field of view
    // outside (0, 180)).
    bool projector(matrix44* m, vector3* position, vector3* lookAt);
    // The 16 vectors of the first constant block for the corners.
    void constants(const matrix44& m, const vector3& d, const vector3* corners, const vector3& eye, float* out64) const;

    uint32_t mNumPlane = 16;
    float mLSNear = 10.0f;
    float mLSFar = 200.0f;
    float mLSFov = 30.0f;
    float mLSAspect = 1.0f;
    rTexture* mpCookieTexture = nullptr;
    vector3 mPosition = {0.0f, 200.0f, 0.0f, 0.0f};
    vector3 mLookAt = {0.0f, 0.0f, 0.0f, 0.0f};
    uCoord* mpPositionParent = nullptr;
    int32_t mPositionParentNo = -1;
    uCoord* mpLookAtParent = nullptr;
    int32_t mLookAtParentNo = -1;
    float mDecayStart = 150.0f;
    vector4 mColor = {1.0f, 1.0f, 1.0f, 1.0f};
    vector4 mRegion = {0.0f, 0.0f, 1.0f, 1.0f};

    // What the last draw recorded (for the tests): vertices and indices.
    lightshaft::Volume mLastVolume;
};
