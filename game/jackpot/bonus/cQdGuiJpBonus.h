// The bonus game's 2D displays: title, rule pages, grade banner, the
// remaining-stops counter, the result (which pays the won medals through
// its sub-area), the medal pop-ups and panel marks of the wheel, and the
// unit that counts the won medals up on the station's score. Each plays
// named animations of its layout; one without slots ends them at once.
#pragma once
#include "game/jackpot/cQdGuiJpLotTitle.h"

#include <cstdint>

class cQdUnitJpLotGuiSkipButton;

class cQdGuiJpBonusTitle : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdGuiJpBonusTitle, QdJpLotGui)
public:
    explicit cQdGuiJpBonusTitle(int32_t station = 0, int32_t level = 0) : QdJpLotGui(station), mLevel(level) {}
    void start() override;
    int32_t mLevel = 0;
    uint8_t mDone = 0;

protected:
    void stepGui() override;
};

class cQdGuiJpBonusInstruction : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdGuiJpBonusInstruction, QdJpLotGui)
public:
    explicit cQdGuiJpBonusInstruction(int32_t station = 0) : QdJpLotGui(station) {}
    void start() override;
    void kill() override;
    cQdUnitJpLotGuiSkipButton* mSkipButton = nullptr;
    uint8_t mDone = 0;

protected:
    void stepGui() override;

private:
    bool pageTurns() const;
};

class cQdGuiJpBonusSystemInstruction : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdGuiJpBonusSystemInstruction, QdJpLotGui)
public:
    explicit cQdGuiJpBonusSystemInstruction(int32_t station = 0, int32_t level = 0)
        : QdJpLotGui(station), mLevel(level) {}
    void start() override;
    // Refused while a request is pending.
    bool request(int32_t mode);
    int32_t mLevel = 0;
    int32_t mShowState = -1;
    uint8_t mRequestPending = 0;

protected:
    void stepGui() override;
};

class cQdGuiJpBonusPlayNum : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdGuiJpBonusPlayNum, QdJpLotGui)
public:
    explicit cQdGuiJpBonusPlayNum(int32_t station = 0, uint8_t remaining = 0)
        : QdJpLotGui(station), mRemaining(remaining) {}
    void start() override;
    void move() override;
    void kill() override;
    uint8_t mRemaining = 0;
    uint8_t mUpdateRequest = 0;
    cUnitGuiEx* mCountGui = nullptr;
    uint8_t mDone = 0;
    uint8_t mHideRequest = 0;

protected:
    void stepGui() override;

private:
    void companion(const char* part, int32_t loops);
};

class cQdGuiJpBonusResult : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdGuiJpBonusResult, QdJpLotGui)
public:
    explicit cQdGuiJpBonusResult(int32_t station = 0, uint32_t medals = 0, uint8_t bigWin = 0)
        : QdJpLotGui(station), mMedals(medals), mBigWin(bigWin) {}
    void start() override;
    void kill() override;
    uint32_t mMedals = 0;
    uint8_t mCredited = 0;
    cUnitGuiEx* mGetMedalGui = nullptr;
    uint8_t mBigWin = 0;
    uint8_t mBigShown = 0;
    uint8_t mStarted = 0;
    uint8_t mDone = 0;
    uint8_t mCreditPart = 0;   // the big-win part is over

protected:
    void stepGui() override;

private:
    void bigWinPart();
    void creditPart();
    void companion(const char* name, int32_t loops);
    void payoutAcceptance(uint8_t on) const;
};

class cQdGuiJpBonusMedalGet : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdGuiJpBonusMedalGet, QdJpLotGui)
public:
    // Nothing creates it but its type record, which gives station 0 and value 0.
    explicit cQdGuiJpBonusMedalGet(int32_t station = 0, int32_t value = 0) : QdJpLotGui(station), mValue(value) {}
    void start() override;
    int32_t mValue = 0;

protected:
    void stepGui() override;
};

class cQdUnitJpBonusGuiItemMedal : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdUnitJpBonusGuiItemMedal, QdJpLotGui)
public:
    explicit cQdUnitJpBonusGuiItemMedal(int32_t station = 0, uint16_t value = 0, int32_t variant = 0,
                                        int32_t halfScreen = 0)
        : QdJpLotGui(station), mValue(value), mVariant(variant), mHalfScreen(halfScreen) {}
    void start() override;
    bool requestAction(int32_t a) { return requestMode(a); }
    void setScreenPosFromWorld(float x, float y);
    uint16_t mValue = 0;
    int32_t mVariant = 0;
    int32_t mHalfScreen = 0;
    float mScreenPos[3] = {};

protected:
    void stepGui() override;
};

class cQdUnitJpBonusGuiPanelObj : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdUnitJpBonusGuiPanelObj, QdJpLotGui)
public:
    explicit cQdUnitJpBonusGuiPanelObj(int32_t station = 0, int32_t number = 0) : QdJpLotGui(station), mNumber(number) {}
    void start() override;
    bool requestAction(int32_t a) { return requestMode(a); }
    int32_t mNumber = 0;
    int32_t mShown = 0;
    float mScreenPos[3] = {};

protected:
    void stepGui() override;
};

// Counts the won medals up on the station's score, one a frame.
class cQdUnitJpBonusMedalScore : public cUnit {
    KX_DECLARE_CLASS(cQdUnitJpBonusMedalScore, cUnit)
public:
    explicit cQdUnitJpBonusMedalScore(int32_t station = 0) : mStation(station) { setBits(FLAG_DRAW, false); }
    void start() override;
    void sync() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &cUnit::DTI; }
    int32_t mStation = 0;
    uint8_t mClosed = 0;
    uint8_t mCountedAll = 0;
    uint8_t mCloseRequest = 0;
    uint32_t mPendingMedals = 0;

private:
    void pulse() const;
};
