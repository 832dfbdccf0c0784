/*
 * Holds a grass resource: a vertex block, the clusters that draw ranges of it, a bounding box tree
 * over those clusters and a fixed set of settings. Loading checks the header, fills the vertex
 * buffer, reads the clusters while queueing their boxes, builds the tree from that queue, then
 * reads the settings. Tree boxes point at clusters that the cluster list owns, so the tree is
 * cleared before the clusters are deleted. A setting carries two blade shapes that its rebuild
 * step works out from scale, aspect, chain parameters and a weight curve.
 */
#include "engine/environment/rGrass.h"

#include "engine/app/sResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/environment/sGrass.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/rTexture.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rGrass, cResource)
KX_IMPLEMENT_CLASS_FLAGS(rGrass::cCluster, KxObject, "rGrass::cCluster", 0)
KX_IMPLEMENT_CLASS_FLAGS(rGrass::cChainGrass, KxObject, "rGrass::cChainGrass", 0)
KX_IMPLEMENT_CLASS_FLAGS(rGrass::cSetting, KxObject, "rGrass::cSetting", 0)

namespace {

constexpr float kEps = 1.1920929e-7f;
// Shared by all trees: memory is freed through whatever is set at that moment, so the allocator
// must not change while nodes or boxes are alive.
constinit KxAllocator* gTreeAllocator = nullptr;

struct V4 {
    float x, y, z, w;
};
V4 add(V4 a, V4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
V4 sub(V4 a, V4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
V4 mul(V4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
float len4(V4 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w); }
// Left as it is when too short to divide by.
V4 norm4(V4 a) {
    const float l = len4(a);
    return l < kEps ? a : mul(a, 1.0f / l);
}
V4 norm3(V4 a) {
    a.w = 0.0f;
    return norm4(a);
}
V4 cross3(V4 a, V4 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f}; }
vector4 toV(V4 a) { return {a.x, a.y, a.z, a.w}; }

void writeVec(KxDataWriter& w, const vector4& v) { w.writeF32(v.x), w.writeF32(v.y), w.writeF32(v.z), w.writeF32(v.w); }

rGrass::cSetting* asSetting(void* o) { return static_cast<rGrass::cSetting*>(o); }
float propGetScale(void* o, uint32_t) { return asSetting(o)->mScale; }
void propSetScale(void* o, float v, uint32_t) { asSetting(o)->setScale(v); }
float propGetAspect(void* o, uint32_t) { return asSetting(o)->mAspect; }
void propSetAspect(void* o, float v, uint32_t) { asSetting(o)->setAspect(v); }
template <int N>
KxObject* propGetMap(void* o, uint32_t) {
    rGrass::cSetting* s = asSetting(o);
    return N == 0 ? s->mpAlbedoMap : N == 1 ? s->mpMaskMap : s->mpNormalMap;
}
template <int N>
void propSetMap(void* o, KxObject* v, uint32_t) {
    auto* r = kxCast<cResource>(v);
    rGrass::cSetting* s = asSetting(o);
    if (N == 0) s->setAlbedoMap(r);
    else if (N == 1) s->setMaskMap(r);
    else s->setNormalMap(r);
}

} // namespace

// ---- cluster ----

rGrass::cCluster::cCluster() {
    for (auto& block : mParams)
        for (uint32_t i = 0; i < 8; ++i) block[i] = i < 4 ? vector4{1.0f, 1.0f, 1.0f, 1.0f} : vector4{0.0f, 0.0f, 0.0f, 0.0f};
}

void rGrass::cCluster::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_U32, "mVertexCount", &mVertexCount);
    list->addField(this, PT_U32, "mIndexCount", &mIndexCount);
    list->addField(this, PT_S32, "mVertexBase", &mVertexBase);
    list->addField(this, PT_VECTOR4, "mDequantizationCoordScale", &mDequantizationCoordScale);
    list->addField(this, PT_VECTOR4, "mDequantizationCoordOffset", &mDequantizationCoordOffset);
}

// The record is read whole before a field is set, so a short read leaves the cluster as it was.
bool rGrass::cCluster::read(KxDataReader& r) {
    uint8_t b[kClusterRecord];
    if (r.read(b, kClusterRecord) != kClusterRecord) return false;
    std::memcpy(&mVertexBase, b, 4);
    std::memcpy(&mVertexCount, b + 4, 4);
    std::memcpy(&mIndexCount, b + 8, 4);
    std::memcpy(&mDequantizationCoordScale, b + 12, 16);
    std::memcpy(&mDequantizationCoordOffset, b + 28, 16);
    return true;
}

