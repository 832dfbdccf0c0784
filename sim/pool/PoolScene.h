// The pool built in code (make run SCENARIO=pool): a water patch and a
// sand patch side by side, seen from above at an angle, drawn on the
// rasteriser and presented, so the frame outputs show them. A driver
// disturbs both through addDisturbance: a drop on the water every second
// at a wandering place, a handful of sand heaped every three seconds, which
// then slumps.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class uSimWater;
class uSimSand;

namespace simpool {

class PoolScene {
public:
    PoolScene();
    ~PoolScene();
    // Loads the textures, starts the patches and learns the programs the
    // draws ask for; false with a reason.
    bool start(std::string* why);
    // One frame: the driver, the patches' moves, the draw and the present.
    void step();

    uint32_t frame() const;
    uSimWater& water();
    uSimSand& sand();
    // The presented picture, 0xAARRGGBB a pixel, row by row.
    bool readPicture(std::vector<uint32_t>* argb, uint32_t* width, uint32_t* height);

private:
    struct State;
    std::unique_ptr<State> mp;
};

} // namespace simpool
