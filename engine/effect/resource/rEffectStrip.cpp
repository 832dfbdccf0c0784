/*
 * Loads strips of vertices and triangles grouped in parts, and computes points on them, in strip
 * space or following a model. load proves every part before keeping the data, so the later
 * look-ups check only the numbers their callers pass. Each public form packs its scale, offset,
 * model and joint into a Place and hands it to gather or one of the blend methods; these fetch
 * vertices, put each through place, and then mix the placed results. Model forms read the model's
 * matrices at the time of the call, so the answer follows its current pose.
 */
#include "engine/effect/resource/rEffectStrip.h"

#include "engine/collision/KxInterpCurve.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/resource/EffectFile.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rEffectStrip, cResource)

struct rEffectStrip::Vertex {
    float p[3];
    uint8_t joint[4];
    float n[3];
    uint8_t weight[3];   // of joints 1-3, in 255ths
};

// Where the points go: strip space (no model form), or a model form with
// or without its model.
struct rEffectStrip::Place {
    const vector3* s;
    const vector3* o;   // the offset of the forms that take one
    uModel* model;
    uint8_t J;
    bool modelForm;
};

namespace {

vector4 v4(float x, float y, float z) { return {x, y, z, 0.0f}; }

// Lengths below the epsilon stay as they are.
vector4 normalised(const vector4& v) {
    const float l = floatSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (l < kNormaliseEpsilon) return v4(v.x, v.y, v.z);
    return v4(v.x / l, v.y / l, v.z / l);
}

// Treats the point as a row vector, so the translation sits in row 3 of the matrix. Pass w = 1 for
// positions and w = 0 for normals, which must turn without moving. The result's own w is 0 either
// way.
vector4 rowTransform(float x, float y, float z, float w, const matrix44& m) {
    return v4(x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + w * m.m[3][0],
              x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + w * m.m[3][1],
              x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + w * m.m[3][2]);
}

vector4 add(const vector4& a, const vector4& b) { return v4(a.x + b.x, a.y + b.y, a.z + b.z); }
vector4 sub(const vector4& a, const vector4& b) { return v4(a.x - b.x, a.y - b.y, a.z - b.z); }
vector4 mul(const vector4& a, float k) { return v4(a.x * k, a.y * k, a.z * k); }

// Accepts null so that failure paths can clear optional outputs without testing them first.
void zero(vector4* v) {
    if (v) *v = v4(0, 0, 0);
}

} // namespace

rEffectStrip::rEffectStrip() { mAttr = 22; }

rEffectStrip::~rEffectStrip() { freeData(); }

void rEffectStrip::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_U32, "mParamBuffSize", &mDataSize, PF_NOSAVE);
    list->addField(this, PT_U32, "mPartsNum", &mPartNum, PF_NOSAVE);
    list->addField(this, PT_U32, "mJointNum", &mJointNum, PF_NOSAVE);
    list->addField(this, PT_U32, "mTotalVertexNum", &mTotalVertexNum, PF_NOSAVE);
    list->addField(this, PT_U32, "mTotalIndexNum", &mTotalIndexNum, PF_NOSAVE);
}

void rEffectStrip::freeData() { effectfile::releaseData(DTI, mpData, mDataSize); }

// The counts change only once the new block is in place. Null counts leave the old ones standing,
// so a caller that passes none must see that they still describe the data.
bool rEffectStrip::allocData(uint32_t size, const Counts* counts) {
    if (!effectfile::replaceData(DTI, mpData, mDataSize, size)) return false;
    if (counts) {
        mPartNum = counts->parts;
        mJointNum = counts->joints;
        mTotalVertexNum = counts->vertices;
        mTotalIndexNum = counts->indices;
    }
    return true;
}

// Every part lies in the data with its vertices and triangles (the second
// word of a part is its triangle count), and every triangle names vertices
// of its part.
bool rEffectStrip::checkParts(const uint8_t* data, uint32_t size, uint32_t parts) const {
    if (uint64_t(parts) * 4 > size) return false;
    for (uint32_t p = 0; p < parts; ++p) {
        const uint64_t at = loadLE<uint32_t>(data + 4 * p);
        if (at + 8 > size) return false;
        const uint64_t v = loadLE<uint32_t>(data + at), t = loadLE<uint32_t>(data + at + 4);
        // These are 64-bit values because a 32-bit count times the record size could wrap and pass
        // the test below.
        const uint64_t tris = at + 8 + v * kVertexSize;
        if (tris + t * kTriangleSize > size) return false;
        for (uint64_t k = 0; k < t; ++k) {
            const uint8_t* tri = data + tris + k * kTriangleSize;
            // A part with no vertices fails here on its first triangle, since no index is below 0.
            for (int c = 0; c < 3; ++c)
                if (loadLE<uint16_t>(tri + 2 * c) >= v) return false;
        }
    }
    return true;
}

