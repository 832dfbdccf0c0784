// The effect probe: loads an effect list out of an archive through the
// resource manager, with a renderer of its own so that its textures load,
// and reports the list's entries, resource sets and missing flags.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class cResource;
class KxDTI;
class rEffectList;
class sResource;

namespace content {

class ProbeRenderer;

// The list at listPath of the archive, loaded through a resource manager of
// its own with a renderer (textures need a device), handed to use; false
// with a reason when it cannot be had. The current folder changes.
bool withLoadedResource(const std::vector<uint8_t>& archive, const std::string& resourcePath, KxDTI* type,
                        std::string* error, const std::function<bool(cResource&, sResource&, ProbeRenderer&)>& use);
bool withLoadedList(const std::vector<uint8_t>& archive, const std::string& listPath, std::string* error,
                    const std::function<bool(rEffectList&, sResource&, ProbeRenderer&)>& use);

struct EffectProbeEntry {
    uint32_t words[4];
    uint32_t joint, moveType, generatorKind, childKind;
};

struct EffectProbeSet {
    uint32_t missing = 0, kind = 0;
    bool complete = false;
    // Paths of what the set holds ("" for an empty slot).
    std::string textures[3], anim, strip, childStrip, childLists[2], vibration, sound, grassWind;
    float params[3] = {};
};

struct EffectProbeReport {
    float baseFps = 0.0f;
    uint32_t listNum = 0, jointNum = 0, flags = 0, dataSize = 0;
    std::vector<EffectProbeEntry> entries;
    std::vector<EffectProbeSet> sets;   // entries', then the unit generator's
};

// False (with a reason) when the archive or the list cannot be loaded. The
// current folder changes (the renderer's folder).
bool probeEffectList(const std::vector<uint8_t>& archive, const std::string& listPath, EffectProbeReport& out,
                     std::string* error);
std::string formatEffectProbe(const EffectProbeReport& report);

// One played frame: births and live particles over all generators, and the
// first live particles' newest position, alpha (x 256) and colour.
struct EffectPlayParticle {
    float pos[3] = {};
    uint32_t alpha = 0, colour = 0;
};
struct EffectPlayFrame {
    uint32_t emitted = 0, live = 0;
    std::vector<EffectPlayParticle> first;
};
// Plays the list frames steps in an effect of its own (one step a frame).
bool playEffectList(const std::vector<uint8_t>& archive, const std::string& listPath, uint32_t frames,
                    std::vector<EffectPlayFrame>& out, std::string* error);
std::string formatEffectPlay(const std::vector<EffectPlayFrame>& frames);

// The list played by the engine's own frames: a unit manager moves a uEffect
// of it (or, with a vertex set, a uSimpleEffect on the set) at the effect
// system's rate, and draws it through the primitive system into a target
// of the rasterising device, looked at from `distance` along +z.
struct EffectUnitOptions {
    std::string listPath;
    std::string vertexPath;   // empty: a uEffect
    bool screen = false;      // the path names a screen effect ("e2d"), played in a uEffect2D at the middle
    // With screen: the effect draws into three maps of the picture's size
    // (base colour, normal, mask) in a render-target pass instead of the frame.
    bool maps = false;
    uint32_t frames = 60;
    float fps = 30.0f;        // the effect system's frames a second
    uint32_t width = 160, height = 120;
    float fov = 60.0f, distance = 100.0f;
    float eyeHeight = 0.0f;   // the camera this far up (y) as well, still looking at the origin
    uint32_t background = 0xFF000000u;   // 0xAARRGGBB the picture is cleared to
    std::string pngFolder;    // each frame as effect-NNNN.png there (and the maps as base-, normal- and mask-NNNN.png); empty: none
    std::string floorPath;    // a collision body of the archive registered as the static world; empty: none
};
struct EffectUnitFrame {
    bool alive = true;        // false once the effect has ended
    uint32_t steps = 0;       // the effect's steps this frame
    uint32_t timer = 0;
    uint32_t generators = 0;  // live generators after the steps
    uint32_t particles = 0;   // its own and its child effects'
    uint32_t children = 0;    // live child effects of a unit generator
    uint32_t lit = 0;         // pixels brighter than 8 of 255
    std::vector<uint32_t> pixels;   // 0xAARRGGBB, row by row
    uint32_t maskLit = 0;     // with maps: the mask map's pixels brighter than 8
    std::vector<uint32_t> maps[3];  // with maps: each read back as the frame is
};
bool playEffectUnits(const std::vector<uint8_t>& archive, const EffectUnitOptions& options,
                     std::vector<EffectUnitFrame>& out, std::string* error);
std::string formatEffectUnits(const std::vector<EffectUnitFrame>& frames);

} // namespace content
