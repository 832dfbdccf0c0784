/*
 * Registers the latest constructed tool as the one ITool() returns, and publishes the menu's font
 * size, margin and display switch as properties.
 */
#include "engine/app/sTool.h"

KX_IMPLEMENT_CLASS(sToolBase, cSystem)
KX_IMPLEMENT_CLASS(sTool, sToolBase)

namespace {
constinit sToolBase* gTool = nullptr;
} // namespace

sToolBase* ITool() { return gTool; }

sToolBase::sToolBase() { gTool = this; }

sToolBase::~sToolBase() {
    // A tool constructed later may have replaced this one, and its registration must survive.
    if (gTool == this) gTool = nullptr;
    mPage.clear();
}

// Nothing opens the menu, so there is never anything to draw.
void sToolBase::draw(cDraw*) {
    if (!mMenuOpen) return;
}

void sToolBase::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    // The two markers must stay paired around the fields they group.
    list->addMarker(PT_GROUP, "SysMenu");
    list->addField(this, PT_S32, "mSysMenuFontW", &mSysMenuFontW, PF_SET1);
    list->addField(this, PT_S32, "mSysMenuFontH", &mSysMenuFontH, PF_SET1);
    list->addField(this, PT_S32, "mSysMenuMargin", &mSysMenuMargin, PF_SET1);
    list->addField(this, PT_BOOL, "mSysMenuDisp", &mSysMenuDisp);
    list->addMarker(PT_GROUPEND, nullptr);
}