bool rGrass::cCluster::write(KxDataWriter& w) {
    w.writeS32(mVertexBase);
    w.writeU32(mVertexCount);
    w.writeU32(mIndexCount);
    writeVec(w, mDequantizationCoordScale);
    writeVec(w, mDequantizationCoordOffset);
    return true;
}

void rGrass::cCluster::draw(cDraw* draw, uint32_t total, uint32_t batch, uint32_t start, uint32_t step) const {
    // A batch of 0 draws nothing.
    if (!draw || !batch) return;
    // A total of 250 with a batch of 100 and a step of 400 gives two draws of 100 at base and base
    // + 400, then one of 50 at base + 800. The second argument stays 0, so full batches differ in
    // their base alone.
    int32_t base = mVertexBase + int32_t(start);
    const uint32_t n = total / batch;
    const uint32_t word = draw->itemWord();
    for (uint32_t i = 0; i < n; ++i) {
        draw->addIndexedDraw(batch, 0, base, word);
        base += int32_t(step);
    }
    if (total > n * batch) draw->addIndexedDraw(total - n * batch, 0, base, word);
}

// ---- chain grass ----

void rGrass::cChainGrass::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_VECTOR3, "mDirection", &mDirection);
    list->addField(this, PT_F32, "mPower", &mPower);
    list->addField(this, PT_F32, "mTheta", &mTheta);
}

// ---- setting ----

rGrass::cSetting::cSetting() {
    // Sixteen vertices make two blade shapes of eight, in rows of two. u is 1 for even and 0 for
    // odd vertices, v runs from 1 in the first row to 0 in the last; vertex 10 repeats vertex 2
    // with (1, 0.66667).
    static constexpr float kV[8] = {1.0f, 1.0f, 0.66667f, 0.66667f, 0.33333f, 0.33333f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < 16; ++i) {
        mPositions[i] = mNormals[i] = mSides[i] = {0.0f, 0.0f, 0.0f, 0.0f};
        mTexCoords[i] = {(i & 1) ? 0.0f : 1.0f, kV[i & 7], 0.0f, 0.0f};
    }
    const float t[8] = {0, 1, 1, 1, 1, 1, 1, 1};
    for (uint32_t i = 0; i < 8; ++i) mWeightCurve.t[i] = t[i], mWeightCurve.v[i] = t[i];
}

rGrass::cSetting::~cSetting() {
    setAlbedoMap(nullptr);
    setMaskMap(nullptr);
    setNormalMap(nullptr);
}

void rGrass::cSetting::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "Material", 6);
    const char* maps[3] = {"mpAlbedoMap", "mpMaskMap", "mpNormalMap"};
    const KxPropFn getters[3] = {kxPropFn(&propGetMap<0>), kxPropFn(&propGetMap<1>), kxPropFn(&propGetMap<2>)};
    const KxPropFn setters[3] = {kxPropFn(&propSetMap<0>), kxPropFn(&propSetMap<1>), kxPropFn(&propSetMap<2>)};
    for (int i = 0; i < 3; ++i) {
        KxPropertyNode n;
        n.initCustomAccessor(this, maps[i], "resource", getters[i], setters[i], PF_ACCESSOR, nullptr, nullptr);
        list->addProperty(n);
    }
    list->addField(this, PT_COLOR, "mColorOne", &mColorOne);
    list->addField(this, PT_COLOR, "mColorTwo", &mColorTwo);
    list->addField(this, PT_F32, "mSpecularPower", &mSpecularPower);
    list->addField(this, PT_F32, "mTranslucent", &mTranslucent);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Geometry", 6);
    list->addField(this, PT_F32, "mBegin", &mBegin);
    list->addField(this, PT_F32, "mWidth", &mWidth);
    list->addField(this, PT_F32, "mRatio", &mRatio);
    list->addField(this, PT_HERMITECURVE, "mWeightCurve", &mWeightCurve);
    list->addAccessor(this, PT_F32, "mScale", &propGetScale, &propSetScale, PF_ACCESSOR);
    list->addAccessor(this, PT_F32, "mAspect", &propGetAspect, &propSetAspect, PF_ACCESSOR);
    list->addField(this, PT_CLASS, "mChainGrassParams[0]", &mChainGrassParams[0]);
    list->addField(this, PT_CLASS, "mChainGrassParams[1]", &mChainGrassParams[1]);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
    list->addMarker(PT_GROUP, "Action", 6);
    list->addField(this, PT_F32, "mAmplification", &mAction[0]);
    list->addField(this, PT_F32, "mFrequency", &mAction[1]);
    list->addMarker(PT_GROUPEND, nullptr, 0x02);
}

