#include "content/ShaderMapping.h"

#include "content/ShadeProgram.h"
#include "engine/scene/ShaderObjects.h"

#include <cstdio>

namespace content {

namespace {

using namespace plat::gfx::shade;

constexpr uint32_t kScreenCopy = 921, kDacCopy = 922, kFrameCacheFirst = 929, kFrameCacheLast = 932;
constexpr uint32_t kSourceTexture = 741, kMaskTexture = 743, kDacTable = 749, kStencilQuadBlock = 407;
constexpr uint32_t kDacEntries = 1024;
// The primitive system's techniques and the vertex layouts of its geometry kinds.
constexpr uint32_t kPrimTechniqueFirst = 0x1AE, kPrimTechniqueLast = 0x1CD;
bool isPrimLayout(uint32_t layout) {
    for (uint32_t h : {0x814BA049u, 0x55CE2048u, 0xCCC74046u, 0x28185047u, 0x64435044u, 0xED029045u})
        if (shaderIndex(layout) == (h & 0xFFF) && layout) return true;
    return false;
}

struct Words {
    const sShader2& s;
    const sShader2::MissRequest& r;
    bool has(uint32_t index) const {
        const uint32_t part = shaderNamePart(s.handleOfIndex(index));
        for (uint32_t i = 0; i < r.mWordCount; ++i)
            if (shaderNamePart(r.mWords[i]) == part) return true;
        return false;
    }
    // The stream format in slot 0 of the key.
    uint32_t format() const {
        for (uint32_t f : {shobj::kScreenQuadFormat, shobj::kQuadFormat, shobj::kGuiVertexFormat})
            for (uint32_t i = 0; i < r.mWordCount && i < 4; ++i)
                if (r.mWords[i] == (shaderNamePart(s.handleOfIndex(shaderIndex(f))) | 0)) return f;
        return 0;
    }
    // The input layout in slot 0 of the key, whatever it is.
    uint32_t anyFormat() const {
        if (!r.mWordCount || (r.mWords[0] & 0xFFF) != 0) return 0;
        for (uint32_t i = 1; i < s.getObjectCount(); ++i) {
            const ShaderObject* o = s.getObject(i);
            if (o && o->mKind == ShaderObject::KIND_INPUT_LAYOUT && shaderNamePart(s.handleOfIndex(i)) == r.mWords[0])
                return s.handleOfIndex(i);
        }
        return 0;
    }
    // The function bound in the screen-operation slot, when one is.
    uint32_t screenFunction() const {
        if (has(kDacCopy)) return kDacCopy;
        for (uint32_t f = kFrameCacheFirst; f <= kFrameCacheLast; ++f)
            if (has(f)) return f;
        if (has(kScreenCopy)) return kScreenCopy;
        return 0;
    }
};

// Programs: the vertex stage by stream format, the pixel stage by rule.
struct Builder {
    SpkgProgram p;
    std::vector<uint32_t> vsWords, psSamplers, psFloats;
    std::vector<ShadeEntry> vs, ps;
    std::vector<ShadeInput> inputs;
    std::vector<ShadeSampler> samplers;

    uint32_t handle(uint32_t object) {
        for (uint32_t i = 0; i < p.handles.size(); ++i)
            if (p.handles[i] == object) return i;
        p.handles.push_back(object);
        return uint32_t(p.handles.size() - 1);
    }
    void sampler(uint32_t reg, uint32_t texture, uint32_t state) {
        psSamplers.push_back(reg | handle(state) << 12 | handle(texture) << 22);
        samplers.push_back({reg, 2});
    }
    void psConstant(uint32_t reg, uint32_t block, uint32_t count = 1) {
        psFloats.push_back(handle(block) << 1 | reg << 16 | count << 24);
    }
    void vsConstant(uint32_t reg, uint32_t block, uint32_t count) {
        vsWords.push_back(handle(block) << 1 | reg << 16 | count << 24);
    }

