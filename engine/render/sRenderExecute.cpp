// Command execution: the render thread's walk over a frame's sorted items,
// with a cache of the device state so that each record turns into only the
// device calls whose values changed.
#include "engine/core/KxPerformance.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawQuery.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawState.h"
#include "platform/gfx/Gfx.h"

#include <cstring>

using namespace plat::gfx;

namespace {

// Replays one recorded frame on the Direct3D device. executeFrame walks a stack of item lists and
// sends each command to a handler, which applies the state records the command points to and then
// draws, clears or copies. One ExecState, reached through mpExec, mirrors what the device was last
// given, so calls are made for differences only. Indexed draws may be held back and joined, so a
// handler must flush the held draw before it touches the device. initRenderState must run first
// and finalRenderState last.
enum : uint32_t {
    RS_FILLMODE = 8,
    RS_ZENABLE = 7,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_ALPHABLENDENABLE = 27,
    RS_STENCILENABLE = 52,
    RS_STENCILFAIL = 53,
    RS_STENCILZFAIL = 54,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    RS_STENCILREF = 57,
    RS_STENCILMASK = 58,
    RS_STENCILWRITEMASK = 59,
    RS_CLIPPING = 136,
    RS_MULTISAMPLEANTIALIAS = 161,
    RS_COLORWRITEENABLE = 168,
    RS_BLENDOP = 171,
    RS_SCISSORTESTENABLE = 174,
    RS_SLOPESCALEDEPTHBIAS = 175,
    RS_ANTIALIASEDLINEENABLE = 176,
    RS_TWOSIDEDSTENCILMODE = 185,
    RS_CCW_STENCILFAIL = 186,
    RS_CCW_STENCILZFAIL = 187,
    RS_CCW_STENCILPASS = 188,
    RS_CCW_STENCILFUNC = 189,
    RS_COLORWRITEENABLE1 = 190,
    RS_COLORWRITEENABLE2 = 191,
    RS_COLORWRITEENABLE3 = 192,
    RS_BLENDFACTOR = 193,
    RS_DEPTHBIAS = 195,
    RS_SEPARATEALPHABLENDENABLE = 206,
    RS_SRCBLENDALPHA = 207,
    RS_DESTBLENDALPHA = 208,
    RS_BLENDOPALPHA = 209,
    // Sampler states have their own numbering, which overlaps the render states above: 7 is both
    // RS_ZENABLE and SS_MIPFILTER. Values from here on may go only to SetSamplerState.
    SS_ADDRESSU = 1,
    SS_ADDRESSV = 2,
    SS_ADDRESSW = 3,
    SS_BORDERCOLOR = 4,
    SS_MAGFILTER = 5,
    SS_MINFILTER = 6,
    SS_MIPFILTER = 7,
    SS_MIPMAPLODBIAS = 8,
    SS_MAXMIPLEVEL = 9,
    SS_MAXANISOTROPY = 10,
    SS_SRGBTEXTURE = 11,
};

// Says where a device state sits in packed state words: the word, the shift and width in bits, and
// the state number to send the value to.
struct Field {
    uint32_t word;
    uint32_t shift;
    uint32_t bits;
    uint32_t state;
};

// The second word holds the colour write masks of targets 1 to 3; the mask of target 0 ends the
// first word.
constexpr Field kBlendFields[] = {
    {0, 0, 1, RS_ALPHABLENDENABLE}, {0, 1, 5, RS_SRCBLEND},        {0, 6, 5, RS_DESTBLEND},
    {0, 11, 3, RS_BLENDOP},         {0, 14, 5, RS_SRCBLENDALPHA},  {0, 19, 5, RS_DESTBLENDALPHA},
    {0, 24, 3, RS_BLENDOPALPHA},    {0, 27, 4, RS_COLORWRITEENABLE}, {1, 0, 4, RS_COLORWRITEENABLE1},
    {1, 4, 4, RS_COLORWRITEENABLE2}, {1, 8, 4, RS_COLORWRITEENABLE3},
};
constexpr Field kDepthFields[] = {
    {0, 0, 1, RS_ZENABLE},          {0, 1, 1, RS_ZWRITEENABLE},    {0, 2, 4, RS_ZFUNC},
    {0, 6, 1, RS_STENCILENABLE},    {0, 7, 1, RS_TWOSIDEDSTENCILMODE}, {0, 8, 8, RS_STENCILMASK},
    {0, 16, 8, RS_STENCILWRITEMASK}, {0, 24, 4, RS_STENCILFAIL},   {0, 28, 4, RS_STENCILPASS},
    {1, 0, 4, RS_STENCILZFAIL},     {1, 4, 4, RS_STENCILFUNC},     {1, 8, 4, RS_CCW_STENCILFAIL},
    {1, 12, 4, RS_CCW_STENCILPASS}, {1, 16, 4, RS_CCW_STENCILZFAIL}, {1, 20, 4, RS_CCW_STENCILFUNC},
};
// Both depth biases fill a word of their own and are passed on bit for bit, since the device takes
// them as the bits of a float.
constexpr Field kRasterFields[] = {
    {0, 0, 8, RS_FILLMODE},      {0, 8, 8, RS_CULLMODE},          {0, 16, 1, RS_CLIPPING},
    {0, 17, 1, RS_SCISSORTESTENABLE}, {0, 18, 1, RS_MULTISAMPLEANTIALIAS}, {0, 19, 1, RS_ANTIALIASEDLINEENABLE},
    {1, 0, 32, RS_DEPTHBIAS},    {2, 0, 32, RS_SLOPESCALEDEPTHBIAS},
};
constexpr Field kSamplerFields[] = {
    {0, 0, 3, SS_ADDRESSU},  {0, 3, 3, SS_ADDRESSV},   {0, 6, 3, SS_ADDRESSW},     {0, 9, 4, SS_MAGFILTER},
    {0, 13, 4, SS_MINFILTER}, {0, 17, 4, SS_MIPFILTER}, {0, 21, 5, SS_MAXANISOTROPY}, {0, 26, 4, SS_MAXMIPLEVEL},
    {1, 0, 32, SS_BORDERCOLOR}, {2, 0, 32, SS_MIPMAPLODBIAS},
};

// With {0, 6, 5, RS_DESTBLEND} and a word of 0x140 this gives (0x140 >> 6) & 31 = 5. A width of 32
// is handled apart because shifting a 32-bit value by 32 is undefined.
uint32_t fieldOf(const uint32_t* w, const Field& f) {
    return f.bits == 32 ? w[f.word] : (w[f.word] >> f.shift) & ((1u << f.bits) - 1);
}

template <size_t N, class Send>
void applyFields(const Field (&fields)[N], const uint32_t* now, const uint32_t* before, Send send) {
    for (const Field& f : fields) {
        const uint32_t v = fieldOf(now, f);
        // Without earlier words everything is sent, which brings the device to a known state
        // whatever it held before.
        if (!before || fieldOf(before, f) != v) send(f.state, v);
    }
}

// The records keep red in the low byte while a device colour has blue there. 0x00112233 becomes
// 0x00332211; alpha and green stay in place.
uint32_t swapRedBlue(uint32_t c) { return (c & 0xFF00FF00u) | (c & 0xFF) << 16 | ((c >> 16) & 0xFF); }

} // namespace