void rGrass::cSetting::getAction(float out[4]) const {
    out[0] = mAction[0], out[1] = mAction[1];
    // The last two values are loaded atomically so that a concurrent atomic store cannot tear
    // them. Relaxed order does not tie the two together, so they can come from different moments.
    out[2] = std::atomic_ref<const float>(mAction[2]).load(std::memory_order_relaxed);
    out[3] = std::atomic_ref<const float>(mAction[3]).load(std::memory_order_relaxed);
}

// The new reference is taken before the old one goes, so that setting the
// held texture again cannot free it.
void rGrass::cSetting::setTexture(rTexture*& slot, cResource* texture) {
    rTexture* next = nullptr;
    if (texture) {
        // A texture with this attribute bit is not shared by pointer but fetched by its path.
        // getResource hands back a reference of its own, so addRef is for the other branch alone.
        // Without a resource manager the slot ends up empty.
        if (texture->mAttr & 8) {
            if (sResource* m = IResource())
                next = kxCast<rTexture>(m->getResource(&rTexture::DTI, texture->mPath, sResource::FLAG_NOW));
        } else if ((next = kxCast<rTexture>(texture))) {
            next->addRef();
        }
    }
    rTexture* old = slot;
    slot = next;
    if (old) old->release();
}

// The record holds what rebuild worked out, not all it worked from: the weight curve, chain
// parameters and byte colours are not in it, so a rebuild after a load starts from whatever those
// members hold. A false return in the path loop leaves the fields before it already replaced.
bool rGrass::cSetting::read(KxDataReader& r) {
    uint8_t b[kSettingRecord];
    if (r.read(b, kSettingRecord) != kSettingRecord) return false;
    auto f = [&](uint32_t at) {
        float v;
        std::memcpy(&v, b + at, 4);
        return v;
    };
    mWeightAt0 = f(0), mWeightAt1 = f(4), mRatio = f(8);
    std::memcpy(mPositions, b + 12, 256);
    std::memcpy(mNormals, b + 268, 256);
    std::memcpy(mSides, b + 524, 256);
    mScale = f(780), mAspect = f(784), mBegin = f(788), mWidth = f(792);
    for (uint32_t i = 0; i < 4; ++i) mAction[i] = f(796 + 4 * i);
    std::memcpy(&mColorOneF, b + 812, 16);
    std::memcpy(&mColorDiff, b + 828, 16);
    mSpecularPower = f(844);
    for (uint32_t t = 0; t < 3; ++t) {
        uint8_t nb[4];
        if (r.read(nb, 4) != 4) return false;
        uint32_t n;
        std::memcpy(&n, nb, 4);
        cResource* texture = nullptr;
        // The length counts the closing zero that write puts out, so a three letter path is stored
        // as 4; 0 means no texture.
        if (n) {
            // A longer path is outside what the reader holds: the file is refused.
            if (n > kMaxPath) return false;
            char path[kMaxPath + 1];
            if (r.read(path, n) != n) return false;
            // Ends the text even when the file's own bytes lack the zero; the buffer has one byte
            // to spare for n = kMaxPath.
            path[n] = 0;
            if (sResource* m = IResource()) texture = m->getResource(&rTexture::DTI, path, sResource::FLAG_NOW);
        }
        if (t == 0) setAlbedoMap(texture);
        else if (t == 1) setMaskMap(texture);
        else setNormalMap(texture);
        // The setter took its own reference, so the one from getResource goes back here.
        if (texture) texture->release();
    }
    return true;
}

bool rGrass::cSetting::write(KxDataWriter& w) {
    w.writeF32(mWeightAt0);
    w.writeF32(mWeightAt1);
    w.writeF32(mRatio);
    for (const vector4& v : mPositions) writeVec(w, v);
    for (const vector4& v : mNormals) writeVec(w, v);
    for (const vector4& v : mSides) writeVec(w, v);
    for (float v : {mScale, mAspect, mBegin, mWidth}) w.writeF32(v);
    float action[4];
    getAction(action);
    for (float v : action) w.writeF32(v);
    writeVec(w, mColorOneF);
    writeVec(w, mColorDiff);
    w.writeF32(mSpecularPower);
    for (const rTexture* t : {mpAlbedoMap, mpMaskMap, mpNormalMap}) {
        if (!t) {
            w.writeU32(0);
            continue;
        }
        const uint32_t n = uint32_t(std::strlen(t->mPath)) + 1;
        w.writeU32(n);
        w.write(t->mPath, n);
    }
    return true;
}