bool rEffectStrip::load(KxStream* stream) {
    unload();
    effectfile::TempBlock file;
    if (!effectfile::readWhole(stream, file) || file.size() < kHeaderSize) return false;
    const uint8_t* b = file.data();
    if (loadLE<uint32_t>(b) != kMagic || loadLE<uint32_t>(b + 4) != kVersion) return false;
    const uint32_t size = loadLE<uint32_t>(b + 8);
    const Counts c = {loadLE<uint32_t>(b + 16), loadLE<uint32_t>(b + 20), loadLE<uint32_t>(b + 24),
                      loadLE<uint32_t>(b + 28)};
    // The check runs on the file's bytes before anything is allocated or copied. The getters read
    // part offsets and triangle indices without testing them again, so it must stay ahead of the
    // copy.
    if (size > file.size() - kHeaderSize || !checkParts(b + kHeaderSize, size, c.parts)) return false;
    if (!allocData(size, &c)) {
        unload();
        return false;
    }
    std::memcpy(mpData, b + kHeaderSize, size);
    return true;
}

bool rEffectStrip::save(KxStream* stream) {
    if (!mpData) return false;
    // Zeroing the header matters: the word at byte 12 is not set below and load does not read it,
    // so it is written as 0.
    uint8_t h[kHeaderSize] = {};
    storeLE<uint32_t>(h, kMagic);
    storeLE<uint32_t>(h + 4, kVersion);
    storeLE<uint32_t>(h + 8, mDataSize);
    storeLE<uint32_t>(h + 16, mPartNum);
    storeLE<uint32_t>(h + 20, mJointNum);
    storeLE<uint32_t>(h + 24, mTotalVertexNum);
    storeLE<uint32_t>(h + 28, mTotalIndexNum);
    return effectfile::writeWhole(stream, h, kHeaderSize, mpData, mDataSize);
}

void rEffectStrip::unload() {
    freeData();
    mPartNum = mJointNum = mTotalVertexNum = mTotalIndexNum = 0;
    mAttr = 22;
}

// Gives 0 for an absent part as well as for an empty one. fetch relies on this to refuse every
// vertex of a part that does not exist.
uint32_t rEffectStrip::getPartVertexCount(uint32_t part) const {
    if (!mpData || part >= mPartNum) return 0;
    return loadLE<uint32_t>(mpData + loadLE<uint32_t>(mpData + 4 * part));
}

uint32_t rEffectStrip::getPartTriangleCount(uint32_t part) const {
    if (!mpData || part >= mPartNum) return 0;
    return loadLE<uint32_t>(mpData + loadLE<uint32_t>(mpData + 4 * part) + 4);
}

bool rEffectStrip::fetch(uint32_t part, uint32_t i, Vertex* out) const {
    if (i >= getPartVertexCount(part)) return false;
    // The 8 skips the part's two counts. Copying bytes avoids any need for the record to be
    // aligned, and the byte at offset 28, just before the weights, is passed over. When the index
    // is refused, out stays as it was.
    const uint8_t* v = mpData + loadLE<uint32_t>(mpData + 4 * part) + 8 + size_t(i) * kVertexSize;
    std::memcpy(out->p, v, 12);
    std::memcpy(out->joint, v + 12, 4);
    std::memcpy(out->n, v + 16, 12);
    std::memcpy(out->weight, v + 29, 3);
    return true;
}

bool rEffectStrip::fetchTriangle(uint32_t part, uint32_t n, uint32_t (&out)[3]) const {
    if (n >= getPartTriangleCount(part)) return false;
    const uint8_t* p = mpData + loadLE<uint32_t>(mpData + 4 * part);
    // The triangles follow the vertices directly, so the part's vertex count is needed to find
    // them.
    const uint8_t* tri = p + 8 + size_t(loadLE<uint32_t>(p)) * kVertexSize + size_t(n) * kTriangleSize;
    for (int c = 0; c < 3; ++c) out[c] = loadLE<uint16_t>(tri + 2 * c);
    return true;
}

