// The screen's own units: the screen draw sets up the camera viewports
// (the screen's orthographic view, the centre, stations 1-4) and owns the
// centre draw, which puts the centre's render target over its view, the
// satellite draw, which puts each station's quarter of the shared station
// target into its quarter of the screen (stations 3 and 4 turned by 180
// degrees), and the text units of the centre and the stations.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class cHvtUnitDispString;
class rSceneTexture;
class rTexture;
class uCamera;
class uOrthoCamera;

class cQdUnitCenterDraw : public cUnit {
    KX_DECLARE_CLASS(cQdUnitCenterDraw, cUnit)
public:
    static constexpr const char* kMaskPath = "QD/cmn/tex/white_AM";
    static constexpr const char* kScenePath = "QD/cmn/tex/area_BM";

    cQdUnitCenterDraw();
    ~cQdUnitCenterDraw() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void draw(cDraw* context) override;

    rTexture* mpMaskTexture = nullptr;
    rSceneTexture* mpSceneTexture = nullptr;
    bool mCenter = false;    // "センター"
    bool mReverse = false;   // "逆転"
};

class cQdUnitSatelliteDraw : public cUnit {
    KX_DECLARE_CLASS(cQdUnitSatelliteDraw, cUnit)
public:
    static constexpr const char* kMaskPath = "QD/cmn/tex/white_AM";
    static constexpr const char* kScenePath = "QD/cmn/tex/subArea_BM";
    static constexpr uint32_t kTestView = 8;
    static constexpr uint32_t kStationQuarters = 4;

    cQdUnitSatelliteDraw();
    ~cQdUnitSatelliteDraw() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void draw(cDraw* context) override;

    void setSharedTarget(bool on);
    void setDrawView(bool centreView);

    // The screen quarter a station (0-3) is drawn in, as fractions of the
    // viewport, and the quarter of the shared target it shows, with whether
    // that picture is turned by 180 degrees.
    struct Quarter {
        float x0, y0;   // screen quarter's top-left (0 or 0.5)
        float u0, v0;   // texture quarter's top-left (0 or 0.5)
        bool turned;
    };
    static Quarter quarterOf(uint32_t station, bool reverse);

    rTexture* mpMaskTexture = nullptr;
    rSceneTexture* mpSceneTexture = nullptr;
    bool mSharedTarget = false;   // "サテライト"
    bool mCenterView = false;     // "センター"
    bool mReverse = false;        // "逆転"
    int32_t mDrawViewIndex = 0;

private:
    void drawQuarter(cDraw* context, uint32_t station, bool reverse);
};

class cQdUnitScreenDraw : public cUnit {
    KX_DECLARE_CLASS(cQdUnitScreenDraw, cUnit)
public:
    static constexpr uint32_t kStations = 4;
    static constexpr uint32_t kUnitLine = 1;
    static constexpr uint32_t kTextLine = 29;

    cQdUnitScreenDraw();
    ~cQdUnitScreenDraw() override;

    void start() override;

    void setStationCamera(uCamera* camera, uint32_t station);
    uCamera* getStationCamera(uint32_t station) const;
    void setCenterCamera(uCamera* camera);
    void getStationViewRect(rect* out, uint32_t station) const;
    void setViewportMode(uint32_t viewport, uint8_t mode);

    cQdUnitSatelliteDraw* mpSatelliteDraw = nullptr;
    cQdUnitCenterDraw* mpCenterDraw = nullptr;
    uOrthoCamera* mpCamera = nullptr;
    cHvtUnitDispString* mpCenterText = nullptr;
    cHvtUnitDispString* mpStationText[kStations] = {};
    // Set by the main area's start; the operator test menus draw their
    // screens only while it is set.
    uint8_t mGameScreen = 0;
};