// The executor's state for one frame.
struct sRender::ExecState {
    // The record pointers serve as identities: a command that names the same record as the one
    // before costs no device calls.
    const cDraw::TargetState* mpTarget;
    const cDraw::RenderState* mpRender;
    const cDraw::ShaderState* mpShader;
    const cDraw::StreamState* mpStream;
    const nDraw::BlendState* mpBlend;
    const nDraw::RasterizerState* mpRaster;
    // Which of the two winding forms of mpRaster the device holds; the object alone does not tell.
    uint32_t mRasterVariant;
    const nDraw::DepthStencilState* mpDepth;
    // Last alpha test values sent. They must agree with what initRenderState sets, or the first
    // shader record would skip a call it needs.
    uint32_t mAlphaEnable, mAlphaFunc, mAlphaRef;
    VertexDeclaration* mpDecl;
    VertexShader* mpVS;
    PixelShader* mpPS;
    plat::gfx::IndexBuffer* mpIndex;
    plat::gfx::VertexBuffer* mpStreams[4];
    uint32_t mStride[4], mOffset[4];
    cDrawRect mViewport, mScissor;
    // Also read by executeCopy, which takes its source from the views bound here.
    const nDraw::RenderTargetView* mpColor[4];
    const nDraw::DepthStencilView* mpDepthView;
    const nDraw::SamplerState* mpSampler[20];   // 16 pixel, then 4 vertex
    const nDraw::Texture* mpTexture[20];
    // One bit for each pixel sampler that now decodes sRGB. finalRenderState uses it to switch
    // exactly those off.
    uint32_t mSRGBBits;
    // How many vertices the bound streams can supply, counted by applyStreamState and used by
    // drawIndexed for the vertex range.
    uint32_t mDrawable;
    struct Level {
        const char* mpName;
        const cDraw::CommandItem* mpNext;
        const cDraw::CommandItem* mpEnd;
    };
    // The stack of item lists being walked. Entry 0 is the frame's own list, and each branch adds
    // one above it.
    Level mLevels[256];
    uint32_t mLevel;
    // First draw of the run held back for joining; null when nothing is held.
    const cDraw::DrawCommand* mpMergeFirst;
    // Count and start of the last draw joined, not totals. The total is worked out in flushMerge.
    uint32_t mMergeCount, mMergeStart;
    // Start of the frame's command memory, to which the items' offsets are relative.
    const uint8_t* mpBase;
};

void sRender::initRenderState(uint32_t buffer) {
    perfBeginEvent(0, "initRenderState");
    ExecState& e = *mpExec;
    // A zeroed cache means that nothing is known to be bound, so the first record of each kind is
    // sent in full.
    std::memset(&e, 0, sizeof e);
    e.mpBase = static_cast<const uint8_t*>(mpDrawBuffer[buffer & 1]);
    e.mLevels[0] = {nullptr, mpItems[buffer & 1], mpItems[buffer & 1] + mItemCount[buffer & 1]};
    Device* d = mpDevice;
    // These values make the device agree with the zeroed cache: alpha test off with reference 0.
    // The function is 1 on the device, so the cache gets 1 as well below.
    d->SetRenderState(RS_ALPHAFUNC, 1);
    d->SetRenderState(RS_ALPHAREF, 0);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    d->SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
    d->SetRenderState(RS_STENCILENABLE, 0);
    d->SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
    e.mAlphaFunc = 1;
    perfEndEvent();
}

void sRender::finalRenderState() {
    perfBeginEvent(0, "finalRenderState");
    Device* d = mpDevice;
    // Starts at 1 because target 0 cannot be null on the device. Unbinding the rest makes the
    // device drop its references to this frame's resources, which would otherwise stay alive until
    // something replaced them.
    for (uint32_t i = 1; i < 4; ++i) d->SetRenderTarget(i, nullptr);
    d->SetDepthStencilSurface(nullptr);
    d->SetIndices(nullptr);
    for (uint32_t i = 0; i < 4; ++i) d->SetStreamSource(i, nullptr, 0, 0);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    for (uint32_t i = 0; i < 16; ++i) d->SetTexture(i, nullptr);
    // D3DDMAPSAMPLER is followed directly by the four vertex texture samplers, so these five steps
    // cover both.
    for (uint32_t i = D3DDMAPSAMPLER; i <= D3DDMAPSAMPLER + 4; ++i) d->SetTexture(i, nullptr);
    // The next frame's record starts with no sampler decoding sRGB: the
    // device must not keep this frame's decode for it (a shadow map read
    // through a sampler the final image left decoding came back darker).
    for (uint32_t i = 0; i < 16; ++i)
        if ((mpExec->mSRGBBits >> i) & 1) d->SetSamplerState(i, SS_SRGBTEXTURE, 0);
    mpExec->mSRGBBits = 0;
    perfEndEvent();
}

