// Writes the viewer's water scene (make run SCENARIO=water):
//   write_scene water ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// models, the water's textures below it.
#include "content/SampleFigureWriter.h"
#include "content/WaterScene.h"
#include "content/programs/SceneWriters.h"
#include "engine/scene/ShaderObjects.h"

bool scenes::water(const char* root) {
    return content::writeWaterScene(root, content::systemShaderHandle(shobj::kMeshLayout));
}
