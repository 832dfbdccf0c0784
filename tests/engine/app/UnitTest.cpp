/*
 * Checks units on their own, built on the stack, from two sides: through their members and flag
 * bits, and through the property nodes that createPropertyList ties to one unit, so that a write
 * to a node found by name shows up in that unit. The coordinate tests set a pose, call
 * updateLocalMatrix and then updateWorldMatrix, because the world matrix is built from the local
 * one and the parent's matrix as it stands at that moment. Matrices are laid out for row vectors,
 * with the translation in row 3.
 */
#include "engine/app/cUnit.h"
#include "engine/core/KxPropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// An absolute tolerance. The largest entry compared through expectRows is 10, where neighbouring
// floats lie about 1e-6 apart, so a few rounding steps pass.
constexpr float kEps = 1e-5f;

// A missing name records a failure but still returns null, so a caller that dereferences the
// result at once crashes on a misspelt name. Only ask for names the list is known to hold.
KxPropertyNode* find(KxPropertyList& list, const char* name) {
    KxPropertyNode* n = list.findByName(name);
    EXPECT_NE(n, nullptr) << name;
    return n;
}

// Takes the expected matrix as a reference to a 4x4 array, so a table of another shape does not
// compile. The label tells apart the cases of a loop that calls this repeatedly.
void expectRows(const matrix44& m, const float (&want)[4][4], const char* what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], want[r][c], kEps) << what << " [" << r << "][" << c << "]";
}

// ---- cUnit ----

TEST(Unit, ConstructionSetsTheFlagsWordAndMembers) {
    // The word comes to 0xF4FF9: 0x1 + 0x3F8 + 0x400 + 0x800 + 0x4000 + 0xF0000. Bit 13, Fix,
    // stays clear, so a new unit can be killed.
    cUnit u;
    // state 1, line 127, Move, Draw, bit 14, views 0-3.
    EXPECT_EQ(u.mUnitFlags, 0x1u | (127u << 3) | 0x400u | 0x800u | 0x4000u | (0xFu << 16));
    EXPECT_EQ(u.getBeFlag(), cUnit::BE_NEW);
    EXPECT_EQ(u.getMoveLine(), 127u);
    EXPECT_EQ(u.mDrawMode, 0u);
    EXPECT_EQ(u.mDeltaTime, 1.0f);
    EXPECT_EQ(u.mRno, 0u);
    EXPECT_EQ(u.mUnitParam, 0u);
    for (uint32_t w : u.mUnitGroup) EXPECT_EQ(w, 0u);
    EXPECT_EQ(u.getNextUnit(), nullptr);
    EXPECT_EQ(u.getPrevUnit(), nullptr);
    EXPECT_STREQ(u.getClassName(), "cUnit");
    // A plain unit has no bounds to report. Callers have to look at the result before they use the
    // sphere.
    sphere s{};
    EXPECT_FALSE(u.getBoundingSphere(&s));
}

TEST(Unit, IsValidOnlyWhileNewOrActive) {
    // Indexed by state value. The state field is three bits wide, so 0 to 7 covers whatever it can
    // hold, including values without a named state.
    const bool want[8] = {false, true, true, false, false, false, false, false};
    cUnit u;
    for (uint32_t s = 0; s < 8; ++s) {
        u.setBeFlag(s);
        EXPECT_EQ(u.isValid(), want[s]) << "state " << s;
    }
}

