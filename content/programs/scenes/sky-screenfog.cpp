// Writes the viewer's sky scene with its fogs as screen passes (make run SCENARIO=sky-screenfog):
//   write_scene sky-screenfog ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// models, the sky's files and the schedule it names below it.
#include "content/SampleFigureWriter.h"
#include "content/SkyScene.h"
#include "content/programs/SceneWriters.h"
#include "engine/scene/ShaderObjects.h"

bool scenes::skyScreenfog(const char* root) {
    return content::writeSkyScreenFogScene(root, content::systemShaderHandle(shobj::kMeshLayout));
}
