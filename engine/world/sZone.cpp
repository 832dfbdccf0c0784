/*
 * Registers the zone content class and answers content lookups with null.
 */
#include "engine/world/sZone.h"

KX_IMPLEMENT_CLASS(cZCEffectColorIntensity, KxObject)

const KxObject* sZone::findContent(const char*, const KxDTI*, const vector3&) const { return nullptr; }
