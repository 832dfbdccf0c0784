/*
 * Places a model unit in the world and submits its primitives to a draw context. Each move
 * rebuilds the world matrix, the flags saying how far it departs from identity, and the world
 * bounds; the draw then depends on these. draw tests visibility, binds the entries shared by the
 * whole object, sets up shadow receiving, loops over the primitives and finally resets some
 * entries. Materials come from the unit's own clones, which are rebuilt when the model changes.
 * The property accessors at the end expose the same state to property lists.
 */
#include "engine/model/uBaseModel.h"

#include "engine/core/KxPropertyList.h"
#include "engine/model/uModelDraw.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sScene.h"

#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(uBaseModel, uCoord)

namespace {

// Shader objects the drawing names by index.
enum : uint32_t {
    kWorldBlock = 319,
    kDissolveBlock = 538,
    kTransparencyBlock = 540,
    kShadowFrustumBlock = 563,
    kAmbientMaskBlock = 586,
    kShadingTexture = 743,
    kLightMaskTexture = 795,
    kDissolveTexture = 810,
    kClearedTexture = 823,
    kVertexTransform = 1107,
    kSkinningVariant = 1115,
    kShadowTechnique = 1221,
    kRestored1281 = 1281,
    kDissolveTechnique = 1301,
    kDissolveOn = 1303,
    kObject1361 = 1361,
    kShadowReceive = 1439,
};
constexpr uint32_t kLightMaskVariants[6] = {0xF45804C6, 0x875164C7, 0xD7C5F4C8, 0xBD6A54C9, 0xCE6334CA, 0x2BC8B4CB};
// The low 12 bits of a variant are an object index, such as 0x4C6 in the first one. This constant
// has zeros there, so the XOR in setDrawStates changes only the upper 20 bits.
constexpr uint32_t kLightMaskXor = 0xEA1ACu << 12;

void clearTexture(cDraw* d, uint32_t index) {
    const cDraw::ObjectEntry& e = d->entry(index);
    if (e.mpValue || e.mWord) d->setEntry(index, nullptr, 0);
}

// The fixed words passed in have their low 12 bits clear, which leaves room for the sRGB bit and
// the decode mode. An sRGB texture with decode mode 2 turns 0x377B6000 into 0x377B6802. A null
// texture empties the entry instead of leaving an earlier one bound.
void bindTexture(cDraw* d, uint32_t index, nDraw::Texture* t, uint32_t fixedWord) {
    if (!t) {
        clearTexture(d, index);
        return;
    }
    d->setEntry(index, t, fixedWord | (t->isSRGB() ? 0x800u : 0u) | (t->getDecodeMode() & 0xFF));
    t->markUsed();
}

// Points are row vectors: rows 0-2 of the matrix are the axes and row 3 is the translation.
vector3 mapPoint(const matrix44& w, float x, float y, float z) {
    return {x * w.m[0][0] + y * w.m[1][0] + z * w.m[2][0] + w.m[3][0],
            x * w.m[0][1] + y * w.m[1][1] + z * w.m[2][1] + w.m[3][1],
            x * w.m[0][2] + y * w.m[1][2] + z * w.m[2][2] + w.m[3][2], 0.0f};
}

// sqrt of the largest squared length of rows 0-2, all four components.
float rowScale(const matrix44& w) {
    float best = 0.0f;
    for (int r = 0; r < 3; ++r) {
        const float l = w.m[r][0] * w.m[r][0] + w.m[r][1] * w.m[r][1] + w.m[r][2] * w.m[r][2] + w.m[r][3] * w.m[r][3];
        if (l > best) best = l;
    }
    return std::sqrt(best);
}

sphere worldSphereOf(const ModelPrimitiveBounds& b, const matrix44& w) {
    const vector3 c = mapPoint(w, b.mSphere.x, b.mSphere.y, b.mSphere.z);
    return {{c.x, c.y, c.z}, b.mSphere.w * rowScale(w)};
}

// The extents stay unscaled because the product leaves any world scale in the axis rows. Scaling
// them here as well would count it twice.
obb worldOBBOf(const ModelPrimitiveBounds& b, const matrix44& w) {
    obb o;
    o.coord = b.mOBB * w;
    o.extent = {b.mExtent.x, b.mExtent.y, b.mExtent.z, 0.0f};
    return o;
}

// A cast from void* adjusts nothing, so the owner given to the property list has to be a
// uBaseModel pointer, as createPropertyList does with this.
uBaseModel* asModel(void* o) { return static_cast<uBaseModel*>(o); }

} // namespace

