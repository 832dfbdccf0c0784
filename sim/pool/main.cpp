// make run SCENARIO=pool: the water and sand patches (PoolScene.h) drawn
// as SceneMain.h runs a scene.
//   pool_run <folder> [frames]
#include "engine/scenefx/uSimWater.h"
#include "sim/common/SceneMain.h"
#include "sim/pool/PoolScene.h"

#include <algorithm>

// The scene runner does the whole run; the lambda passed to it only prints a status line from the
// newest heights and changes nothing in the patches.
int main(int argc, char** argv) {
    return sim::runScene<simpool::PoolScene>(
        argc, argv, "pool",
        "a water patch (left) rippling from a drop each second, a sand patch (right) heaped every three seconds and "
        "slumping",
        [](simpool::PoolScene& pool) {
            const int16_t* w = pool.water().getGrid(uSimWater::GRID_NEWEST);
            const int16_t* s = pool.sand().getGrid(uSimWater::GRID_NEXT);
            int lo = 0, hi = 0, top = 0;
            // Both bounds start at 0, so the printed range takes in the zero level even when all
            // the heights lie on one side.
            for (uint32_t k = 0; k < pool.water().mTotalVertexNum; ++k) lo = std::min<int>(lo, w[k]), hi = std::max<int>(hi, w[k]);
            for (uint32_t k = 0; k < pool.sand().mTotalVertexNum; ++k) top = std::max<int>(top, s[k]);
            // Grid heights are sixteenths: a stored 24 prints as 1.5.
            std::printf("pool: frame %u  water from %.1f to %.1f  sand peak %.1f\n", pool.frame(), lo / 16.0, hi / 16.0,
                        top / 16.0);
        });
}