TEST(Unit, KillRequestsOnlyFromNewOrActiveWithoutFix) {
    struct Case {
        uint32_t state;
        bool fix;
        uint32_t after;
    } const cases[] = {
        {cUnit::BE_NEW, false, cUnit::BE_KILL},  {cUnit::BE_ACTIVE, false, cUnit::BE_KILL},
        {cUnit::BE_KILL, false, cUnit::BE_KILL}, {cUnit::BE_DEAD, false, cUnit::BE_DEAD},
        {cUnit::BE_NONE, false, cUnit::BE_NONE}, {cUnit::BE_NEW, true, cUnit::BE_NEW},
        {cUnit::BE_ACTIVE, true, cUnit::BE_ACTIVE},
    };
    for (const Case& c : cases) {
        cUnit u;
        u.setBeFlag(c.state);
        u.setBits(cUnit::FLAG_FIX, c.fix);
        // Taken after Fix is set, so Fix belongs to the snapshot. An accepted kill may change the
        // three state bits and nothing else; a refused one leaves the whole word as it was.
        const uint32_t others = u.mUnitFlags & ~uint32_t(cUnit::FLAG_BE_MASK);
        u.kill();
        EXPECT_EQ(u.getBeFlag(), c.after) << "state " << c.state << " fix " << c.fix;
        EXPECT_EQ(u.mUnitFlags & ~uint32_t(cUnit::FLAG_BE_MASK), others);
    }
}

TEST(Unit, IsDrawableNeedsActiveDrawAndBit14) {
    cUnit u;
    // Construction already sets Draw and bit 14, so here the state alone holds drawing back.
    EXPECT_FALSE(u.isDrawable());   // new
    u.setBeFlag(cUnit::BE_ACTIVE);
    EXPECT_TRUE(u.isDrawable());
    u.setFlagBit14(false);
    EXPECT_FALSE(u.isDrawable());
    EXPECT_EQ(u.mUnitFlags & 0x4000u, 0u);
    // Bit 14 goes back on before Draw is cleared; otherwise the last check would pass because of
    // bit 14 and prove nothing about Draw.
    u.setFlagBit14(true);
    u.setBits(cUnit::FLAG_DRAW, false);
    EXPECT_FALSE(u.isDrawable());
}

TEST(Unit, PropertyListNamesTypesAndFlagsInOrder) {
    struct Want {
        const char* name;
        uint16_t type;
        uint16_t flags;
    } const want[] = {
        {"Unit", PT_GROUP, 0x02},       {"Move", PT_BOOL, 0x80},         {"Draw", PT_BOOL, 0x80},
        {"Fix", PT_BOOL, 0x80},         {"mDrawMode", PT_U32, 0x80},     {"mDrawView", PT_U32, 0x80},
        {"Name", PT_STRING, 0x83},      {"mMoveLine", PT_U32, 0x81},     {"mBeFlag", PT_U32, 0x83},
        {"mRno", PT_U32, 0x01},         {"mUnitParam", PT_U32, 0x01},    {"mDeltaTime", PT_F32, 0x01},
        {"", PT_GROUPEND, 0x02},        {"UnitGroup", PT_GROUP, 0x02},   {"mUnitGroup", PT_U32, 0x21},
        {"", PT_GROUPEND, 0x02},        {"Trans", PT_BOOL, 0x83},        {"mTransMode", PT_U32, 0x83},
        {"mTransView", PT_U32, 0x83},
    };
    cUnit u;
    KxPropertyList list;
    u.createPropertyList(&list);
    // The count is asserted first so that the loop does not ask for nodes past the end. A property
    // added to the unit has to be added to the table at the same position.
    ASSERT_EQ(list.getCount(), std::size(want));
    for (uint32_t i = 0; i < std::size(want); ++i) {
        const KxPropertyNode* n = list.getAt(i);
        // A string comparison treats null and "" as different, so the group ends must carry an
        // empty name, not a null one.
        EXPECT_STREQ(n->mName, want[i].name) << i;
        EXPECT_EQ(n->mType, want[i].type) << i;
        EXPECT_EQ(n->mFlags, want[i].flags) << i;
    }
    // The four group words share one array node instead of having a node each, which is why the
    // table holds a single row for them.
    EXPECT_EQ(find(list, "mUnitGroup")->getCount(), 4u);
}

