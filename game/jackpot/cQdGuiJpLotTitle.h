// The jackpot lottery's windows on the station screens and the centre:
// title, rule instruction, result with its bonus part, medal payment, the
// roulette's JP medal counter, the announce text, the battle-start pop-up,
// the station frames of the centre screen and the skip button. Each plays
// named animations of one layout in one slot and reports through bytes
// that its owner polls; a layout without slots ends every animation at
// once, so the lottery never waits on a missing picture.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

// The area sound bank of the jackpot lottery.
constexpr uint32_t kJpLotteryBank = 4;

class QdJpLotGui : public cUnitGuiEx {
    KX_DECLARE_CLASS(QdJpLotGui, cUnitGuiEx)
public:
    explicit QdJpLotGui(int32_t station = 0) : mStation(station) {}
    void move() override;
    bool requestMode(int32_t mode);
    bool isModeDone(int32_t mode) const { return !mPending && mMode == mode; }

    int32_t mStation = 0;
    int32_t mMode = 0;
    int32_t mStep = 0;
    uint8_t mPending = 0;
    uint8_t mStop[2] = {};
    float mTimer = 0.0f;
    float mDelta = 1.0f;

    // The station's character in the names of its animations.
    static const char* character(int32_t station);

protected:
    virtual void stepGui() {}
    void loadLayout(const char* path, uint32_t priority, uint32_t view);
    // A plain display of another layout beside this one, hidden, its slot
    // stopped, on the station's sub-area (line 15); null when it cannot be made.
    cUnitGuiEx* makeCompanion(const char* path, uint32_t priority, uint32_t view) const;
    // The common column of the station table.
    void placeAtStation(float y = 540.0f);
    void play(const char* name, int32_t loops);
    bool ended() const;
    void show(bool on) { setFlagBit14(on); }
    // Timers: the system frame (A), the unit's frame over the rate (B), or
    // its frame at a fixed thirtieth (C).
    static float secondsA();
    float secondsB() const;
    float secondsC() const { return mDelta * 0.033333335f; }
    void stationSe(uint32_t bank, int32_t no) const;
    static void allStationsSe(uint32_t bank, int32_t no);
    // The tick of the first tenth of every second.
    void tick(float timer) const;
};

class cQdGuiJpLotTitle : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdGuiJpLotTitle, QdJpLotGui)
public:
    explicit cQdGuiJpLotTitle(int32_t station = 0, int32_t kind = 0) : QdJpLotGui(station), mKind(kind) {}
    void start() override;
    bool isFinished() const { return mFinished; }
    int32_t mKind = 0;
    uint8_t mVoicePlayed = 0;
    uint8_t mFinished = 0;

protected:
    void stepGui() override;

private:
    void playPart(const char* part, int32_t loops);
};

class cQdUnitJpLotGuiSkipButton : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdUnitJpLotGuiSkipButton, QdJpLotGui)
public:
    explicit cQdUnitJpLotGuiSkipButton(int32_t station = 0) : QdJpLotGui(station) {}
    void start() override;

protected:
    void stepGui() override;
};

class cQdGuiJpLotInstruction : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdGuiJpLotInstruction, QdJpLotGui)
public:
    explicit cQdGuiJpLotInstruction(int32_t station = 0, int32_t kind = 0) : QdJpLotGui(station), mKind(kind) {}
    void start() override;
    void kill() override;
    bool isFinished() const { return mFinished; }
    int32_t mKind = 0;
    uint8_t mFinished = 0;
    cQdUnitJpLotGuiSkipButton* mpSkip = nullptr;

protected:
    void stepGui() override;

private:
    bool pressedA() const;
};

class cQdGuiJpLotResult : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdGuiJpLotResult, QdJpLotGui)
public:
    explicit cQdGuiJpLotResult(int32_t station = 0, int32_t result = 0, int32_t kind = 0, uint32_t amount = 0)
        : QdJpLotGui(station), mResult(result), mKind(kind), mAmount(amount) {}
    void start() override;
    void kill() override;
    bool isDone() const { return mShown; }
    bool isBonusDone() const { return mBonusShown; }
    // The sub-area asks for the bonus part.
    void playBonus() { mShown = 0; }

    int32_t mResult = 0;
    int32_t mKind = 0;
    uint32_t mAmount = 0;
    uint8_t mShown = 0;
    uint8_t mBonusShown = 0;
    cUnitGuiEx* mpChild = nullptr;

protected:
    void stepGui() override;

private:
    void playPart(const char* part, int32_t loops);
};

class cQdUnitSubAreaJpLot;

// Mode 3 pays: it asks the lottery to credit the amount, which records
// the result in the same frame (nothing is paid twice across a cut).
class cQdUnitJpLotGuiPaymentMedal : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdUnitJpLotGuiPaymentMedal, QdJpLotGui)
public:
    explicit cQdUnitJpLotGuiPaymentMedal(int32_t station = 0, uint16_t amount = 0)
        : QdJpLotGui(station), mAmount(amount) {}
    void start() override;
    uint16_t mAmount = 0;
    uint8_t mPaid = 0;
    uint8_t mAcceptOff = 0;
    cQdUnitSubAreaJpLot* mpPayer = nullptr;

protected:
    void stepGui() override;

private:
    void setPayoutAccept(bool on) const;
};

class cQdUnitJpLotGuiJpMedal : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdUnitJpLotGuiJpMedal, QdJpLotGui)
public:
    explicit cQdUnitJpLotGuiJpMedal(int32_t station = 0, int32_t kind = 0, uint16_t count = 0)
        : QdJpLotGui(station), mKind(kind), mCount(count) {}
    void start() override;
    int32_t mKind = 0;
    uint16_t mCount = 0;

protected:
    void stepGui() override;
};

class cQdUnitJpLotGuiAnnounce : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdUnitJpLotGuiAnnounce, QdJpLotGui)
public:
    explicit cQdUnitJpLotGuiAnnounce(int32_t station = 0, int32_t variant = 0)
        : QdJpLotGui(station), mVariant(variant) {}
    void start() override;
    int32_t mVariant = 0;

protected:
    void stepGui() override;
};

class cQdUnitJpLotGuiBattleStart : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdUnitJpLotGuiBattleStart, QdJpLotGui)
public:
    explicit cQdUnitJpLotGuiBattleStart(int32_t station = 0) : QdJpLotGui(station) {}
    void start() override;
    bool requestShow();

protected:
    void stepGui() override;
};

class cQdUnitJpLotGuiFrame : public QdJpLotGui {
    KX_DECLARE_CLASS(cQdUnitJpLotGuiFrame, QdJpLotGui)
public:
    explicit cQdUnitJpLotGuiFrame(int32_t areaStation = 0, int32_t index = 0)
        : QdJpLotGui(areaStation), mIndex(index) {}
    void start() override;
    // Where frame index f stands for the area's JP station a.
    static void placement(int32_t a, int32_t f, float* x, float* rotation);
    int32_t mIndex = 0;
    float mX = 0.0f;
    float mAngle = 0.0f;

protected:
    void stepGui() override;
};
