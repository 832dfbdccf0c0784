// Writes the viewer's shadow box scene (make run SCENARIO=shadow-box): the
// ground, a box above it and an infinite light, with a shadow of each
// directional kind following the light:
//   write_scene shadow-box ROOT_DIR
#include "content/LightScene.h"
#include "content/SampleFigureWriter.h"
#include "content/programs/SceneWriters.h"
#include "engine/scene/ShaderObjects.h"

bool scenes::shadowBox(const char* root) {
    return content::writeShadowBoxScene(root, content::systemShaderHandle(shobj::kMeshLayout));
}
