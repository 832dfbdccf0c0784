// The limb solvers of the typed joints: two-, three- and four-joint limbs
// re-aimed by the law of cosines at the targets and hints the motion wrote
// into the joints' local channels. Every solver writes its joints through
// Joint::setLocalMatrix; a limb that cannot be solved (a joint missing, a
// target on the root, a bone or a hinge without length, a result that is
// not finite) goes back to its rest local values instead.
#include "engine/model/uModel.h"
#include "engine/core/KxMatrixOps.h"
#include "engine/model/rModel.h"
#include "engine/model/uModelMath.h"

#include <cmath>

namespace {

using Joint = uModel::Joint;

constexpr float kLimbEps = 1.1920929e-7f;   // 2^-23
constexpr float kLimbPi = 3.1415927f;

vector3 lv(float x, float y, float z) { return {x, y, z, 0.0f}; }
vector3 lrow(const matrix44& m, int r) { return lv(m.m[r][0], m.m[r][1], m.m[r][2]); }
vector3 ladd(const vector3& a, const vector3& b) { return lv(a.x + b.x, a.y + b.y, a.z + b.z); }
vector3 lsub(const vector3& a, const vector3& b) { return lv(a.x - b.x, a.y - b.y, a.z - b.z); }
vector3 lscale(const vector3& a, float s) { return lv(a.x * s, a.y * s, a.z * s); }
vector3 lcross(const vector3& a, const vector3& b) {
    return lv(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float llen(const vector3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// c a + s b, the rows of the single-axis turns.
vector3 lmix(float c, const vector3& a, float s, const vector3& b) {
    return lv(c * a.x + s * b.x, c * a.y + s * b.y, c * a.z + s * b.z);
}

// Guarded normalisation: unchanged below 2^-23. Some limbs divide by the
// length, others multiply by its reciprocal; the length is returned.
float normDiv(vector3& v) {
    const float l = llen(v);
    if (l >= kLimbEps) v = lv(v.x / l, v.y / l, v.z / l);
    return l;
}
float normMul(vector3& v) {
    const float l = llen(v);
    if (l >= kLimbEps) v = lscale(v, 1.0f / l);
    return l;
}

// The matrix product, inline: the solvers make a dozen per limb. The same
// sums in the same order as the shared operator, so the same bits.
inline matrix44 limbMul(const matrix44& a, const matrix44& b) {
    matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// Point and direction through a row-vector matrix.
vector3 lpoint(const vector3& p, const matrix44& m) {
    return lv(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
              p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
              p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}
vector3 ldir(const vector3& p, const matrix44& m) {
    return lv(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0], p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
              p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2]);
}

void setRow(matrix44& m, int r, const vector3& v, float w) {
    m.m[r][0] = v.x, m.m[r][1] = v.y, m.m[r][2] = v.z, m.m[r][3] = w;
}
// Rows r0-r2 with 0 in column 3, row 3 = (t, 1).
matrix44 frameOf(const vector3& r0, const vector3& r1, const vector3& r2, const vector3& t) {
    matrix44 m;
    setRow(m, 0, r0, 0.0f);
    setRow(m, 1, r1, 0.0f);
    setRow(m, 2, r2, 0.0f);
    setRow(m, 3, t, 1.0f);
    return m;
}
matrix44 rotationOf(const quaternion& q) {
    matrix44 m;
    qmath::rotationRows(m, q);
    setRow(m, 3, lv(0, 0, 0), 1.0f);
    return m;
}
// Rows of R(q) x W3, row 3 = (t, 1): a placement in W's axes.
matrix44 placeIn(const quaternion& q, const matrix44& W, const vector3& t) {
    matrix44 r;
    qmath::rotationRows(r, q);
    return frameOf(ldir(lrow(r, 0), W), ldir(lrow(r, 1), W), ldir(lrow(r, 2), W), t);
}
void setTranslation(matrix44& m, const vector3& t) { setRow(m, 3, t, 1.0f); }

matrix44 rigidInverse(const matrix44& m) {
    const vector3 X = lrow(m, 0), Y = lrow(m, 1), Z = lrow(m, 2), T = lrow(m, 3);
    matrix44 r;
    setRow(r, 0, lv(X.x, Y.x, Z.x), 0.0f);
    setRow(r, 1, lv(X.y, Y.y, Z.y), 0.0f);
    setRow(r, 2, lv(X.z, Y.z, Z.z), 0.0f);
    const float tx = T.x * X.x + T.y * X.y + T.z * X.z, ty = T.x * Y.x + T.y * Y.y + T.z * Y.z,
                tz = T.x * Z.x + T.y * Z.y + T.z * Z.z;
    setRow(r, 3, lv(-tx, -ty, -tz), 1.0f);
    return r;
}

float fsin(float a) { return float(std::sin(double(a))); }
float fcos(float a) { return float(std::cos(double(a))); }
float facos(float a) { return float(std::acos(double(a))); }

// cos and sin of a + b from the two pairs.
void angleSum(float ca, float sa, float cb, float sb, float& c, float& s) {
    c = cb * ca - sb * sa;
    s = sb * ca + cb * sa;
}

bool finiteMatrix(const matrix44& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c])) return false;
    return true;
}

// The two cosines of the limb triangle (upper bone l1, lower bone l2, span
// d), clamped; the upper angle's as a quotient or as a product with the
// reciprocal, as each limb computes it.
float clampCos(float c) {
    if (c < -1.0f) return -1.0f;
    if (c > 1.0f) return 1.0f;
    return c;
}
void limbCosines(float l1, float l2, float d, bool quotient, float& ca, float& ck) {
    ca = quotient ? ((l1 * l1 - l2 * l2) + d * d) / ((l1 * d) * 2.0f)
                  : (1.0f / ((l1 * d) * 2.0f)) * ((l1 * l1 - l2 * l2) + d * d);
    ck = (1.0f / ((l2 * l1) * 2.0f)) * ((l2 * l2 - d * d) + l1 * l1);
    ca = clampCos(ca);
    ck = clampCos(ck);
}

// The bend of the limb triangle, both angles times the sign; false (both
// 0) when the limb is stretched, the span at or beyond the two bones.
bool limbAngles(float l1, float l2, float d, bool quotient, float sign, float& alpha, float& beta) {
    alpha = beta = 0.0f;
    if (!(l1 + l2 > d)) return false;
    float ca, ck;
    limbCosines(l1, l2, d, quotient, ca, ck);
    alpha = (-0.0f - facos(ca)) * sign;
    beta = (kLimbPi - facos(ck)) * sign;
    return true;
}

// The joints a solve touches, the world matrices it writes (kept so that a
// failed solve leaves them as they were) and the local matrices it writes
// back, in order.
class LimbWrite {
public:
    LimbWrite(uModel& model, uint32_t no, uint32_t count) : mModel(model), mCount(count) {
        for (uint32_t i = 0; i < count; ++i) mpJoint[i] = model.getJointByNo((no + i) & 0xFF);
    }
    bool found() const {
        for (uint32_t i = 0; i < mCount; ++i)
            if (!mpJoint[i]) return false;
        return true;
    }
    Joint& operator[](uint32_t i) const { return *mpJoint[i]; }
    void keepWorld(uint32_t i) {
        mKeptWorld[i] = mpJoint[i]->WorldMat;
        mKept |= 1u << i;
    }
    void local(uint32_t i, const matrix44& m) {
        mLocal[mWrites] = m;
        mWriteJoint[mWrites++] = i;
    }
    // Gives up: rest values, and the world matrices as they were.
    void fail() {
        for (uint32_t i = 0; i < mCount; ++i)
            if (mpJoint[i] && (mKept & (1u << i))) mpJoint[i]->WorldMat = mKeptWorld[i];
        mModel.restoreRestPose(mpJoint, mCount);
    }
    // Writes back in order; a value that came out not finite puts the
    // whole limb back to rest instead.
    void commit() {
        bool ok = true;
        for (uint32_t i = 0; i < mCount; ++i)
            if (mKept & (1u << i)) ok = ok && finiteMatrix(mpJoint[i]->WorldMat);
        for (uint32_t k = 0; k < mWrites; ++k) {
            Joint& j = *mpJoint[mWriteJoint[k]];
            j.setLocalMatrix(mLocal[k]);
            ok = ok && std::isfinite(j.mQuat.x) && std::isfinite(j.mQuat.y) && std::isfinite(j.mQuat.z) &&
                 std::isfinite(j.mQuat.w) && std::isfinite(j.mTrans.x) && std::isfinite(j.mTrans.y) &&
                 std::isfinite(j.mTrans.z);
        }
        if (!ok) fail();
    }

private:
    uModel& mModel;
    uint32_t mCount;
    Joint* mpJoint[4] = {};
    matrix44 mKeptWorld[4];
    uint32_t mKept = 0;
    matrix44 mLocal[4];
    uint32_t mWriteJoint[4] = {};
    uint32_t mWrites = 0;
};

// The frame a joint hangs from: the local matrices of its ancestors, from
// its parent up, then W. Cycles end after as many steps as there are joints.
matrix44 chainFrom(const uModel& model, uint32_t first, const matrix44& W) {
    if (first >= model.mJointNum) return W;
    matrix44 P = model.mJoint[first].getLocalMatrix();
    uint32_t p = model.mJoint[first].mParent;
    for (uint32_t steps = 1; p != Joint::kNone && p < model.mJointNum && steps < model.mJointNum; ++steps) {
        const Joint& j = model.mJoint[p];
        P = limbMul(P, j.getLocalMatrix());
        p = j.mParent;
    }
    return limbMul(P, W);
}

bool hasParent(const uModel& model, const Joint& j) { return j.mParent != Joint::kNone && j.mParent < model.mJointNum; }

vector3 rootArg(const vector3& r) { return lv(r.x, r.y, r.z); }

// The single-axis turn of a, rows (1,0,0), (0,c,s), (0,-s,c), row 3 t.
matrix44 turnX(float a, const vector3& t) {
    const float c = fcos(a), s = fsin(a);
    return frameOf(lv(1, 0, 0), lv(0, c, s), lv(0, -s, c), t);
}
// Rotation by x about the unit axis k, as a quaternion's matrix.
matrix44 turnAbout(const vector3& k, float x) {
    const float h = x * 0.5f;
    const float s = fsin(h);
    return rotationOf({k.x * s, k.y * s, k.z * s, fcos(h)});
}

// Root, middle and end written back from their new world frames, each seen
// from the one before (the root from its parent frame P).
void writeThree(LimbWrite& L, const matrix44& P, const matrix44& A1, const matrix44& B1, const matrix44& C1) {
    L.local(0, limbMul(A1, rigidInverse(P)));
    L.local(1, limbMul(B1, rigidInverse(A1)));
    L.local(2, limbMul(C1, rigidInverse(B1)));
    L.commit();
}

} // namespace

