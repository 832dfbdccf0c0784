// Writes the viewer's meadow scene (make run SCENARIO=meadow):
//   write_scene meadow ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// ground, the figure, the grass field, the sky's files and the schedule it
// names below it.
#include "content/MeadowScene.h"
#include "content/SampleFigureWriter.h"
#include "content/programs/SceneWriters.h"
#include "engine/scene/ShaderObjects.h"

bool scenes::meadow(const char* root) {
    return content::writeMeadowScene(root, content::systemShaderHandle(shobj::kMeshLayout));
}