uBaseModel::uBaseModel() {
    // Cull level 3, LOD by distance, shader quality -1, 8 lights; the world
    // bits 6-8 come with the first world-matrix update.
    mRenderWord = 0;
    setVFCullLevel(3);
    setLODType(-1);
    setShaderQuality(-1);
    setMaxLightNum(8);
    std::memset(mPartsDisp, 0xFF, sizeof mPartsDisp);
    mDrawMode = PASS_COLOR | PASS_REFLECT | PASS_SHADOW;
    mWorldOBB.coord = kIdentityMatrix;
    mWorldOBB.extent = {0.0f, 0.0f, 0.0f, 0.0f};
}

uBaseModel::~uBaseModel() {
    releaseInstances();
    if (mpModel) mpModel->release();
    mpModel = nullptr;
}

// Drops one reference per filled slot, then the array. The count goes to zero with it, so loops
// over the instances do nothing afterwards.
void uBaseModel::releaseInstances() {
    for (uint32_t i = 0; i < mMaterialInstanceNum; ++i)
        if (mpMaterials[i]) mpMaterials[i]->release();
    delete[] mpMaterials;
    mpMaterials = nullptr;
    mMaterialInstanceNum = 0;
}

// ---- the model and its instances ----

void uBaseModel::setModel(rModel* model) {
    if (model == mpModel) return;
    if (mpModel) mpModel->release();
    mpModel = nullptr;
    if (model) model->addRef();
    for (uint32_t i = 0; i < mMaterialInstanceNum; ++i)
        if (mpMaterials[i]) mpMaterials[i]->release();
    mMaterialInstanceNum = 0;
    nDraw::Material** instances = nullptr;
    uint32_t count = 0;
    if (model && model->getMaterialCount()) {
        instances = new (std::nothrow) nDraw::Material*[model->getMaterialCount()];
        // When the array cannot be allocated, the model is still set but with zero instances, so
        // the count always agrees with the array.
        if (instances) {
            count = model->getMaterialCount();
            for (uint32_t n = 0; n < count; ++n) {
                nDraw::Material* m = model->getMaterial(n);
                instances[n] = m ? m->clone() : nullptr;
            }
        }
    }
    delete[] mpMaterials;
    mpMaterials = instances;
    mMaterialInstanceNum = count;
    mpModel = model;
}

// The array takes its own reference. Releasing the old material first is no risk to the new one's
// count, since equal pointers have already returned. Null empties the slot.
void uBaseModel::setMaterialInstance(nDraw::Material* material, uint32_t n) {
    if (n >= mMaterialInstanceNum || mpMaterials[n] == material) return;
    if (mpMaterials[n]) mpMaterials[n]->release();
    if (material) material->addRef();
    mpMaterials[n] = material;
}

// Replaces every slot with a new clone of the model's material, including those filled through
// setMaterialInstance. A slot for which the model has no material becomes null.
void uBaseModel::resetAllMaterial() {
    if (!mpModel) return;
    for (uint32_t n = 0; n < mMaterialInstanceNum; ++n) {
        if (mpMaterials[n]) mpMaterials[n]->release();
        nDraw::Material* m = mpModel->getMaterial(n);
        mpMaterials[n] = m ? m->clone() : nullptr;
    }
}

void uBaseModel::updateMaterials() {
    for (uint32_t n = 0; n < mMaterialInstanceNum; ++n)
        if (mpMaterials[n]) mpMaterials[n]->update(mDeltaTime);
}

void uBaseModel::setPartsDisp(bool value, uint32_t n) {
    if (n >= kPartsBits) return;
    // Part 37 is bit 5 of word 1: 37 >> 5 is 1 and 37 & 31 is 5.
    if (value) mPartsDisp[n >> 5] |= 1u << (n & 31);
    else mPartsDisp[n >> 5] &= ~(1u << (n & 31));
}

void uBaseModel::setAllParts(uint32_t on) { std::memset(mPartsDisp, on ? 0xFF : 0, sizeof mPartsDisp); }

// ---- moving ----

void uBaseModel::move() {
    // The local matrix has to be current before the world matrix is built from it.
    updateLocalMatrix();
    updateWorldMatrix();
}

void uBaseModel::moveAfter() { updateMaterials(); }

// Sorts the world matrix into cases for testPrimitiveVisibility, which can use cheaper tests when
// nothing rotates or nothing moves. RW_ROTATES covers scale too, since it is set by any difference
// in rows 0-2. The comparison is exact, so a tiny rounding error merely selects the more general
// test.
void uBaseModel::updateWorldMatrix() {
    uCoord::updateWorldMatrix();
    const auto& m = mWorldMatrix.m;
    bool identity = true;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != kIdentityMatrix.m[r][c]) identity = false;
    mRenderWord = identity ? mRenderWord & ~RW_ROTATES : mRenderWord | RW_ROTATES;
    const bool moved = m[3][0] != 0.0f || m[3][1] != 0.0f || m[3][2] != 0.0f || m[3][3] != 1.0f;
    mRenderWord = moved ? mRenderWord | RW_TRANSLATES : mRenderWord & ~RW_TRANSLATES;
    computeBounds();
}

