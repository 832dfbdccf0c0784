// Geometry units: one plays a geometry set on an owner model (its own copy,
// bound and refreshed every frame); a group unit plays a group of sets,
// one geometry unit each, moved in parallel on the delay-job threads when
// there are many.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/collision/KxCollisionUtil.h"
#include "engine/collision/nCollisionUtil.h"
#include "engine/collision/rGeometry2.h"

#include <atomic>
#include <cstdint>

class rGeometry2Group;
class uGeometry2Group;

class uGeometry2Base : public cUnit {
    KX_DECLARE_CLASS(uGeometry2Base, cUnit)
public:
    uGeometry2Base() = default;
};

class uGeometry2 : public uGeometry2Base {
    KX_DECLARE_CLASS(uGeometry2, uGeometry2Base)
public:
    uGeometry2() = default;
    ~uGeometry2() override;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    const char* getClassName() override { return "uGeometry2"; }
    virtual void reload();

    void setOwner(cUnit* owner);
    bool setResource(rGeometry2* resource);
    rGeometry2* getResource() const { return mpResource; }
    void setParent(uGeometry2Group* parent) { mpParent = parent; }
    bool isActive() const { return mGeometryArray.isActive(); }
    void setActive(bool on) { mGeometryArray.setActive(on); }
    uint32_t getGeometryCount() const { return mGeometryArray.getGeometryNum(); }
    KxGeometry* getWorldGeometry(uint32_t index) const { return mGeometryArray.getWorldGeometry(index); }
    KxObject* getGeometryParam(uint32_t index) const { return mGeometryArray.getAddonObject(index); }
    KxObject* getGroupParam() const { return mGeometryArray.mpAddonObject; }
    rGeometry2::cGeometryArray& getArray() { return mGeometryArray; }

    nCollisionUtil::cOwnerSystem mOwnerSystem;
    rGeometry2::cGeometryArray mGeometryArray;
    rGeometry2* mpResource = nullptr;
    uGeometry2Group* mpParent = nullptr;

private:
    uModel* ownerModel() const;
};

class uGeometry2Group : public uGeometry2Base {
    KX_DECLARE_CLASS(uGeometry2Group, uGeometry2Base)
public:
    // How long the update thread waits for the jobs of one move.
    static constexpr uint32_t kWaitLimitMs = 10000;
    // Polls before the wait sleeps.
    static constexpr uint32_t kSpinPolls = 4096;

    uGeometry2Group();
    ~uGeometry2Group() override;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void moveAfter() override;
    void sync() override;
    void draw(cDraw* draw) override;
    const char* getClassName() override { return "uGeometry2Group"; }
    virtual void reload();

    void setOwner(cUnit* owner);
    bool setResource(rGeometry2Group* resource);
    rGeometry2Group* getResource() const { return mpResource; }
    uint32_t getUnitNum() const { return mGeometryGroupArray.getLength(); }
    uGeometry2* getUnit(uint32_t index) const;
    // The delay-job body: moves unit value, then counts itself done.
    static void moveUnitJob(void* group, uint32_t value);
    // Moves of the last frame that ran on the delay-job threads (tests, views).
    uint32_t getLastParallelMoves() const { return mLastParallelMoves; }

    nCollisionUtil::cOwnerSystem mOwnerSystem;
    KxCollisionUtil::KxArrayCustom mGeometryGroupArray;
    rGeometry2Group* mpResource = nullptr;
    KxCollisionUtil::KxDtiSelecter mElementClass;
    uint64_t* mpTickets = nullptr;
    uint32_t mTicketNum = 0;
    bool mMultiThread = true;
    uint32_t mMinGroupNum = 10;

private:
    void resizeTickets();
    void moveParallel(uint32_t n);
    std::atomic<uint32_t> mDone{0};
    uint32_t mLastParallelMoves = 0;
};
