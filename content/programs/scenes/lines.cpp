// Writes the viewer's line scene (make run SCENARIO=lines):
//   write_scene lines ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// schedule, lists and textures it names below it.
#include "content/LineScene.h"
#include "content/programs/SceneWriters.h"

bool scenes::lines(const char* root) {
    return content::writeLineScene(root, 0);
}