// Without a model the previous bounds stay. The sphere's radius grows by the largest of the three
// scale factors: radius 2 at scale (1, 3, 2) becomes 6.
void uBaseModel::computeBounds() {
    if (!mpModel) return;
    const rModel& md = *mpModel;
    const vector3 c = mapPoint(mWorldMatrix, md.mBoundingSphere.x, md.mBoundingSphere.y, md.mBoundingSphere.z);
    const float s = std::max(mScale.x, std::max(mScale.y, mScale.z));
    mWorldSphere = {c.x, c.y, c.z, md.mBoundingSphere.w * s};
    // The box becomes a centre with half extents: -1 to 3 on an axis gives centre 1 and extent 2.
    // The extents remain in model units because the rows copied from the world matrix carry the
    // scale.
    const float bc[3] = {(md.mBoxMin.x + md.mBoxMax.x) * 0.5f, (md.mBoxMin.y + md.mBoxMax.y) * 0.5f,
                         (md.mBoxMin.z + md.mBoxMax.z) * 0.5f};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) mWorldOBB.coord.m[r][k] = mWorldMatrix.m[r][k];
    const vector3 oc = mapPoint(mWorldMatrix, bc[0], bc[1], bc[2]);
    mWorldOBB.coord.m[3][0] = oc.x;
    mWorldOBB.coord.m[3][1] = oc.y;
    mWorldOBB.coord.m[3][2] = oc.z;
    mWorldOBB.coord.m[3][3] = 1.0f;
    mWorldOBB.extent = {md.mBoxMax.x - bc[0], md.mBoxMax.y - bc[1], md.mBoxMax.z - bc[2], 0.0f};
    // Only the position follows the model; w keeps the value set through the LightReciver
    // property.
    mLightReceiver.x = c.x;
    mLightReceiver.y = c.y;
    mLightReceiver.z = c.z;
}

// A null out is allowed and just asks whether there are bounds, which needs a model.
bool uBaseModel::getBoundingSphere(sphere* out) {
    if (!mpModel) return false;
    if (out) *out = {{mWorldSphere.x, mWorldSphere.y, mWorldSphere.z}, mWorldSphere.w};
    return true;
}

// With a model this is the last part of its path, so "model\body" gives "body". The pointer leads
// into the model's own path and must not be kept after the model is released.
const char* uBaseModel::getClassName() {
    if (!mpModel) return getDTI()->getName();
    const char* p = mpModel->mPath;
    const char* slash = std::strrchr(p, '\\');
    return slash ? slash + 1 : p;
}

// ---- drawing ----

void uBaseModel::draw(cDraw* draw) {
    if (!draw || !mpModel || mTransparency == 0.0f) return;
    const int32_t v = testVisibility(draw);
    if (v < 0) return;
    const vector4 c = getSortCenter();
    setupObjectDraw(draw);
    const int32_t s = setupShadowReceive(draw);
    drawPrimitives(draw, mpModel, mpMaterials, c, v, s);
    finishObjectDraw(draw);
}

// Selecting an index with itself puts the entry back to its own default, so the next object does
// not inherit this one's choice. The dissolve technique needs that only when setupObjectDraw
// switched it on.
void uBaseModel::finishObjectDraw(cDraw* draw) {
    draw->selectDefault(kRestored1281, kRestored1281);
    const cDraw::ObjectEntry& e = draw->entry(kClearedTexture);
    if (e.mpValue || (e.mWord & 0x800)) draw->setEntry(kClearedTexture, nullptr, 0);
    if (getDissolveEnable()) draw->selectDefault(kDissolveTechnique, kDissolveTechnique);
}

// A negative result means hidden. 63 tells the primitive loop to skip its own tests, and other
// values become the mask those tests start from. Level 0 tests nothing, and level 1 turns a
// positive result into 63, so the model is judged as a whole. The sphere goes first, and the box
// refines the frustum result only between 1 and 62.
int32_t uBaseModel::testVisibility(cDraw* draw) {
    const int32_t level = getVFCullLevel();
    if (level == 0) return 63;
    const float s[4] = {mWorldSphere.x, mWorldSphere.y, mWorldSphere.z, mWorldSphere.w};
    int32_t m = draw->isSphereInFrustumMasked(s, 0);
    if (m < 0) return m;
    if (draw->isSphereOccluded(s)) return -1;
    const float* box = &mWorldOBB.coord.m[0][0];
    if (m > 0 && m < 63) m = draw->isOBBInFrustum(box, m);
    if (m >= 0 && draw->isOBBOccluded(box)) return -1;
    return m > 0 && level == 1 ? 63 : m;
}

