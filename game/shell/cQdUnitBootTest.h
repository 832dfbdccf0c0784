// The LCD test of the special boot check: a menu on the centre screen
// offering a colour-bar, an all-white and a cross-hatch picture for
// adjusting the monitor, and the way back to the boot.
#pragma once
#include "game/shell/cHvtUnitTest.h"
#include "game/testmenu/cQdUnitTestMenuBase.h"

#include <cstdint>

class rTexture;

class cQdUnitBootTest : public cHvtUnitTest {
    KX_DECLARE_CLASS(cQdUnitBootTest, cHvtUnitTest)
public:
    cQdUnitBootTest() = default;

    void start() override { startTest(); }
    // The menu-stack service; with no menu left the boot test ends.
    void move() override;
    bool openFirstMenu() override;
    static void onCentreScreen(cQdUnitTestMenuBase* menu);
};

class cQdUnitBootTestMenuTop : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitBootTestMenuTop, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[5];

    cQdUnitBootTestMenuTop();
    void move() override;
};

// The picture of an LCD screen: 0 colour bars, 1 all white, 2 cross hatch.
class cQdUnitBootTestMenuLcdPicture : public cUnit {
    KX_DECLARE_CLASS(cQdUnitBootTestMenuLcdPicture, cUnit)
public:
    static constexpr uint32_t kTextures = 6;
    static const char* const kTexturePaths[kTextures];

    cQdUnitBootTestMenuLcdPicture();
    ~cQdUnitBootTestMenuLcdPicture() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void draw(cDraw* context) override;

    int32_t mMode = 0;
    rTexture* mTexture[kTextures] = {};
    int32_t m_iPictureNo = 1;
    float m_fPosX = 0.0f, m_fPosY = 0.0f, m_fPosZ = 0.0f;
    float m_fSizeX = 18.518518f, m_fSizeY = 18.518518f;
    float m_fScaleX = 1.0f, m_fScaleY = 1.0f;
    float mPictureScale = 0.46296296f;
    float mColorBarLeft = 192.0f;
    float m_fColorBarRPosY = 108.0f;
    float m_fColorBarGPosY = 336.0f;
    float m_fColorBarBPosY = 564.0f;
    float m_fColorBarWPosY = 792.0f;
    float mColorBarWidth = 1536.0f;
    float mColorBarHeight = 204.0f;
    uint32_t m_uColorBarHdrIntensity = 256;

private:
    void releaseTextures();
};

// What the three picture screens share; each owns its picture unit. Their
// type records name cQdUnitTestMenuBase as their parent.
class cQdUnitBootTestMenuLcd : public cQdUnitTestMenuBase {
public:
    static constexpr uint32_t kPictureLine = 28;

    ~cQdUnitBootTestMenuLcd() override;
    void start() override;
    void move() override;

    cQdUnitBootTestMenuLcdPicture* mpPicture = nullptr;

protected:
    cQdUnitBootTestMenuLcd(uint32_t lineCapacity, int32_t mode);
    virtual void printTexts() = 0;
    int32_t mPictureMode;
};

class cQdUnitBootTestMenuLcdColorBar : public cQdUnitBootTestMenuLcd {
    KX_DECLARE_CLASS(cQdUnitBootTestMenuLcdColorBar, cQdUnitTestMenuBase)
public:
    explicit cQdUnitBootTestMenuLcdColorBar(uint32_t lineCapacity = 20) : cQdUnitBootTestMenuLcd(lineCapacity, 0) {}

protected:
    void printTexts() override;
};

class cQdUnitBootTestMenuLcdAllWhite : public cQdUnitBootTestMenuLcd {
    KX_DECLARE_CLASS(cQdUnitBootTestMenuLcdAllWhite, cQdUnitTestMenuBase)
public:
    cQdUnitBootTestMenuLcdAllWhite() : cQdUnitBootTestMenuLcd(20, 1) {}

protected:
    void printTexts() override;
};

class cQdUnitBootTestMenuLcdCrossHatch : public cQdUnitBootTestMenuLcd {
    KX_DECLARE_CLASS(cQdUnitBootTestMenuLcdCrossHatch, cQdUnitTestMenuBase)
public:
    cQdUnitBootTestMenuLcdCrossHatch() : cQdUnitBootTestMenuLcd(20, 2) {}
    void move() override;

protected:
    void printTexts() override;
};
