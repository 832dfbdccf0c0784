// The single-joint constraints as tables of their cases: the matrix under a
// moving parent, the joint offset's turns, scales and shifts, the parent
// constraint's attribute bits, scale normalize and the rotate limit.
#include "engine/core/KxPropertyList.h"
#include "engine/model/constraint/rConstraint.h"
#include "engine/model/constraint/uCnsJointOffset.h"
#include "engine/model/constraint/uCnsMatrix.h"
#include "engine/model/constraint/uCnsParent.h"
#include "engine/model/constraint/uCnsRotateLimit.h"
#include "engine/model/constraint/uCnsScaleNormalize.h"
#include "tests/engine/model/ModelRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace jointcns {

using modelrig::Rig;

vector3 w3(float x, float y, float z) { return {x, y, z, 0.0f}; }
// Sums in double, so that float rounding stays far below the test tolerances, and takes in the
// fourth column too: a stray value there would show up as a wrong length.
double rowLen(const matrix44& m, int r) {
    return std::sqrt(double(m.m[r][0]) * m.m[r][0] + double(m.m[r][1]) * m.m[r][1] + double(m.m[r][2]) * m.m[r][2] +
                     double(m.m[r][3]) * m.m[r][3]);
}
void expectNear(const matrix44& a, const matrix44& b, double tol, const char* what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << what << " [" << r << "][" << c << "]";
        }
}
// Angles are in radians. The position lands in row 3, which is where the tests read translations
// from.
matrix44 placed(const vector3& euler, const vector3& pos) {
    matrix44 m;
    m.setEulerXYZ(euler, pos);
    return m;
}
// The joint's matrix in its parent's frame (parents here have no scale).
matrix44 localOf(const matrix44& W, const matrix44& P) {
    // Inverts P without a general inverse: the 3x3 part is transposed, and each new translation
    // term is minus the old translation dotted with one row of P. This holds only while P's rows
    // are perpendicular and of unit length. A P with no turn, placed at (10, 0, 0), gives a last
    // row of (-10, 0, 0).
    matrix44 inv = kIdentityMatrix;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) inv.m[r][c] = P.m[c][r];
    for (int k = 0; k < 3; ++k)
        inv.m[3][k] = -(P.m[3][0] * P.m[k][0] + P.m[3][1] * P.m[k][1] + P.m[3][2] * P.m[k][2]);
    // Vectors are rows here, so world = local * parent, and the inverse has to stand on the right.
    return W * inv;
}

struct TwoJoints {
    // Each entry gives the parent's index (0xFF for the root), the offset from that parent, and
    // the joint number. Three joints form a chain: the root, the constrained joint two units up,
    // and a child one unit further that shows whether a change is passed down.
    TwoJoints() : rig({{0xFF, w3(0, 0, 0), 0}, {0, w3(0, 2, 0), 1}, {1, w3(0, 1, 0), 2}}) {}
    void pass(const matrix44& parent) {
        // The qualified call runs uCoord's own version even if the model's class overrides it. It
        // comes first, so that the model's matrix is fresh before the joints are updated.
        rig.u.uCoord::updateLocalMatrix();
        rig.u.updateJoints(0);
        (void)parent;
    }
    Rig rig;
};

