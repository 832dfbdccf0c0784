/*
 * Defines once, outside the shared header, what KX_DECLARE_CLASS declares for both test wipes.
 */
#include "tests/game/shell/AreaRig.h"

KX_IMPLEMENT_CLASS_FLAGS(arearig::RigWipe, cHvtUnitWipeBase, "RigWipe", 0)
KX_IMPLEMENT_CLASS_FLAGS(arearig::RigWipeManager, cHvtUnitWipeManagerBase, "RigWipeManager", 0)
