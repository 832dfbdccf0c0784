// The Minkowski difference shapes.
#include "engine/collision/KxMinkowski.h"

#include "engine/core/KxVectorOps.h"

using namespace kxv;

// Presents a pair of convex shapes to a solver as one by subtracting B's support point from A's.
// The base class does the subtraction and calls the virtual computeSupportPair, which the derived
// classes override to place their shapes by matrices or by translations. Both shape points stay in
// supportA and supportB until the next query overwrites them.
KX_IMPLEMENT_CLASS(KxGeomMinkowskiDiffBase, KxGeomConvex)
KX_IMPLEMENT_CLASS(KxGeomMinkowskiDiff, KxGeomMinkowskiDiffBase)
KX_IMPLEMENT_CLASS(KxGeomMinkowskiDiffLiner, KxGeomMinkowskiDiffBase)

KxGeomMinkowskiDiffBase::KxGeomMinkowskiDiffBase() {
    mType = GEOM_MINKOWSKI;
    mMargin = kDefaultCollisionMargin;
    supportA = kZeroVector;
    supportB = kZeroVector;
}

KxGeomMinkowskiDiffBase::KxGeomMinkowskiDiffBase(const KxGeomConvex* a, const KxGeomConvex* b)
    : KxGeomMinkowskiDiffBase() {
    shapeA = a;
    shapeB = b;
}

// The method is const but writes the scratch points, so one instance cannot serve two threads at
// once. Both shapes must be set.
void KxGeomMinkowskiDiffBase::computeSupportPair(const vector3& dir) const {
    shapeA->getSupport(supportA, dir);
    // The farthest point of A - B along dir pairs A's farthest point along dir with B's farthest
    // point against it.
    shapeB->getSupport(supportB, make(-dir.x, -dir.y, -dir.z));
}

vector3* KxGeomMinkowskiDiffBase::getSupportMinkowski(vector3& out, const vector3& dir) const {
    computeSupportPair(dir);
    out = sub(supportA, supportB);
    return &out;
}

float KxGeomMinkowskiDiffBase::getMargin() const { return shapeA->getMargin() + shapeB->getMargin(); }

// The shapes stay null here and must be assigned before the first query.
KxGeomMinkowskiDiff::KxGeomMinkowskiDiff() {
    matrixA.setIdentity();
    matrixB.setIdentity();
}

namespace {

// The support of a shape placed by m: the direction goes into the shape's
// frame by the transpose of m's rotation, the point comes back by all of m.
void supportPlaced(const KxGeomConvex& shape, const matrix44& m, const vector3& dir, vector3& out) {
    // Each component is dir dotted with a row of m. The transpose suits a scaled matrix too, as it
    // keeps dot(dir, s * m) equal to dot(local, s).
    const vector3 local = make(dir.x * m.m[0][0] + dir.y * m.m[0][1] + dir.z * m.m[0][2],
                               dir.x * m.m[1][0] + dir.y * m.m[1][1] + dir.z * m.m[1][2],
                               dir.x * m.m[2][0] + dir.y * m.m[2][1] + dir.z * m.m[2][2]);
    vector3 s;
    shape.getSupport(s, local);
    out = transformPoint(s, m);
    out.w = 0.0f;
}

} // namespace

void KxGeomMinkowskiDiff::computeSupportPair(const vector3& dir) const {
    supportPlaced(*shapeA, matrixA, dir, supportA);
    supportPlaced(*shapeB, matrixB, make(-dir.x, -dir.y, -dir.z), supportB);
}

KxGeomMinkowskiDiffLiner::KxGeomMinkowskiDiffLiner() {
    translationA = kZeroVector;
    translationB = kZeroVector;
}

KxGeomMinkowskiDiffLiner::KxGeomMinkowskiDiffLiner(const KxGeomConvex* a, const KxGeomConvex* b,
                                                   const vector3& offsetA, const vector3& offsetB)
    : KxGeomMinkowskiDiffLiner() {
    shapeA = a;
    shapeB = b;
    translationA = make(offsetA.x, offsetA.y, offsetA.z);
    translationB = make(offsetB.x, offsetB.y, offsetB.z);
}

void KxGeomMinkowskiDiffLiner::computeSupportPair(const vector3& dir) const {
    shapeA->getSupport(supportA, dir);
    shapeB->getSupport(supportB, make(-dir.x, -dir.y, -dir.z));
    // A translation does not change which point is farthest, so it is added after the query and
    // dir needs no change.
    supportA = add(supportA, translationA);
    supportB = add(supportB, translationB);
}
