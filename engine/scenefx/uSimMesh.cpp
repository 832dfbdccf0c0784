/*
 * Turns a grid of 16-bit heights into world-space vertices and draws such a grid as an indexed
 * mesh. cpSimRender::execute reads the heights and parameters from its input buffers and writes
 * one vertex per grid point, with a grey shade and a texture coordinate bent by the slope.
 * uSimMesh owns a reference to the index buffer, the two vertex buffers and the texture, and its
 * draw picks one vertex buffer by the parity of the renderer's buffer index. The helpers at the
 * top define what happens to numbers that do not fit.
 */
#include "engine/scenefx/uSimMesh.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/sShader2.h"

#include <cmath>

KX_IMPLEMENT_ABSTRACT(uSimMesh, uCoord)

namespace simfx {

// Saturates to 32 bits and then keeps the low 16, so 40000 wraps to -25536. The saturation keeps
// the 64-bit conversion within range, and 1e12 therefore ends as -1.
int16_t wrap16(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    if (v > 2147483647.0) v = 2147483647.0;
    if (v < -2147483648.0) v = -2147483648.0;
    return int16_t(uint16_t(uint32_t(int64_t(v)) & 0xFFFFu));
}

bool gridUsable(uint32_t xsub, uint32_t zsub, uint32_t margin) {
    if (!xsub || !zsub) return false;
    // At most 65536 points, so each vertex number fits in 16 bits: 255 by 255 cells just pass, 256
    // by 255 do not.
    if (uint64_t(xsub + 1ull) * uint64_t(zsub + 1ull) > 65536u) return false;
    // The margin is taken from both sides and must leave at least one cell: with 8 cells, 3 is
    // accepted and 4 is refused.
    return uint64_t(margin) * 2u < xsub && uint64_t(margin) * 2u < zsub;
}

} // namespace simfx

namespace {

// A float truncated into 32 bits (the texture words); not finite gives 0.
int32_t simTruncWord(float v) {
    if (!std::isfinite(v)) return 0;
    // As a float this limit rounds up to 2 to the power 31, the first value that no longer fits,
    // hence the comparison with or equal. Unlike wrap16, large values stay at the limit.
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return int32_t(-2147483647 - 1);
    return int32_t(v);
}

// The difference wraps like 16-bit arithmetic: 30000 minus -30000 gives -5536, not 60000.
int16_t simDiff16(int16_t a, int16_t b) { return int16_t(uint16_t(uint32_t(int32_t(a) - int32_t(b)) & 0xFFFFu)); }

constexpr uint32_t kMeshTechnique = 0xB34678BF;
constexpr uint32_t kMeshLayout = 0xC9ABB004;
constexpr uint32_t kMeshTextureName = 0x0AF34;
constexpr uint32_t kMeshBlock = 423;
constexpr uint32_t kSimDepthState = 387;

} // namespace

void cpSimRender::execute() {
    mpHeight = static_cast<const int16_t*>(getInputBuffer(0));
    mpParam = static_cast<const SimParam*>(getInputBuffer(1));
    mpVertex = static_cast<SimVertex*>(getOutputBuffer(0));
    if (!mpHeight || !mpParam || !mpVertex) return;
    const SimParam& p = *mpParam;
    if (!simfx::gridUsable(p.mXsubdivision, p.mZsubdivision, 0)) return;
    // Points are stored with z running fastest, W to a row. With 2 cells in z, W is 3 and the
    // point i = 2, j = 1 is number 7. The height and vertex buffers must each hold nx * W entries.
    const uint32_t nx = p.mXsubdivision + 1, W = p.mZsubdivision + 1;
    const float cx = p.mMeshWidth / float(p.mXsubdivision), cz = p.mMeshDepth / float(p.mZsubdivision);
    // A little under 1 across the whole grid, so the last unbent coordinate times 32768 is 32735
    // and stays within 15 bits.
    const float ds = 0.999f / float(p.mXsubdivision), dt = 0.999f / float(p.mZsubdivision);
    // Must be a unit quaternion for the rotation below to keep lengths; (0, 0, 0, 1) leaves only
    // the translation.
    const float qx = p.mQuat[0], qy = p.mQuat[1], qz = p.mQuat[2], qw = p.mQuat[3];
    const int16_t* H = mpHeight;
    // The grid is centred on its origin: a width of 100 runs from -50 to 50.
    float x = -p.mMeshWidth / 2.0f;
    for (uint32_t i = 0; i < nx; ++i) {
        float z = -p.mMeshDepth / 2.0f;
        for (uint32_t j = 0; j < W; ++j) {
            const uint32_t k = i * W + j;
            SimVertex& v = mpVertex[k];
            // Heights carry four fraction bits, so 24 stands for 1.5.
            const float px = x, py = float(H[k]) / 16.0f, pz = z;
            // Whole height plus 128 as grey, wrapping at 256. A stored 160 is height 10 and gives
            // 138, the colour 0xFF8A8A8A.
            const uint32_t g = uint32_t((int32_t(H[k]) >> 4) + 128) & 0xFFu;
            v.color = 0xFF000000u + g * 0x010101u;
            float s = float(i) * ds, t = float(j) * dt;
            // Only points with a neighbour on both sides are bent; at the border the read would
            // leave the row or the grid. With a strain of 0.01, a difference of 32 shifts the
            // coordinate by 0.02.
            if (i > 0 && i < nx - 1) s = s + p.mStrain * float(simDiff16(H[k - W], H[k + W])) / 16.0f;
            if (j > 0 && j < W - 1) t = t + p.mStrain * float(simDiff16(H[k - 1], H[k + 1])) / 16.0f;
            // s goes into the upper half and t into the lower. The mask keeps the sign bits of a
            // negative t out of s. For s = 0.5 and t = 0.25 the word is 0x40002000.
            v.tex = uint32_t(simTruncWord(s * 32768.0f)) << 16 | (uint32_t(simTruncWord(t * 32768.0f)) & 0xFFFFu);
            // World space: q p q* + position, as t = 2 (q x p), p + w t + q x t.
            const float tx = 2.0f * (qy * pz - qz * py), ty = 2.0f * (qz * px - qx * pz), tz = 2.0f * (qx * py - qy * px);
            v.x = px + qw * tx + (qy * tz - qz * ty) + p.mPos[0];
            v.y = py + qw * ty + (qz * tx - qx * tz) + p.mPos[1];
            v.z = pz + qw * tz + (qx * ty - qy * tx) + p.mPos[2];
            z = z + cz;
        }
        x = x + cx;
    }
}

