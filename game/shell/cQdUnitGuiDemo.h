// The attract GUIs of a station: the two explanations the player pages
// through with the A button, the key pop-up that shows the station's JP
// step keys on the map, and the demo-play frame. The main area starts and
// ends the explanations and the pop-up through their active flags and
// reads their states; while play at the station is blocked they hold.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdUnitGuiDemoExplain : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdUnitGuiDemoExplain, cUnitGuiEx)
public:
    enum : int32_t { STATE_IDLE = 0, STATE_BEGIN = 1, STATE_PAGES = 2, STATE_END = 3 };
    static constexpr float kPageSeconds = 13.0f;
    static constexpr int8_t kLastPage = 8;

    void start() override;
    void move() override;

    int32_t mStation = 0;
    int32_t mState = STATE_IDLE;
    uint8_t mActive = 0;
    uint8_t mEnded = 0;
    int8_t mPage = 0;
    float mPageTimer = 0.0f;

protected:
    cQdUnitGuiDemoExplain() = default;
    virtual const char* layoutPath() const = 0;
    // The looping animation of a page 1-8.
    virtual const char* pageAnim(int8_t page) const;
    void stepState();
    void play(const char* name, int32_t loops);
};

class cQdUnitGuiDemoExplainReel : public cQdUnitGuiDemoExplain {
    KX_DECLARE_CLASS(cQdUnitGuiDemoExplainReel, cQdUnitGuiDemoExplain)
public:
    static constexpr const char* kLayout = "QD/demo/gui/ad_start";
    cQdUnitGuiDemoExplainReel() = default;
    // Made for the station and put on the attract line; null without memory.
    static cQdUnitGuiDemoExplainReel* create(int32_t station);

protected:
    const char* layoutPath() const override { return kLayout; }
    const char* pageAnim(int8_t page) const override;
};

class cQdUnitGuiDemoExplainJp : public cQdUnitGuiDemoExplain {
    KX_DECLARE_CLASS(cQdUnitGuiDemoExplainJp, cQdUnitGuiDemoExplain)
public:
    static constexpr const char* kLayout = "QD/demo/gui/ad_flow";
    cQdUnitGuiDemoExplainJp() = default;
    static cQdUnitGuiDemoExplainJp* create(int32_t station);

protected:
    const char* layoutPath() const override { return kLayout; }
};

class cQdUnitGuiDemoKeyPopUp : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdUnitGuiDemoKeyPopUp, cUnitGuiEx)
public:
    enum : int32_t { STATE_IDLE = 0, STATE_BEGIN = 1, STATE_SHOWING = 2, STATE_END = 3 };
    static constexpr const char* kLayout = "QD/demo/gui/ad_map";

    cQdUnitGuiDemoKeyPopUp() = default;
    static cQdUnitGuiDemoKeyPopUp* create(int32_t station);
    void start() override;
    void move() override;

    int32_t mStation = 0;
    int32_t mState = STATE_IDLE;
    uint8_t mActive = 0;
    uint8_t mCountM = 0;
    uint8_t mCountP = 0;

private:
    void stepState();
};

class cQdUnitGuiDemoPlay : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdUnitGuiDemoPlay, cUnitGuiEx)
public:
    cQdUnitGuiDemoPlay() = default;
    explicit cQdUnitGuiDemoPlay(int32_t station) : mStation(station) {}
    void start() override;

    int32_t mStation = 0;
};

// The line the attract GUIs move and draw on.
constexpr uint32_t kAttractGuiLine = 10;