// The top-most parent that is still alive gives the sort centre; a dying
// parent or a parent cycle (from a scene file) ends the walk.
vector4 uBaseModel::getSortCenter() {
    // Units under one living top parent share its centre, so they are sorted as one object. The
    // unit's own centre is used when there is no such parent or it has no bounding sphere.
    vector4 c = {mWorldSphere.x, mWorldSphere.y, mWorldSphere.z, 0.0f};
    auto alive = [](const uCoord* u) {
        const uint32_t s = u->getBeFlag();
        return s == BE_NEW || s == BE_ACTIVE;
    };
    uCoord* top = nullptr;
    const uCoord* fast = this;
    for (uCoord* p = mpParent; p && alive(p); p = p->mpParent) {
        top = p;
        // Two links per step: meeting the walk again means a loop.
        fast = fast ? fast->mpParent : nullptr;
        fast = fast ? fast->mpParent : nullptr;
        // If A and B are each other's parent, the walk from A visits B, then A, where fast has
        // also arrived. The unit's own centre is returned then, as a loop has no top.
        if (fast == p) return c;
    }
    sphere s;
    if (top && top->getBoundingSphere(&s)) c = {s.pos.x, s.pos.y, s.pos.z, 0.0f};
    return c;
}

void uBaseModel::setupObjectDraw(cDraw* draw) {
    // A unit with a fixed position uses the default transform and writes no world block.
    if (getFixPosition()) {
        draw->selectDefault(kVertexTransform, kVertexTransform);
    } else {
        draw->selectDefault(kVertexTransform, 1108);
        // The block holds three rows of four floats, the transpose of the matrix without its last
        // column. The translation thus lands in b[3], b[7] and b[11].
        if (auto* b = static_cast<float*>(draw->writeBlock(kWorldBlock)))
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) b[r * 4 + c] = mWorldMatrix.m[c][r];
    }
    draw->selectDefault(kObject1361, kObject1361);
    if (draw->mGroupMask & PASS_LIT) {
        if (sScene* scene = IScene()) {
            vector4 r = mLightReceiver;
            // With this bit a child takes its ambient light at the parent's receiver, so that both
            // are lit alike. Local lights still go by the unit's own world sphere.
            if ((mLightAttr & 2) && mpParent)
                if (auto* parent = kxCast<uBaseModel>(mpParent)) r = parent->mLightReceiver;
            const sphere receiver{{r.x, r.y, r.z}, r.w};
            const sphere bounds{{mWorldSphere.x, mWorldSphere.y, mWorldSphere.z}, mWorldSphere.w};
            scene->setupAmbientLight(draw, mLightGroup, (mLightAttr & 4) ? 7 : 5, receiver);
            scene->setupLocalLights(draw, mLightGroup, uint32_t(getMaxLightNum()), bounds);
            scene->setLightGroupConstant(draw, mLightGroup);
        }
    }
    if (auto* b = static_cast<float*>(draw->writeBlock(kTransparencyBlock))) b[0] = mTransparency;
    if (draw->mpScene) bindTexture(draw, kShadingTexture, draw->mpScene->mpMaskTexture, 0x377B6000u);
    else clearTexture(draw, kShadingTexture);
    if (getDissolveEnable()) {
        draw->writeBlock(kDissolveBlock);
        draw->selectDefault(kDissolveTechnique, kDissolveOn);
        sScene* scene = IScene();
        bindTexture(draw, kDissolveTexture, scene ? scene->getSystemTexture(sScene::TEX_NOISE) : nullptr, 0x45FBB000u);
    }
}

int32_t uBaseModel::setupShadowReceive(cDraw* draw) {
    // Both bits of a pair are needed: 0x4 with 0x8, or 0x100 with 0x200. A mode of 0x204 has half
    // of each and does not count as receiving.
    const bool receives = ((mDrawMode & 0x4) && (mDrawMode & 0x8)) || ((mDrawMode & 0x100) && (mDrawMode & 0x200));
    draw->selectDefault(kShadowReceive, receives ? 1440 : 1442);
    int32_t r = -1;
    // With a light mask no shadow group is applied, and the receive entry chosen above stays in
    // place.
    if (!draw->mpScene || (draw->mpScene->mFlags & nDraw::Scene::FLAG_LIGHT_MASK)) return -1;
    if ((draw->mGroupMask & PASS_COLOR) && (mDrawMode & PASS_SHADOWS)) {
        // The visibility test and the plane copy run between push and pop because they must see
        // the state applyShadowGroup leaves. The pop then gives the primitives the camera's state
        // back, and is skipped if the push failed.
        const bool pushed = draw->pushState(false);
        sScene* scene = IScene();
        if (scene && scene->applyShadowGroup(draw, (mDrawMode & 0x4) ? 0 : 1)) {
            r = testVisibility(draw);
            if (r >= 0)
                if (auto* b = static_cast<float*>(draw->writeBlock(kShadowFrustumBlock)))
                    if (const float* planes = draw->getFrustumPlanes()) std::memcpy(b, planes, 24 * sizeof(float));
        }
        if (pushed) draw->popState(false);
        if (r >= 0) return r;
    }
    // Reached when no shadow group was applied or the unit is hidden from it, so the entry goes
    // back to its default.
    draw->selectDefault(kShadowReceive, kShadowReceive);
    return r;
}