void uModel::restoreRestPose(Joint* const* joints, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        Joint* j = joints[i];
        if (!j) continue;
        const uint32_t k = uint32_t(j - mJoint);
        j->mTrans = j->mOffset;
        j->mTrans.w = 0.0f;
        j->mQuat = (mpModel && mpModel->mpRestMatrices && k < mpModel->mJointNum)
                       ? qmath::fromRotation(mpModel->mpRestMatrices[k])
                       : qmath::kIdentityQuat;
    }
}

// Root, middle and end; the end joint carries its wanted placement in the
// model's space and the root's translation a hinge direction or a pole point.
void uModel::solveHintedLimbIK(const matrix44& W, uint8_t no, float s, float b, uint32_t poleMode) {
    LimbWrite L(*this, no, 3);
    if (!L.found()) return L.fail();
    Joint &A = L[0], &B = L[1], &C = L[2];
    L.keepWorld(2);
    const matrix44 P = hasParent(*this, A) ? chainFrom(*this, A.mParent, W) : W;
    const vector3 r = lpoint(A.mOffset, P);
    C.WorldMat = placeIn(C.mQuat, W, lpoint(C.mTrans, W));
    const vector3 h = lscale(A.mTrans, s);
    vector3 p;
    if ((poleMode & 0xFF) == 0) {
        p = ladd(r, ldir(h, P));
    } else {
        const vector3 t = lrow(C.WorldMat, 3), q = lpoint(h, P);
        p = ladd(r, lcross(lsub(r, t), lsub(r, q)));
    }
    if (!finiteMatrix(C.WorldMat)) return L.fail();
    const vector3 from = rootArg(r);
    adjustToGround(&C, &from);
    vector3 v = lsub(r, lrow(C.WorldMat, 3));
    const vector3 u = lsub(r, p);
    vector3 n = lcross(u, v), m = lcross(v, n);
    const float d = llen(v);
    const float l1 = llen(B.mOffset), l2 = llen(C.mOffset);
    if (normDiv(m) < kLimbEps || normDiv(n) < kLimbEps || d < kLimbEps || l1 < kLimbEps || l2 < kLimbEps)
        return L.fail();
    v = lv(v.x / d, v.y / d, v.z / d);
    float alpha, beta;
    const bool bent = limbAngles(l1, l2, d, false, b, alpha, beta);
    const float c0 = fcos(alpha), s0 = fsin(alpha);
    const matrix44 A1 = frameOf(m, lmix(c0, v, s0, n), lmix(-s0, v, c0, n), r);
    const float c1 = fcos(alpha + beta), s1 = fsin(alpha + beta);
    const matrix44 B1 = frameOf(m, lmix(c1, v, s1, n), lmix(-s1, v, c1, n), lpoint(B.mOffset, A1));
    if (!bent) setTranslation(C.WorldMat, lpoint(C.mOffset, B1));
    writeThree(L, P, A1, B1, C.WorldMat);
}