TEST(JointConstraints, MatrixUnderAMovingParent) {
    TwoJoints t;
    // Declared after the rig, so it is destroyed first, while the model it was given still exists.
    uCnsMatrix c;
    c.setModel(&t.rig.u);
    EXPECT_FALSE(c.setJointNo(1));   // false always, attached all the same
    EXPECT_EQ(c.getParentJoint(), &t.rig.j(1));
    c.mMat = placed(w3(0.3f, 0.1f, 0), w3(4, 5, 6));
    // A 45 degree turn about Y (sin and cos of 22.5 degrees). It gives the parent a pose of its
    // own, which the driven joint must ignore.
    t.rig.j(0).mQuat = {0, 0.38268343f, 0, 0.9238795f};
    t.pass(kIdentityMatrix);
    // The weight is still at its initial value, and the bitwise match shows that this means full
    // strength: the target arrives exactly, with no rounding from a blend.
    EXPECT_EQ(std::memcmp(&t.rig.j(1).WorldMat, &c.mMat, sizeof c.mMat), 0);
    // Its child follows: one unit along the driven joint's Y.
    EXPECT_NEAR(t.rig.j(2).WorldMat.m[3][1], c.mMat.m[3][1] + c.mMat.m[1][1], 1e-5);
    // Half weight moves with the parent.
    c.mBlendWeight = 0.5f;
    t.pass(kIdentityMatrix);
    const matrix44 before = t.rig.j(1).WorldMat;
    // The carried pose moves by 10 and the fixed target by 0, so at weight 0.5 the joint moves by
    // 5.
    t.rig.j(0).mTrans = w3(10, 0, 0);
    t.pass(kIdentityMatrix);
    const matrix44 after = t.rig.j(1).WorldMat;
    // Half way between the fixed target and the pose the parent carries.
    EXPECT_NEAR(after.m[3][0] - before.m[3][0], 5.0, 1e-4);
    EXPECT_NEAR(after.m[3][1], before.m[3][1], 1e-4);
    const vector3 ten = w3(10, 0, 0);
    const float x0 = c.mMat.m[3][0];
    // The first argument is the address of a vector, passed as an integer. Its value is added to
    // the target's translation, taking x from 4 to 14.
    c.notify(reinterpret_cast<uintptr_t>(&ten), 0);
    EXPECT_FLOAT_EQ(c.mMat.m[3][0], x0 + 10);
    // A resource that belongs to another kind of constraint is refused, and the pointer stays
    // null.
    rCnsParent other;
    c.setResource(&other);
    EXPECT_EQ(c.getResource(), nullptr);
}

TEST(JointConstraints, JointOffsetTurnsScalesAndShifts) {
    // The turn is given in degrees, the expected angles in radians. Weight scales each part from
    // its neutral value: scale 2 at weight 0.2 gives 1 + 0.2 * (2 - 1) = 1.2, shift 5 gives 1, and
    // 90 degrees at weight 0.5 gives 45. The shift adds to the joint's own offset of (0, 2, 0).
    struct Case {
        vector3 rot;
        uint32_t order;
        vector3 scl, trans;
        float weight;
        vector3 wantEulerXYZ;   // of the local matrix, radians
        vector3 wantRowLens;
        vector3 wantTrans;      // local
    } cases[] = {
        {w3(0, 90, 0), 0, w3(1, 1, 1), w3(0, 0, 0), 1.0f, w3(0, 1.5707964f, 0), w3(1, 1, 1), w3(0, 2, 0)},
        {w3(0, 90, 0), 0, w3(1, 1, 1), w3(0, 0, 0), 0.5f, w3(0, 0.78539819f, 0), w3(1, 1, 1), w3(0, 2, 0)},
        {w3(180, 0, 0), 3, w3(1, 1, 1), w3(0, 0, 0), 0.5f, w3(1.5707964f, 0, 0), w3(1, 1, 1), w3(0, 2, 0)},
        {w3(0, 0, 0), 0, w3(2, 1, 1), w3(0, 0, 5), 0.2f, w3(0, 0, 0), w3(1.2f, 1, 1), w3(0, 2, 1)},
        {w3(0, 0, 0), 0, w3(2, 1, 1), w3(0, 0, 5), 1.0f, w3(0, 0, 0), w3(2, 1, 1), w3(0, 2, 5)},
        {w3(40, 0, 0), 7, w3(1, 3, 1), w3(1, 0, 0), 1.0f, w3(0, 0, 0), w3(1, 3, 1), w3(1, 2, 0)},   // no order: no turn
    };
    for (const Case& k : cases) {
        TwoJoints t;
        uCnsJointOffset c;
        c.setup(&t.rig.u, 1, 1000);
        c.mRot = k.rot, c.mOrder = k.order, c.mScl = k.scl, c.mTrans = k.trans;
        c.mBlendWeight = k.weight;
        t.pass(kIdentityMatrix);
        const matrix44 L = localOf(t.rig.j(1).WorldMat, t.rig.j(0).WorldMat);
        // The angles are read from a copy with unit rows, because scale left in the rows would
        // distort them.
        matrix44 R = L;
        for (int r = 0; r < 3; ++r) {
            const double l = rowLen(L, r);
            // Indexing from x relies on x, y and z lying next to each other in vector3.
            EXPECT_NEAR(l, (&k.wantRowLens.x)[r], 1e-5) << k.order << " " << k.weight;
            for (int col = 0; col < 3; ++col) R.m[r][col] = float(L.m[r][col] / l);
        }
        const vector3 e = R.getEulerXYZ();
        // A half turn's sense is float rounding's: 90 degrees either way.
        EXPECT_NEAR(k.rot.x == 180 ? std::fabs(e.x) : e.x, k.wantEulerXYZ.x, 1e-5) << k.order << " " << k.weight;
        EXPECT_NEAR(e.y, k.wantEulerXYZ.y, 1e-5) << k.order << " " << k.weight;
        EXPECT_NEAR(e.z, k.wantEulerXYZ.z, 1e-5) << k.order << " " << k.weight;
        EXPECT_NEAR(L.m[3][0], k.wantTrans.x, 1e-5);
        EXPECT_NEAR(L.m[3][1], k.wantTrans.y, 1e-5);
        EXPECT_NEAR(L.m[3][2], k.wantTrans.z, 1e-5);
    }
}

