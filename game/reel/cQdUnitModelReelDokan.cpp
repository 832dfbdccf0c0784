/*
 * Adds to uModel a model load after the base start and a flag raised on the first move; the rest
 * is left to uModel.
 */
#include "game/reel/cQdUnitModelReelDokan.h"

#include "engine/core/KxPropertyList.h"
#include "engine/model/rModel.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS(cQdUnitModelReelDokan, uModel)

void cQdUnitModelReelDokan::createPropertyList(KxPropertyList* list) {
    uModel::createPropertyList(list);
    list->addMarker(PT_PAGEBEGIN, "DOKAN");
    list->addMarker(PT_PAGEEND, nullptr);
}

void cQdUnitModelReelDokan::start() {
    uModel::start();
    cResource* r = cHvtSysUtility::loadResource(kModelPath, &rModel::DTI);
    if (rModel* model = kxCast<rModel>(r)) setModel(model);
    // Released whether or not the cast succeeded, so a resource of another type is not kept.
    if (r) r->release();
}

void cQdUnitModelReelDokan::move() {
    m_bStarted = true;
    uModel::move();
}