TEST(Unit, PropertySettersChangeOnlyTheirOwnBits) {
    struct Case {
        const char* name;
        uint32_t value;
        uint32_t bits;   // the bits this property owns
        uint32_t want;   // those bits after the write
    } const cases[] = {
        {"Move", 0, 0x400, 0},          {"Draw", 0, 0x800, 0},           {"Fix", 1, 0x2000, 0x2000},
        {"Trans", 0, 0x800, 0},         {"mDrawView", 0xFFFFF, 0x3FFu << 16, 0x3FFu << 16},
        {"mDrawView", 0x220, 0x3FFu << 16, 0x220u << 16},               {"mTransView", 0, 0x3FFu << 16, 0},
        {"mMoveLine", 0xFF, 0x3F8, 0x3F8}, {"mMoveLine", 5, 0x3F8, 5u << 3}, {"mBeFlag", 0xF, 0x7, 0x7},
    };
    // Values wider than their field are cut to it: 0xFF written to the 7-bit line gives 127, or
    // 0x3F8 in place, and 0xF written to the state gives 7. Draw and Trans own the same bit, and
    // so do the two view properties their ten.
    for (const Case& c : cases) {
        for (uint32_t start : {0u, 0xFFFFFFFFu, 0xA5A5A5A5u}) {
            cUnit u;
            u.mUnitFlags = start;
            KxPropertyList list;
            u.createPropertyList(&list);
            KxPropertyNode* n = find(list, c.name);
            // Booleans are written through the byte setter; the other nodes in the table are
            // 32-bit ones.
            if (n->mType == PT_BOOL) n->setU8(static_cast<uint8_t>(c.value));
            else n->setU32(c.value);
            EXPECT_EQ(u.mUnitFlags & ~c.bits, start & ~c.bits) << c.name << " from " << start;
            EXPECT_EQ(u.mUnitFlags & c.bits, c.want) << c.name << " from " << start;
        }
    }
}

TEST(Unit, PropertyGettersReadTheirBits) {
    cUnit u;
    u.mDrawMode = 0x1234;
    u.mUnitFlags = 0x7FFFFFFF & ~uint32_t(cUnit::FLAG_BE_MASK);   // all set but the state
    u.setBeFlag(cUnit::BE_NEW);
    KxPropertyList list;
    u.createPropertyList(&list);
    EXPECT_EQ(find(list, "Move")->getU8(), 0u);   // bit 10 set, but the unit is new
    u.setBeFlag(cUnit::BE_ACTIVE);
    // The Move getter combines bit 10 with the state, while its setter touches the bit alone.
    // Reading the property back is therefore no way to learn the stored bit of a new unit.
    EXPECT_EQ(find(list, "Move")->getU8(), 1u);
    u.setBits(cUnit::FLAG_MOVE, false);
    EXPECT_EQ(find(list, "Move")->getU8(), 0u);
    EXPECT_EQ(find(list, "Draw")->getU8(), 1u);
    EXPECT_EQ(find(list, "Trans")->getU8(), 1u);
    EXPECT_EQ(find(list, "Fix")->getU8(), 1u);
    EXPECT_EQ(find(list, "mDrawMode")->getU32(), 0x1234u);
    // The Trans properties are second names for the Draw ones and read the same storage.
    EXPECT_EQ(find(list, "mTransMode")->getU32(), 0x1234u);
    EXPECT_EQ(find(list, "mDrawView")->getU32(), 0x3FFu);
    EXPECT_EQ(find(list, "mTransView")->getU32(), 0x3FFu);
    EXPECT_EQ(find(list, "mMoveLine")->getU32(), 127u);
    EXPECT_EQ(find(list, "mBeFlag")->getU32(), 2u);
    EXPECT_STREQ(find(list, "Name")->getString(), "cUnit");
    // The draw mode is a word of its own and not a field of the flags, so the top bit must survive
    // the write.
    find(list, "mDrawMode")->setU32(0x80000001u);
    EXPECT_EQ(u.mDrawMode, 0x80000001u);
}

