// A hanging strip built in code: a 16 x 4 soft body hanging from its top
// row, blown by a gusting scene wind and pushed by a sphere that rolls to
// and fro under it, drawn on the renderer's back buffer (the sphere as a
// disc behind the strip) and presented, so the frame outputs show it.
// Nothing holds a weight map as a file, so no start scene can carry one.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class sRender;

namespace simsoft {

class HangingStrip {
public:
    static constexpr uint32_t kCols = 16, kRows = 4, kVertices = kCols * kRows;
    // The strip's colour (green) and the disc's, as 0xRRGGBB.
    static constexpr uint32_t kStripColour = 0x1FD94C, kSphereColour = 0xD9592E;

    // The renderer from config.ini in the current folder, rasterising.
    HangingStrip();
    ~HangingStrip();
    // Learns the programs its passes and draws ask for; false with a reason.
    bool start(std::string* why);
    // One frame: the wind and the sphere move, the body steps, the frame is
    // drawn and presented.
    void step();

    uint32_t frame() const;
    float windStrength() const;
    float sphereX() const;
    // Vertex i as the newest state holds it.
    std::array<float, 3> position(uint32_t i);
    sRender* render() const;
    // The presented picture, 0xAARRGGBB a pixel, row by row.
    bool readPicture(std::vector<uint32_t>* argb, uint32_t* width, uint32_t* height);

private:
    struct State;
    std::unique_ptr<State> mp;
};

} // namespace simsoft
