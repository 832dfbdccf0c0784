// cUnit, the base of every object the unit manager moves and draws, and
// uCoord, the unit with a place in the world.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class cDraw;
class sUnit;

class cUnit : public KxObject {
    KX_DECLARE_CLASS(cUnit, KxObject)
public:
    // Life states in bits 0-2 of the flags word ("mBeFlag").
    enum BeFlag : uint32_t { BE_NONE = 0, BE_NEW = 1, BE_ACTIVE = 2, BE_KILL = 3, BE_DEAD = 4 };

    enum : uint32_t {
        FLAG_BE_MASK = 0x7,
        FLAG_LINE_SHIFT = 3,
        FLAG_LINE_MASK = 0x7Fu << 3,   // "mMoveLine"
        FLAG_MOVE = 0x400,
        FLAG_DRAW = 0x800,
        FLAG_FIX = 0x2000,
        FLAG_DISP = 0x4000,            // the second draw switch
        FLAG_VIEW_SHIFT = 16,
        FLAG_VIEW_MASK = 0x3FFu << 16, // "mDrawView"
    };
    static constexpr uint32_t kNoLine = 127;
    static constexpr uint32_t kViewCount = 10;
    static constexpr uint32_t kGroupWords = 4;

    cUnit();
    ~cUnit() override = default;

    bool isValid() override;
    void createPropertyList(KxPropertyList* list) override;

    virtual void start() {}
    virtual uint32_t getDefaultGroupMask(uint32_t) { return 0; }
    virtual void move() {}
    virtual void moveAfter() {}
    virtual void sync() {}
    virtual void draw(cDraw*) {}
    virtual bool getBoundingSphere(sphere*) { return false; }
    virtual const char* getClassName();
    // Two pointer-width words; uCoord reads the first as a vector3 address.
    virtual void notify(uintptr_t, uintptr_t) {}
    virtual void kill();

    void setFlagBit14(bool on) { setBits(FLAG_DISP, on); }
    bool isDrawable() const {
        return getBeFlag() == BE_ACTIVE && (mUnitFlags & (FLAG_DRAW | FLAG_DISP)) == (FLAG_DRAW | FLAG_DISP);
    }

    uint32_t getBeFlag() const { return mUnitFlags & FLAG_BE_MASK; }
    void setBeFlag(uint32_t v) { mUnitFlags = (mUnitFlags & ~uint32_t(FLAG_BE_MASK)) | (v & FLAG_BE_MASK); }
    uint32_t getMoveLine() const { return (mUnitFlags & FLAG_LINE_MASK) >> FLAG_LINE_SHIFT; }
    void setMoveLine(uint32_t v) {
        mUnitFlags = (mUnitFlags & ~uint32_t(FLAG_LINE_MASK)) | ((v & 0x7F) << FLAG_LINE_SHIFT);
    }
    uint32_t getDrawView() const { return (mUnitFlags & FLAG_VIEW_MASK) >> FLAG_VIEW_SHIFT; }
    void setDrawView(uint32_t v) {
        mUnitFlags = (mUnitFlags & ~uint32_t(FLAG_VIEW_MASK)) | ((v & 0x3FF) << FLAG_VIEW_SHIFT);
    }
    void setBits(uint32_t bits, bool on) { mUnitFlags = on ? (mUnitFlags | bits) : (mUnitFlags & ~bits); }
    // Active with "Move" set: the unit takes part in move, sync and move-after.
    bool isMovable() const { return getBeFlag() == BE_ACTIVE && (mUnitFlags & FLAG_MOVE) != 0; }

    cUnit* getNextUnit() const { return mpNextUnit; }
    cUnit* getPrevUnit() const { return mpPrevUnit; }

    uint32_t mUnitFlags;
    uint32_t mDrawMode = 0;

private:
    cUnit* mpNextUnit = nullptr;
    cUnit* mpPrevUnit = nullptr;
    uint32_t mDeadSince = 0;   // the manager's walk stamp when the unit died
    friend class sUnit;

public:
    float mDeltaTime = 1.0f;
    uint32_t mUnitGroup[kGroupWords] = {};
    uint32_t mRno = 0;
    uint32_t mUnitParam = 0;
};

class uCoord : public cUnit {
    KX_DECLARE_CLASS(uCoord, cUnit)
public:
    // Rotation orders of mOrder.
    enum : uint16_t { ORDER_XYZ = 0, ORDER_XZY = 1, ORDER_YXZ = 2, ORDER_YZX = 3, ORDER_ZXY = 4, ORDER_ZYX = 5 };
    // What mParentFlags takes from the parent; other values take everything.
    enum : uint16_t { PARENT_POS = 0, PARENT_POS_ROT = 1, PARENT_POS_SCALE = 2, PARENT_ALL = 3 };

    uCoord();
    ~uCoord() override = default;

    void createPropertyList(KxPropertyList* list) override;
    // a: address of the offset vector3 (null shifts nothing); b is not used.
    void notify(uintptr_t a, uintptr_t b) override;

    virtual void updateLocalMatrix();
    virtual void updateWorldMatrix();
    virtual const matrix44& getJointMatrix(int32_t joint);

    vector3 getAngle() const;
    void setAngle(const vector3& angles);
    void setAngleY(float angle);

    uCoord* mpParent = nullptr;
    int32_t mParentNo = -1;
    uint16_t mOrder = ORDER_ZXY;
    uint16_t mParentFlags = PARENT_ALL;
    vector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    quaternion mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    vector3 mScale = {1.0f, 1.0f, 1.0f, 0.0f};
    matrix44 mLocalMatrix;
    matrix44 mWorldMatrix;
};

