/*
 * Keeps a reference to one package archive per area and builds its name from the stack of areas
 * below. loadPackage can be polled: while no archive is held it asks requestPackage to queue one,
 * and after that it only tests whether the archive is done. finish and the destructor both give
 * the reference back, and clearing the pointer keeps it from being released twice.
 */
#include "engine/app/cArea.h"

#include "engine/app/rArchive.h"
#include "engine/app/sArea.h"
#include "engine/app/sResource.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxString.h"
#include "engine/scene/sScene.h"

// Only the game's area classes are areas.
KX_IMPLEMENT_ABSTRACT(cArea, KxObject)

cArea::~cArea() {
    if (mpShaderArchive) mpShaderArchive->release();
    mpShaderArchive = nullptr;
}

void cArea::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "Area");
    list->addField(this, PT_BOOL, "mInit", &mInit, PF_READONLY);
    list->addField(this, PT_U32, "mRno", &mRno, PF_READONLY);
    list->addField(this, PT_S32, "mAreaPt", &mAreaPt, PF_READONLY);
    KxPropertyNode n;
    n.initCustom(this, "mpShaderArchive", "resource", &mpShaderArchive, 0, 0);
    list->addProperty(n);
    list->addMarker(PT_GROUPEND, nullptr);
}

KxDTI* cArea::getParentAreaDTI() { return &cArea::DTI; }

const char* cArea::getAreaName() { return getDTI()->getName(); }

cArea* cArea::getParentArea() {
    sArea* m = IArea();
    // mAreaPt counts from one, so 3 means slot 2 of sArea, and 0 marks an area with nothing below
    // it.
    if (!m || mAreaPt <= 0) return nullptr;
    return m->getArea(static_cast<uint32_t>(mAreaPt - 1));
}

void cArea::finish() {
    if (mpShaderArchive) mpShaderArchive->release();
    mpShaderArchive = nullptr;
}

bool cArea::loadPackage() {
    // With no package file the pointer stays null, so the area may start, and a further call looks
    // again.
    if (!mpShaderArchive) mpShaderArchive = requestPackage();
    return !mpShaderArchive || mpShaderArchive->isDone();
}

rArchive* cArea::requestPackage() {
    sResource* m = IResource();
    sShader2* shaders = IShader2();
    // Without the resource or shader manager there is no package to name.
    if (!m || !shaders) return nullptr;
    KxString path("package");
    cArea* a = this;
    // Each step down the stack puts one more name in front: aPlay above aMain gives Play\package,
    // then Main\Play\package. The level limit ends the walk even if the parent links form a loop.
    for (uint32_t level = 0; a && level < sArea::kMaxLevels; ++level, a = a->getParentArea()) {
        const char* name = a->getAreaName();
        if (!name) name = "";
        // A class named aTitle contributes Title.
        if (name[0] == 'a' && name[1] >= 'A' && name[1] <= 'Z') ++name;
        KxString next;
        next.format("%s\\%s", name, path.c_str());
        path = next;
    }
    KxString resourceName;
    resourceName.format("sa\\%s\\%s", shaders->getPlatformName(), path.c_str());
    char file[sResource::kFileNameSize];
    if (!m->makeFilePath(file, &rArchive::DTI, resourceName.c_str()) || !fileExists(file)) return nullptr;
    return kxCast<rArchive>(m->getResource(&rArchive::DTI, resourceName.c_str(), sResource::FLAG_QUEUE));
}