void sRender::applyTargetState(const cDraw::TargetState* r) {
    ExecState& e = *mpExec;
    Device* d = mpDevice;
    for (uint32_t i = 0; i < 4; ++i) {
        // Views are compared by address. A null target 0 is noted in the cache though not sent, so
        // binding the earlier view again makes a real call.
        if (r->mpColor[i] == e.mpColor[i]) continue;
        e.mpColor[i] = r->mpColor[i];
        // Target 0 cannot be unbound on the device.
        if (i == 0 && !r->mpColor[0]) continue;
        d->SetRenderTarget(i, r->mpColor[i] ? r->mpColor[i]->getHandle() : nullptr);
        // Setting a render target makes the device reset its viewport to the whole target.
        // Forgetting the cached one forces the record's viewport to be sent again.
        e.mViewport = {};
    }
    if (r->mpDepth != e.mpDepthView) {
        e.mpDepthView = r->mpDepth;
        d->SetDepthStencilSurface(r->mpDepth ? r->mpDepth->getHandle() : nullptr);
        e.mViewport = {};
    }
    const bool half = r->mTargetFlags & cDraw::TF_HALF;
    // Cuts a rectangle to the target and turns an inverted one into an empty one. On a 1280x720
    // target, (-10, 0, 2000, 720) becomes (0, 0, 1280, 720). The viewport takes unsigned sizes, so
    // a negative width would wrap to a huge one.
    auto clampRect = [&](cDrawRect v) {
        if (v.left < 0) v.left = 0;
        if (v.top < 0) v.top = 0;
        if (v.right > int32_t(r->mWidth)) v.right = r->mWidth;
        if (v.bottom > int32_t(r->mHeight)) v.bottom = r->mHeight;
        if (v.left > v.right) v.left = v.right = 0;
        if (v.top > v.bottom) v.top = v.bottom = 0;
        return v;
    };
    const cDrawRect v = clampRect(half ? r->mAltViewport : r->mViewport);
    if (!(v == e.mViewport)) {
        e.mViewport = v;
        const Viewport vp{uint32_t(v.left), uint32_t(v.top), uint32_t(v.right - v.left), uint32_t(v.bottom - v.top), 0.0f,
                          1.0f};
        d->SetViewport(&vp);
    }
    cDrawRect s = half ? r->mAltScissor : r->mScissor;
    // The scissor is the overlap of the recorded one and the clamped viewport, so it needs no
    // clamping to the target of its own. No overlap gives an empty rectangle.
    s = {s.left > v.left ? s.left : v.left, s.top > v.top ? s.top : v.top, s.right < v.right ? s.right : v.right,
         s.bottom < v.bottom ? s.bottom : v.bottom};
    if (s.left > s.right) s.left = s.right = 0;
    if (s.top > s.bottom) s.top = s.bottom = 0;
    if (!(s == e.mScissor)) {
        e.mScissor = s;
        const Rect rc{s.left, s.top, s.right, s.bottom};
        d->SetScissorRect(&rc);
    }
    e.mpTarget = r;
}

void sRender::applyBlendState(const nDraw::BlendState* now, const nDraw::BlendState* before) {
    Device* d = mpDevice;
    applyFields(kBlendFields, now->mWord, before ? before->mWord : nullptr,
                [&](uint32_t s, uint32_t v) { d->SetRenderState(s, v); });
}

void sRender::applyDepthStencilState(const nDraw::DepthStencilState* now, const nDraw::DepthStencilState* before) {
    Device* d = mpDevice;
    applyFields(kDepthFields, now->mWord, before ? before->mWord : nullptr,
                [&](uint32_t s, uint32_t v) { d->SetRenderState(s, v); });
}

void sRender::applyRasterizerState(const uint32_t* now, const uint32_t* before) {
    Device* d = mpDevice;
    applyFields(kRasterFields, now, before, [&](uint32_t s, uint32_t v) { d->SetRenderState(s, v); });
}

void sRender::applySamplerState(uint32_t sampler, const nDraw::SamplerState* now, const nDraw::SamplerState* before) {
    Device* d = mpDevice;
    uint32_t w[3], b[3];
    w[0] = now->mWord, w[1] = now->mBorder;
    // The bias is copied as raw bits because the device takes the float in a 32-bit integer; a
    // cast would round it to a whole number.
    std::memcpy(&w[2], &now->mLodBias, 4);
    if (before) {
        b[0] = before->mWord, b[1] = before->mBorder;
        std::memcpy(&b[2], &before->mLodBias, 4);
    }
    applyFields(kSamplerFields, w, before ? b : nullptr, [&](uint32_t s, uint32_t v) { d->SetSamplerState(sampler, s, v); });
}