// By distance the result is a bit, 1, 2 or 4, and not a level number; a fixed LOD type of 0 or
// more is returned as it is. With distances of 500 and 1000, 700 gives 2, 1000 still gives 2 and
// 1001 gives 4. The distance case reads mpModel, which must not be null.
uint32_t uBaseModel::selectLOD(cDraw* draw, const vector4& c) const {
    if (getLODType() >= 0) return uint32_t(getLODType());
    const float* eye = draw->getCameraPosition();
    const float dx = c.x - (eye ? eye[0] : 0.0f), dy = c.y - (eye ? eye[1] : 0.0f), dz = c.z - (eye ? eye[2] : 0.0f);
    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A float too large for the integer type has no defined conversion, so the value is capped
    // first. NaN fails the comparison and also ends at the cap.
    const int64_t d = dist < 2147483647.0f ? int64_t(dist) : int64_t(2147483647);
    if (d > mpModel->mLODDistance[1]) return 4;
    if (d > mpModel->mLODDistance[0]) return 2;
    return 1;
}

void uBaseModel::drawPrimitives(cDraw* draw, rModel* model, nDraw::Material** materials, const vector4& c,
                                int32_t v, int32_t) {
    drawPrimitiveLoop(draw, model, materials, c, v, nullptr);
}

void uBaseModel::drawPrimitiveLoop(cDraw* draw, rModel* model, nDraw::Material** materials, const vector4& c,
                                   int32_t v, modeldraw::PrimitiveHook* hook) {
    if ((draw->mGroupMask & PASS_VELOCITY) || !model || !model->getPrimitiveCount()) return;
    draw->setIndices(model->getIndexBuffer());
    const float bias = float(mPriorityBias);
    const float* view = draw->getViewMatrix();
    const float depthC = modeldraw::viewDepth(view, c.x, c.y, c.z);
    const uint32_t lod = selectLOD(draw, c);
    const uint32_t t = uint32_t(modeldraw::clampKey(mWorldSphere.w + depthC + bias, 0x7FFF));
    // Sort keys have 27 bits. Here a 15-bit depth is inverted and sits above 12 bits left for the
    // sort bias, so a larger t gives a smaller key: t = 100 gives 32667 << 12.
    const uint32_t k15 = (0x7FFF - t) << 12;
    const uint32_t u = uint32_t(modeldraw::clampKey(mWorldSphere.w + depthC, 0x7FFFFFF));
    const bool primitiveLights = (mLightAttr & 1) && (draw->mGroupMask & PASS_LIT);
    modeldraw::MaterialPasses passes;
    bool batch = false;
    // Material numbers have 12 bits, so this start value equals none of them and the first
    // primitive shown counts as a change.
    uint32_t currentMaterial = ~0u;
    if (hook) hook->begin(draw);
    for (uint32_t i = 0; i < model->getPrimitiveCount(); ++i) {
        const ModelPrimitive& p = model->mpPrimitives[i];
        if (hook) hook->select(i);
        if (!modeldraw::isShown(*this, draw, p, lod)) continue;
        const ModelPrimitiveBounds* b = model->getBounds(p);
        // A primitive without bounds blocks has nothing to test on its own.
        if (v != 63 && b && testPrimitiveVisibility(draw, p, v) < 0) continue;
        const uint32_t lastMaterial = currentMaterial;
        modeldraw::switchMaterial(draw, passes, batch, currentMaterial, p.getMaterialNo(), materials,
                                  mMaterialInstanceNum);
        if (hook) hook->material(draw, currentMaterial != lastMaterial, currentMaterial);
        setDrawStates(draw, p);
        draw->setStream(0, model->getVertexBuffer(), p.getVertexOffset(), p.getStride());
        // The pass the material's batch selected, not the one the context came in with.
        const uint32_t kind = draw->getPass();
        // Passes other than 14 and 16 use the depth as it is, with larger depths giving larger
        // keys and no sort bias.
        uint32_t key = u;
        if (kind == 14 || kind == 16) {
            // Such a primitive is ordered by its own centre instead of the object's, and its
            // radius is left out of the depth.
            if (p.hasOwnSortCenter() && b) {
                const vector3 pc = mapPoint(mWorldMatrix, b->mSphere.x, b->mSphere.y, b->mSphere.z);
                const float depth = modeldraw::viewDepth(view, pc.x, pc.y, pc.z);
                const uint32_t tp = uint32_t(modeldraw::clampKey(depth + bias, 0x7FFF));
                key = ((0x7FFF - tp) << 12) + p.getSortBias();
            } else {
                key = k15 + p.getSortBias();
            }
        }
        // The pass takes the low 5 bits, so key 3 in pass 14 gives 3 * 32 + 14 = 110. A 27-bit key
        // just fills the rest of the word.
        draw->mSortPass = key << 5 | kind;
        // With this bit the local lights are chosen again for the primitive's own sphere, in place
        // of those setupObjectDraw chose for the whole model.
        if (primitiveLights && b)
            if (sScene* scene = IScene())
                scene->setupLocalLights(draw, mLightGroup, uint32_t(getMaxLightNum()), worldSphereOf(*b, mWorldMatrix));
        if (hook) hook->beforeDraw(draw, p);
        modeldraw::addDraw(draw, p, kind);
    }
    if (batch) draw->endMultiPass();
    if (hook) hook->end(draw);
}

