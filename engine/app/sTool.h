// The debug tool: the system that owns the on-screen system menu
// ("SysMenu") for browsing the systems' property lists. Nothing in this
// program opens the menu, so drawing returns at once; the menu's settings
// are kept, listed and saved all the same.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxString.h"

#include <cstdint>

class cDraw;

class sToolBase : public cSystem {
    KX_DECLARE_CLASS(sToolBase, cSystem)
public:
    static constexpr uint32_t kMaxLevels = 16;
    struct MenuLevel {
        KxString mName;
        int32_t mArrayIndex;
        KxString mPath[8];
        int32_t mCursor;
        int32_t mScroll;
    };

    sToolBase();
    ~sToolBase() override;

    void createPropertyList(KxPropertyList* list) override;
    virtual void preUpdate() {}
    // Draws the open menu into the context; returns at once while it is closed.
    virtual void draw(cDraw* context);

    bool isMenuOpen() const { return mMenuOpen; }

    KxPropertyList mPage;
    uint32_t mMenuDepth = 0;
    MenuLevel mLevels[kMaxLevels] = {};
    bool mMenuOpen = false;
    bool mSysMenuDisp = true;
    int32_t mSysMenuFontW = 12;
    int32_t mSysMenuFontH = 24;
    int32_t mSysMenuMargin = 8;
    bool mEditMode = false;
};

class sTool : public sToolBase {
    KX_DECLARE_CLASS(sTool, sToolBase)
public:
    explicit sTool(uint32_t flags = 0) : mFlags(flags) {}
    ~sTool() override = default;

    virtual void onItem(uint32_t, uint32_t, uint32_t) {}
    virtual void onSelect(uint32_t) {}
    virtual const char* getTitle() { return ""; }
    virtual const char* getStatus() { return ""; }

    uint32_t mFlags;
};

sToolBase* ITool();