// Root, knee, ankle and end: the two lower segments reach as one, a knee
// bent past its limit hands most of the excess on to the ankle.
void uModel::solveThreeSegmentLimbIK(const matrix44& W, uint8_t no, float s, float b) {
    constexpr float kKneeLimit = 0.87266463f, kKneeShare = 0.69999999f, kAnkleShare = 0.25f;
    LimbWrite L(*this, no, 4);
    if (!L.found()) return L.fail();
    Joint &A = L[0], &B = L[1], &C = L[2], &D = L[3];
    L.keepWorld(3);
    const matrix44 P = hasParent(*this, A) ? chainFrom(*this, A.mParent, W) : W;
    const vector3 r = lpoint(A.mOffset, P);
    D.WorldMat = placeIn(D.mQuat, W, lpoint(D.mTrans, W));
    const vector3 p = ladd(r, ldir(lscale(A.mTrans, s), P));
    if (!finiteMatrix(D.WorldMat)) return L.fail();
    const vector3 from = rootArg(r);
    adjustToGround(&D, &from);
    vector3 v = lsub(r, lrow(D.WorldMat, 3));
    const vector3 u = lsub(r, p);
    vector3 n = lcross(u, v), m = lcross(v, n);
    const float d = llen(v);
    const float l1 = llen(B.mOffset), l2 = llen(C.mOffset) + llen(D.mOffset);
    if (normDiv(m) < kLimbEps || normDiv(n) < kLimbEps || d < kLimbEps || l1 < kLimbEps || l2 < kLimbEps)
        return L.fail();
    v = lv(v.x / d, v.y / d, v.z / d);
    float alpha, beta;
    const bool bent = limbAngles(l1, l2, d, false, b, alpha, beta);
    float knee = beta, gamma = 0.0f;
    if (beta > kKneeLimit) {
        const float x = beta - kKneeLimit;
        knee = beta - x * kKneeShare;
        gamma = x * kAnkleShare + x * kKneeShare;
    }
    const float c0 = fcos(alpha), s0 = fsin(alpha);
    const matrix44 A1 = frameOf(m, lmix(c0, v, s0, n), lmix(-s0, v, c0, n), r);
    const matrix44 LB = turnX(knee, B.mOffset);
    const matrix44 B1 = limbMul(LB, A1);
    matrix44 C1 = limbMul(turnX(gamma, C.mOffset), B1);
    if (!bent) setTranslation(D.WorldMat, lpoint(D.mOffset, C1));
    const vector3 q = lpoint(D.mOffset, C1);
    setTranslation(C1, ladd(lrow(C1, 3), lsub(lrow(D.WorldMat, 3), q)));
    L.local(0, limbMul(A1, rigidInverse(P)));
    L.local(1, LB);
    L.local(2, limbMul(C1, rigidInverse(B1)));
    L.local(3, limbMul(D.WorldMat, rigidInverse(C1)));
    L.commit();
}

