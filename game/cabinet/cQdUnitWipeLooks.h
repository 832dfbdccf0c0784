// The visible wipes: clouds and silhouettes that play the animations of a
// full-screen layout, and test wipes that draw a plain rectangle growing
// over the screen and shrinking away again.
#pragma once
#include "game/shell/cHvtUnitWipeBase.h"

#include <cstdint>

class cUnitGuiEx;

// What the four layout looks share: their layout, its building at start,
// their move and their kill.
class QdWipeLayoutLook {
public:
    static constexpr uint32_t kPriority = 0xE000;
    // Builds the hidden layout of the look; the look keeps it.
    static cUnitGuiEx* build(cHvtUnitWipeBase* look, const char* path);
    // Covered once slot 0 of the close has ended, open (and hidden again)
    // once the open's has.
    static void move(cHvtUnitWipeBase* look, cUnitGuiEx* layout);
    // Plays the animation once in slot 0; false without a layout.
    static bool play(cUnitGuiEx* layout, const char* name);
    static void show(cUnitGuiEx* layout, bool on);
    static void kill(cHvtUnitWipeBase* look, cUnitGuiEx*& layout);
};

class cQdUnitWipeCnCloud : public cHvtUnitWipeBase {
    KX_DECLARE_CLASS(cQdUnitWipeCnCloud, cHvtUnitWipeBase)
public:
    static constexpr const char* kLayout = "QD/cmn/wipe/gui/wipe_full_kumo";
    cQdUnitWipeCnCloud();
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;
    bool isReady() override { return true; }
    bool startOpening() override;
    bool startClosing() override;
    void hideNow() override;

    cUnitGuiEx* m_pUnitGui = nullptr;
};

class cQdUnitWipeStCloud : public cHvtUnitWipeBase {
    KX_DECLARE_CLASS(cQdUnitWipeStCloud, cHvtUnitWipeBase)
public:
    static constexpr const char* kLayout = "QD/cmn/wipe/gui/wipe_st_kumo";
    cQdUnitWipeStCloud();
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;
    bool isReady() override { return true; }
    bool startOpening() override;
    bool startClosing() override;
    void hideNow() override;

    cUnitGuiEx* m_pUnitGui = nullptr;
};

class cQdUnitWipeCnSilhouette : public cHvtUnitWipeBase {
    KX_DECLARE_CLASS(cQdUnitWipeCnSilhouette, cHvtUnitWipeBase)
public:
    static constexpr const char* kLayout = "QD/cmn/wipe/gui/wipe_full";
    cQdUnitWipeCnSilhouette();
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;
    bool isReady() override { return true; }
    bool startOpening() override;
    bool startClosing() override;
    void hideNow() override;

    cUnitGuiEx* m_pUnitGui = nullptr;
    int32_t mClosePattern = 0;
    int32_t mOpenPattern = 0;
};

class cQdUnitWipeStSilhouette : public cHvtUnitWipeBase {
    KX_DECLARE_CLASS(cQdUnitWipeStSilhouette, cHvtUnitWipeBase)
public:
    static constexpr const char* kLayout = "QD/cmn/wipe/gui/wipe_st";
    cQdUnitWipeStSilhouette();
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void kill() override;
    bool isReady() override { return true; }
    bool startOpening() override;
    bool startClosing() override;
    void hideNow() override;

    cUnitGuiEx* m_pUnitGui = nullptr;
    int32_t mClosePattern = 0;
    int32_t mOpenPattern = 0;
};

class cQdUnitWipeCenterTest : public cHvtUnitWipeBase {
    KX_DECLARE_CLASS(cQdUnitWipeCenterTest, cHvtUnitWipeBase)
public:
    static constexpr int32_t kWidth = 1920, kHeight = 1080;
    cQdUnitWipeCenterTest();
    void move() override;
    void draw(cDraw* context) override;
    bool isReady() override { return true; }
    bool startOpening() override;
    bool startClosing() override;
    void hideNow() override;

    int32_t mWidth = 0;
    int32_t mHeight = 0;
    uint32_t mColor = 0;
};

class cQdUnitWipeSatelliteTest : public cHvtUnitWipeBase {
    KX_DECLARE_CLASS(cQdUnitWipeSatelliteTest, cHvtUnitWipeBase)
public:
    static constexpr int32_t kWidth = 960, kHeight = 540;
    static constexpr uint32_t kColor = 0xFFFF00FF;
    cQdUnitWipeSatelliteTest();
    void move() override;
    void draw(cDraw* context) override;
    bool isReady() override { return true; }
    bool startOpening() override;
    bool startClosing() override;
    void hideNow() override;

    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

// The growing rectangle of the test looks: covered once it reaches the
// full size, open once it has shrunk to nothing.
void qdStepTestWipe(cHvtUnitWipeBase* look, int32_t* width, int32_t* height, int32_t fullWidth, int32_t fullHeight);
void qdDrawTestWipe(const cHvtUnitWipeBase* look, cDraw* context, int32_t width, int32_t height, uint32_t colour);