    // GUI modes 0-4: the vertex in pixels through the world matrix and the
    // projection, texel coordinates scaled by the texture rectangle block;
    // the colour transform, saturation and the mask texture on every mode.
    void gui(uint32_t mode, uint32_t layout) {
        using namespace shobj;
        p.layouts[0] = layout;
        inputs = {{0, kUsagePosition, 0}, {1, kUsageColor, 0}, {2, kUsageTexcoord, 0}};
        vsConstant(0, kGuiWorld, 4);
        vsConstant(4, kGuiProjection, 4);
        vsConstant(8, kGuiTexRect, 2);
        vs = {{IN_POSITION, 0, 2, {}}, {IN_COLOR, 1, 4, {}}, {IN_TEX0, 2, 2, {}}, {MATRIX0, 0, 0, {}},
              {MATRIX1, 4, 0, {}},     {TEX0_TRANSFORM, 9, 0, {}},
              {VS_OPTIONS, 0, kHalfPixel | (mode == 2 ? kTex1Position : 0u), {}}};
        psConstant(0, kGuiColor, 2);
        psConstant(2, kGuiColorMode, 2);
        psConstant(5, kGuiMaskTextureBlock, 1);
        ps = {{COLOR_SCALE, 0, 0, {}}, {COLOR_OFFSET, 1, 0, {}}, {COLOR_MODE, 2, 0, {}},
              {SATURATION, 3, 0, {}},  {MASK_FLAG, 5, 0, {}}};
        if (mode == 1 || mode == 2) {
            sampler(0, kGuiTexture, kGuiSamplerSlot);
            ps.push_back({PS_BASE, 0, BASE_TEXTURE_COLOR, {}});
            ps.push_back({TEXTURE0, 0, 0, {}});
        } else {
            // Vertex colour only; the clear variants draw colour 0 through it.
            ps.push_back({PS_BASE, 0, BASE_VERTEX_COLOR, {}});
        }
        if (mode == 2) {
            // The overlay on the second stage, down each line from its top.
            sampler(1, kGuiTexture2, kGuiSamplerSlot2);
            psConstant(4, kGuiGradation, 1);
            ps.push_back({TEXTURE1, 1, SECOND_GRADATION, {}});
            ps.push_back({GRADATION, 4, 0, {}});
        }
        sampler(2, kGuiMaskTexture, kPointClampSampler);
        ps.push_back({MASK_TEXTURE, 2, 0, {}});
    }