// The blend of R(j) x W(j) over the vertex's joints; a joint number that
// maps to no joint of both the resource and the unit follows the model's
// own matrix. Column c is scaled by s's component c.
matrix44 rEffectStrip::skinOf(const Vertex& v, uModel* model, const vector3& s) {
    const rModel* res = model->mpModel;
    auto joint = [&](uint8_t no) -> matrix44 {
        const uint8_t k = res ? res->getJointIndex(no) : rModel::kNoJoint;
        // Without a resource k is already kNoJoint, so the first test returns before res is read.
        // The same joint must exist in both the resource and the unit because each supplies one of
        // the two matrices.
        if (k == rModel::kNoJoint || k >= res->mJointNum || k >= model->mJointNum || !res->mpInvBindMatrices)
            return model->getJointMatrix(-1);
        return res->mpInvBindMatrices[k] * model->mJoint[k].getWorldMatrix();
    };
    matrix44 r = {};
    auto accumulate = [&](const matrix44& j, float w) {
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) r.m[a][b] += w * j.m[a][b];
    };
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        if (!v.weight[k]) continue;
        const float w = float(v.weight[k]) / 255.0f;
        sum += w;
        accumulate(joint(v.joint[k + 1]), w);
    }
    // Joint 0 takes the remainder, which keeps the total weight at 1. Stored weights of 51, 102
    // and 0 give joints 1 and 2 the shares 0.2 and 0.4, and joint 0 gets 0.4. With all three at 0
    // the vertex follows joint 0 alone.
    accumulate(joint(v.joint[0]), 1.0f - sum);
    const float scale[3] = {s.x, s.y, s.z};
    // Row 3 is scaled too, so the scale acts on the finished position, translation included, and
    // not on the vertex before it is posed.
    for (int a = 0; a < 4; ++a)
        for (int c = 0; c < 3; ++c) r.m[a][c] *= scale[c];
    return r;
}

// Gives the matrix place would use for this vertex, but not the step before it: the caller must
// first subtract the model's box origin and divide by its extent to get the same position. It does
// not test whether place would choose skinning for this model.
bool rEffectStrip::computeSkinMatrix(const uModel* model, uint32_t part, uint32_t i, const vector3& s,
                                     matrix44* out) const {
    Vertex v;
    if (!model || !out || !fetch(part, i, &v)) return false;
    *out = skinOf(v, const_cast<uModel*>(model), s);
    return true;
}

// Turns one fetched vertex into a position and, if asked, a normal, in one of three ways: strip
// space, blended joints, or a single joint's matrix. A model form with no model falls back to
// strip space but keeps its offset. In strip space the normal is passed on as stored, neither
// scaled nor normalised.
void rEffectStrip::place(const Vertex& v, const Place& at, vector4* pos, vector4* normal) const {
    const vector3& s = *at.s;
    const vector4 sp = v4(s.x * v.p[0], s.y * v.p[1], s.z * v.p[2]);
    const vector4 n = v4(v.n[0], v.n[1], v.n[2]);
    if (!at.modelForm || !at.model) {
        *pos = at.o ? add(sp, v4(at.o->x, at.o->y, at.o->z)) : sp;
        if (normal) *normal = n;
        return;
    }
    uModel* model = at.model;
    const rModel* res = model->mpModel;
    // Skinning needs a strip with joints and a model with at least as many. In this branch the
    // offset and J have no effect. With a box origin of 10 and an extent of 20, a coordinate of 15
    // becomes 0.25 before the joints are applied.
    if (mJointNum && res && model->mJointNum >= mJointNum) {
        // Vertex space to unit space, then the blended joints. A flat
        // model's range of 0 is taken as 1 rather than scaling to infinity.
        const float k = 1.0f / (res->mBoxExtent > 0.0f ? res->mBoxExtent : 1.0f);
        const matrix44 skin = skinOf(v, model, s);
        *pos = rowTransform((v.p[0] - res->mBoxOrigin.x) * k, (v.p[1] - res->mBoxOrigin.y) * k,
                            (v.p[2] - res->mBoxOrigin.z) * k, 1.0f, skin);
        if (normal) *normal = normalised(rowTransform(n.x, n.y, n.z, 0.0f, skin));
        return;
    }
    // Here the scale and offset are applied before the matrix, so both are in the joint's own
    // space and turn with it. kModelJoint selects the model's own matrix.
    const matrix44& M = model->getJointMatrix(at.J == kModelJoint ? -1 : int32_t(at.J));
    const vector4 p = at.o ? add(sp, v4(at.o->x, at.o->y, at.o->z)) : sp;
    *pos = rowTransform(p.x, p.y, p.z, 1.0f, M);
    if (normal) *normal = normalised(rowTransform(n.x, n.y, n.z, 0.0f, M));
}