// Root, middle and end, hinged about the axis at right angles to the upper
// bone and to a pole axis of the root's own frame chosen by the type.
void uModel::solvePoleAxisLimbIK(const matrix44& W, uint8_t no, uint32_t type) {
    static const vector3 kPoles[6] = {lv(0, 0, 1), lv(0, 0, -1), lv(0, 1, 0), lv(0, -1, 0), lv(1, 0, 0), lv(-1, 0, 0)};
    LimbWrite L(*this, no, 3);
    const uint32_t k = type >= 35 ? type - 35 : type - 23;
    if (!L.found() || k >= 6) return L.fail();
    Joint &A = L[0], &B = L[1], &C = L[2];
    L.keepWorld(2);
    const matrix44 P = hasParent(*this, A) ? chainFrom(*this, A.mParent, W) : W;
    vector3 u = B.mOffset;
    normDiv(u);
    u = lscale(u, -1.0f);
    const vector3 c = lcross(u, kPoles[k]);
    const matrix44 K = frameOf(c, u, lcross(c, u), lv(0, 0, 0));
    matrix44 Ki;
    inverseByCofactors(&Ki.m[0][0], &K.m[0][0]);
    const vector3 r = lpoint(A.mOffset, P);
    C.WorldMat = limbMul(C.getLocalMatrix(), W);
    if (!finiteMatrix(C.WorldMat)) return L.fail();
    const vector3 from = rootArg(r);
    adjustToGround(&C, &from);
    vector3 v = lsub(r, lrow(C.WorldMat, 3));
    const float d = llen(v);
    const float l1 = llen(B.mOffset), l2 = llen(C.mOffset);
    const matrix44 G = limbMul(A.getLocalMatrix(), P);
    const vector3 n = ldir(c, G);
    float alpha, beta;
    const bool bent = limbAngles(l1, l2, d, false, 1.0f, alpha, beta);
    vector3 e = lcross(n, v), f = lcross(v, e);
    if (normDiv(e) < kLimbEps || normDiv(f) < kLimbEps || d < kLimbEps || l1 < kLimbEps || l2 < kLimbEps)
        return L.fail();
    v = lv(v.x / d, v.y / d, v.z / d);
    const matrix44 Am = limbMul(Ki, frameOf(f, v, e, lv(0, 0, 0)));
    const matrix44 Ra = turnAbout(f, alpha);
    matrix44 N0 = limbMul(Am, Ra);
    setTranslation(N0, r);
    matrix44 N1 = limbMul(limbMul(Am, turnAbout(f, beta)), Ra);
    setTranslation(N1, lpoint(B.mOffset, N0));
    if (!bent) {
        matrix44 L2 = limbMul(C.WorldMat, rigidInverse(N1));
        setTranslation(L2, C.mOffset);
        C.WorldMat = limbMul(L2, N1);
    }
    L.local(0, limbMul(N0, rigidInverse(P)));
    L.local(1, limbMul(N1, rigidInverse(N0)));
    L.local(2, limbMul(C.WorldMat, rigidInverse(N1)));
    L.commit();
}

