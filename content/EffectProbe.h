// The effect probe: loads an effect list out of an archive through the
// resource manager, with a renderer of its own so that its textures load,
// and reports the list's entries, resource sets and missing flags.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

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

} // namespace content