// Lays out the two blade shapes as four rows of two vertices, then derives weights, normals and
// colours. L is half the width of a row and W the distance between rows: scale 1 and aspect 3 give
// L = 1 and W = 2. Both are held at 0.01 or more so that a row or segment cannot shrink to
// nothing.
void rGrass::cSetting::rebuild() {
    const float L = mScale < 0.01f ? 0.01f : mScale;
    float W = mAspect * mScale * 0.6666667f;
    if (W < 0.01f) W = 0.01f;
    mWeightAt0 = mWeightCurve.evaluate(0.0f);
    mWeightAt1 = mWeightCurve.evaluate(1.0f);
    static constexpr uint32_t kTri[18] = {1, 0, 3, 0, 2, 3, 4, 3, 2, 3, 4, 5, 5, 4, 7, 4, 6, 7};
    for (uint32_t k = 0; k < 2; ++k) {
        const cChainGrass& chain = mChainGrassParams[k];
        float Fx = chain.mDirection.x * chain.mPower, Fy = chain.mDirection.y * chain.mPower,
              Fz = chain.mDirection.z * chain.mPower;
        // G is F turned about Y by theta. F drives one edge of the blade and G the other, so a
        // theta of 0 pulls both edges the same way.
        const float st = std::sin(chain.mTheta), ct = std::cos(chain.mTheta);
        float Gx = Fx * ct + Fz * st, Gy = Fy, Gz = -Fx * st + Fz * ct;
        const float s = std::sin(chain.mTheta * 0.5f), c = std::cos(chain.mTheta * 0.5f);
        // P and Q reach from the blade's centre line to its two edges; A and B are the offsets
        // each edge has gathered from the rows before.
        V4 P{L, 0, 0, 0}, Q{-L, 0, 0, 0}, A{0, 0, 0, 0}, B{0, 0, 0, 0};
        V4 v[8];
        for (uint32_t r = 0; r < 4; ++r) {
            V4& a = v[2 * r];
            V4& b = v[2 * r + 1];
            a = add(P, A);
            b = add(Q, B);
            // Each round pulls the row to distance W from the row before and then sets its two
            // vertices L from their midpoint. The one upsets the other, so a few rounds bring both
            // close; the width comes last and wins. Row 0 has no row before it and gets the width
            // alone.
            for (int pass = 0; pass < 4; ++pass) {
                if (r > 0) {
                    a = add(v[2 * r - 2], mul(norm4(sub(a, v[2 * r - 2])), W));
                    b = add(v[2 * r - 1], mul(norm4(sub(b, v[2 * r - 1])), W));
                }
                const V4 m = mul(add(a, b), 0.5f);
                a = add(m, mul(norm4(sub(a, m)), L));
                b = add(m, mul(norm4(sub(b, m)), L));
            }
            // The pull grows with each row, so the blade droops more towards its last row: an Fy
            // of 10 becomes 5.1, 0.2 and -4.7 as rows 0, 1 and 2 finish.
            Fy -= 4.9f;
            Gy -= 4.9f;
            // The added 1 is the square of the w given to the step below, so the four component
            // step has length W and a zero force cannot divide by zero.
            const float kA = 1.0f / std::sqrt(Fx * Fx + Fy * Fy + Fz * Fz + 1.0f);
            A = add(A, mul(V4{Fx, Fy, Fz, 1.0f}, kA * W));
            // A zero-length turned direction leaves the offsets where they are.
            const float lg = std::sqrt(Gx * Gx + Gy * Gy + Gz * Gz);
            if (lg >= kEps) B = add(B, mul(V4{Gx, Gy, Gz, 0.0f}, W / lg));
            // A quaternion for a turn about the force, built from half of theta. It twists P and Q
            // for the next row; with theta 0 it is the identity and the rows stay untwisted.
            const float qx = kA * Fx * s, qy = kA * Fy * s, qz = kA * Fz * s, qw = c;
            const float m00 = 1 - 2 * (qy * qy + qz * qz), m01 = 2 * (qx * qy + qw * qz), m02 = 2 * (qx * qz - qw * qy);
            const float m10 = 2 * (qx * qy - qw * qz), m11 = 1 - 2 * (qx * qx + qz * qz), m12 = 2 * (qy * qz + qw * qx);
            const float m20 = 2 * (qx * qz + qw * qy), m21 = 2 * (qy * qz - qw * qx), m22 = 1 - 2 * (qx * qx + qy * qy);
            for (V4* p : {&P, &Q}) {
                const V4 o = *p;
                *p = {o.x * m00 + o.y * m10 + o.z * m20, o.x * m01 + o.y * m11 + o.z * m21,
                      o.x * m02 + o.y * m12 + o.z * m22, 0.0f};
            }
            // w has taken part in the lengths above. It is cleared here because the next row
            // measures from these vertices.
            a.w = b.w = 0.0f;
            const V4 side = norm3(sub(b, a));
            mSides[8 * k + 2 * r] = mSides[8 * k + 2 * r + 1] = toV(side);
        }
        for (uint32_t r = 0; r < 4; ++r) {
            // Weights are sampled at about 0, 1/3, 2/3 and 1, one for each row, after the shaping
            // because w was still in use there.
            const float wgt = mWeightCurve.evaluate(float(r) * 0.33333334f);
            v[2 * r].w = v[2 * r + 1].w = wgt;
        }
        V4 n[8] = {};
        for (uint32_t t = 0; t < 18; t += 3) {
            const uint32_t ia = kTri[t], ib = kTri[t + 1], ic = kTri[t + 2];
            V4 pa = v[ia], pb = v[ib], pc = v[ic];
            pa.w = pb.w = pc.w = 0.0f;
            // Each face normal is brought to unit length before it is added, so a large triangle
            // counts no more than a small one. Vertex 0 gathers two faces and vertex 1 one; the
            // sums are normalised below.
            const V4 face = norm3(cross3(sub(pb, pa), sub(pc, pa)));
            n[ia] = add(n[ia], face), n[ib] = add(n[ib], face), n[ic] = add(n[ic], face);
        }
        for (uint32_t i = 0; i < 8; ++i) {
            mPositions[8 * k + i] = toV(v[i]);
            mNormals[8 * k + i] = toV(norm3(n[i]));
        }
    }
    // This is 1/255. The second colour is kept as a difference, so that colour one plus the whole
    // difference gives colour two: bytes 255 and 51 become 1.0 and -0.8. w is left as it stands in
    // both.
    const float k255 = 0.003921569f;
    mColorOneF.x = float(mColorOne.r) * k255, mColorOneF.y = float(mColorOne.g) * k255,
    mColorOneF.z = float(mColorOne.b) * k255;
    mColorDiff.x = float(mColorTwo.r) * k255 - mColorOneF.x, mColorDiff.y = float(mColorTwo.g) * k255 - mColorOneF.y,
    mColorDiff.z = float(mColorTwo.b) * k255 - mColorOneF.z;
}

