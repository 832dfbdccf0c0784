// Writes the viewer's light scene with a variance shadow map (make run
// SCENARIO=lights-vsm):
//   write_scene lights-vsm ROOT_DIR
#include "content/LightScene.h"
#include "content/SampleFigureWriter.h"
#include "content/programs/SceneWriters.h"
#include "engine/scene/ShaderObjects.h"

bool scenes::lightsVsm(const char* root) {
    return content::writeLightSceneWith(root, content::systemShaderHandle(shobj::kMeshLayout),
                                        content::LightSceneShadow::StableVariance, true);
}
