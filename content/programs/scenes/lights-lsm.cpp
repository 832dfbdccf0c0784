// Writes the viewer's light scene with a light-space perspective shadow map
// (make run SCENARIO=lights-lsm):
//   write_scene lights-lsm ROOT_DIR
#include "content/LightScene.h"
#include "content/SampleFigureWriter.h"
#include "content/programs/SceneWriters.h"
#include "engine/scene/ShaderObjects.h"

bool scenes::lightsLsm(const char* root) {
    return content::writeLightSceneWith(root, content::systemShaderHandle(shobj::kMeshLayout),
                                        content::LightSceneShadow::LightSpace, true);
}