// ---- cluster tree ----

void rGrass::cClusterTree::setAllocator(KxAllocator* allocator) { gTreeAllocator = allocator; }
KxAllocator* rGrass::cClusterTree::getAllocator() { return gTreeAllocator; }

rGrass::cClusterTree::Node* rGrass::cClusterTree::newNode() {
    void* p = gTreeAllocator ? gTreeAllocator->alloc(sizeof(Node), 16) : nullptr;
    return p ? new (p) Node : nullptr;
}

rGrass::cClusterBox* rGrass::cClusterTree::newBox() {
    void* p = gTreeAllocator ? gTreeAllocator->alloc(sizeof(cClusterBox), 16) : nullptr;
    return p ? new (p) cClusterBox : nullptr;
}

void rGrass::cClusterTree::deleteBox(cClusterBox* box) {
    if (!box) return;
    KxAllocator* a = gTreeAllocator;
    box->~cClusterBox();
    if (a) a->free(box);
}

void rGrass::cClusterTree::deleteNode(Node* node) {
    // Iterative over the second children, recursive over the first: the
    // depth is bounded by the build.
    while (node) {
        deleteNode(node->mpFirst);
        Node* next = node->mpSecond;
        deleteBox(node->mpBox);
        node->~Node();
        if (gTreeAllocator) gTreeAllocator->free(node);
        node = next;
    }
}

rGrass::cClusterTree::~cClusterTree() { clear(); }

void rGrass::cClusterTree::clear() {
    deleteNode(mpRoot);
    mpRoot = nullptr;
    // Pending boxes belong to no node yet, so they are freed apart from the tree. After a build
    // the list is empty and the loop does nothing.
    for (uint32_t i = 0; i < mPending.getLength(); ++i) deleteBox(static_cast<cClusterBox*>(mPending.getElement(i)));
    mPending.setLength(0);
    mItemNum = 0;
}

bool rGrass::cClusterTree::addPending(cCluster* cluster, const aabb& box) {
    cClusterBox* b = newBox();
    if (!b) return false;
    b->mAABB = box;
    b->mpData = cluster;
    b->mOwnership = 0;
    const uint32_t before = mPending.getLength();
    mPending.add(b);
    // An unchanged length means the box was not stored; it is then freed here so that it does not
    // leak.
    if (mPending.getLength() == before) {
        deleteBox(b);
        return false;
    }
    return true;
}

