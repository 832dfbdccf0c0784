// The sample figure as a headless model unit (its skeleton without mesh),
// walking or standing, and "dsc" meshes loaded through the resource's own
// loader: the owners of skinned collision in tests and benchmarks.
#pragma once
#include "content/DscWriter.h"

class rDynamicSbc;
class uModel;

namespace content {

// Made with new (the unit manager may delete it); null when the figure's
// files do not load.
uModel* makeFigureUnit(bool walk);
// Lets go of the model and motion lists, then deletes the unit.
void dropFigureUnit(uModel* unit);
// Null when the mesh does not load.
rDynamicSbc* loadDsc(const DscMesh& mesh);

} // namespace content