void sRender::applyRenderState(const cDraw::RenderState* r) {
    ExecState& e = *mpExec;
    Device* d = mpDevice;
    const cDraw::RenderState* prev = e.mpRender;
    // A null object after a non-null one sends nothing and keeps the cached one.
    if (r->mpBlend && r->mpBlend != e.mpBlend) {
        if (prev && e.mpBlend) {
            // Two objects with the same checksum count as equal, so changing between them sends
            // nothing.
            if (r->mpBlend->mCRC != e.mpBlend->mCRC) applyBlendState(r->mpBlend, e.mpBlend);
            if (r->mBlendFactor != prev->mBlendFactor) d->SetRenderState(RS_BLENDFACTOR, swapRedBlue(r->mBlendFactor));
        } else {
            applyBlendState(r->mpBlend, nullptr);
            d->SetRenderState(RS_BLENDFACTOR, swapRedBlue(r->mBlendFactor));
        }
        e.mpBlend = r->mpBlend;
    }
    // The stencil reference travels in the low byte of the record's flags, not in the
    // depth-stencil object, so it can change while the object stays the same.
    const uint32_t ref = r->mRenderFlags & 0xFF;
    if (r->mpDepthStencil && (r->mpDepthStencil != e.mpDepth || !prev || ref != (prev->mRenderFlags & 0xFF))) {
        if (prev && e.mpDepth) {
            if (r->mpDepthStencil->mCRC != e.mpDepth->mCRC) applyDepthStencilState(r->mpDepthStencil, e.mpDepth);
            if (ref != (prev->mRenderFlags & 0xFF)) d->SetRenderState(RS_STENCILREF, ref);
        } else {
            applyDepthStencilState(r->mpDepthStencil, nullptr);
            d->SetRenderState(RS_STENCILREF, ref);
        }
        e.mpDepth = r->mpDepthStencil;
    }
    // A flipped projection and a reflected view each turn the winding.
    const uint32_t variant = ((r->mRenderFlags >> 8) ^ (r->mRenderFlags >> 9)) & 1;
    // The variant is bit 8 xor bit 9 of the flags: 0x100 or 0x200 alone gives 1, and 0x300 gives 0
    // because two turns cancel out. A change of variant has to send the other form even when the
    // object is unchanged.
    if (r->mpRasterizer && (r->mpRasterizer != e.mpRaster || variant != e.mRasterVariant)) {
        if (e.mpRaster) {
            if (r->mpRasterizer->mCRC != e.mpRaster->mCRC || variant != e.mRasterVariant)
                applyRasterizerState(r->mpRasterizer->getForm(variant), e.mpRaster->getForm(e.mRasterVariant));
        } else {
            applyRasterizerState(r->mpRasterizer->getForm(variant), nullptr);
        }
        e.mpRaster = r->mpRasterizer;
        e.mRasterVariant = variant;
    }
    e.mpRender = r;
}

void sRender::applyStreamState(const cDraw::StreamState* r) {
    ExecState& e = *mpExec;
    Device* d = mpDevice;
    plat::gfx::IndexBuffer* ib = r->mpIndex ? r->mpIndex->getHandle() : nullptr;
    if (ib != e.mpIndex) {
        e.mpIndex = ib;
        d->SetIndices(ib);
    }
    uint32_t drawable = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const nDraw::VertexBuffer* vb = r->mpBuffer[i];
        plat::gfx::VertexBuffer* h = vb ? vb->getHandle() : nullptr;
        // Without a buffer the offset and stride count as 0, so leftover values in the record
        // cause no device call.
        const uint32_t offset = vb ? r->mOffset[i] : 0, stride = vb ? r->mStride[i] : 0;
        // The stride test guards the division below, and the size test keeps the unsigned
        // subtraction from wrapping.
        if (vb && stride && vb->mByteSize > offset) {
            // A buffer of 2800 bytes read from offset 280 with stride 28 holds (2800 - 280) / 28 =
            // 90 vertices. The largest count among the four streams is kept.
            const uint32_t n = (vb->mByteSize - offset) / stride;
            if (n > drawable) drawable = n;
        }
        if (h != e.mpStreams[i] || offset != e.mOffset[i] || stride != e.mStride[i]) {
            e.mpStreams[i] = h;
            e.mOffset[i] = offset;
            e.mStride[i] = stride;
            d->SetStreamSource(i, h, offset, stride);
        }
    }
    e.mDrawable = drawable;
    e.mpStream = r;
}