namespace {

// Min plus max is twice the centre; the halving is left out since the values are compared with one
// another alone. Axis 0 is x, 1 is z and 2 is y, the numbering that excludedAxis uses too.
float twiceCentre(const KxObject* o, uint32_t axis) {
    const aabb& a = static_cast<const rGrass::cClusterBox*>(o)->mAABB;
    return axis == 0 ? a.minpos.x + a.maxpos.x : axis == 1 ? a.minpos.z + a.maxpos.z : a.minpos.y + a.maxpos.y;
}

void merge(aabb& into, const aabb& b) {
    into.minpos = {std::fmin(into.minpos.x, b.minpos.x), std::fmin(into.minpos.y, b.minpos.y),
                   std::fmin(into.minpos.z, b.minpos.z), std::fmin(into.minpos.w, b.minpos.w)};
    into.maxpos = {std::fmax(into.maxpos.x, b.maxpos.x), std::fmax(into.maxpos.y, b.maxpos.y),
                   std::fmax(into.maxpos.z, b.maxpos.z), std::fmax(into.maxpos.w, b.maxpos.w)};
}

} // namespace

// Splits the boxes near the median of their centres without sorting: it searches for a plane g
// with about half the centres below it, then swaps lower ones to the front. Returns how many go to
// the first child.
uint32_t rGrass::cClusterTree::partition(KxObject** items, uint32_t count, uint32_t axis) {
    float lo = 1e9f, hi = -1e9f;
    for (uint32_t i = 0; i < count; ++i) {
        const float c = twiceCentre(items[i], axis);
        if (c < lo) lo = c;
        if (c > hi) hi = c;
    }
    float g = (lo + hi) * 0.5f, f = (hi - lo) * 0.5f;
    uint32_t k = 0;
    // Bisection in 16 halving steps. Doubled centres 0, 2, 4, 10 start with g = 5 and f = 5; three
    // lie below, more than the one left, so g drops to 0, then rises to 2.5, where two lie on each
    // side.
    for (int pass = 0; pass < 16; ++pass) {
        k = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (twiceCentre(items[i], axis) < g) ++k;
        if (k > count - k) g -= f;
        else g += f;
        f *= 0.5f;
    }
    uint32_t j = k;
    for (uint32_t i = 0; i < k; ++i) {
        if (twiceCentre(items[i], axis) < g) continue;
        while (j < count && !(twiceCentre(items[j], axis) < g)) ++j;
        if (j >= count) break;
        KxObject* t = items[i];
        items[i] = items[j];
        items[j] = t;
        ++j;
    }
    // Centres that all lie on one side are cut in the middle, so neither child is empty and the
    // recursion ends: five equal centres give k = 0 and a split of 3.
    return (k == 0 || k == count) ? (count + 1) / 2 : k;
}

