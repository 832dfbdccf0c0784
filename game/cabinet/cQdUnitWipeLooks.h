// The visible wipes: clouds and silhouettes that play the animations of a
// full-screen layout, and test wipes that draw a plain rectangle growing
// over the screen and shrinking away again.
#pragma once
#include "game/shell/cHvtUnitWipeBase.h"

#include <cstdint>

class cUnitGuiEx;

// What the four layout looks share: their layout, built hidden at start,
// their move and their kill. It has no record of its own: each look's
// record has the wipe base as its parent.
class QdWipeLayoutLook : public cHvtUnitWipeBase {
public:
    static constexpr uint32_t kPriority = 0xE000;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    // Covered once slot 0 of the close has ended, open (and hidden again)
    // once the open's has.
    void move() override;
    void kill() override;
    bool isReady() override { return true; }
    void hideNow() override { show(false); }

    cUnitGuiEx* m_pUnitGui = nullptr;

protected:
    explicit QdWipeLayoutLook(const char* path);
    // Plays the animation once in slot 0; false without a layout or name.
    bool play(const char* name);
    // Plays the close and shows the layout.
    bool close(const char* name);
    void show(bool on);

private:
    const char* mPath;
};

class QdWipeSilhouetteLook : public QdWipeLayoutLook {
public:
    void createPropertyList(KxPropertyList* list) override;

    int32_t mClosePattern = 0;
    int32_t mOpenPattern = 0;

protected:
    using QdWipeLayoutLook::QdWipeLayoutLook;
};

class cQdUnitWipeCnCloud : public QdWipeLayoutLook {
    KX_DECLARE_CLASS(cQdUnitWipeCnCloud, QdWipeLayoutLook)
public:
    static constexpr const char* kLayout = "QD/cmn/wipe/gui/wipe_full_kumo";
    cQdUnitWipeCnCloud() : QdWipeLayoutLook(kLayout) {}
    bool startOpening() override;
    bool startClosing() override;
    void hideNow() override;
};

class cQdUnitWipeStCloud : public QdWipeLayoutLook {
    KX_DECLARE_CLASS(cQdUnitWipeStCloud, QdWipeLayoutLook)
public:
    static constexpr const char* kLayout = "QD/cmn/wipe/gui/wipe_st_kumo";
    cQdUnitWipeStCloud() : QdWipeLayoutLook(kLayout) {}
    bool startOpening() override { return play("open"); }
    bool startClosing() override { return close("close"); }
};

class cQdUnitWipeCnSilhouette : public QdWipeSilhouetteLook {
    KX_DECLARE_CLASS(cQdUnitWipeCnSilhouette, QdWipeSilhouetteLook)
public:
    static constexpr const char* kLayout = "QD/cmn/wipe/gui/wipe_full";
    cQdUnitWipeCnSilhouette() : QdWipeSilhouetteLook(kLayout) {}
    bool startOpening() override;
    bool startClosing() override;
};

class cQdUnitWipeStSilhouette : public QdWipeSilhouetteLook {
    KX_DECLARE_CLASS(cQdUnitWipeStSilhouette, QdWipeSilhouetteLook)
public:
    static constexpr const char* kLayout = "QD/cmn/wipe/gui/wipe_st";
    cQdUnitWipeStSilhouette() : QdWipeSilhouetteLook(kLayout) {}
    bool startOpening() override;
    bool startClosing() override;
};

// The growing rectangle of the test looks: covered once it reaches the
// full size, open once it has shrunk to nothing. Drawn in the middle of
// the viewport while the wipe is anything but open. No record of its own.
class QdWipeTestLook : public cHvtUnitWipeBase {
public:
    void move() override;
    void draw(cDraw* context) override;
    bool isReady() override { return true; }
    bool startOpening() override;
    bool startClosing() override;
    void hideNow() override { mWidth = mHeight = 0; }

    int32_t mWidth = 0;
    int32_t mHeight = 0;

protected:
    QdWipeTestLook(int32_t fullWidth, int32_t fullHeight);
    virtual uint32_t colour() const = 0;

private:
    int32_t mFullWidth, mFullHeight;
};

class cQdUnitWipeCenterTest : public QdWipeTestLook {
    KX_DECLARE_CLASS(cQdUnitWipeCenterTest, QdWipeTestLook)
public:
    static constexpr int32_t kWidth = 1920, kHeight = 1080;
    cQdUnitWipeCenterTest() : QdWipeTestLook(kWidth, kHeight) {}

    uint32_t mColor = 0;

protected:
    uint32_t colour() const override { return mColor; }
};

class cQdUnitWipeSatelliteTest : public QdWipeTestLook {
    KX_DECLARE_CLASS(cQdUnitWipeSatelliteTest, QdWipeTestLook)
public:
    static constexpr int32_t kWidth = 960, kHeight = 540;
    static constexpr uint32_t kColor = 0xFFFF00FF;
    cQdUnitWipeSatelliteTest() : QdWipeTestLook(kWidth, kHeight) {}

protected:
    uint32_t colour() const override { return kColor; }
};