// Upper, middle and end joint following a fourth, the target joint; the
// pole axis by type in the upper joint's frame fixes the bend plane.
void uModel::solveTargetJointLimbIK(const matrix44& W, uint8_t no, uint32_t type) {
    static const vector3 kAxes[6] = {lv(0, 0, 1), lv(0, 0, -1), lv(0, 1, 0), lv(0, -1, 0), lv(1, 0, 0), lv(-1, 0, 0)};
    LimbWrite L(*this, no, 4);
    if (!L.found() || type < 29 || type > 34) return L.fail();
    Joint &J0 = L[0], &J1 = L[1], &J2 = L[2], &J3 = L[3];
    L.keepWorld(2);
    L.keepWorld(3);
    const matrix44 W0 = hasParent(*this, J0) ? chainFrom(*this, J0.mParent, W) : W;
    vector3 u = lscale(J1.mOffset, -1.0f);
    normMul(u);
    const vector3 c = lcross(u, kAxes[type - 29]);
    const matrix44 Bm = frameOf(c, u, lcross(c, u), lv(0, 0, 0));
    matrix44 Binv;
    inverseByCofactors(&Binv.m[0][0], &Bm.m[0][0]);
    const vector3 j0 = lpoint(J0.mOffset, W0);
    J3.WorldMat = limbMul(J3.getLocalMatrix(), W);
    if (!finiteMatrix(J3.WorldMat)) return L.fail();
    const vector3 from = rootArg(j0);
    adjustToGround(&J3, &from);
    matrix44 M2 = limbMul(rotationOf(J2.mQuat), J3.WorldMat);
    setTranslation(M2, lpoint(lscale(J3.mOffset, -1.0f), M2));
    J2.WorldMat = M2;
    vector3 dv = lsub(j0, lrow(M2, 3));
    const float dist = llen(dv);
    const float a = llen(J1.mOffset), bl = llen(J2.mOffset);
    const vector3 n = ldir(c, limbMul(J0.getLocalMatrix(), W0));
    float th0, th1;
    const bool straight = !limbAngles(a, bl, dist, false, 1.0f, th0, th1);
    vector3 e = lcross(n, dv), f = lcross(dv, e);
    if (normMul(e) < kLimbEps || normMul(f) < kLimbEps || dist < kLimbEps || a < kLimbEps || bl < kLimbEps)
        return L.fail();
    normMul(dv);
    const matrix44 Am = limbMul(Binv, frameOf(f, dv, e, lv(0, 0, 0)));
    const matrix44 Q0 = turnAbout(f, th0);
    matrix44 N0 = limbMul(Am, Q0);
    setTranslation(N0, j0);
    matrix44 N1 = limbMul(limbMul(Am, turnAbout(f, th1)), Q0);
    setTranslation(N1, lpoint(J1.mOffset, N0));
    if (straight) {
        matrix44 K = limbMul(J2.WorldMat, rigidInverse(N1));
        setTranslation(K, J2.mOffset);
        J2.WorldMat = limbMul(K, N1);
    }
    L.local(0, limbMul(N0, rigidInverse(W0)));
    L.local(1, limbMul(N1, rigidInverse(N0)));
    L.local(2, limbMul(J2.WorldMat, rigidInverse(N1)));
    L.local(3, limbMul(J3.WorldMat, rigidInverse(J2.WorldMat)));
    L.commit();
}

// Upper joint, two middle joints at one place (upper and lower bone) and the
// end, driven by a target vector and a pole vector; bones along local X.
void uModel::solveVectorLimbIK(const matrix44& W, uint8_t no, float s, uint32_t poleMode) {
    LimbWrite L(*this, no, 4);
    if (!L.found() || !hasParent(*this, L[0])) return L.fail();
    Joint &J0 = L[0], &J1 = L[1], &J3 = L[3];
    L.keepWorld(3);
    const matrix44 LP = mJoint[J0.mParent].getLocalMatrix();
    const matrix44 W0 = chainFrom(*this, J0.mParent, W);
    const vector3 j0 = lpoint(J0.mOffset, W0);
    // The transposed rotation of the parent's local matrix, times W0.
    const matrix44 X = limbMul(rigidInverse(LP), W0);
    const vector3 a1 = ldir(J0.mTrans, X);
    const vector3 tgt = ladd(lrow(W0, 3), lscale(J3.mTrans, J3.mLength));
    const vector3 C = (poleMode & 0xFF) == 0 ? ladd(j0, a1) : ladd(j0, lscale(lcross(lsub(tgt, j0), a1), s));
    J3.WorldMat = placeIn(J3.mQuat, W, tgt);
    if (!finiteMatrix(J3.WorldMat)) return L.fail();
    const vector3 from = rootArg(j0);
    adjustToGround(&J3, &from);
    vector3 dv = lscale(lsub(j0, lrow(J3.WorldMat, 3)), s);
    const vector3 g = lsub(j0, C);
    const float dist = llen(dv);
    const float a = llen(J1.mOffset), bl = llen(J3.mOffset);
    float th0, th1;
    limbAngles(a, bl, dist, true, s, th0, th1);
    vector3 e = lcross(dv, g), f = lcross(e, dv);
    if (normMul(e) < kLimbEps || normMul(f) < kLimbEps || dist < kLimbEps || a < kLimbEps || bl < kLimbEps)
        return L.fail();
    normMul(dv);
    const float c0 = fcos(th0), s0 = fsin(th0), c1 = fcos(th1), s1 = fsin(th1);
    float c01, s01;
    angleSum(c0, s0, c1, s1, c01, s01);
    const matrix44 N0 = frameOf(lmix(c0, dv, -s0, e), f, lmix(s0, dv, c0, e), j0);
    const vector3 j1 = lpoint(J1.mOffset, N0);
    matrix44 N1 = N0;
    setTranslation(N1, j1);
    const matrix44 N2 = frameOf(lmix(c01, dv, -s01, e), f, lmix(s01, dv, c01, e), j1);
    const matrix44 QN0 = limbMul(rotationOf(J0.mQuat), N0);
    L.local(0, limbMul(QN0, rigidInverse(W0)));
    L.local(1, limbMul(N1, rigidInverse(QN0)));
    L.local(2, limbMul(N2, rigidInverse(N1)));
    L.local(3, limbMul(J3.WorldMat, rigidInverse(N2)));
    L.commit();
}