// ---- the mesh unit ----

namespace {
uSimMesh* asSimMesh(void* o) { return static_cast<uSimMesh*>(o); }
KxObject* simGetTex(void* o, uint32_t) { return asSimMesh(o)->getTexRes(); }
void simSetTex(void* o, KxObject* v, uint32_t) {
    // An object that is not a texture counts as null here and clears the current texture.
    asSimMesh(o)->setTexRes(v ? kxCast<rTexture>(v) : nullptr);
}
} // namespace

uSimMesh::~uSimMesh() { releaseMesh(); }

// Clears each pointer after its release, so it can run before a rebuild and again in the
// destructor. The texture is dropped too and has to be set again afterwards.
void uSimMesh::releaseMesh() {
    if (mpIndexBuffer) mpIndexBuffer->release();
    mpIndexBuffer = nullptr;
    for (nDraw::VertexBuffer*& b : mpVertexBuffer) {
        if (b) b->release();
        b = nullptr;
    }
    if (mpTexRes) mpTexRes->release();
    mpTexRes = nullptr;
}

void uSimMesh::setTexRes(rTexture* texture) {
    // The new reference comes first, so setting the texture already held cannot free it in
    // between.
    if (texture) texture->addRef();
    if (mpTexRes) mpTexRes->release();
    mpTexRes = texture;
}

void uSimMesh::createPropertyList(KxPropertyList* list) {
    uCoord::createPropertyList(list);
    // Read-only because the counts describe the buffers: a larger index count would make the draw
    // read past the index buffer.
    list->addField(this, PT_U32, "mTotalIndexNum", &mTotalIndexNum, PF_READONLY);
    list->addField(this, PT_U32, "mTotalVertexNum", &mTotalVertexNum, PF_READONLY);
    KxPropertyNode tex;
    tex.initCustomAccessor(this, "mpTexRes", "resource", kxPropFn(&simGetTex), kxPropFn(&simSetTex), 0x80, nullptr,
                           nullptr);
    list->addProperty(tex);
}

void uSimMesh::draw(cDraw* d) {
    if (!d) return;
    d->selectSceneTargets(11);
    const cDraw::StateWords& st = d->state();
    if (st.mTechnique != kMeshTechnique || st.mPassNo != 1) d->setTechnique(kMeshTechnique, 1);
    if (sShader2* sh = IShader2()) {
        // The low twelve bits of the resolved handle are the slot. Without a texture, null is
        // bound, so that one left by an earlier draw is not sampled.
        if (const ShaderHandle h = sh->resolveHandle(kMeshTextureName << 12))
            bindTexture(d, h & 0xFFF, mpTexRes ? mpTexRes->getTexture() : nullptr);
    }
    d->setStreamFormat(0, kMeshLayout);
    if (auto* b = static_cast<uint32_t*>(d->writeBlock(kMeshBlock))) b[0] = 1, b[1] = 0, b[2] = 0;
    // The scene draws' standard states: opaque, depth tested and written,
    // both faces (the grid's winding depends on the pose).
    auto kindOf = [d](uint32_t o) { return o < d->mObjectCount && d->mpObjects ? d->mpObjects[o].mKind : 0xFFFFFFFFu; };
    if (kindOf(shobj::kBlendOpaque) == ShaderObject::KIND_BLEND)
        d->setBlendState(static_cast<const nDraw::BlendState*>(d->entry(shobj::kBlendOpaque).mpValue));
    if (kindOf(kSimDepthState) == ShaderObject::KIND_DEPTH_STENCIL)
        d->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d->entry(kSimDepthState).mpValue), 0);
    if (kindOf(shobj::kRasterQuad) == ShaderObject::KIND_RASTERIZER)
        d->setRasterizerState(static_cast<const nDraw::RasterizerState*>(d->entry(shobj::kRasterQuad).mpValue));
    d->setBlendFactor(0xFFFFFFFFu);
    const uint32_t parity = IRender() ? IRender()->mBufferIndex & 1 : 0;
    d->setIndices(mpIndexBuffer);
    // Takes the buffer of the opposite parity: index 0 draws buffer 1, index 1 draws buffer 0. The
    // stride of 20 covers three position floats, the colour and the packed coordinate.
    d->setStream(0, mpVertexBuffer[1 - parity], 0, 20);
    d->setTopology(cDraw::TOPO_TRIANGLES);
    d->beginDraw();
    // A mesh without buffers or indices adds nothing, while the begin and end stay paired.
    if (mpIndexBuffer && mpVertexBuffer[1 - parity] && mTotalIndexNum)
        d->addIndexedDraw(mTotalIndexNum, 0, 0, d->itemWord());
    d->endDraw();
}