// ---- uCoord ----

TEST(Coord, ConstructionDefaults) {
    uCoord c;
    EXPECT_EQ(c.mpParent, nullptr);
    EXPECT_EQ(c.mParentNo, -1);
    EXPECT_EQ(c.mOrder, 4);
    // Both low bits set: the child takes over the parent's rotation (bit 0) and its scale (bit 1),
    // as the world matrix cases below show.
    EXPECT_EQ(c.mParentFlags, 3);
    EXPECT_EQ(c.mPos.x, 0.0f);
    EXPECT_EQ(c.mPos.w, 0.0f);
    EXPECT_EQ(c.mQuat.w, 1.0f);
    EXPECT_EQ(c.mQuat.x, 0.0f);
    EXPECT_EQ(c.mScale.x, 1.0f);
    EXPECT_EQ(c.mScale.z, 1.0f);
    EXPECT_EQ(c.mUnitFlags, cUnit().mUnitFlags);
    EXPECT_STREQ(c.getClassName(), "uCoord");
}

TEST(Coord, PropertyListFollowsTheUnitPage) {
    uCoord c;
    KxPropertyList list;
    c.createPropertyList(&list);
    // The expected first part is taken from a live plain unit, so a change to the unit page needs
    // a new table in one test only. The coordinate group must start right behind it.
    cUnit plain;
    KxPropertyList unitList;
    plain.createPropertyList(&unitList);
    const uint32_t base = unitList.getCount();
    struct Want {
        const char* name;
        uint16_t type;
    } const want[] = {{"Coord", PT_GROUP},    {"mPos", PT_VECTOR3},        {"mAngle", PT_VECTOR3},
                      {"mScale", PT_VECTOR3}, {"mQuat", PT_QUATERNION},    {"mParentFlags", PT_U32},
                      {"mOrder", PT_U32},     {"mParentNo", PT_S32},       {"mpParent", PT_CLASSREF},
                      {"", PT_GROUPEND}};
    ASSERT_EQ(list.getCount(), base + std::size(want));
    for (uint32_t i = 0; i < base; ++i) EXPECT_STREQ(list.getAt(i)->mName, unitList.getAt(i)->mName);
    for (uint32_t i = 0; i < std::size(want); ++i) {
        EXPECT_STREQ(list.getAt(base + i)->mName, want[i].name);
        EXPECT_EQ(list.getAt(base + i)->mType, want[i].type);
    }
    // The property is 32 bits wide but the member keeps 16: 0x10002 loses its upper half and 2 is
    // stored.
    find(list, "mParentFlags")->setU32(0x10002);
    EXPECT_EQ(c.mParentFlags, 2);
    find(list, "mOrder")->setU32(1);
    EXPECT_EQ(find(list, "mOrder")->getU32(), 1u);
    find(list, "mParentNo")->setInteger(7);
    EXPECT_EQ(c.mParentNo, 7);
    // The fourth component of a written vector is dropped. With 9 passed in, w stays at its
    // constructed 0.
    find(list, "mPos")->setVector3({1.0f, 2.0f, 3.0f, 9.0f});
    EXPECT_EQ(c.mPos.y, 2.0f);
    EXPECT_EQ(c.mPos.w, 0.0f);
}

TEST(Coord, ParentPropertyTakesOnlyCoordinateUnits) {
    uCoord child, parent;
    cUnit notACoord;
    KxPropertyList list;
    child.createPropertyList(&list);
    KxPropertyNode* p = find(list, "mpParent");
    p->setPointer(&parent);
    EXPECT_EQ(child.mpParent, &parent);
    EXPECT_EQ(p->getObject(), &parent);
    p->setPointer(&notACoord);   // a loaded reference of the wrong kind is refused
    EXPECT_EQ(child.mpParent, &parent);
    // Null is a valid value and clears the link, unlike an object of the wrong kind, which leaves
    // the old parent in place.
    p->setPointer(nullptr);
    EXPECT_EQ(child.mpParent, nullptr);
}

