#include "engine/environment/cWind.h"

#include "engine/core/KxPropertyList.h"

KX_IMPLEMENT_CLASS(cWind, KxObject)

void cWind::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "Wind");
    list->addField(this, PT_VECTOR3, "mBaseDir", &mBaseDir);
    list->addField(this, PT_VECTOR3, "mWindDir", &mWindDir, PF_READONLY | PF_NOSAVE);
    list->addMarker(PT_GROUPEND, nullptr);
}

const vector3& cWind::update(float) { return mWindDir; }
