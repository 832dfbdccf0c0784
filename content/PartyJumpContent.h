// The party games' sample content: the jump stage's wheel, blocks, coin,
// key and arrow with their motions, the four stations' jump players in
// their three forms, the jump stage's schedule (the play lights are the
// main area's), and the
// shooting game's background and foreground models. Models are coloured
// boxes; motions carry no tracks, only their lengths and loops.
#pragma once
#include "content/MainAreaContent.h"
#include "content/ModWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class KxDTI;

namespace content {

class ArcWriter;

struct PartyResource {
    std::string path;   // forward slashes, no extension
    const KxDTI* type;
    std::vector<uint8_t> bytes;
};

// The key every game shares: its model (with its material) and its
// sequence setting, in the order a pack takes them.
std::vector<PartyResource> keyModelFiles();

// Models (with their materials), motion lists and sequence settings.
std::vector<PartyResource> partyResources();
std::vector<ScheduleFile> partySchedules();
// The jump game's layouts: the danger warning of the left and right stations.
std::vector<std::pair<std::string, GuiLayout>> partyJumpLayouts();
bool addPartyJumpLayouts(ArcWriter& archive);
bool addPartyModels(ArcWriter& archive);
// Resources under their paths ('/' becomes the archive's '\\').
bool addPartyResources(ArcWriter& archive, const std::vector<PartyResource>& resources);
bool addPartySchedules(ArcWriter& archive);
// The jump game's effect lists ("QD/cmn/eff/efl/..."), sprite bursts on the
// sample sheet; lists another game's writer holds already are theirs.
std::vector<std::pair<std::string, std::vector<uint8_t>>> partyJumpEffects();
bool addPartyJumpEffects(ArcWriter& archive);

// The figures' helpers, shared with the reach games' content.
namespace partyjump {
struct Box {
    uint32_t part;
    float c[3];
    float h[3];
    uint32_t colour;   // ABGR as the box writer takes it
};
struct JointAt {
    uint8_t number, parent;
    float x, y, z;   // model-space place
};
// Motions by number (the others absent), each a length and a loop.
struct MotionAt {
    uint32_t no, frames;
    bool loop;
};
uint32_t rgb(uint8_t r, uint8_t g, uint8_t b);
// Boxes, one primitive a part, and joints at their places; skinned boxes
// (kind 1) follow the first joint, as the figures that motions move do.
ModModel boxModel(const std::vector<JointAt>& joints, const std::vector<Box>& boxes, bool skinned = false);
std::vector<uint8_t> motionList(const std::vector<MotionAt>& motions);
// The shared coin: the plain face part 0, the red one part 2.
ModModel coinModel();
// The model and its material under one path.
void addModel(std::vector<PartyResource>& out, const std::string& path, const ModModel& m);
// A station's player: 0 its plain form, 1 with the propeller, 2 small.
ModModel playerModel(int32_t station, int32_t form);
std::vector<uint8_t> playerMotionList();
} // namespace partyjump

} // namespace content
