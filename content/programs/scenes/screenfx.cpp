// Writes the viewer's screen-filter scene (make run SCENARIO=screenfx):
//   write_scene screenfx ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// light scene's and the blocks' files below it.
#include "content/ScreenFxScene.h"
#include "content/SampleFigureWriter.h"
#include "content/programs/SceneWriters.h"
#include "engine/scene/ShaderObjects.h"

bool scenes::screenfx(const char* root) {
    return content::writeScreenFxScene(root, content::systemShaderHandle(shobj::kMeshLayout));
}
