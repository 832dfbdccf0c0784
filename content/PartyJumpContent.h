// The party games' sample content: the jump stage's wheel, blocks, coin,
// key and arrow with their motions, the four stations' jump players in
// their three forms, the jump stage's schedule (the play lights are the
// main area's), and the
// shooting game's background and foreground models. Models are coloured
// boxes; motions carry no tracks, only their lengths and loops.
#pragma once
#include "content/MainAreaContent.h"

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

// Models (with their materials), motion lists and sequence settings.
std::vector<PartyResource> partyResources();
std::vector<ScheduleFile> partySchedules();
bool addPartyModels(ArcWriter& archive);
bool addPartySchedules(ArcWriter& archive);

} // namespace content
