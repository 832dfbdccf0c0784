// Writes the viewer's periphery scene (make run SCENARIO=periphery):
//   write_scene periphery ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// light scene's files, the schedule and the textures it names below it.
#include "content/PeripheryScene.h"
#include "content/SampleFigureWriter.h"
#include "content/programs/SceneWriters.h"
#include "engine/scene/ShaderObjects.h"

bool scenes::periphery(const char* root) {
    return content::writePeripheryScene(root, content::systemShaderHandle(shobj::kMeshLayout));
}
