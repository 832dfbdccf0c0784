// Writes the viewer's scene-light scene (make run SCENARIO=lightfx):
//   write_scene lightfx ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// models and the schedule it names below it.
#include "content/LightFxScene.h"
#include "content/SampleFigureWriter.h"
#include "content/programs/SceneWriters.h"
#include "engine/scene/ShaderObjects.h"

bool scenes::lightfx(const char* root) {
    return content::writeLightFxScene(root, content::systemShaderHandle(shobj::kMeshLayout));
}
