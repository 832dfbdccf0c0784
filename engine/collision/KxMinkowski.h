// Minkowski differences A - B of two convex shapes, the one convex shape
// through which the GJK and EPA solvers see a pair. Each remembers the
// shape support points of its latest query so that the solvers can recover
// contact points on A and on B. The shapes are not owned.
#pragma once
#include "engine/collision/KxGeometry.h"

class KxGeomMinkowskiDiffBase : public KxGeomConvex {
    KX_DECLARE_CLASS(KxGeomMinkowskiDiffBase, KxGeomConvex)
public:
    KxGeomMinkowskiDiffBase();
    KxGeomMinkowskiDiffBase(const KxGeomConvex* a, const KxGeomConvex* b);

    vector3* getSupportMinkowski(vector3& out, const vector3& dir) const override;
    float getMargin() const override;
    // Stores supportA (A along dir) and supportB (B against dir).
    virtual void computeSupportPair(const vector3& dir) const;

    const KxGeomConvex* shapeA = nullptr;
    const KxGeomConvex* shapeB = nullptr;
    // Scratch of the latest query: the solvers read them right after it.
    mutable vector3 supportA;
    mutable vector3 supportB;
};

// Shapes given in local space, each with its local-to-world matrix.
class KxGeomMinkowskiDiff : public KxGeomMinkowskiDiffBase {
    KX_DECLARE_CLASS(KxGeomMinkowskiDiff, KxGeomMinkowskiDiffBase)
public:
    KxGeomMinkowskiDiff();
    void computeSupportPair(const vector3& dir) const override;

    matrix44 matrixA;
    matrix44 matrixB;
};

// Shapes displaced by a translation each (the contact step after a cast).
class KxGeomMinkowskiDiffLiner : public KxGeomMinkowskiDiffBase {
    KX_DECLARE_CLASS(KxGeomMinkowskiDiffLiner, KxGeomMinkowskiDiffBase)
public:
    KxGeomMinkowskiDiffLiner();
    KxGeomMinkowskiDiffLiner(const KxGeomConvex* a, const KxGeomConvex* b, const vector3& offsetA,
                             const vector3& offsetB);
    void computeSupportPair(const vector3& dir) const override;

    vector3 translationA;
    vector3 translationB;
};
