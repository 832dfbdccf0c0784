// Writes the viewer's filter scene (make run SCENARIO=filters):
//   write_scene filters ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// models, the schedule and the blur's mask it names below it.
#include "content/FilterScenes.h"
#include "content/SampleFigureWriter.h"
#include "content/programs/SceneWriters.h"
#include "engine/scene/ShaderObjects.h"

bool scenes::filters(const char* root) {
    return content::writeFilterScene(root, content::systemShaderHandle(shobj::kMeshLayout));
}
