// The convex hull shape (type 10): a hull resource placed in the world by
// an offset and a transform. It answers no primitive test itself; every
// test against it goes through the convex solvers, which ask its support
// point, its margin and its bounds.
#pragma once
#include "engine/collision/KxGeometry.h"

class rConvexHull;

class cGeomConvexHull : public KxGeomConvex {
    KX_DECLARE_CLASS(cGeomConvexHull, KxGeomConvex)
public:
    cGeomConvexHull();
    ~cGeomConvexHull() override;
    cGeomConvexHull(const cGeomConvexHull&) = delete;
    cGeomConvexHull& operator=(const cGeomConvexHull&) = delete;
    void createPropertyList(KxPropertyList* list) override;

    // Stream forms, scaling and moving do nothing: the resource holds the data.
    void read(KxDataReader&) override {}
    void write(KxDataWriter&) override {}
    aabb* getAABB(aabb& out) const override;
    sphere* getSphere(sphere& out) const override;
    bool isDegenerate() const override { return false; }
    // This transform becomes the source's times m.
    void setTransformed(const KxGeometry& source, const matrix44& m) override;
    // The transform and its inverse only.
    void copyFrom(const KxGeometry& source) override;
    vector3* getSupport(vector3& out, const vector3& dir) const override;
    vector3* getSupportMinkowski(vector3& out, const vector3& dir) const override;
    void scale(float) override {}
    void translate(const vector3&) override {}

    // Holds a reference to the resource while it is set.
    void setResource(rConvexHull* resource);
    rConvexHull* getResource() const { return mpResource; }
    // The inverse follows; a singular matrix gets the identity as inverse.
    void setTransform(const matrix44& m);
    const matrix44& getTransform() const { return mTransform; }
    const matrix44& getInverse() const { return mInverse; }

    vector3 mOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    matrix44 mTransform;
    matrix44 mInverse;

private:
    // A local point moved by the offset and the transform, divided by w.
    vector3 toWorld(const vector3& local) const;
    rConvexHull* mpResource = nullptr;
};