namespace {

// Uploads one stage's constants; comparison entries skip unchanged values.
template <class SetF, class SetI, class SetB>
void uploadConstants(const uint32_t* words, uint32_t summary, const cDraw::ObjectEntry* entries, uint32_t count,
                     const cDraw::ObjectEntry* compare, SetF setF, SetI setI, SetB setB) {
    // The summary packs how many words each group has. The sampler words come first and are
    // skipped here; floats, integers, booleans and texture sizes follow in that order.
    const uint32_t samplers = (summary >> 8) & 0xF, floats = (summary >> 12) & 0x7F, ints = (summary >> 19) & 0xF;
    const uint32_t bools = (summary >> 23) & 0x1F, sizes = summary >> 28;
    const uint32_t* w = words + samplers;
    for (uint32_t g = 0; g < 4; ++g) {
        const uint32_t n = g == 0 ? floats : g == 1 ? ints : g == 2 ? bools : sizes;
        for (uint32_t k = 0; k < n; ++k, ++w) {
            const uint32_t b = *w;
            // Size words have seven bits for the parameter, and the other groups five, with a flag
            // or an offset in the neighbouring bits.
            const uint32_t param = g == 3 ? (b >> 1) & 0x7F : (b >> 1) & 0x1F;
            if (param >= count) continue;
            const void* value = entries[param].mpValue;
            // The comparison is by address, not content. A value rewritten in place under the same
            // pointer is therefore not sent again; a change needs a new address.
            if (compare && compare[param].mpValue == value) continue;
            const uint32_t reg = (b >> 16) & 0xFF, regs = b >> 24;
            if (g == 3) {
                const auto* t = static_cast<const nDraw::Texture*>(value);
                if (!t) continue;
                const uint32_t type = (b >> 8) & 0xFF;
                float v[4] = {float(t->getWidth()), float(t->getHeight()), float(t->getDepth()), 0.0f};
                // Type 3 asks for reciprocals: a 1280x720 texture of depth 1 gives 1/1280, 1/720
                // and 1. A zero size stays 0 instead of dividing.
                if (type == 3)
                    for (int i = 0; i < 3; ++i) v[i] = v[i] ? 1.0f / v[i] : 0.0f;
                setF(reg, v, 1);
                continue;
            }
            const uintptr_t raw = reinterpret_cast<uintptr_t>(value);
            // Values are aligned to 16 bytes, which leaves the low four bits of the pointer free
            // for a length hint. They must be masked off before reading.
            const auto* data = reinterpret_cast<const uint32_t*>(raw & ~uintptr_t(15));
            if (!data) continue;
            uint32_t limit = regs;
            const uint32_t hint = uint32_t(raw & 15);
            // The hint counts blocks of 16 registers, so a hint of 2 caps the upload at 32 even
            // when the shader declares more. Hint 0 means no cap.
            if (hint && limit > 16 * hint) limit = 16 * hint;
            // The offset counts 32-bit words, not registers, so a constant may start inside a
            // larger block.
            data += (b >> 6) & 0x3FF;
            if (g == 0) {
                // Bit 0 marks integer data behind a float register: each component is converted,
                // where the other path passes the bits through.
                if (b & 1) {
                    for (uint32_t r = 0; r < limit; ++r) {
                        float f[4];
                        for (int i = 0; i < 4; ++i) f[i] = float(int32_t(data[4 * r + i]));
                        setF(reg + r, f, 1);
                    }
                } else {
                    for (uint32_t r = 0; r < limit; ++r) setF(reg + r, reinterpret_cast<const float*>(data + 4 * r), 1);
                }
            } else if (g == 1) {
                setI(reg, reinterpret_cast<const int32_t*>(data), limit);
            } else {
                setB(reg, reinterpret_cast<const int32_t*>(data), limit);
            }
        }
    }
}

} // namespace

void sRender::applyShaderState(const cDraw::ShaderState* r) {
    ExecState& e = *mpExec;
    Device* d = mpDevice;
    const ShaderProgram* p = r->mpProgram;
    const cDraw::ShaderState* prev = e.mpShader;
    // Stored before the early return, so a record without a program still becomes the previous
    // one. The next record then finds no program to compare with and uploads its constants in
    // full.
    e.mpShader = r;
    if (!p) return;
    if (p->mpDecl != e.mpDecl) {
        e.mpDecl = p->mpDecl;
        d->SetVertexDeclaration(p->mpDecl);
    }
    // Two header bits must both be set for the alpha test. Function and reference are sent only
    // while it is on, and the cache changes only with them, so it keeps matching the device.
    const bool on = (r->mHeader & 0x100000) && (r->mHeader & 0x80000);
    const uint32_t func = ((r->mHeader >> 3) & 0xFF) + 1, ref = (r->mHeader >> 11) & 0xFF;
    if (uint32_t(on) != e.mAlphaEnable) d->SetRenderState(RS_ALPHATESTENABLE, on), e.mAlphaEnable = on;
    if (on && func != e.mAlphaFunc) d->SetRenderState(RS_ALPHAFUNC, func), e.mAlphaFunc = func;
    if (on && ref != e.mAlphaRef) d->SetRenderState(RS_ALPHAREF, ref), e.mAlphaRef = ref;
    const cDraw::ObjectEntry* compareVS = prev && prev->mpProgram ? prev->entries() : nullptr;
    const cDraw::ObjectEntry* comparePS = compareVS;
    const uint32_t prevCount = prev ? prev->mCount : 0;
    // A new vertex shader makes both stages upload everything; a new pixel shader below affects
    // its own stage alone.
    if (p->mpVS != e.mpVS) {
        e.mpVS = p->mpVS;
        d->SetVertexShader(p->mpVS);
        compareVS = comparePS = nullptr;
    }
    if (p->mpPS != e.mpPS) {
        e.mpPS = p->mpPS;
        d->SetPixelShader(p->mpPS);
        comparePS = nullptr;
    }
    // Comparison only means something for the same parameter list.
    if (prev && (prev->mpProgram != p || prevCount != r->mCount)) compareVS = comparePS = nullptr;
    const cDraw::ObjectEntry* entries = r->entries();
    const uint32_t n = r->mCount;
    const uint32_t* words = p->mpParams;
    // A program without parameter words has no samplers or constants to set; the shaders and alpha
    // test are already in place.
    if (!words) return;
    // Binds one stage's samplers from its leading words. Each word packs the sampler number in 12
    // bits and the parameters of the sampler state and texture in 10 bits each.
    auto samplers = [&](const uint32_t* w, uint32_t summary, bool vertex) {
        uint32_t bound = 0;
        for (uint32_t k = 0; k < ((summary >> 8) & 0xF); ++k) {
            const uint32_t b = w[k];
            const uint32_t number = b & 0xFFF, stateParam = (b >> 12) & 0x3FF, texParam = b >> 22;
            if ((vertex && number > 3) || (!vertex && number > 15)) continue;
            // Vertex samplers 0 to 3 use cache slots 16 to 19, behind the 16 pixel samplers, while
            // the device numbers them from D3DVERTEXTEXTURESAMPLER0.
            const uint32_t slot = vertex ? 16 + number : number;
            const uint32_t device = vertex ? D3DVERTEXTEXTURESAMPLER0 + number : number;
            bound |= 1u << number;
            // A missing sampler state leaves the earlier one in force, whereas a missing texture
            // below is unbound.
            const auto* s = stateParam < n ? static_cast<const nDraw::SamplerState*>(entries[stateParam].mpValue) : nullptr;
            if (s && s != e.mpSampler[slot]) {
                if (!e.mpSampler[slot]) applySamplerState(device, s, nullptr);
                else if (s->mCRC != e.mpSampler[slot]->mCRC) applySamplerState(device, s, e.mpSampler[slot]);
                e.mpSampler[slot] = s;
            }
            const auto* t = texParam < n ? static_cast<const nDraw::Texture*>(entries[texParam].mpValue) : nullptr;
            if (t != e.mpTexture[slot]) {
                e.mpTexture[slot] = t;
                d->SetTexture(device, t ? t->getHandle() : nullptr);
            }
            if (!vertex && mSRGB) {
                // Decoding needs both a texture able to do it and bit 11 of its entry, so the same
                // texture can be read decoded by one shader and raw by another.
                const uint32_t want = t && t->isSRGB() ? (entries[texParam].mWord >> 11) & 1 : 0;
                if (((e.mSRGBBits >> number) & 1) != want) {
                    e.mSRGBBits ^= 1u << number;
                    d->SetSamplerState(device, SS_SRGBTEXTURE, want);
                }
            }
        }
        // Vertex textures the new shader does not name are unbound. Pixel textures are left in
        // place until they are replaced or the frame ends.
        if (vertex)
            for (uint32_t v = 0; v < 4; ++v)
                if (!(bound & (1u << v)) && e.mpTexture[16 + v]) {
                    e.mpTexture[16 + v] = nullptr;
                    d->SetTexture(D3DVERTEXTEXTURESAMPLER0 + v, nullptr);
                }
    };
    samplers(words, p->mVSSummary, true);
    uploadConstants(
        words, p->mVSSummary, entries, n, compareVS,
        [&](uint32_t reg, const float* v, uint32_t c) { d->SetVertexShaderConstantF(reg, v, c); },
        [&](uint32_t reg, const int32_t* v, uint32_t c) { d->SetVertexShaderConstantI(reg, v, c); },
        [&](uint32_t reg, const int32_t* v, uint32_t c) { d->SetVertexShaderConstantB(reg, v, c); });
    // The low byte of the vertex summary is the number of words that stage occupies; the pixel
    // stage's words begin right after them.
    const uint32_t* ps = words + (p->mVSSummary & 0xFF);
    samplers(ps, p->mPSSummary, false);
    uploadConstants(
        ps, p->mPSSummary, entries, n, comparePS,
        [&](uint32_t reg, const float* v, uint32_t c) { d->SetPixelShaderConstantF(reg, v, c); },
        [&](uint32_t reg, const int32_t* v, uint32_t c) { d->SetPixelShaderConstantI(reg, v, c); },
        [&](uint32_t reg, const int32_t* v, uint32_t c) { d->SetPixelShaderConstantB(reg, v, c); });
}

