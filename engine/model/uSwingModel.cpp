/*
 * Wraps the base classes' drawing so that wind swing data is bound alongside each primitive.
 * Object setup hands cSwingModel the unit's box and picks the vertex path; the primitive loop then
 * calls SwingLoop, which selects records, binds their textures and sets up each primitive. Once
 * the base draw returns, the extra vertex streams are cleared. The plain and the skinned model
 * share all of this and differ in the box given per primitive, the vertex path, and a block of box
 * constants that only the skinned one writes.
 */
#include "engine/model/uSwingModel.h"

#include "engine/core/KxPropertyList.h"
#include "engine/model/uModelDraw.h"
#include "engine/render/cDraw.h"

#include <cfloat>
#include <cmath>

KX_IMPLEMENT_CLASS(uSwingModel, uBaseModel)
KX_IMPLEMENT_CLASS(uSwingJointModel, uModel)

namespace {

// The cube around the world sphere: centre x 10 with radius 2 gives x from 8 to 12. It is larger
// than the sphere, but costs no vertex work.
aabb unitBox(const uBaseModel& u) {
    const vector4& s = u.mWorldSphere;
    return {{s.x - s.w, s.y - s.w, s.z - s.w, 0.0f}, {s.x + s.w, s.y + s.w, s.z + s.w, 0.0f}};
}

} // namespace