TEST(JointConstraints, ParentAttributeBits) {
    // The joint has scale 2 (rows of length 2), the parent joint scale 3.
    const matrix44 M = [] {
        matrix44 m = placed(w3(0, 0.7f, 0), w3(7, 8, 9));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m.m[r][c] *= 3.0f;
        return m;
    }();
    const matrix44 W0 = [] {
        matrix44 m = placed(w3(0.4f, 0, 0), w3(1, 2, 3));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m.m[r][c] *= 2.0f;
        return m;
    }();
    struct Case {
        // Bit 1 takes the position, bit 2 the row directions and bit 4 the row lengths from the
        // parent joint. With 5, the joint moves to the parent's position and its rows grow from 2
        // to 3, but they still point its own way. Bit 8 alone changes nothing.
        uint16_t attr;
        bool pos, dirs, scaleFromParent, changed;
    } cases[] = {{1, true, false, false, true},  {2, false, true, false, true}, {3, true, true, false, true},
                 {4, false, false, true, true},  {5, true, false, true, true},  {6, false, true, true, true},
                 {7, true, true, true, true},    {0, false, false, false, false}, {8, false, false, false, false}};
    for (const Case& k : cases) {
        Rig self({{0xFF, w3(0, 0, 0), 0}});
        Rig other({{0xFF, w3(0, 0, 0), 0}, {0, w3(0, 1, 0), 4}});
        // Written straight into the world matrix. No joint update runs on this rig, so the value
        // stays until apply reads it.
        other.j(1).WorldMat = M;
        uCnsParent c;
        c.mpParentModel = &other.u;
        // This is the joint's number, not its index: number 4 is found at index 1.
        c.mParentJoint = 4;
        c.mAttr = k.attr;
        self.j(0).WorldMat = W0;
        c.apply(&self.j(0), &self.u);
        const matrix44& N = self.j(0).WorldMat;
        const matrix44& posFrom = k.pos ? M : W0;
        EXPECT_EQ(N.m[3][0], posFrom.m[3][0]) << k.attr;
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(rowLen(N, r), k.scaleFromParent ? 3.0 : 2.0, 1e-5) << k.attr;
            const matrix44& dirFrom = k.dirs ? M : W0;
            const double l = rowLen(dirFrom, r), ln = rowLen(N, r);
            // Both sides are divided by their own row length, so direction is checked apart from
            // scale.
            for (int col = 0; col < 3; ++col) {
                EXPECT_NEAR(N.m[r][col] / ln, dirFrom.m[r][col] / l, 1e-5) << k.attr;
            }
        }
        // The untouched cases must match bit for bit; taking the matrix apart and rebuilding it
        // would leave rounding behind.
        if (!k.changed) {
            EXPECT_EQ(std::memcmp(&N, &W0, sizeof N), 0) << k.attr;
        }
        if (k.attr == 7) {
            EXPECT_EQ(std::memcmp(&N, &M, sizeof N), 0);
        }
    }
    // Half weight is the matrix blend; the parent model dying is dropped.
    Rig self({{0xFF, w3(0, 0, 0), 0}});
    Rig other({{0xFF, w3(0, 0, 0), 0}, {0, w3(0, 1, 0), 4}});
    other.j(1).WorldMat = M;
    other.u.setBeFlag(cUnit::BE_ACTIVE);
    uCnsParent c;
    c.mpParentModel = &other.u;
    c.mParentJoint = 4;
    c.mBlendWeight = 0.5f;
    self.j(0).WorldMat = W0;
    c.apply(&self.j(0), &self.u);
    matrix44 want;
    // The attribute bits are left at their initial value here, and the match with a blend of the
    // whole matrices shows that it covers position, directions and scale.
    want.blend(M, W0, 0.5f);
    EXPECT_EQ(std::memcmp(&want, &self.j(0).WorldMat, sizeof want), 0);
    EXPECT_EQ(c.getDependJoint(0), &other.j(1));
    // The kill flag is noticed in move, which clears the pointer; apply then has no parent and
    // leaves the joint alone.
    other.u.setBeFlag(cUnit::BE_KILL);
    c.move();
    EXPECT_EQ(c.mpParentModel, nullptr);
    // Put back first, since the earlier apply has already changed this matrix.
    self.j(0).WorldMat = W0;
    c.apply(&self.j(0), &self.u);
    EXPECT_EQ(std::memcmp(&W0, &self.j(0).WorldMat, sizeof W0), 0);
}