namespace {

// Converts a vertex or index count into primitives. A strip of 4 gives 2 triangles, and a list of
// 7 gives 2 with one index unused. The strip cases test the count first, since subtracting from
// too small an unsigned count would wrap.
D3DPRIMITIVETYPE primitive(uint32_t header, uint32_t count, uint32_t* prims) {
    switch ((header >> 21) & 0xFF) {
    case 1: *prims = count / 2; return D3DPT_LINELIST;
    case 2: *prims = count ? count - 1 : 0; return D3DPT_LINESTRIP;
    case 3: *prims = count / 3; return D3DPT_TRIANGLELIST;
    case 4: *prims = count >= 2 ? count - 2 : 0; return D3DPT_TRIANGLESTRIP;
    default: *prims = count; return D3DPT_POINTLIST;
    }
}

} // namespace

void sRender::applyDrawRecords(const cDraw::DrawCommand* c) {
    ExecState& e = *mpExec;
    // A null record means no change: the command runs with what is already applied.
    if (c->mpTarget && c->mpTarget != e.mpTarget) applyTargetState(c->mpTarget);
    if (c->mpRender && c->mpRender != e.mpRender) applyRenderState(c->mpRender);
    if (c->mpStream && c->mpStream != e.mpStream) applyStreamState(c->mpStream);
    if (c->mpShader && c->mpShader != e.mpShader) applyShaderState(c->mpShader);
}

void sRender::drawIndexed(const cDraw::DrawCommand* c, uint32_t start, uint32_t count) {
    ExecState& e = *mpExec;
    uint32_t prims;
    const D3DPRIMITIVETYPE type = primitive(c->mpShader ? c->mpShader->mHeader : 0, count, &prims);
    // The range counts from the base vertex: with 90 vertices in the streams and a base of 10, 80
    // remain. A base past the end gives 0 instead of wrapping.
    const uint32_t range = e.mDrawable > uint32_t(c->mBaseVertex) ? e.mDrawable - uint32_t(c->mBaseVertex) : 0;
    mpDevice->DrawIndexedPrimitive(type, c->mBaseVertex, 0, range, start, prims);
}

void sRender::flushMerge() {
    ExecState& e = *mpExec;
    if (!e.mpMergeFirst) return;
    const cDraw::DrawCommand* first = e.mpMergeFirst;
    // Cleared before drawing, so the run is sent once and a second flush does nothing.
    e.mpMergeFirst = nullptr;
    // Draws from the first start to the end of the last part. Parts at 0 and 6 with 4 indices each
    // give 6 + 4 - 0 = 10 indices in one call, the two between them included.
    drawIndexed(first, first->mStart, e.mMergeStart + e.mMergeCount - first->mStart);
}