// Places a list of vertices, all or none. Every index is tested before the first is placed, so one
// bad index leaves n zeroed results and no mixture of real and cleared points. A count of 0
// succeeds, even with null indices.
bool rEffectStrip::gather(uint32_t part, const uint32_t* indices, uint32_t n, const Place& at, vector4* pos,
                          vector4* normals) const {
    if (!pos || (n && !indices)) return false;
    Vertex v;
    for (uint32_t k = 0; k < n; ++k)
        if (indices[k] >= getPartVertexCount(part)) {
            for (uint32_t z = 0; z < n; ++z) zero(&pos[z]), zero(normals ? &normals[z] : nullptr);
            return false;
        }
    for (uint32_t k = 0; k < n; ++k) {
        fetch(part, indices[k], &v);
        place(v, at, &pos[k], normals ? &normals[k] : nullptr);
    }
    return true;
}

// Both ends are placed before they are mixed, so each can follow its own joints. t is not clamped:
// 0 gives i0, 1 gives i1, and values outside that range run on along the line. Mixing shortens
// normals, hence the normalising afterwards.
bool rEffectStrip::blendLinear(uint32_t part, uint32_t i0, uint32_t i1, float t, const Place& at, vector4* pos,
                               vector4* normal) const {
    Vertex a, b;
    if (!pos || !fetch(part, i0, &a) || !fetch(part, i1, &b)) return zero(pos), zero(normal), false;
    vector4 p0, p1, n0, n1;
    place(a, at, &p0, &n0);
    place(b, at, &p1, &n1);
    *pos = add(p0, mul(sub(p1, p0), t));
    if (normal) *normal = normalised(add(n0, mul(sub(n1, n0), t)));
    return true;
}

// The curve runs from i0 to i1 only; i2 just sets the direction of arrival. The tangents are the
// differences q1 - q0 at the start and q2 - q1 at the end.
bool rEffectStrip::blendHermite(uint32_t part, uint32_t i0, uint32_t i1, uint32_t i2, float t, const Place& at,
                                vector4* pos, vector4* normal) const {
    Vertex a, b, c;
    if (!pos || !fetch(part, i0, &a) || !fetch(part, i1, &b) || !fetch(part, i2, &c))
        return zero(pos), zero(normal), false;
    vector4 p[3], n[3];
    place(a, at, &p[0], &n[0]);
    place(b, at, &p[1], &n[1]);
    place(c, at, &p[2], &n[2]);
    const float t2 = t * t, t3 = t2 * t;
    // At t = 0.5 the factors are 0.5, 0.125, 0.5 and -0.125. For coordinates 0, 8 and 8 that gives
    // 0 + 1 + 4 - 0 = 5, past the midpoint because the curve slows towards i1.
    const float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = 3 * t2 - 2 * t3, h11 = t3 - t2;
    auto curve = [&](const vector4* q) {
        return add(add(mul(q[0], h00), mul(sub(q[1], q[0]), h10)), add(mul(q[1], h01), mul(sub(q[2], q[1]), h11)));
    };
    *pos = curve(p);
    if (normal) *normal = normalised(curve(n));
    return true;
}

bool rEffectStrip::blendLagrange(uint32_t part, const uint32_t (&i)[4], uint32_t k, float t, const Place& at,
                                 vector4* pos, vector4* normal) const {
    Vertex v[4];
    for (int c = 0; c < 4; ++c)
        if (!pos || !fetch(part, i[c], &v[c])) return zero(pos), zero(normal), false;
    vector3 p[4], n[4];
    for (int c = 0; c < 4; ++c) {
        vector4 a, b;
        place(v[c], at, &a, &b);
        p[c] = {a.x, a.y, a.z, 0.0f};
        n[c] = {b.x, b.y, b.z, 0.0f};
    }
    // k picks a third of the curve and t the place within it, so k = 1 with t = 0.5 gives u = 0.5.
    // Neither is clamped, so k is meant to be 0 to 2 and t 0 to 1.
    const float u = float(k) * 0.33333334f + t * 0.33333334f;
    KxLagrangeCurve3 curve(p);
    vector3 r;
    curve.evaluate(r, u);
    *pos = v4(r.x, r.y, r.z);
    if (normal) {
        // The one curve object serves twice. The position must be evaluated and stored before the
        // normals replace its points, and both use the same u.
        curve.setPoints(n);
        curve.evaluate(r, u);
        *normal = normalised(v4(r.x, r.y, r.z));
    }
    return true;
}

