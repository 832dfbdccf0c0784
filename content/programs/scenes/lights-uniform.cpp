// Writes the viewer's light scene with a uniform shadow map around the point the camera looks at
// (make run SCENARIO=lights-uniform):
//   write_scene lights-uniform ROOT_DIR
#include "content/LightScene.h"
#include "content/SampleFigureWriter.h"
#include "content/programs/SceneWriters.h"
#include "engine/scene/ShaderObjects.h"

bool scenes::lightsUniform(const char* root) {
    return content::writeLightSceneWith(root, content::systemShaderHandle(shobj::kMeshLayout),
                                        content::LightSceneShadow::Uniform, true);
}