TEST(JointConstraints, ParentAttachesOnlyThroughItsJoint) {
    Rig self({{0xFF, w3(0, 0, 0), 0}, {0, w3(0, 1, 0), 5}});
    uCnsParent c;
    KxPropertyList list;
    c.createPropertyList(&list);
    // Setting the model alone attaches nothing. The joint is looked up when its number is set, and
    // number 5 is found at index 1.
    list.findByName("mpModel")->setPointer(&self.u);
    EXPECT_EQ(c.getParentJoint(), nullptr);   // "update" does nothing
    list.findByName("Joint")->setU32(5);
    EXPECT_EQ(c.getParentJoint(), &self.j(1));
    // A plain uCoord is not a model, so the property setter does not take it.
    uCoord notAModel;
    list.findByName("mpParentModel")->setPointer(&notAModel);
    EXPECT_EQ(c.mpParentModel, nullptr);
    // No joint has number 9: the call reports failure but still keeps the number.
    EXPECT_FALSE(c.setJointNo(9));
    EXPECT_EQ(c.mJointNo, 9);
}

TEST(JointConstraints, ScaleNormalize) {
    struct Case {
        vector3 scale;
        bool zeroRow;
    } cases[] = {{w3(2, 3, 4), false}, {w3(0.001f, 1000, 1), false}, {w3(2, 3, 4), true}};
    for (const Case& k : cases) {
        Rig rig({{0xFF, w3(0, 0, 0), 0}});
        uCnsScaleNormalize c;
        // With mBlend at 0 the rows come out at full unit length, even though the general weight
        // is also 0.
        c.mBlend = 0.0f;
        c.mBlendWeight = 0.0f;   // no effect on the strength
        matrix44 W = placed(w3(0.2f, 0.5f, 0.1f), w3(3, 4, 5));
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) W.m[r][col] *= (&k.scale.x)[r];
        // A row of zeros has no direction to keep. It must stay zero, as dividing by its length
        // would give NaN and fail the check below.
        if (k.zeroRow) std::memset(W.m[1], 0, sizeof W.m[1]);
        rig.j(0).WorldMat = W;
        c.apply(&rig.j(0), &rig.u);
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(rowLen(rig.j(0).WorldMat, r), k.zeroRow && r == 1 ? 0.0 : 1.0, 1e-6);
        }
        EXPECT_EQ(rig.j(0).WorldMat.m[3][2], 5.0f);
    }
    Rig rig({{0xFF, w3(0, 0, 0), 0}});
    uCnsScaleNormalize c;
    c.setModel(&rig.u);
    // A failed lookup does not spoil the constraint: the next call, with a number that exists,
    // attaches it.
    EXPECT_FALSE(c.setJointNo(3));
    EXPECT_TRUE(c.setJointNo(0));
    EXPECT_EQ(c.getParentJoint(), &rig.j(0));
}