TEST(Coord, LocalMatrixIsTheQuaternionRotationAndThePosition) {
    uCoord c;
    // The sine and cosine of 45 degrees, half the rotation angle. With row vectors the x axis
    // turns into y, so row 0 becomes (0, 1, 0).
    const float h = std::sqrt(0.5f);
    c.mQuat = {0.0f, 0.0f, h, h};   // 90 degrees about z
    c.mPos = {4.0f, 5.0f, 6.0f, 0.0f};
    c.mScale = {7.0f, 7.0f, 7.0f, 0.0f};   // not part of the local matrix
    c.updateLocalMatrix();
    const float want[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1}};
    expectRows(c.mLocalMatrix, want, "local");
}

TEST(Coord, WorldMatrixByParentFlags) {
    // Parent: scale 2, 90 degrees about z, at (10, 0, 0). Child at (1, 0, 0)
    // in the parent's space, unrotated, scale (1, 2, 3).
    const float parentWorld[4][4] = {{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {10, 0, 0, 1}};
    struct Case {
        uint16_t flags;
        float rows[3][4];
    } const cases[] = {
        {0, {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}}},
        {1, {{0, 1, 0, 0}, {-2, 0, 0, 0}, {0, 0, 3, 0}}},
        {2, {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 6, 0}}},
        {3, {{0, 2, 0, 0}, {-4, 0, 0, 0}, {0, 0, 6, 0}}},
        {9, {{0, 2, 0, 0}, {-4, 0, 0, 0}, {0, 0, 6, 0}}},
    };
    // Traced for flags 3: the child's y axis scaled by 2 is (0, 2, 0), and the parent's row 1 is
    // (-2, 0, 0), giving (-4, 0, 0). Flags 1 uses that row at unit length and gives -2. Flags 9
    // yields the rows of 3 although bit 1 is clear.
    for (const Case& k : cases) {
        uCoord parent, child;
        // The parent's world matrix is written directly and its own update is not called. The
        // child reads it as it stands, so a parent has to be updated before its children in a
        // frame.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) parent.mWorldMatrix.m[r][c] = parentWorld[r][c];
        child.mpParent = &parent;
        child.mParentFlags = k.flags;
        child.mPos = {1.0f, 0.0f, 0.0f, 0.0f};
        child.mScale = {1.0f, 2.0f, 3.0f, 0.0f};
        child.updateLocalMatrix();
        child.updateWorldMatrix();
        float want[4][4] = {};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) want[r][c] = k.rows[r][c];
        // The position goes through the full parent matrix whatever the flags say: row 0 plus row
        // 3 is (10, 2, 0, 1), even when rotation and scale are ignored.
        const float t[4] = {10, 2, 0, 1};   // (1, 0, 0, 1) x parent
        for (int c = 0; c < 4; ++c) want[3][c] = t[c];
        expectRows(child.mWorldMatrix, want, ("flags " + std::to_string(k.flags)).c_str());
    }
}

TEST(Coord, KilledOrDeadParentFallsBackToTheLocalMatrix) {
    for (uint32_t state : {uint32_t(cUnit::BE_KILL), uint32_t(cUnit::BE_DEAD), uint32_t(cUnit::BE_NONE)}) {
        uCoord parent, child;
        // A marker far from the child: if the ended parent were still used, x would come out near
        // 100 instead of 1. The child's own scale still applies in the fallback.
        parent.mWorldMatrix.m[3][0] = 100.0f;
        parent.setBeFlag(state);
        child.mpParent = &parent;
        child.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
        child.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
        child.updateLocalMatrix();
        child.updateWorldMatrix();
        const float want[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}};
        expectRows(child.mWorldMatrix, want, "fallback");
    }
}

