// Attachable geometry sets ("geo2"): shapes in local form that follow a
// model (its own pose, or one or two joints, optionally scaled), each
// refreshed once a frame into a world copy with its box. The set can switch
// itself from a sequence bit of one of the model's motion layers, and a
// swept sphere spans its end point's path since the previous refresh.
#pragma once
#include "engine/app/cResource.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class uModel;
class rGeometry2Group;

class rGeometry2 : public cResource {
    KX_DECLARE_CLASS(rGeometry2, cResource)
public:
    static constexpr uint32_t kMagic = 0x326F6567u;   // "geo2"
    static constexpr uint32_t kVersion = 0x0BFB81A4u;

    enum : uint8_t { ATTACH_MODEL = 0, ATTACH_JOINT_POS = 1, ATTACH_JOINT_MATRIX = 2 };
    static constexpr uint8_t kNoJoint = 255;

    class cGeometry : public nCollision::cGeometry {
        KX_DECLARE_CLASS(cGeometry, nCollision::cGeometry)
    public:
        cGeometry() = default;
        ~cGeometry() override;
        void createPropertyList(KxPropertyList* list) override;

        bool read(KxDataReader& reader) override;
        bool write(KxDataWriter& writer) override;
        void update() override;
        void copyFrom(const nCollision::cObjectBase& source) override;
        void setActive(bool on) override;
        void updateAABB() override;
        void onGeometryChanged() override { createWorldGeometry(); }
        // A default shape of the kind, owned, with a fresh world copy.
        void setType(uint32_t kind) override;
        // The world copy becomes a new instance of the held shape's class.
        void createWorldGeometry();

        matrix44 getAttachMatrix(uint32_t jointNo) const;
        vector3 getOwnerScale() const;
        float getRadiusScale() const;

        sphere getWorldSphere() const;
        capsule getWorldCapsule() const;
        obb getWorldOBB() const;
        cylinder getWorldCylinder() const;
        capsule getWorldSweptSphere() const;
        sphere getWorldSweptStart() const;
        void setWorldSphere(const sphere& s);
        void setWorldCapsule(const capsule& c);
        void setWorldOBB(const obb& b);
        void setWorldCylinder(const cylinder& c);
        void setWorldSweptSphere(const capsule& c);
        void setWorldSweptStart(const sphere& s);

        void updateWorldGeometry();
        void resetSweep();

        KxGeometry* mpAttachGeometry = nullptr;
        uint8_t mAttachMode = ATTACH_MODEL;
        uint8_t mJointNo0 = kNoJoint;
        uint8_t mJointNo1 = kNoJoint;
        bool mScale = true;
        KxObject* mpAddonObject = nullptr;
        uModel* mpAttachModel = nullptr;
        vector3 mBeforeAttachPos0 = {0.0f, 0.0f, 0.0f, 0.0f};

    private:
        vector3 placePoint(const vector3& p, const matrix44& m) const;
        vector3 unplacePoint(const vector3& p, const matrix44& m) const;
        float unscaleRadius(float r) const;
    };

    class cGeometryArray : public nCollision::cCollisionNode {
        KX_DECLARE_CLASS(cGeometryArray, nCollision::cCollisionNode)
    public:
        cGeometryArray();
        ~cGeometryArray() override;
        void createPropertyList(KxPropertyList* list) override;

        bool read(KxDataReader& reader) override;
        bool write(KxDataWriter& writer) override;
        void update() override;
        void copyFrom(const nCollision::cObjectBase& source) override;
        void setActive(bool on) override;

        void setOwner(uModel* model);
        uModel* getOwner() const { return mpAttachModel; }
        KxGeometry* getWorldGeometry(uint32_t index) const;
        KxObject* getAddonObject(uint32_t index) const;
        cGeometry* getEntry(uint32_t index) const;
        void resetSweep();

        KxObject* mpAddonObject = nullptr;
        uModel* mpAttachModel = nullptr;
        bool mFlgEnableSequence = false;
        uint8_t mMotionListIndex = 0;
        uint8_t mSequenceIndex = 0;
        uint8_t mTargetSequenceBitIndex = 0;
        uint32_t mLastMotionNo = 0xFFFFu;
        int32_t mLastFrame = 0;

    private:
        void updateSequence();
    };

    rGeometry2();
    ~rGeometry2() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "geo2"; }
    // The stream is left right behind the image.
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;
    bool hasParentResource() const { return mpParentResource != nullptr; }

    uint32_t mMagic = 0;
    uint32_t mVersion = 0;
    cGeometryArray* mpGeometry = nullptr;
    rGeometry2Group* mpParentResource = nullptr;
};

namespace nCollision {

// Add-on records: an add-on is a concrete class that is no system, unit,
// resource or thread, stored as one serialiser block with its own version.
bool readAddonObject(KxDataReader& reader, KxObject** out);
bool writeAddonObject(KxDataWriter& writer, KxObject* object);
// The target's add-on takes the source's: deleted, cloned, or copied item
// by item when the classes match.
void copyAddonObject(KxObject** target, KxObject* source);

} // namespace nCollision
