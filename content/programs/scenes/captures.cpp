// Writes the viewer's capture scene (make run SCENARIO=captures):
//   write_scene captures ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// pools' targets and the projector's picture below it.
#include "content/CaptureScene.h"
#include "content/SampleFigureWriter.h"
#include "content/programs/SceneWriters.h"
#include "engine/scene/ShaderObjects.h"

bool scenes::captures(const char* root) {
    return content::writeCaptureScene(root, content::systemShaderHandle(shobj::kMeshLayout));
}
