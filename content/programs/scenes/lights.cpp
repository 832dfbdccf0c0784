// Writes the viewer's light scene (make run SCENARIO=lights):
//   write_scene lights ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// ground, the figure and the spot's schedule it names below it.
#include "content/LightScene.h"
#include "content/SampleFigureWriter.h"
#include "content/programs/SceneWriters.h"
#include "engine/scene/ShaderObjects.h"

bool scenes::lights(const char* root) {
    return content::writeLightSceneWith(root, content::systemShaderHandle(shobj::kMeshLayout),
                                        content::LightSceneShadow::StableDepth, true, true);
}
