// Scroll collision that follows a model: a geometry set played on a
// geometry unit bound to the owner model, its world shapes copied every
// frame into a scroll-collision geometry unit the static world queries see;
// and the group form, one such unit per set of a geometry group.
#pragma once
#include "engine/collision/KxCollisionUtil.h"
#include "engine/collision/uScrollCollision.h"

#include <cstdint>

class rGeometry2;
class rGeometry2Group;
class uGeometry2;
class uGeometry2Group;
class uModel;

class uScrollCollisionGeometryModel : public uScrollCollision {
    KX_DECLARE_CLASS(uScrollCollisionGeometryModel, uScrollCollision)
public:
    uScrollCollisionGeometryModel();
    ~uScrollCollisionGeometryModel() override;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void sync() override;

    bool setResource(rGeometry2* resource);
    rGeometry2* getResource() const { return mpResource; }
    void setOwnerModel(uModel* owner);
    uModel* getOwnerModel() const { return mpOwnerModel; }
    void setGroupMember(uModel* owner, cUnit* parent, uGeometry2* unit);
    void setup();

    uGeometry2* getGeometryUnit() const { return mpGeometryUnit; }
    uScrollCollisionGeometry* getCollisionUnit() const { return mpCollision; }
    bool isGroupMode() const { return mGroupMode != 0; }

    rGeometry2* mpResource = nullptr;
    uGeometry2* mpGeometryUnit = nullptr;
    uScrollCollisionGeometry* mpCollision = nullptr;
    uint8_t mOwnerRegistered = 0;
    uModel* mpOwnerModel = nullptr;
    cUnit* mpParentUnit = nullptr;
    uint8_t mGroupMode = 0;

private:
    // The owner is accepted only on an earlier move line.
    bool acceptsOwner(const uModel* owner) const;
    void deleteGeometryUnit();
};

class uScrollCollisionGeometryGroupModel : public uScrollCollision {
    KX_DECLARE_CLASS(uScrollCollisionGeometryGroupModel, uScrollCollision)
public:
    uScrollCollisionGeometryGroupModel();
    ~uScrollCollisionGeometryGroupModel() override;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void moveAfter() override;
    void sync() override;

    bool setResource(rGeometry2Group* resource);
    rGeometry2Group* getResource() const { return mpResource; }
    void setOwnerModel(uModel* owner);
    uModel* getOwnerModel() const { return mpOwnerModel; }
    void setup();

    uGeometry2Group* getGroupUnit() const { return mpGroupUnit; }
    uint32_t getMemberNum() const { return mModelList.getLength(); }
    uScrollCollisionGeometryModel* getMember(uint32_t index) const;

    rGeometry2Group* mpResource = nullptr;
    uGeometry2Group* mpGroupUnit = nullptr;
    KxCollisionUtil::KxArrayCustom mModelList;   // owning
    uint8_t mOwnerRegistered = 0;
    uModel* mpOwnerModel = nullptr;

private:
    bool drivesMembers() const;
    void resizeMembers(uint32_t n);
    void deleteGroupUnit();
};
