// Four small units of a station's screen: the frame around it in the look
// of the play phase and the station's character, the medal score of a
// mini-game with its optional red counter, the telop window with its short
// information messages, and the seconds countdown with its warning pulse.
#pragma once
#include "game/cabinet/cQdUnitSatelliteObject.h"

#include <cstdint>

class cUnitGuiEx;

class cQdUnitStFrame : public cQdUnitSatelliteObject {
    KX_DECLARE_CLASS(cQdUnitStFrame, cQdUnitSatelliteObject)
public:
    static constexpr const char* kLayout = "QD/cmn/cpt/gui/st_frame";
    enum : int32_t { MODE_NONE = 0, MODE_NORMAL = 1, MODE_PARTY = 2, MODE_JP = 3, MODE_JP_GOT = 4 };

    cQdUnitStFrame() = default;
    void createPropertyList(KxPropertyList* list) override;
    KxDTI* getParentDTI() override;
    void start() override;
    void kill() override;
    // Modes 1-4 for a station with a character; anything else stops the frame at 0.
    void setLook(int32_t mode);

    cUnitGuiEx* mpLayout = nullptr;
    int32_t m_nMode = MODE_NONE;
};

class cQdUnitStScore : public cQdUnitSatelliteObject {
    KX_DECLARE_CLASS(cQdUnitStScore, cQdUnitSatelliteObject)
public:
    static constexpr const char* kCountLayout = "QD/cmn/cpt/gui/cnt_medal";
    static constexpr const char* kRedLayout = "QD/cmn/cpt/gui/cnt_medal_red";
    enum : int32_t { MODE_IDLE = 0, MODE_SINGLE = 1, MODE_WITH_RED = 2 };

    cQdUnitStScore() = default;
    void createPropertyList(KxPropertyList* list) override;
    KxDTI* getParentDTI() override;
    void start() override;
    void move() override;
    void kill() override;
    // False while a count runs; game code sets the mode back to 0.
    bool beginCount(int32_t mode);
    // The count's end: both layouts stopped (held, an idle score's last
    // frame would stay on the station's screen), mode 0, counts cleared.
    void endCount();
    bool addCount(int32_t n);

    cUnitGuiEx* mpCountLayout = nullptr;
    cUnitGuiEx* mpRedLayout = nullptr;
    int32_t mMode = MODE_IDLE;
    int32_t mCount = 0;
    int32_t mRedCount = 0;     // game code adds to it and sets the red pulse
    uint8_t mCountPulse = 0;
    uint8_t mRedPulse = 0;
};

class cQdUnitStTelop : public cQdUnitSatelliteObject {
    KX_DECLARE_CLASS(cQdUnitStTelop, cQdUnitSatelliteObject)
public:
    static constexpr const char* kLayout = "QD/cmn/cpt/gui/info";
    static constexpr int32_t kMessages = 47;
    static constexpr int32_t kHoldFrames = 30;
    enum : int32_t { STATE_IDLE = 0, STATE_OPENING = 1, STATE_SHOWING = 2, STATE_DONE = 3, STATE_CLOSING = 4 };

    cQdUnitStTelop() = default;
    void createPropertyList(KxPropertyList* list) override;
    KxDTI* getParentDTI() override;
    void start() override;
    void move() override;
    void kill() override;
    // False while the window opens or a message is up.
    bool show(int32_t message);
    // Drops the message at once; the window closes after the hold.
    bool clear();
    // The animation of message 1-47; null for any other.
    static const char* messageName(int32_t message);

    cUnitGuiEx* mpContent = nullptr;
    cUnitGuiEx* mpWindow = nullptr;
    int32_t mHoldCounter = 0;
    int32_t mState = STATE_IDLE;
};

class cQdUnitStTimer : public cQdUnitSatelliteObject {
    KX_DECLARE_CLASS(cQdUnitStTimer, cQdUnitSatelliteObject)
public:
    static constexpr const char* kLayout = "QD/cmn/cpt/gui/time";

    cQdUnitStTimer() = default;
    void createPropertyList(KxPropertyList* list) override;
    KxDTI* getParentDTI() override;
    void start() override;
    void move() override;
    void kill() override;
    // Starts held (paused); game code clears mPaused to let the time run.
    bool startCountdown(int32_t seconds);
    bool stop();

    cUnitGuiEx* mpLayout = nullptr;
    int32_t mRunning = 0;
    int32_t mTime = 0;
    int32_t mWarning = 0;
    uint8_t mPaused = 0;
    int32_t mTicks = 0;   // in 1/60 s
};