    void vertexStage(uint32_t format) {
        p.layouts[0] = format;
        if (format == shobj::kScreenQuadFormat) {
            inputs = {{0, kUsagePosition, 0}, {2, kUsageTexcoord, 0}};
            vs = {{IN_POSITION, 0, 2, {}}, {IN_TEX0, 2, 2, {}}, {VS_OPTIONS, 0, kHalfPixel, {}}};
        } else if (format == shobj::kQuadFormat) {
            inputs = {{0, kUsagePosition, 0}, {1, kUsageColor, 0}};
            vs = {{IN_POSITION, 0, 3, {}}, {IN_COLOR, 1, 4, {}}, {VS_OPTIONS, 0, kHalfPixel, {}}};
        } else {
            // Anything 3D: an unlit mesh through the view-projection block.
            inputs = {{0, kUsagePosition, 0}, {1, kUsageColor, 0}, {2, kUsageTexcoord, 0}};
            vs = {{IN_POSITION, 0, 3, {}}, {IN_COLOR, 1, 4, {}}, {IN_TEX0, 2, 2, {}}, {MATRIX0, 4, 0, {}}};
            vsWords.push_back(handle(shobj::kViewProj) << 1 | 4u << 16 | 4u << 24);
        }
    }
    SpkgProgram finish(uint32_t key) {
        p.key = key;
        p.vsCode = shadeProgram(false, inputs, {}, vs);
        p.psCode = shadeProgram(true, {}, samplers, ps);
        p.params = vsWords;
        p.params.insert(p.params.end(), psSamplers.begin(), psSamplers.end());
        p.params.insert(p.params.end(), psFloats.begin(), psFloats.end());
        p.vsSummary = uint32_t(vsWords.size()) << 12;
        p.psSummary = uint32_t(psSamplers.size()) << 8 | uint32_t(psFloats.size()) << 12;
        if (p.handles.empty()) handle(shobj::kViewport);   // every program names one object
        return p;
    }
};

} // namespace

bool mapShaderRequest(const sShader2& shaders, const sShader2::MissRequest& r, SpkgProgram* out, std::string* why) {
    const Words w{shaders, r};
    Builder b;
    const uint32_t format = w.format();
    char text[160];
    if (r.mTechnique == shaderIndex(shobj::kSystemTechnique)) {
        const uint32_t fn = w.screenFunction();
        b.vertexStage(format ? format : shobj::kScreenQuadFormat);
        if (format == shobj::kQuadFormat && (r.mPass == 1 || (r.mPass >= 15 && r.mPass <= 17))) {
            // Clears of 1-4 targets (and copies, whose colour is unused): the vertex colour.
            const uint32_t targets = r.mPass == 1 ? 1 : r.mPass - 13;
            b.ps = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {OUTPUTS, 0, (1u << targets) - 1, {}}};
        } else if (fn == kDacCopy) {
            // The final image through the DAC table, entry round(c x 1023).
            b.sampler(0, kSourceTexture, kPointClampSampler);
            b.sampler(1, kDacTable, kPointClampSampler);
            b.ps = {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}, {TEXTURE1, 1, SECOND_LOOKUP | kDacEntries << 8, {}}};
        } else if (r.mPass == 24) {
            // The stencil composition quads: the block's colour.
            b.psConstant(0, kStencilQuadBlock);
            b.ps = {{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 0, 0, {}}};
        } else if (format == shobj::kScreenQuadFormat || fn) {
            // Copies, frame-cache passes and mip levels: bilinear copies of the
            // source (the mask texture for pass 6).
            b.sampler(0, r.mPass == 6 ? kMaskTexture : kSourceTexture, kLinearClampSampler);
            b.ps = {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}};
        } else {
            std::snprintf(text, sizeof text, "system technique pass %u with stream format 0x%08x", r.mPass, format);
            *why = text;
            return false;
        }
    } else if (r.mTechnique == shaderIndex(shobj::kGuiTechnique)) {
        if (r.mPass > 4 || format != shobj::kGuiVertexFormat) {
            std::snprintf(text, sizeof text, "GUI technique pass %u with stream format 0x%08x has no mapping", r.mPass,
                          format);
            *why = text;
            return false;
        }
        b.gui(r.mPass, shaders.handleOfIndex(shobj::kGuiVertexFormat));
    } else if (format == shobj::kGuiVertexFormat) {
        std::snprintf(text, sizeof text, "technique %u draws the GUI vertex format", r.mTechnique);
        *why = text;
        return false;
    } else if (r.mTechnique >= kPrimTechniqueFirst && r.mTechnique <= kPrimTechniqueLast) {
        // The primitive techniques: every blend mode is one program per
        // geometry kind's vertex layout, an unlit mesh in vertex colour.
        const uint32_t layout = w.anyFormat();
        if (!isPrimLayout(layout)) {
            std::snprintf(text, sizeof text, "primitive technique %u with input layout 0x%08x has no mapping",
                          r.mTechnique, layout);
            *why = text;
            return false;
        }
        b.vertexStage(layout);
        b.ps = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}};
    } else if (format == 0 && w.anyFormat()) {
        b.vertexStage(w.anyFormat());
        b.ps = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}};
    } else {
        std::snprintf(text, sizeof text, "technique %u pass %u with stream format 0x%08x has no mapping", r.mTechnique,
                      r.mPass, format);
        *why = text;
        return false;
    }
    *out = b.finish(r.mKey);
    return true;
}

} // namespace content