TEST(JointConstraints, RotateLimit) {
    struct Case {
        // The axis value is a set of bits, and 2 selects Y alone. In the second row X keeps its
        // 0.2 although its limits are both 0, while Y goes from -50 to -30 degrees.
        uint32_t order, axis;
        vector3 maxDeg, minDeg;
        vector3 turnRad;          // the joint's local turn (XYZ)
        vector3 wantRad;          // after the limit, in the same order's angles
    } cases[] = {
        {3, 2, w3(0, 30, 0), w3(0, -30, 0), w3(0, 0.87266463f, 0), w3(0, 0.52359878f, 0)},     // 50 limited to 30
        {3, 2, w3(0, 30, 0), w3(0, -30, 0), w3(0.2f, -0.87266463f, 0), w3(0.2f, -0.52359878f, 0)},
        {7, 7, w3(0, 0, 0), w3(0, 0, 0), w3(0.3f, 0.4f, 0.5f), w3(0.3f, 0.4f, 0.5f)},          // order 7: off
        {3, 7, w3(180, 180, 180), w3(-180, -180, -180), w3(0.3f, 0.4f, 0.5f), w3(0.3f, 0.4f, 0.5f)},
    };
    for (const Case& k : cases) {
        Rig rig({{0xFF, w3(0, 0, 0), 0}, {0, w3(0, 2, 0), 1}});
        uCnsRotateLimit c;
        c.setModel(&rig.u);
        ASSERT_TRUE(c.setJointNo(1));
        c.setOrderBits(k.order);
        c.setAxisBits(k.axis);
        c.setRotMaxDegrees(k.maxDeg);
        c.setRotMinDegrees(k.minDeg);
        // The parent is turned 30 degrees about Z, so a limit applied to world angles instead of
        // local ones would give wrong results.
        rig.j(0).mQuat = {0, 0, 0.25881905f, 0.96592583f};
        matrix44 turn;
        turn.setEulerXYZ(k.turnRad, w3(0, 2, 0));
        rig.j(1).setLocalMatrix(turn);
        rig.u.uCoord::updateLocalMatrix();
        rig.u.updateJoints(0);
        const matrix44 L = localOf(rig.j(1).WorldMat, rig.j(0).WorldMat);
        // Orders 0 to 5 are read back in their own order; order 7 has no such reading, so XYZ is
        // used.
        const vector3 e = k.order <= 5 ? L.getEuler(int(k.order)) : L.getEulerXYZ();
        const vector3 want = k.order <= 5 ? turn.getEuler(int(k.order)) : k.wantRad;
        // Only the limited Y comes from the table. X and Z must equal what the input turn gives
        // when read in the same order.
        const vector3 expect = k.order == 3 && k.axis == 2 ? w3(want.x, k.wantRad.y, want.z) : want;
        EXPECT_NEAR(e.x, expect.x, 1e-5) << k.order << " " << k.axis;
        EXPECT_NEAR(e.y, expect.y, 1e-5) << k.order << " " << k.axis;
        EXPECT_NEAR(e.z, expect.z, 1e-5) << k.order << " " << k.axis;
        EXPECT_NEAR(L.m[3][1], 2.0f, 1e-5);
    }
    // Degrees in, radians kept, clamped to [0, pi] and [-pi, 0].
    uCnsRotateLimit c;
    KxPropertyList list;
    c.createPropertyList(&list);
    KxPropertyNode* mx = list.findByName("RotMax");
    ASSERT_NE(mx, nullptr);
    const vector3 in = w3(200, -5, 90);
    // 200 is cut to 180 degrees and kept as pi, -5 is raised to 0, and 90 becomes half pi. Reading
    // back converts to degrees, so x returns as 180 and not 200.
    mx->setVector3(in);
    EXPECT_FLOAT_EQ(c.mRotMax.x, uCnsRotateLimit::kPi);
    EXPECT_FLOAT_EQ(c.mRotMax.y, 0.0f);
    EXPECT_FLOAT_EQ(c.mRotMax.z, 1.5707964f);
    vector3 back;
    mx->getVector3(&back);
    EXPECT_NEAR(back.x, 180.0f, 1e-4);
    EXPECT_NEAR(back.z, 90.0f, 1e-4);
    // The destructor releases the resource reference.
    auto* r = new rCnsRotateLimit;
    {
        // The inner scope forces the destructor to run before the second count: new gives 1,
        // setResource makes it 2, and the destructor brings it back to 1. The last reference is
        // the test's own to release.
        uCnsRotateLimit held;
        held.setResource(r);
        EXPECT_EQ(r->getRefCount(), 2);
    }
    EXPECT_EQ(r->getRefCount(), 1);
    r->release();
}

} // namespace jointcns