// Picks the cheapest volume that suits the world matrix. Starting from the object's mask v, the
// result has the same meaning as that of testVisibility. A primitive without bounds inherits v.
int32_t uBaseModel::testPrimitiveVisibility(cDraw* draw, const ModelPrimitive& primitive, int32_t v) {
    if (v == 63) return 63;
    const ModelPrimitiveBounds* b = mpModel ? mpModel->getBounds(primitive) : nullptr;
    if (!b) return v;
    const bool rotates = (mRenderWord & RW_ROTATES) != 0, translates = (mRenderWord & RW_TRANSLATES) != 0;
    const matrix44& w = mWorldMatrix;
    float box[8] = {b->mMin.x, b->mMin.y, b->mMin.z, 0.0f, b->mMax.x, b->mMax.y, b->mMax.z, 0.0f};
    // Moving the two corners is enough for a pure translation. Under rotation or scale the box
    // would be wrong, and sphereTest is used instead.
    if (translates)
        for (int k = 0; k < 3; ++k) {
            box[k] += w.m[3][k];
            box[4 + k] += w.m[3][k];
        }
    // This and sphereTest return true when the answer is final, with a negative m. On false, m
    // holds the mask that a finer test can continue with.
    auto boxTest = [&](int32_t* m) {
        *m = draw->isAABBInFrustumMasked(box, v);
        if (*m < 0) return true;
        if (draw->isAABBOccluded(box)) {
            *m = -1;
            return true;
        }
        return false;
    };
    auto sphereTest = [&](int32_t* m) {
        const sphere s = worldSphereOf(*b, w);
        const float f[4] = {s.pos.x, s.pos.y, s.pos.z, s.r};
        *m = draw->isSphereInFrustumMasked(f, v);
        if (*m < 0) return true;
        if (draw->isSphereOccluded(f)) {
            *m = -1;
            return true;
        }
        return false;
    };
    auto transformedOBB = [&](int32_t m) {
        const obb o = worldOBBOf(*b, w);
        const float* f = &o.coord.m[0][0];
        m = draw->isOBBInFrustum(f, m);
        if (m >= 0 && draw->isOBBOccluded(f)) return -1;
        return m;
    };
    int32_t m = -1;
    if (getVFCullLevel() == 3) {
        // At identity the stored oriented box already is the world box, so no matrix product is
        // needed. The pointer stands for the matrix and the half extents together, so mExtent has
        // to stay right behind mOBB.
        if (!rotates && !translates) {
            if (boxTest(&m)) return m;
            if (m > 0 && m < 63) {
                const float* f = &b->mOBB.m[0][0];
                m = draw->isOBBInFrustum(f, m);
                if (m >= 0 && draw->isOBBOccluded(f)) return -1;
            }
            return m;
        }
        if (!rotates ? boxTest(&m) : sphereTest(&m)) return m;
        // Only a mask from 1 to 62 is worth the matrix product of the oriented box.
        if (m < 1 || m == 63) return m;
        return transformedOBB(m);
    }
    // Cull levels other than 3 stop at the coarse test, whose result is already in m.
    if (!rotates) boxTest(&m);
    else sphereTest(&m);
    return m;
}

