// make run SCENARIO=softbody: the hanging strip (HangingStrip.h) drawn as
// SceneMain.h runs a scene.
//   softbody_run <folder> [frames]
#include "sim/common/SceneMain.h"
#include "sim/softbody/HangingStrip.h"

int main(int argc, char** argv) {
    return sim::runScene<simsoft::HangingStrip>(
        argc, argv, "softbody", "a 16 x 4 strip hanging from its top row, a gusting wind along +x, a sphere rolling under it",
        [](simsoft::HangingStrip& strip) {
            // The bottom row's middle vertex, where the sphere and the wind move it most.
            const auto p = strip.position(simsoft::HangingStrip::kVertices - simsoft::HangingStrip::kCols / 2);
            std::printf("softbody: frame %u  wind %.0f  sphere x %.0f  strip bottom middle (%.1f, %.1f, %.1f)\n",
                        strip.frame(), strip.windStrength(), strip.sphereX(), p[0], p[1], p[2]);
        });
}