// Upper, middle and end with bones along local X; the end joint's
// translation times its length is the target from the upper joint's parent.
void uModel::solveScaledTargetIK(const matrix44& W, uint8_t no, float s, uint32_t hintFrame, uint32_t hintMode) {
    LimbWrite L(*this, no, 3);
    if (!L.found() || !hasParent(*this, L[0])) return L.fail();
    Joint &A = L[0], &B = L[1], &C = L[2];
    L.keepWorld(2);
    const matrix44 P = chainFrom(*this, A.mParent, W);
    const matrix44 F = (hintFrame & 0xFF) ? limbMul(rigidInverse(mJoint[A.mParent].getLocalMatrix()), P) : P;
    vector3 r = lpoint(A.mOffset, P);
    const vector3 t = ladd(lrow(P, 3), lscale(C.mTrans, C.mLength));
    C.WorldMat = placeIn(C.mQuat, W, t);
    const vector3 u = ldir(A.mTrans, F);
    const vector3 k = (hintMode & 0xFF) == 0 ? ladd(r, u) : ladd(r, lscale(lcross(lsub(t, r), u), s));
    if (!finiteMatrix(C.WorldMat)) return L.fail();
    vector3 from = rootArg(r);
    adjustIKTarget(&C, &from);
    r = rootArg(from);
    vector3 v = lscale(lsub(r, lrow(C.WorldMat, 3)), s);
    const float d = llen(v);
    const vector3 e = lsub(r, k);
    vector3 n = lcross(v, e), m = lcross(n, v);
    const float l1 = llen(B.mOffset), l2 = llen(C.mOffset);
    if (normMul(n) < kLimbEps || normMul(m) < kLimbEps || d < kLimbEps || l1 < kLimbEps || l2 < kLimbEps)
        return L.fail();
    normMul(v);
    float alpha, beta;
    const bool bent = limbAngles(l1, l2, d, true, s, alpha, beta);
    const float c0 = fcos(alpha), s0 = fsin(alpha), c1 = fcos(alpha + beta), s1 = fsin(alpha + beta);
    const matrix44 N = frameOf(lmix(c0, v, -s0, n), m, lmix(s0, v, c0, n), r);
    const matrix44 A1 = limbMul(rotationOf(A.mQuat), N);
    const matrix44 B1 = frameOf(lmix(c1, v, -s1, n), m, lmix(s1, v, c1, n), ladd(r, ldir(B.mOffset, N)));
    if (!bent) setTranslation(C.WorldMat, ladd(lrow(B1, 3), ldir(C.mOffset, B1)));
    writeThree(L, P, A1, B1, C.WorldMat);
}