void uBaseModel::setDrawStates(cDraw* draw, const ModelPrimitive& p) {
    const uint32_t kind = draw->getPass();
    nDraw::Scene* scene = draw->mpScene;
    // Shadows need a bit that the primitive's pass mask, the unit's draw mode and PASS_SHADOWS
    // have in common. Otherwise the technique and the light mask go back to empty defaults, so
    // that nothing carries over from the previous primitive.
    if (scene && (p.getPassMask() & mDrawMode & PASS_SHADOWS)) {
        if (scene->mFlags & nDraw::Scene::FLAG_LIGHT_MASK) {
            // Modes without 0x4 use variant 1, those with 0x4 use 0, and those with 0x100 as well
            // use 2; pass 16 takes the second half of the table. Mode 0x104 in pass 16 gives 2 + 3
            // = 5.
            uint32_t i = !(mDrawMode & 0x4) ? 1 : (mDrawMode & 0x100) ? 2 : 0;
            if (kind == 16) i += 3;
            const uint32_t stored = kLightMaskVariants[i];
            draw->setEntry(kShadowTechnique, draw->defaultValue(stored & 0xFFF), stored ^ kLightMaskXor);
            bindTexture(draw, kLightMaskTexture, scene->mpLightMask, 0xC496E000u);
        } else {
            const uint32_t object = kind == 16 ? ((mDrawMode & 0x4) ? 1502 : 1503) : ((mDrawMode & 0x4) ? 1500 : 1501);
            draw->selectDefault(kShadowTechnique, object);
            clearTexture(draw, kLightMaskTexture);
        }
    } else {
        draw->selectDefault(kShadowTechnique, kShadowTechnique);
        clearTexture(draw, kLightMaskTexture);
    }
    if (auto* b = static_cast<float*>(draw->writeBlock(kAmbientMaskBlock))) {
        // Without a mask texture the weights are written as zero, so values from an earlier draw
        // do not remain in the block.
        const bool mask = scene && scene->mpAmbientMask;
        b[0] = mask ? mAmbientMask.x : 0.0f;
        b[1] = mask ? mAmbientMask.y : 0.0f;
        b[2] = mask ? mAmbientMask.z : 0.0f;
        b[3] = mask ? mAmbientMask.w : 0.0f;
    }
    // The mask whose channels the block weighs, for the lit programs.
    ::bindTexture(draw, shobj::kModelAmbientMaskTexture, scene ? scene->mpAmbientMask : nullptr);
    draw->setStreamFormat(0, p.getVertexFormat());
    draw->setTopology(p.getTopology());
    const uint32_t k = p.getSkinningKind();
    if (k == 0) return;
    // Kinds 3 and 4 share one pair of objects, and 5 and above share another. Both lines have to
    // split the kinds alike, as the transform and the variant are used together: kind 4 gives 1112
    // and 1120.
    const uint32_t transform = k == 1 ? 1109 : k == 2 ? 1110 : k <= 4 ? 1112 : 1114;
    const uint32_t variant = k == 1 ? 1117 : k == 2 ? 1118 : k <= 4 ? 1120 : 1122;
    draw->selectDefault(kVertexTransform, transform);
    draw->selectDefault(kSkinningVariant, variant);
}

// ---- properties ----

namespace {

KxObject* propGetModel(void* o, uint32_t) { return asModel(o)->mpModel; }
// An object of another class is ignored and the current model stays; null removes the model.
void propSetModel(void* o, KxObject* v, uint32_t) {
    if (!v) asModel(o)->setModel(nullptr);
    else if (rModel* m = kxCast<rModel>(v)) asModel(o)->setModel(m);
}
uint8_t propGetParts(void* o, uint32_t n) { return asModel(o)->getPartsDisp(n) ? 1 : 0; }
void propSetParts(void* o, uint8_t v, uint32_t n) {
    // The bound equals propPartsCount, so the property reaches parts 0 to 127 only.
    if (n < 128) asModel(o)->setPartsDisp(v != 0, n);
}
uint32_t propPartsCount(void*) { return 128; }
uint32_t propGetMaxLight(void* o, uint32_t) { return uint32_t(asModel(o)->getMaxLightNum()); }
void propSetMaxLight(void* o, uint32_t v, uint32_t) { asModel(o)->setMaxLightNum(int32_t(v)); }
float propGetReceiver(void* o, uint32_t) { return asModel(o)->mLightReceiver.w; }
void propSetReceiver(void* o, float v, uint32_t) { asModel(o)->mLightReceiver.w = v; }
uint32_t propGetCull(void* o, uint32_t) { return uint32_t(asModel(o)->getVFCullLevel()); }
void propSetCull(void* o, uint32_t v, uint32_t) { asModel(o)->setVFCullLevel(int32_t(v)); }
// The value travels unsigned: -1, the choice by distance, leaves as 0xFFFFFFFF and the setter's
// cast turns it back into -1.
uint32_t propGetLOD(void* o, uint32_t) { return uint32_t(asModel(o)->getLODType()); }
void propSetLOD(void* o, uint32_t v, uint32_t) { asModel(o)->setLODType(int32_t(v)); }
uint32_t propGetQuality(void* o, uint32_t) { return uint32_t(asModel(o)->getShaderQuality()); }
void propSetQuality(void* o, uint32_t v, uint32_t) { asModel(o)->setShaderQuality(int32_t(v)); }
uint8_t propGetDissolve(void* o, uint32_t) { return asModel(o)->getDissolveEnable() ? 1 : 0; }
void propSetDissolve(void* o, uint8_t v, uint32_t) { asModel(o)->setDissolveEnable(v != 0); }
uint8_t propGetFix(void* o, uint32_t) { return asModel(o)->getFixPosition() ? 1 : 0; }
void propSetFix(void* o, uint8_t v, uint32_t) { asModel(o)->setFixPosition(v != 0); }
uint32_t propGetDebug(void* o, uint32_t) { return asModel(o)->getDebugFlags(); }
void propSetDebug(void* o, uint32_t v, uint32_t) { asModel(o)->setDebugFlags(v); }
KxObject* propGetInstance(void* o, uint32_t n) { return asModel(o)->getMaterialInstance(n); }
// A scene file may name any object: only a material becomes an instance.
void propSetInstance(void* o, KxObject* v, uint32_t n) {
    if (!v) asModel(o)->setMaterialInstance(nullptr, n);
    else if (auto* m = kxCast<nDraw::Material>(v)) asModel(o)->setMaterialInstance(m, n);
}
uint32_t propInstanceCount(void* o) { return asModel(o)->mMaterialInstanceNum; }
// Nothing to do: the number of instances follows the model's material count and changes in
// setModel.
void propInstanceResize(void*, uint32_t) {}

} // namespace