TEST(Coord, JointNumberFollowsTheParentsJointMatrix) {
    struct Jointed : uCoord {
        matrix44 joint = kIdentityMatrix;
        // Neither the joint number used here nor the default -1, so an unchanged value means that
        // the child never asked.
        int32_t asked = -100;
        const matrix44& getJointMatrix(int32_t j) override {
            asked = j;
            return j == 2 ? joint : mWorldMatrix;
        }
    };
    Jointed parent;
    parent.joint.m[3][1] = 50.0f;
    uCoord child;
    child.mpParent = &parent;
    child.mParentNo = 2;
    child.updateLocalMatrix();
    child.updateWorldMatrix();
    EXPECT_EQ(parent.asked, 2);
    EXPECT_FLOAT_EQ(child.mWorldMatrix.m[3][1], 50.0f);
    // Compared by address: without joints of its own the unit hands out its world matrix itself,
    // not a copy, for joint 5.
    uCoord base;
    EXPECT_EQ(&base.getJointMatrix(5), &base.mWorldMatrix);
}

TEST(Coord, SetAngleThenGetAngleInEveryOrder) {
    // Every angle inside (-pi/2, pi/2), the decomposition's range whichever axis is the middle one.
    const vector3 angles[] = {{0.3f, -0.5f, 0.7f, 0}, {-1.2f, 0.4f, 1.3f, 0}, {0.0f, 1.0f, 0.0f, 0}};
    for (uint16_t order = 0; order <= 5; ++order) {
        for (const vector3& a : angles) {
            uCoord c;
            c.mOrder = order;
            c.setAngle(a);
            // A quaternion and its negative are the same rotation. setAngle settles on the one
            // with w not below zero, which keeps results comparable.
            EXPECT_GE(c.mQuat.w, 0.0f);
            const float len = std::sqrt(c.mQuat.x * c.mQuat.x + c.mQuat.y * c.mQuat.y + c.mQuat.z * c.mQuat.z +
                                        c.mQuat.w * c.mQuat.w);
            EXPECT_NEAR(len, 1.0f, 1e-5f);
            const vector3 back = c.getAngle();
            EXPECT_NEAR(back.x, a.x, 1e-4f) << "order " << order;
            EXPECT_NEAR(back.y, a.y, 1e-4f) << "order " << order;
            EXPECT_NEAR(back.z, a.z, 1e-4f) << "order " << order;
        }
    }
}

TEST(Coord, SetAngleXYZMatchesTheEulerMatrixBuilder) {
    uCoord c;
    c.mOrder = uCoord::ORDER_XYZ;
    const vector3 a = {0.9f, -2.6f, 1.9f, 0};   // a rotation far from identity: the non-trace branches
    c.setAngle(a);
    EXPECT_GE(c.mQuat.w, 0.0f);
    c.updateLocalMatrix();
    matrix44 e;
    e.setEulerXYZ(a, kZeroVector);
    // Matrices are compared here instead of angles: -2.6 lies outside the range the decomposition
    // returns, so getAngle could give another triple for the same rotation. The matrix is
    // unambiguous.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.mLocalMatrix.m[r][k], e.m[r][k], 1e-5f) << r << k;
}

TEST(Coord, SingleAxisAnglesGiveHalfAngleQuaternions) {
    const float a = 0.8f;
    struct Case {
        vector3 angles;
        quaternion q;
    } const cases[] = {
        {{a, 0, 0, 0}, {std::sin(a / 2), 0, 0, std::cos(a / 2)}},
        {{0, a, 0, 0}, {0, std::sin(a / 2), 0, std::cos(a / 2)}},
        {{0, 0, a, 0}, {0, 0, std::sin(a / 2), std::cos(a / 2)}},
        {{0, 3.0f, 0, 0}, {0, std::sin(1.5f), 0, std::cos(1.5f)}},
    };
    // The last case is close to a half turn: half of 3.0 is 1.5, whose cosine is still about 0.07,
    // so w stays positive and the sign is not flipped.
    for (const Case& k : cases) {
        uCoord c;   // order ZXY
        c.setAngle(k.angles);
        EXPECT_NEAR(c.mQuat.x, k.q.x, 1e-5f);
        EXPECT_NEAR(c.mQuat.y, k.q.y, 1e-5f);
        EXPECT_NEAR(c.mQuat.z, k.q.z, 1e-5f);
        EXPECT_NEAR(c.mQuat.w, k.q.w, 1e-5f);
    }
}

