// The scenarios' start scenes, one function each in programs/scenes/NAME.cpp,
// written by write_scene NAME ROOT_DIR: each writes the start scene document
// "startup.xfw" into ROOT_DIR and what it names below it; false when it
// could not.
#pragma once

namespace scenes {

bool captures(const char* root);
bool filters(const char* root);
bool lightfx(const char* root);
bool lightsLsm(const char* root);
bool lightsUniform(const char* root);
bool lightsVsm(const char* root);
bool lights(const char* root);
bool lines(const char* root);
bool meadow(const char* root);
bool periphery(const char* root);
bool screenfx(const char* root);
bool shadowBox(const char* root);
bool skyScreenfog(const char* root);
bool sky(const char* root);
bool water(const char* root);

} // namespace scenes