void uBaseModel::createPropertyList(KxPropertyList* list) {
    uCoord::createPropertyList(list);
    list->addMarker(PT_GROUP, "ModelData", 6);
    KxPropertyNode res;
    // The model is listed ahead of mpMaterials. setModel rebuilds the instances, so a model
    // applied after them would throw them away.
    res.initCustomAccessor(this, "mpModel", "resource", kxPropFn(&propGetModel), kxPropFn(&propSetModel), 0x80,
                           nullptr, nullptr);
    list->addProperty(res);
    list->addMarker(PT_GROUP, "Parts", 2);
    // One function for both: its argument is the node's count, 1 or 0.
    KxPropertyNode on, off;
    auto all = +[](void* o, uint32_t on) { asModel(o)->setAllParts(on ? 1 : 0); };
    on.initAccessor(this, PT_EVENT32, "AllOn", kxPropFn(all), nullptr, 10, nullptr, nullptr);
    on.mCount = 1;
    off.initAccessor(this, PT_EVENT32, "AllOff", kxPropFn(all), nullptr, 10, nullptr, nullptr);
    off.mCount = 0;
    list->addProperty(on);
    list->addProperty(off);
    list->addAccessor(this, PT_BOOL, "PartsDisp", &propGetParts, &propSetParts, 0xA0, &propPartsCount);
    list->addMarker(PT_GROUP, "Lighting", 6);
    list->addField(this, PT_U32, "mLightGroup", &mLightGroup, 0x800);
    list->addField(this, PT_U32, "mLightAttr", &mLightAttr, 0);
    list->addAccessor(this, PT_U32, "mMaxLightNum", &propGetMaxLight, &propSetMaxLight, 0x80);
    list->addAccessor(this, PT_F32, "LightReciver", &propGetReceiver, &propSetReceiver, 0);
    list->addMarker(PT_GROUP, "AmbientMask", 6);
    list->addField(this, PT_VECTOR4, "mAmbientMask", &mAmbientMask, 0);
    list->addMarker(PT_GROUP, "Render", 6);
    list->addAccessor(this, PT_S32, "mVFCullLevel", &propGetCull, &propSetCull, 0x80);
    list->addAccessor(this, PT_S32, "mLODType", &propGetLOD, &propSetLOD, 0x80);
    list->addField(this, PT_S32, "mZPrepassDist", &mZPrepassDist, 0x80);
    list->addField(this, PT_S32, "mPriorityBias", &mPriorityBias, 0x80);
    list->addAccessor(this, PT_S32, "mShaderQuality", &propGetQuality, &propSetQuality, 0x80);
    list->addField(this, PT_F32, "mTransparency", &mTransparency, 0);
    list->addAccessor(this, PT_BOOL, "mDissolveEnable", &propGetDissolve, &propSetDissolve, 0x80);
    list->addAccessor(this, PT_BOOL, "mFixPosition", &propGetFix, &propSetFix, 0x80);
    list->addMarker(PT_GROUP, "Debug", 6);
    list->addAccessor(this, PT_U32, "mDebugFlags", &propGetDebug, &propSetDebug, 0x80);
    list->addMarker(PT_GROUP, "Material", 6);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "mpMaterials", &propGetInstance, &propSetInstance,
                                                  0xA3, &propInstanceCount, &propInstanceResize),
                                &nDraw::Material::DTI);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    // Edits made through the mpMaterials property are lost with this event, as new clones take the
    // place of the old instances.
    list->addEvent(this, "Reset All Material", +[](void* o) { asModel(o)->resetAllMaterial(); });
}