TEST(Coord, UnknownOrderReadsZeroAndWritesIdentity) {
    uCoord c;
    // A real rotation of 120 degrees, so the zeros read below come from the unknown order and not
    // from an identity quaternion. Writing with such an order replaces this rotation.
    c.mQuat = {0.5f, 0.5f, 0.5f, 0.5f};
    c.mOrder = 6;
    const vector3 a = c.getAngle();
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_EQ(a.z, 0.0f);
    c.setAngle({1.0f, 1.0f, 1.0f, 0});
    EXPECT_EQ(c.mQuat.x, 0.0f);
    EXPECT_EQ(c.mQuat.w, 1.0f);
}

TEST(Coord, SetAngleYKeepsTheOtherAngles) {
    uCoord c;
    c.setAngle({0.2f, 0.1f, -0.3f, 0});
    // The pose is held as a quaternion, so x and z have to survive a trip through it while y is
    // replaced.
    c.setAngleY(0.8f);
    const vector3 a = c.getAngle();
    EXPECT_NEAR(a.x, 0.2f, 1e-5f);
    EXPECT_NEAR(a.y, 0.8f, 1e-5f);
    EXPECT_NEAR(a.z, -0.3f, 1e-5f);
}

TEST(Coord, AngleThroughThePropertyList) {
    uCoord c;
    KxPropertyList list;
    c.createPropertyList(&list);
    find(list, "mAngle")->setVector3({0.0f, 0.5f, 0.0f, 0.0f});
    // The property has no storage of its own: the write turns into the quaternion, with the sine
    // of half of 0.5, and the read works the angle out again.
    EXPECT_NEAR(c.mQuat.y, std::sin(0.25f), 1e-6f);
    vector3 back{};
    find(list, "mAngle")->getVector3(&back);
    EXPECT_NEAR(back.y, 0.5f, 1e-5f);
}

TEST(Coord, NotifyShiftsTheWorldAndThePositionOfRootUnits) {
    const vector3 offset = {1.0f, -2.0f, 3.0f, 0.0f};
    uCoord root, parent, child;
    root.mPos = {5.0f, 5.0f, 5.0f, 0.0f};
    root.mWorldMatrix.m[3][0] = 5.0f;
    child.mpParent = &parent;
    child.mPos = {1.0f, 1.0f, 1.0f, 0.0f};
    // The offset travels as an address in an integer argument, so the vector must outlive the
    // call. Both units shift their world translation; the root also moves its position, y going
    // from 5 to 3, since no parent will carry it.
    root.notify(reinterpret_cast<uintptr_t>(&offset), 0);
    child.notify(reinterpret_cast<uintptr_t>(&offset), 0);
    EXPECT_EQ(root.mPos.x, 6.0f);
    EXPECT_EQ(root.mPos.y, 3.0f);
    EXPECT_EQ(root.mPos.z, 8.0f);
    EXPECT_EQ(root.mWorldMatrix.m[3][0], 6.0f);
    EXPECT_EQ(root.mWorldMatrix.m[3][2], 3.0f);
    EXPECT_EQ(child.mPos.x, 1.0f);   // follows its parent instead
    EXPECT_EQ(child.mWorldMatrix.m[3][1], -2.0f);
    root.notify(0, 0);   // no vector: nothing moves
    EXPECT_EQ(root.mPos.x, 6.0f);
}

} // namespace
