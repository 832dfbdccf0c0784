// Writes the viewer's sky scene (make run SCENARIO=sky):
//   write_scene sky ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// models, the sky's files and the schedule it names below it.
#include "content/SampleFigureWriter.h"
#include "content/SkyScene.h"
#include "content/programs/SceneWriters.h"
#include "engine/scene/ShaderObjects.h"

bool scenes::sky(const char* root) {
    return content::writeSkyScene(root, content::systemShaderHandle(shobj::kMeshLayout));
}