void sRender::executeDraw(const cDraw::DrawCommand* c) {
    ExecState& e = *mpExec;
    Device* d = mpDevice;
    const uint32_t kind = cDraw::kindOf(c->mHeader);
    if (kind == cDraw::CMD_DRAW_INDEXED && mConnectDrawCall) {
        const cDraw::DrawCommand* f = e.mpMergeFirst;
        // Joining needs the same four records and base vertex, since one call has one state. The
        // next start must also lie 2 indices past the last part, or 3 after an odd count: 4
        // indices from 0 continue at 6, and 5 continue at 8. The distance between starts is thus
        // even, which keeps a strip's winding.
        if (f && f->mpTarget == c->mpTarget && f->mpRender == c->mpRender && f->mpShader == c->mpShader &&
            f->mpStream == c->mpStream && f->mBaseVertex == c->mBaseVertex &&
            c->mStart == e.mMergeStart + e.mMergeCount + (e.mMergeCount & 1) + 2) {
            e.mMergeCount = c->mCount;
            e.mMergeStart = c->mStart;
            return;
        }
        flushMerge();
        // State is applied when a run begins, not when it is drawn. That holds because whatever
        // changes state afterwards flushes the run first.
        applyDrawRecords(c);
        e.mpMergeFirst = c;
        e.mMergeCount = c->mCount;
        e.mMergeStart = c->mStart;
        return;
    }
    flushMerge();
    applyDrawRecords(c);
    uint32_t prims;
    const D3DPRIMITIVETYPE type = primitive(c->mpShader ? c->mpShader->mHeader : 0, c->mCount, &prims);
    if (kind == cDraw::CMD_DRAW) {
        d->DrawPrimitive(type, c->mStart, prims);
    } else if (kind == cDraw::CMD_DRAW_INDEXED) {
        drawIndexed(c, c->mStart, c->mCount);
    } else {
        const cDraw::StreamState* s = c->mpStream;
        for (uint32_t i = 0; s && i < 4; ++i) {
            if (!s->mpBuffer[i]) continue;
            // Streams marked as instanced advance once per instance; the others are repeated for
            // the number of instances.
            if (s->mInstancing[i]) {
                d->SetStreamSourceFreq(i, D3DSTREAMSOURCE_INSTANCEDATA | 1);
                // The first instance is reached by moving the stream's start: with stride 64 and
                // first instance 10, it begins 640 bytes further on.
                d->SetStreamSource(i, s->mpBuffer[i]->getHandle(), s->mOffset[i] + s->mStride[i] * c->mFirstInstance,
                                   s->mStride[i]);
            } else {
                d->SetStreamSourceFreq(i, D3DSTREAMSOURCE_INDEXEDDATA | c->mInstanceCount);
            }
        }
        if (kind == cDraw::CMD_DRAW_INSTANCED) d->DrawPrimitive(type, c->mStart, prims);
        else drawIndexed(c, c->mStart, c->mCount);
        // The frequency and the moved offsets are put back because the cache still holds the
        // record's own offsets. A later draw with the same record would otherwise read from the
        // shifted place.
        for (uint32_t i = 0; s && i < 4; ++i) {
            if (!s->mpBuffer[i]) continue;
            d->SetStreamSourceFreq(i, 1);
            if (s->mInstancing[i]) d->SetStreamSource(i, s->mpBuffer[i]->getHandle(), s->mOffset[i], s->mStride[i]);
        }
    }
}

// Uses the device's own clear where that gives the same result and otherwise draws the command's
// embedded draw. Target and render state come first, because a device clear is limited by the
// viewport and scissor.
void sRender::executeClear(const cDraw::ClearCommand* c) {
    ExecState& e = *mpExec;
    flushMerge();
    if (c->mDraw.mpTarget && c->mDraw.mpTarget != e.mpTarget) applyTargetState(c->mDraw.mpTarget);
    if (c->mDraw.mpRender && c->mDraw.mpRender != e.mpRender) applyRenderState(c->mDraw.mpRender);
    bool exact = true;
    uint32_t argb = 0;
    for (int i = 0; i < 4; ++i) {
        float v = c->mColor[i];
        const uint32_t b = v >= 1.0f ? 255u : v <= 0.0f ? 0u : uint32_t(v * 255.0f);
        // The device clear takes 8 bits per channel. 1.0 becomes 255 and converts back exactly,
        // but 0.5 becomes 127, which is about 0.498, so that colour has to be drawn. Values
        // outside 0 to 1 fail the test too.
        if (float(b) * (1.0f / 255.0f) != v) exact = false;
        // Places red at bit 16, green at 8, blue at 0 and alpha at 24.
        const int shift = i == 3 ? 24 : 16 - 8 * i;
        argb |= b << shift;
    }
    const uint32_t count = e.mpTarget ? e.mpTarget->mTargetFlags & 7 : 0;
    // One bit per bound target: 3 targets give 7. The device clears the colour of all bound
    // targets together, so a request for some of them cannot use it.
    const uint32_t m = (1u << count) - 1;
    const bool allColour = (c->mFlags & m) == m;
    if ((exact && allColour) || !(c->mFlags & 0xF)) {
        const uint32_t flags = ((c->mFlags & 0xF) ? D3DCLEAR_TARGET : 0) | ((c->mFlags & 0x10) ? D3DCLEAR_ZBUFFER : 0) |
                               ((c->mFlags & 0x20) ? D3DCLEAR_STENCIL : 0);
        mpDevice->Clear(0, nullptr, flags, argb, c->mDepth, c->mStencil);
        return;
    }
    executeDraw(&c->mDraw);
}