// Upper, middle and end with bones along local X; the target is the end
// joint's translation times the lower bone's length from the parent origin.
void uModel::solveBoneLengthTargetIK(const matrix44& W, uint8_t no, float s, uint32_t endRotation,
                                     uint32_t hintMode) {
    LimbWrite L(*this, no, 3);
    if (!L.found()) return L.fail();
    Joint &A = L[0], &B = L[1], &C = L[2];
    L.keepWorld(2);
    const matrix44 P = hasParent(*this, A) ? chainFrom(*this, A.mParent, W) : W;
    vector3 r = lpoint(A.mOffset, P);
    const float l1 = llen(B.mOffset), l2 = llen(C.mOffset);
    const vector3 t = ladd(lrow(P, 3), lscale(C.mTrans, l2));
    C.WorldMat = placeIn(C.mQuat, W, t);
    const vector3 u = ldir(A.mTrans, P);
    const vector3 k = (hintMode & 0xFF) == 0 ? ladd(r, u) : ladd(r, lscale(lcross(lsub(t, r), u), s));
    if (!finiteMatrix(C.WorldMat)) return L.fail();
    vector3 from = rootArg(r);
    adjustIKTarget(&C, &from);
    r = rootArg(from);
    vector3 v = lscale(lsub(r, lrow(C.WorldMat, 3)), s);
    const float d = llen(v);
    const vector3 e = lsub(r, k);
    vector3 n = lcross(v, e), m = lcross(n, v);
    if (normMul(n) < kLimbEps || normMul(m) < kLimbEps || d < kLimbEps || l1 < kLimbEps || l2 < kLimbEps)
        return L.fail();
    normMul(v);
    float alpha, beta;
    const bool bent = limbAngles(l1, l2, d, true, s, alpha, beta);
    const float c0 = fcos(alpha), s0 = fsin(alpha), cb = fcos(beta), sb = fsin(beta);
    float c1, s1;
    angleSum(c0, s0, cb, sb, c1, s1);
    const matrix44 N = frameOf(lmix(c0, v, -s0, n), m, lmix(s0, v, c0, n), r);
    const matrix44 B1 = frameOf(lmix(c1, v, -s1, n), m, lmix(s1, v, c1, n), ladd(r, ldir(B.mOffset, N)));
    const matrix44 A1 = limbMul(rotationOf(A.mQuat), N);
    if (!bent) setTranslation(C.WorldMat, ladd(lrow(B1, 3), ldir(C.mOffset, B1)));
    if ((endRotation & 0xFF) == 0)
        for (int i = 0; i < 3; ++i) setRow(C.WorldMat, i, lrow(B1, i), 0.0f);
    writeThree(L, P, A1, B1, C.WorldMat);
}

// Root, middle, lower and end: the end joint reaches the goal in the lower
// joint's channels, the lower joint is set back from it by the end's offset.
void uModel::solveEndEffectorLimbIK(const matrix44& W, uint8_t no, float s, float b) {
    LimbWrite L(*this, no, 4);
    if (!L.found()) return L.fail();
    Joint &A = L[0], &B = L[1], &C = L[2], &D = L[3];
    L.keepWorld(2);
    L.keepWorld(3);
    const matrix44 P = hasParent(*this, A) ? chainFrom(*this, A.mParent, W) : W;
    const vector3 r = lpoint(A.mOffset, P);
    const vector3 k = ladd(r, ldir(lscale(A.mTrans, s), P));
    D.WorldMat = limbMul(C.getLocalMatrix(), W);
    if (!finiteMatrix(D.WorldMat)) return L.fail();
    const vector3 from = rootArg(r);
    adjustToGround(&D, &from);
    matrix44 K = rotationOf(D.mQuat);
    setTranslation(K, lscale(ldir(D.mOffset, K), -1.0f));
    C.WorldMat = limbMul(K, D.WorldMat);
    L.local(3, limbMul(D.WorldMat, rigidInverse(C.WorldMat)));
    vector3 v = lsub(r, lrow(C.WorldMat, 3));
    const float d = llen(v);
    const float l1 = llen(B.mOffset), l2 = llen(C.mOffset);
    const vector3 e = lsub(r, k);
    vector3 n = lcross(e, v), m = lcross(v, n);
    if (normMul(n) < kLimbEps || normMul(m) < kLimbEps || d < kLimbEps || l1 < kLimbEps || l2 < kLimbEps)
        return L.fail();
    normMul(v);
    float alpha, beta;
    const bool bent = limbAngles(l1, l2, d, true, b, alpha, beta);
    const float c0 = fcos(alpha), s0 = fsin(alpha), cb = fcos(beta), sb = fsin(beta);
    float c1, s1;
    angleSum(c0, s0, cb, sb, c1, s1);
    const matrix44 A1 = frameOf(m, lmix(c0, v, s0, n), lmix(-s0, v, c0, n), r);
    const matrix44 B1 = frameOf(m, lmix(c1, v, s1, n), lmix(-s1, v, c1, n), ladd(r, ldir(B.mOffset, A1)));
    if (!bent) setTranslation(C.WorldMat, ladd(lrow(B1, 3), ldir(C.mOffset, B1)));
    writeThree(L, P, A1, B1, C.WorldMat);
}