aabb uSwingModel::primitiveBox(const ModelPrimitiveBounds& b, const matrix44& w) {
    // Starts inside out, so the first corner sets both ends.
    aabb out{{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
    // The three bits of c choose max or min per axis: c = 5 takes max x, min y and max z. All
    // eight corners are needed because a rotation can make any of them the outermost.
    for (int c = 0; c < 8; ++c) {
        const float x = (c & 1) ? b.mMax.x : b.mMin.x, y = (c & 2) ? b.mMax.y : b.mMin.y,
                    z = (c & 4) ? b.mMax.z : b.mMin.z;
        float p[4];
        for (int k = 0; k < 4; ++k) p[k] = x * w.m[0][k] + y * w.m[1][k] + z * w.m[2][k] + w.m[3][k];
        const float inv = p[3] != 0.0f ? 1.0f / p[3] : 0.0f;
        const float q[3] = {p[0] * inv, p[1] * inv, p[2] * inv};
        out.minpos.x = std::fmin(out.minpos.x, q[0]), out.maxpos.x = std::fmax(out.maxpos.x, q[0]);
        out.minpos.y = std::fmin(out.minpos.y, q[1]), out.maxpos.y = std::fmax(out.maxpos.y, q[1]);
        out.minpos.z = std::fmin(out.minpos.z, q[2]), out.maxpos.z = std::fmax(out.maxpos.z, q[2]);
    }
    return out;
}

namespace {

bool swingHasData(const cSwingModel& g) { return g.getSwing() && g.getSwing()->getRecords(); }

// The swing additions to a model's primitive loop.
class SwingLoop final : public modeldraw::PrimitiveHook {
public:
    // The unit's box is taken once here, so the world sphere must be current. The swing and unit
    // are kept by reference and must outlive the loop.
    SwingLoop(const cSwingModel& g, const uBaseModel& unit, const rModel* model, bool primitiveBoxes)
        : mSwing(g), mUnit(unit), mpModel(model), mPrimitiveBoxes(primitiveBoxes), mBox(unitBox(unit)) {}
    void begin(cDraw*) override { mSwing.beginDraw(mState); }
    void select(uint32_t i) override { cSwingModel::selectPrimitive(mState, i); }
    void material(cDraw* d, bool changed, uint32_t no) override {
        // A changed material may have set its own selection, so the swing object is selected
        // again.
        if (changed) d->selectDefault(uSwingModel::kSwingSelect, uSwingModel::kSwingObject);
        // A side without a record stays zero, which makes losing a record count as a change too.
        Bound now{no, {0, 0}, {0, 0}};
        for (int s = 0; s < 2; ++s)
            if (const rSwing::Record* r = mState.mSide[s].mpCurrent) now.mView[s] = r->mViewWord, now.mPresent[s] = r->present();
        // Skips rebinding when material and records match the last binding. mBound covers the
        // first call: material 0 with no records equals the zeroed mLast and would otherwise be
        // skipped.
        if (mBound && now == mLast) return;
        mSwing.bindSwingTextures(d, mState);
        mLast = now;
        mBound = true;
    }
    void beforeDraw(cDraw* d, const ModelPrimitive& p) override {
        // Falls back to the unit's box when per-primitive boxes are off or the model has no bounds
        // for this one.
        const ModelPrimitiveBounds* b = mPrimitiveBoxes && mpModel ? mpModel->getBounds(p) : nullptr;
        mSwing.setupPrimitive(d, b ? uSwingModel::primitiveBox(*b, mUnit.mWorldMatrix) : mBox, mState);
    }
    void end(cDraw* d) override { d->selectDefault(uSwingModel::kSwingSelect, uSwingModel::kSwingSelect); }

private:
    struct Bound {
        uint32_t mMaterial;
        uint32_t mView[2];
        uint8_t mPresent[2];
        bool operator==(const Bound&) const = default;
    };
    const cSwingModel& mSwing;
    const uBaseModel& mUnit;
    const rModel* mpModel;
    bool mPrimitiveBoxes;
    aabb mBox;
    cSwingModel::DrawState mState{};
    Bound mLast{};
    bool mBound = false;
};

// After the model: no later unit inherits the swing streams.
void clearSwingStreams(cDraw* draw) {
    if (!draw) return;
    // Stream 0 is left alone; only the added streams 1 to 3 are emptied.
    for (uint32_t s = 1; s <= 3; ++s) {
        draw->setStreamFormat(s, 0);
        draw->setStream(s, nullptr, 0, 0);
    }
}

} // namespace

// ---- uSwingModel ----

void uSwingModel::createPropertyList(KxPropertyList* list) {
    uBaseModel::createPropertyList(list);
    mSwing.createPropertyList(list);
}

void uSwingModel::draw(cDraw* draw) {
    uBaseModel::draw(draw);
    clearSwingStreams(draw);
}

void uSwingModel::setupObjectDraw(cDraw* draw) {
    uBaseModel::setupObjectDraw(draw);
    mSwing.setupDraw(draw, unitBox(*this));
    // Follows the base setup so that this choice of vertex path is the one that stands.
    draw->selectDefault(kVertexPath, kVertexPath);
}

void uSwingModel::drawPrimitives(cDraw* draw, rModel* model, nDraw::Material** materials, const vector4& c,
                                 int32_t v, int32_t s) {
    if (!swingHasData(mSwing)) {
        uBaseModel::drawPrimitives(draw, model, materials, c, v, s);
        return;
    }
    SwingLoop loop(mSwing, *this, model, true);
    drawPrimitiveLoop(draw, model, materials, c, v, &loop);
}

// ---- uSwingJointModel ----

void uSwingJointModel::createPropertyList(KxPropertyList* list) {
    uModel::createPropertyList(list);
    mSwing.createPropertyList(list);
}

void uSwingJointModel::draw(cDraw* draw) {
    uModel::draw(draw);
    clearSwingStreams(draw);
}

void uSwingJointModel::setupObjectDraw(cDraw* draw) {
    uModel::setupObjectDraw(draw);
    mSwing.setupDraw(draw, unitBox(*this));
    // The skinned path needs the joint variant of the swinging vertex shader, chosen after the
    // base setup for the same reason.
    draw->selectDefault(uSwingModel::kVertexPath, uSwingModel::kJointVertexPath);
    float* b = static_cast<float*>(draw->writeBlock(uSwingModel::kBoxBlock));
    if (!b || !mpModel) return;
    const float e = mpModel->mBoxExtent;
    const vector4& o = mpModel->mBoxOrigin;
    // A file's extent of 0 would put infinities into the shader constants.
    const float inv = e != 0.0f && std::isfinite(1.0f / e) ? 1.0f / e : 0.0f;
    // The first four values map positions into the box, the next four map back. With extent 4 and
    // origin x 2, inv is 0.25 and b[1] is -0.5, so x = 6 gives 1, and 1 * 4 + 2 gives 6 again.
    b[0] = inv, b[1] = -o.x * inv, b[2] = -o.y * inv, b[3] = -o.z * inv;
    b[4] = e, b[5] = o.x, b[6] = o.y, b[7] = o.z;
}

void uSwingJointModel::drawPrimitives(cDraw* draw, rModel* model, nDraw::Material** materials, const vector4& c,
                                      int32_t v, int32_t s) {
    if (!swingHasData(mSwing) || mJointNum == 0) {
        uModel::drawPrimitives(draw, model, materials, c, v, s);
        return;
    }
    // Bounds carried through the world matrix alone would miss what the joints do to the vertices,
    // so every primitive uses the unit's box.
    SwingLoop loop(mSwing, *this, model, false);
    drawJointPrimitiveLoop(draw, model, materials, c, &loop);
}
