// What the scenes drawn in code (the pool, the hanging strip) share: a
// rasterising renderer with the system shader table, learning the programs
// their draws ask for, the frame's bracket and reading back the picture.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class cDraw;
class sRender;
class sShader2;
struct cDrawRect;

namespace sim {

// The renderer from config.ini in the current folder; each frame executed
// and presented at its own sync, so a step's picture can be read at once.
std::unique_ptr<sRender> makeSceneRender();
// The system shader table, loaded as the pack's loader loads it.
std::unique_ptr<sShader2> makeSystemShaders();
// Records what `frames` asks for (up to `capacity` requests), maps each as
// the pack maps it and pushes the programs; false with a reason.
bool learnPrograms(sShader2& shaders, uint32_t capacity, const std::function<void()>& frames, std::string* why);
// The frame's draw list begun on the whole screen, and its end.
cDraw& beginFrame(sRender* r, cDrawRect* screen);
void endFrame(sRender* r);
// The presented picture, 0xAARRGGBB a pixel, row by row.
bool readPicture(sRender* r, std::vector<uint32_t>* argb, uint32_t* width, uint32_t* height);

} // namespace sim