// Builds the subtree over count boxes, which must be at least 1. A leaf takes its box out of items
// and leaves null, so that build can tell which boxes found no place. Null comes back when this
// node or its own box cannot be allocated.
rGrass::cClusterTree::Node* rGrass::cClusterTree::buildRange(KxObject** items, uint32_t count, uint32_t axis,
                                                             uint32_t excludedAxis, uint32_t depth) {
    Node* node = newNode();
    if (!node) return nullptr;
    if (count == 1) {
        node->mpBox = static_cast<cClusterBox*>(items[0]);
        items[0] = nullptr;   // the leaf owns it now
        return node;
    }
    uint32_t split = (count + 1) / 2;
    // Partitioning can split unevenly, so from kPartitionDepth on the range is simply halved,
    // which keeps the depth bounded.
    if (count > 2 && depth < kPartitionDepth) split = partition(items, count, axis);
    node->mpBox = newBox();
    if (!node->mpBox) {
        deleteNode(node);
        return nullptr;
    }
    // Starts inside out, so that the first merge takes over the child's box. A node handed back
    // has a box, so merging reads it unchecked.
    node->mpBox->mAABB = {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
    // Axes go round 0, 1, 2 and skip the excluded one: from 0 with 1 excluded the next is 2.
    uint32_t next = (axis + 1) % 3;
    if (next == excludedAxis) next = (axis + 2) % 3;
    node->mpFirst = buildRange(items, split, next, excludedAxis, depth + 1);
    if (node->mpFirst) merge(node->mpBox->mAABB, node->mpFirst->mpBox->mAABB);
    if (count > split) {
        node->mpSecond = buildRange(items + split, count - split, next, excludedAxis, depth + 1);
        if (node->mpSecond) merge(node->mpBox->mAABB, node->mpSecond->mpBox->mAABB);
    }
    return node;
}

// Replaces the tree with one over the pending boxes and empties the list. An empty list gives no
// root and true; false means a box found no place, though a partial tree may remain.
bool rGrass::cClusterTree::build(uint32_t excludedAxis) {
    deleteNode(mpRoot);
    mpRoot = nullptr;
    const uint32_t count = mPending.getLength();
    bool ok = true;
    if (count) {
        KxObject** items = mPending.data();
        if (count == 1) {
            mpRoot = buildRange(items, 1, 0, excludedAxis, 0);
        } else {
            // The root splits on x; its children go on with z (or y when z is excluded).
            Node* root = newNode();
            if (root) {
                root->mpBox = newBox();
                if (root->mpBox) {
                    root->mpBox->mAABB = {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
                    const uint32_t split = count < 3 ? (count + 1) / 2 : partition(items, count, 0);
                    const uint32_t axis = excludedAxis == 1 ? 2 : 1;
                    root->mpFirst = buildRange(items, split, axis, excludedAxis, 1);
                    if (root->mpFirst) merge(root->mpBox->mAABB, root->mpFirst->mpBox->mAABB);
                    if (count > split) {
                        root->mpSecond = buildRange(items + split, count - split, axis, excludedAxis, 1);
                        if (root->mpSecond) merge(root->mpBox->mAABB, root->mpSecond->mpBox->mAABB);
                    }
                } else {
                    deleteNode(root);
                    root = nullptr;
                }
            }
            mpRoot = root;
        }
        // Boxes no leaf took (out of memory) go with the list.
        for (uint32_t i = 0; i < count; ++i)
            if (items[i]) {
                deleteBox(static_cast<cClusterBox*>(items[i]));
                ok = false;
            }
        if (!mpRoot) ok = false;
    }
    mItemNum = count;
    mPending.setLength(0);
    return ok;
}

// ---- resource ----

rGrass::rGrass() {
    mAttr = 18;
    mClusters.mAutoDelete = true;
    mAuxList.mAutoDelete = true;
    mSettingList[0].mRatio = 1.0f;
}

rGrass::~rGrass() { unload(); }

rGrass::cCluster* rGrass::getCluster(uint32_t i) const {
    return i < mClusters.getLength() ? static_cast<cCluster*>(mClusters.getElement(i)) : nullptr;
}

void rGrass::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    for (uint32_t i = 0; i < kSettings; ++i) list->addField(this, PT_CLASS, "mSettingList", &mSettingList[i]);
    list->addField(this, PT_CLASS, "mClusters", &mClusters);
    list->addField(this, PT_BOOL, "mUseComp", &mUseComp);
    list->addField(this, PT_F32, "mMaxLength", &mMaxLength);
}

// The settings are not touched and keep their values and textures. The zero vertex count makes a
// later save write no vertex block.
void rGrass::unload() {
    mAuxList.deleteAll();
    mTree.clear();
    mClusters.deleteAll();
    if (mpVertices) mpVertices->release();
    mpVertices = nullptr;
    mVertexNum = 0;
}

bool rGrass::load(KxStream* stream) {
    if (!stream) return false;
    // The old content goes before the header is checked, so even a refused file leaves the
    // resource without vertices or clusters.
    unload();
    KxDataReader r(stream, 4096);
    uint8_t h[25];
    if (r.read(h, 8) != 8) return false;
    uint32_t magic;
    uint16_t version;
    std::memcpy(&magic, h, 4);
    std::memcpy(&version, h + 4, 2);
    if (magic != kMagic || version != kVersion) return false;
    // The tree's nodes come from the grass system's allocator.
    if (!IGrass() || !cClusterTree::getAllocator()) {
        grassLog("grass resource: no grass system");
        return false;
    }
    if (r.read(h + 8, 17) != 17) return false;
    uint32_t shape, num, stride;
    float maxLength;
    std::memcpy(&shape, h + 9, 4);
    std::memcpy(&num, h + 13, 4);
    std::memcpy(&stride, h + 17, 4);
    std::memcpy(&maxLength, h + 21, 4);
    const bool useComp = h[8] != 0;
    // The vertex layouts are fixed: the stride must be the layout's.
    if (stride != (useComp ? kCompressedStride : kPlainStride)) return false;
    // Widened to 64 bits, as a count near 2^32 times the stride would wrap.
    const uint64_t bytes = uint64_t(num) * stride;
    const uint32_t size = stream->getSize();
    // A stream size of 0 is treated as unknown and limits the block to 64 MB. Otherwise the block
    // must fit behind the read position: size 1000 at position 25 leaves 975.
    const uint64_t left = size ? (size > r.tell() ? uint64_t(size - r.tell()) : 0) : (64u << 20);
    if (bytes > left) return false;
    mUseComp = useComp, mShapeType = shape, mVertexNum = num, mVertexStride = stride, mMaxLength = maxLength;
    if (bytes) {
        mpVertices = new nDraw::VertexBuffer(uint32_t(bytes), 0, nullptr);
        void* dst = mpVertices ? mpVertices->lock(0) : nullptr;
        const uint32_t got = dst ? r.read(dst, uint32_t(bytes)) : 0;
        if (dst) mpVertices->unlock();
        // Without a locked buffer the vertex bytes are skipped, so that the cluster count is still
        // read from its right place.
        if (!dst) r.skip(uint32_t(bytes));
        if (dst && got != bytes) {
            unload();
            return false;
        }
    }
    uint8_t cb[4];
    if (r.read(cb, 4) != 4) {
        unload();
        return false;
    }
    uint32_t clusters;
    std::memcpy(&clusters, cb, 4);
    // Stops an absurd count before the loop; a count that is merely too high fails at the first
    // short record.
    if (uint64_t(clusters) * kClusterRecord > (size ? uint64_t(size) : (64u << 20))) {
        unload();
        return false;
    }
    const uint32_t vpb = verticesPerBlade(), ipb = indicesPerBlade();
    for (uint32_t i = 0; i < clusters; ++i) {
        auto* c = new cCluster;
        if (!c) {
            unload();
            return false;
        }
        if (!c->read(r)) {
            delete c;
            unload();
            return false;
        }
        // A cluster whose vertices leave the block, or whose indices reach
        // past its vertices, is left out.
        const int64_t end = int64_t(c->mVertexBase) + c->mVertexCount;
        // Whole blades are counted: with 18 indices and 8 vertices to a blade, 180 indices need 80
        // vertices.
        if (c->mVertexBase < 0 || end > int64_t(num) || uint64_t(c->mIndexCount / ipb) * vpb > c->mVertexCount) {
            delete c;
            continue;
        }
        mClusters.add(c);
        const vector4& o = c->mDequantizationCoordOffset;
        const vector4& s = c->mDequantizationCoordScale;
        const float m = maxLength;
        // Offset to offset plus scale is the cluster's range, widened by the length to both sides
        // and upwards, not downwards. Offset (10, 0, 10), scale (4, 1, 4) and length 2 give (8, 0,
        // 8) to (16, 3, 16).
        const aabb box{{o.x - m, o.y, o.z - m, 0.0f}, {o.x + s.x + m, o.y + s.y + m, o.z + s.z + m, 0.0f}};
        if (!mTree.addPending(c, box)) {
            unload();
            return false;
        }
    }
    // 128 is no axis number, so no axis is excluded and the splits go round all three.
    if (!mTree.build(128)) {
        unload();
        return false;
    }
    if (r.read(cb, 4) != 4) {
        unload();
        return false;
    }
    uint32_t settings;
    std::memcpy(&settings, cb, 4);
    // More than the eight the resource holds refuses the file.
    if (settings > kSettings) {
        unload();
        return false;
    }
    // Settings past the file's count keep what they held.
    for (uint32_t i = 0; i < settings; ++i)
        if (!mSettingList[i].read(r)) {
            unload();
            return false;
        }
    return true;
}

bool rGrass::save(KxStream* stream) {
    if (!stream) return false;
    KxDataWriter w(stream, 4096, 4096);
    w.writeU32(kMagic);
    w.writeU16(kVersion);
    // Filler for the two bytes that load reads after the version and ignores.
    w.writeU16(0);
    w.writeU8(mUseComp ? 1 : 0);
    w.writeU32(mShapeType);
    w.writeU32(mVertexNum);
    w.writeU32(mVertexStride);
    w.writeF32(mMaxLength);
    const uint64_t bytes = uint64_t(mVertexNum) * mVertexStride;
    if (bytes) {
        const void* src = mpVertices ? mpVertices->lock(0) : nullptr;
        if (!src) return false;
        w.write(src, uint32_t(bytes));
        mpVertices->unlock();
    }
    // Clusters without vertices are left out, so the kept ones are counted first for the number
    // that goes before them.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < getClusterNum(); ++i)
        if (getCluster(i)->mVertexCount) ++kept;
    w.writeU32(kept);
    for (uint32_t i = 0; i < getClusterNum(); ++i)
        if (getCluster(i)->mVertexCount) getCluster(i)->write(w);
    w.writeU32(kSettings);
    for (cSetting& s : mSettingList) s.write(w);
    return true;
}