// Root, middle and end with bones along local -X (s = +1) or +X (s = -1),
// the middle joint bending out towards a pole direction.
void uModel::solveXAxisLimbIK(const matrix44& W, uint8_t no, float s) {
    LimbWrite L(*this, no, 3);
    if (!L.found()) return L.fail();
    Joint &A = L[0], &B = L[1], &C = L[2];
    L.keepWorld(2);
    const matrix44 P = hasParent(*this, A) ? chainFrom(*this, A.mParent, W) : W;
    const vector3 r = lpoint(A.mOffset, P);
    const vector3 k = ladd(r, ldir(lscale(A.mTrans, s), P));
    C.WorldMat = limbMul(C.getLocalMatrix(), W);
    const vector3 t = lrow(C.WorldMat, 3);
    const vector3 q = ladd(r, lcross(lsub(r, t), lsub(r, k)));
    if (!finiteMatrix(C.WorldMat)) return L.fail();
    const vector3 from = rootArg(r);
    adjustToGround(&C, &from);
    vector3 v = lsub(r, lrow(C.WorldMat, 3));
    const float d = llen(v);
    const float l1 = llen(B.mOffset), l2 = llen(C.mOffset);
    const vector3 g = lsub(r, q);
    vector3 n = lcross(g, v), m = lcross(v, n);
    if (normMul(n) < kLimbEps || normMul(m) < kLimbEps || d < kLimbEps || l1 < kLimbEps || l2 < kLimbEps)
        return L.fail();
    normMul(v);
    float alpha = s < 0.0f ? kLimbPi : 0.0f, beta = 0.0f;
    const bool bent = l2 + l1 > d;
    if (bent) {
        float ca, ck;
        limbCosines(l1, l2, d, false, ca, ck);
        if (s > 0.0f) {
            alpha = -0.0f - facos(ca);
            beta = kLimbPi - facos(ck);
        } else {
            alpha = kLimbPi - (-0.0f - facos(ca));
            beta = (kLimbPi - facos(ck)) * -1.0f;
        }
    }
    const float c0 = fcos(alpha), s0 = fsin(alpha), cb = fcos(beta), sb = fsin(beta);
    float c1, s1;
    angleSum(c0, s0, cb, sb, c1, s1);
    const matrix44 A1 = frameOf(lmix(c0, v, s0, n), lmix(-s0, v, c0, n), m, r);
    const matrix44 B1 = frameOf(lmix(c1, v, s1, n), lmix(-s1, v, c1, n), m, ladd(r, ldir(B.mOffset, A1)));
    if (!bent) setTranslation(C.WorldMat, ladd(lrow(B1, 3), ldir(C.mOffset, B1)));
    writeThree(L, P, A1, B1, C.WorldMat);
}

// Root, two middle joints and end: the first two bones reach as one
// segment; the middle bend is shared, the root tilted about its parent's X.
void uModel::solveThreeBoneIK(const matrix44& W, uint8_t no, float s, float b) {
    constexpr float kMiddleShare = 0.35f, kTiltShare = -0.2f;
    LimbWrite L(*this, no, 4);
    if (!L.found()) return L.fail();
    Joint &A = L[0], &B = L[1], &C = L[2], &D = L[3];
    L.keepWorld(3);
    const matrix44 P = hasParent(*this, A) ? chainFrom(*this, A.mParent, W) : W;
    const vector3 r = lpoint(A.mOffset, P);
    const vector3 k = ladd(r, ldir(lscale(A.mTrans, s), P));
    D.WorldMat = placeIn(D.mQuat, W, lpoint(D.mTrans, W));
    if (!finiteMatrix(D.WorldMat)) return L.fail();
    const vector3 from = rootArg(r);
    adjustToGround(&D, &from);
    vector3 v = lsub(r, lrow(D.WorldMat, 3));
    const float d = llen(v);
    const vector3 e = lsub(r, k);
    vector3 n = lcross(e, v), m = lcross(v, n);
    const float upper = llen(B.mOffset) + llen(C.mOffset), lower = llen(D.mOffset);
    if (normMul(n) < kLimbEps || normMul(m) < kLimbEps || d < kLimbEps || upper < kLimbEps || lower < kLimbEps)
        return L.fail();
    normMul(v);
    float alpha, beta;
    const bool bent = limbAngles(upper, lower, d, true, b, alpha, beta);
    const float c0 = fcos(alpha), s0 = fsin(alpha), cb = fcos(beta), sb = fsin(beta);
    const float share = kMiddleShare * beta;
    const float ch = fcos(share), sh = fsin(share);
    float c1, s1, c2, s2;
    angleSum(c0, s0, ch, sh, c1, s1);
    angleSum(c0, s0, cb, sb, c2, s2);
    const matrix44 N0 = frameOf(m, lmix(c0, v, s0, n), lmix(-s0, v, c0, n), r);
    const matrix44 N1 = frameOf(m, lmix(c1, v, s1, n), lmix(-s1, v, c1, n), ladd(r, ldir(B.mOffset, N0)));
    const matrix44 C1 = frameOf(m, lmix(c2, v, s2, n), lmix(-s2, v, c2, n), lsub(r, lscale(lrow(N0, 1), upper)));
    const matrix44 T = limbMul(limbMul(rigidInverse(P), turnX(kTiltShare * beta, lv(0, 0, 0))), P);
    const matrix44 A1 = limbMul(N0, T), B1 = limbMul(N1, T);
    if (!bent) setTranslation(D.WorldMat, ladd(lrow(C1, 3), ldir(D.mOffset, C1)));
    L.local(0, limbMul(A1, rigidInverse(P)));
    L.local(1, limbMul(B1, rigidInverse(A1)));
    L.local(2, limbMul(C1, rigidInverse(B1)));
    L.local(3, limbMul(D.WorldMat, rigidInverse(C1)));
    L.commit();
}