void sRender::executeCopy(const cDraw::CopyCommand* c) {
    ExecState& e = *mpExec;
    // Held draws must reach the target before its picture is copied.
    flushMerge();
    if (c->mDraw.mpTarget && c->mDraw.mpTarget != e.mpTarget) applyTargetState(c->mDraw.mpTarget);
    ExecState::Level& lv = e.mLevels[e.mLevel];
    if (lv.mpNext < lv.mpEnd) {
        const auto* n = reinterpret_cast<const cDraw::CopyCommand*>(lv.mpNext->mOffset ? e.mpBase + lv.mpNext->mOffset : nullptr);
        if (n && cDraw::kindOf(n->mHeader) == cDraw::CMD_COPY && n->mpDest == c->mpDest && n->mSource == c->mSource &&
            n->mRect == c->mRect && n->mX == c->mX && n->mY == c->mY)
            ++lv.mpNext;
    }
    if (!c->mpDest) return;
    Surface* dest = c->mpDest->getSurface(c->mLevel);
    // Sources 0 to 3 are the bound colour targets; a higher number means the depth surface.
    if (c->mSource < 4) {
        const nDraw::RenderTargetView* src = e.mpColor[c->mSource];
        if (src && src->getHandle() && dest) {
            const Rect sr{c->mRect.left, c->mRect.top, c->mRect.right, c->mRect.bottom};
            // The destination takes the size of the source, so nothing is scaled: (0, 0, 320, 180)
            // copied to 16, 8 lands in (16, 8, 336, 188).
            const Rect dr{c->mX, c->mY, c->mX + (c->mRect.right - c->mRect.left), c->mY + (c->mRect.bottom - c->mRect.top)};
            checkResult(mpDevice->StretchRect(src->getHandle(), &sr, dest, &dr, D3DTEXF_NONE),
                        "pd->StretchRect(psrc->getHandle(),(RECT*)&prv->src,pdest->getHandle(),(RECT*)&drt,D3DTEXF_NONE)");
        }
    } else if (e.mpDepthView && e.mpDepthView->getHandle() && dest) {
        // Direct3D 9 refuses to copy a depth surface inside a scene, so the scene is closed around
        // the copy. Such a copy takes the whole surface, hence the null rectangles.
        mpDevice->EndScene();
        checkResult(mpDevice->StretchRect(e.mpDepthView->getHandle(), nullptr, dest, nullptr, D3DTEXF_NONE),
                    "pd->StretchRect(psrc->getHandle(),NULL,pdest->getHandle(),NULL,D3DTEXF_NONE)");
        mpDevice->BeginScene();
    }
    // getSurface gave a reference that has to be returned, whether or not a copy took place.
    if (dest) dest->Release();
}

void sRender::executeFrame(uint32_t buffer) {
    ExecState state;
    // The state lives on this stack frame, so mpExec is valid only during the walk and is cleared
    // at the end. The handlers and apply methods rely on it being set.
    mpExec = &state;
    initRenderState(buffer);
    ExecState& e = state;
    Device* d = mpDevice;
    d->BeginScene();
    for (;;) {
        // Finished lists are popped until one has items left, so a branch resumes its parent at
        // the item after it. The bottom list is not popped; when it runs out, the frame ends.
        ExecState::Level* lv = &e.mLevels[e.mLevel];
        while (lv->mpNext >= lv->mpEnd && e.mLevel > 0) lv = &e.mLevels[--e.mLevel];
        if (lv->mpNext >= lv->mpEnd) break;
        const cDraw::CommandItem item = *lv->mpNext++;
        // Offset 0 marks the end of the whole frame, not just of the current list: the break
        // leaves the loop even inside a branch.
        if (!item.mOffset) break;
        // mpNext has already moved on, so index 1 is two items ahead of the current one. Its
        // command is fetched early, as sorted items can point anywhere in the command memory.
        if (lv->mpNext + 1 < lv->mpEnd && lv->mpNext[1].mOffset) __builtin_prefetch(e.mpBase + lv->mpNext[1].mOffset);
        const auto* header = reinterpret_cast<const uint32_t*>(e.mpBase + item.mOffset);
        const uint32_t kind = cDraw::kindOf(*header);
        switch (kind) {
        case cDraw::CMD_DRAW:
        case cDraw::CMD_DRAW_INDEXED:
        case cDraw::CMD_DRAW_INSTANCED:
        case cDraw::CMD_DRAW_INDEXED_INSTANCED:
            executeDraw(reinterpret_cast<const cDraw::DrawCommand*>(header));
            break;
        case cDraw::CMD_CLEAR:
            executeClear(reinterpret_cast<const cDraw::ClearCommand*>(header));
            break;
        case cDraw::CMD_COPY:
            executeCopy(reinterpret_cast<const cDraw::CopyCommand*>(header));
            break;
        case cDraw::CMD_BRANCH: {
            const auto* b = reinterpret_cast<const cDraw::BranchCommand*>(header);
            // The branch's items run before the rest of the current list. A branch without items,
            // or one that would need more than the 256 levels, is skipped.
            if (e.mLevel + 1 < 256 && b->mpItems) {
                ++e.mLevel;
                e.mLevels[e.mLevel] = {b->mpName, b->mpItems, b->mpItems + b->mCount};
            }
            break;
        }
        case cDraw::CMD_QUERY: {
            // A held draw was recorded before this query mark and must be sent before it, or it
            // would be counted on the wrong side.
            flushMerge();
            const auto* q = reinterpret_cast<const cDraw::QueryCommand*>(header);
            if (q->mpQuery) {
                if (q->mMode == 0) q->mpQuery->begin();
                else q->mpQuery->end();
            }
            break;
        }
        default:
            break;
        }
    }
    // The last run may still be held when the items end, and it has to be drawn inside the scene.
    flushMerge();
    d->EndScene();
    // Runs while mpExec is still set, because it reads the sRGB bits from it.
    finalRenderState();
    mpExec = nullptr;
}
