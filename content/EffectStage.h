// A stage for effects in pictures: a camera unit (a free camera, no pad)
// on viewport 0 of a camera system, a unit manager whose frames move what
// is added to it and draw it through the primitive system (its section
// flushed into the frame), and a colour and depth target of the renderer's
// device. The programs come from the sample pack's mapping table: the first
// drawn frame asks, every request must map. Rasterising is the caller's.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class sCamera;
class sPrimitive;
class sGpuParticle;
class sRender;
class sShader2;
class sUnit;
namespace nDraw {
class Scene;
class Texture;
}

namespace content {

class EffectStage {
public:
    // The move lines: the camera first, the effects after it.
    static constexpr uint32_t kCameraLine = 0, kEffectLine = 1;

    EffectStage(sRender& render, sShader2& shaders, uint32_t width, uint32_t height);
    ~EffectStage();
    EffectStage(const EffectStage&) = delete;
    EffectStage& operator=(const EffectStage&) = delete;

    // The camera `distance` along +z looking at the origin, fov degrees
    // high, its near and far planes at 1 and 1000.
    bool open(float fov, float distance);
    // The programs the units' draws ask for, learned by drawing them once
    // (draw does it on its first call); false when a request does not map.
    bool learnPrograms(std::string* error);
    // One unit-manager frame (move, sync, move-after) and the cameras' update.
    void step();
    // The units drawn into the cleared target through viewport 0's camera,
    // the device's work done, and the target read back as 0xAARRGGBB rows.
    bool draw(std::vector<uint32_t>* pixels, std::string* error);

    std::unique_ptr<sCamera> cameras;
    std::unique_ptr<sUnit> units;
    // When set, these units draw instead of the stage's (a game's manager
    // stepped by its own frames); viewport 0's camera is still the view.
    sUnit* drawnUnits = nullptr;
    std::unique_ptr<sPrimitive> primitives;
    // The GPU particle system the stage's frames lock, unless one ran before.
    std::unique_ptr<sGpuParticle> gpuParticles;
    uint32_t groupMask = 1;   // the draw context's: the units of these passes draw
    uint32_t view = 0;        // the draw context's: the units with this view bit draw
    uint8_t targetPassFlags = 0;   // the draw context's: bit 0 renders units' own targets
    uint32_t clearColour = 0xFF000000u;   // 0xAARRGGBB the target is cleared to
    // When set, the units draw with this scene view current, into its main
    // target set (13), which draw reads back; the caller keeps the view.
    nDraw::Scene* scene = nullptr;

private:
    void record();
    // One frame recorded while the shader system notes what it misses; those
    // programs mapped and pushed (learnt: there were some).
    bool recordLearning(std::string* error, bool* learnt);

    sRender& mRender;
    sShader2& mShaders;
    uint32_t mWidth, mHeight;
    nDraw::Texture* mpColour = nullptr;
    nDraw::Texture* mpDepth = nullptr;
    bool mLearned = false;
};

// 0xAARRGGBB rows as an 8-bit RGB PNG file; false when it cannot be written.
bool writeArgbPng(const std::string& path, const std::vector<uint32_t>& argb, uint32_t width, uint32_t height);

} // namespace content