// Mixes the corners of triangle n by the weights as given; they should add up to 1, as they are
// not rescaled. Weights 0.5, 0.25 and 0.25 on coordinates 0, 4 and 8 give 3.
bool rEffectStrip::blendTriangle(uint32_t part, uint32_t n, float b0, float b1, float b2, const Place& at,
                                 vector4* pos, vector4* normal) const {
    uint32_t tri[3];
    Vertex v[3];
    if (!pos || !fetchTriangle(part, n, tri)) return zero(pos), zero(normal), false;
    // The results of fetch are not tested because checkParts has proved each triangle index to be
    // below the part's vertex count.
    for (int c = 0; c < 3; ++c) fetch(part, tri[c], &v[c]);
    vector4 p[3], q[3];
    for (int c = 0; c < 3; ++c) place(v[c], at, &p[c], &q[c]);
    *pos = add(add(mul(p[0], b0), mul(p[1], b1)), mul(p[2], b2));
    if (normal) *normal = normalised(add(add(mul(q[0], b0), mul(q[1], b1)), mul(q[2], b2)));
    return true;
}

// ---- the forms ----

namespace {
// Stands for "no offset" in the strip-space forms and in the position-only model forms.
const vector3* none = nullptr;
} // namespace

#define STRIP_PLACE(s) Place{&(s), none, nullptr, 0, false}
// Takes the addresses of its first argument and of whatever o points to, so use it directly in the
// call that consumes it.
#define MODEL_PLACE(s, o, model, J) Place{&(s), (o), (model), (J), true}

bool rEffectStrip::getVertex(uint32_t part, uint32_t i, const vector3& s, vector4* pos, vector4* normal) const {
    return gather(part, &i, 1, STRIP_PLACE(s), pos, normal);
}
bool rEffectStrip::gatherPoints(uint32_t part, const uint32_t* indices, uint32_t n, const vector3& s, vector4* pos,
                                vector4* normals) const {
    return gather(part, indices, n, STRIP_PLACE(s), pos, normals);
}
bool rEffectStrip::getInterpolatedPoint(uint32_t part, uint32_t i0, uint32_t i1, float t, const vector3& s,
                                        vector4* pos, vector4* normal) const {
    return blendLinear(part, i0, i1, t, STRIP_PLACE(s), pos, normal);
}
bool rEffectStrip::getHermitePoint(uint32_t part, uint32_t i0, uint32_t i1, uint32_t i2, float t, const vector3& s,
                                   vector4* pos, vector4* normal) const {
    return blendHermite(part, i0, i1, i2, t, STRIP_PLACE(s), pos, normal);
}
bool rEffectStrip::getLagrangePoint(uint32_t part, const uint32_t (&i)[4], uint32_t k, float t, const vector3& s,
                                    vector4* pos, vector4* normal) const {
    return blendLagrange(part, i, k, t, STRIP_PLACE(s), pos, normal);
}
bool rEffectStrip::getTrianglePoint(uint32_t part, uint32_t n, float b0, float b1, float b2, const vector3& s,
                                    vector4* pos, vector4* normal) const {
    return blendTriangle(part, n, b0, b1, b2, STRIP_PLACE(s), pos, normal);
}

