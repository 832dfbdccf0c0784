// The enemies' shared damage flash ("QD/cmn/sch/enm/dam_mat_enm"): the
// lottery's boss waits for its "MaterialControl" track, the shooting
// game's flash pool and the reel's boss junior play the same file.
#pragma once
#include <cstdint>
#include <vector>

namespace content {

inline constexpr const char* kEnemyDamageSchedulePath = "QD/cmn/sch/enm/dam_mat_enm";

// 12 frames: a "MaterialControl" unit whose base map turns red from
// frame 4 to 11.
std::vector<uint8_t> enemyDamageSchedule();

} // namespace content