// As in the other model forms, the null test on model comes after the work. Without a model the
// outputs still receive the scaled and offset strip-space point, but the result is false, so a
// caller can use the point and still know that no model was followed.
bool rEffectStrip::getVertexOnModel(uint32_t part, uint32_t i, const vector3& o, const vector3& s, uModel* model,
                                    uint8_t J, vector4* pos, vector4* normal) const {
    return gather(part, &i, 1, MODEL_PLACE(s, &o, model, J), pos, normal) && model;
}
bool rEffectStrip::gatherPointsOnModel(uint32_t part, const uint32_t* indices, uint32_t n, const vector3& o,
                                       const vector3& s, uModel* model, uint8_t J, vector4* pos,
                                       vector4* normals) const {
    return gather(part, indices, n, MODEL_PLACE(s, &o, model, J), pos, normals) && model;
}
bool rEffectStrip::getInterpolatedSkinnedPoint(uint32_t part, uint32_t i0, uint32_t i1, float t, const vector3& o,
                                               const vector3& s, uModel* model, uint8_t J, vector4* pos,
                                               vector4* normal) const {
    return blendLinear(part, i0, i1, t, MODEL_PLACE(s, &o, model, J), pos, normal) && model;
}
bool rEffectStrip::getHermitePointOnModel(uint32_t part, uint32_t i0, uint32_t i1, uint32_t i2, float t,
                                          const vector3& o, const vector3& s, uModel* model, uint8_t J, vector4* pos,
                                          vector4* normal) const {
    return blendHermite(part, i0, i1, i2, t, MODEL_PLACE(s, &o, model, J), pos, normal) && model;
}
bool rEffectStrip::getLagrangePointOnModel(uint32_t part, const uint32_t (&i)[4], uint32_t k, float t,
                                           const vector3& o, const vector3& s, uModel* model, uint8_t J,
                                           vector4* pos, vector4* normal) const {
    return blendLagrange(part, i, k, t, MODEL_PLACE(s, &o, model, J), pos, normal) && model;
}
bool rEffectStrip::getTrianglePointOnModel(uint32_t part, uint32_t n, float b0, float b1, float b2, const vector3& o,
                                           const vector3& s, uModel* model, uint8_t J, vector4* pos,
                                           vector4* normal) const {
    return blendTriangle(part, n, b0, b1, b2, MODEL_PLACE(s, &o, model, J), pos, normal) && model;
}

// From here on the forms give positions alone: they take no offset and write no normal. They
// otherwise follow the same paths as the forms above.
bool rEffectStrip::getVertexPositionOnModel(uint32_t part, uint32_t i, const vector3& s, uModel* model, uint8_t J,
                                            vector4* pos) const {
    return gather(part, &i, 1, MODEL_PLACE(s, none, model, J), pos, nullptr) && model;
}
bool rEffectStrip::gatherPositionsOnModel(uint32_t part, const uint32_t* indices, uint32_t n, const vector3& s,
                                          uModel* model, uint8_t J, vector4* pos) const {
    return gather(part, indices, n, MODEL_PLACE(s, none, model, J), pos, nullptr) && model;
}
bool rEffectStrip::gatherPartPositionsOnModel(uint32_t part, const vector3& s, uModel* model, uint8_t J, vector4* out,
                                              uint32_t capacity) const {
    const uint32_t v = getPartVertexCount(part);
    // The part number is tested separately because an absent part reports 0 vertices and would
    // otherwise pass as an empty one. The capacity is tested before any write, so a buffer that is
    // too small is left untouched, not zeroed as gather would do.
    if (!out || part >= mPartNum || v > capacity) return false;
    Vertex x;
    for (uint32_t i = 0; i < v; ++i) {
        fetch(part, i, &x);
        place(x, MODEL_PLACE(s, none, model, J), &out[i], nullptr);
    }
    // An empty part with a model succeeds and writes nothing.
    return model != nullptr;
}
bool rEffectStrip::getInterpolatedPositionOnModel(uint32_t part, uint32_t i0, uint32_t i1, float t, const vector3& s,
                                                  uModel* model, uint8_t J, vector4* pos) const {
    return blendLinear(part, i0, i1, t, MODEL_PLACE(s, none, model, J), pos, nullptr) && model;
}
bool rEffectStrip::getHermitePositionOnModel(uint32_t part, uint32_t i0, uint32_t i1, uint32_t i2, float t,
                                             const vector3& s, uModel* model, uint8_t J, vector4* pos) const {
    return blendHermite(part, i0, i1, i2, t, MODEL_PLACE(s, none, model, J), pos, nullptr) && model;
}
bool rEffectStrip::getLagrangePositionOnModel(uint32_t part, const uint32_t (&i)[4], uint32_t k, float t,
                                              const vector3& s, uModel* model, uint8_t J, vector4* pos) const {
    return blendLagrange(part, i, k, t, MODEL_PLACE(s, none, model, J), pos, nullptr) && model;
}
