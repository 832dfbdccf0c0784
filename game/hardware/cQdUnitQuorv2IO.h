// The cabinet's I/O board unit: the board protocol on COM1, its devices
// armed, its inputs mirrored into a debug view. The substitute unit keeps
// the same protocol data, talks to no port and pays out by itself; it is
// created only through its type record.
#pragma once
#include "game/hardware/qdRs232C.h"

#include <cstdint>

// The debug view's members, shared by both units.
struct QdQuorv2View {
    enum Input : uint32_t {
        IN_UP,
        IN_DOWN,
        IN_LEFT,
        IN_RIGHT,
        IN_A,
        IN_B,
        IN_PAYOUT,
        IN_GENUINE_COIN,
        IN_FALSE_COIN,
        IN_TEST,
        IN_ADVANCE,
        IN_CANCEL,
        IN_SATELLITE,
        IN_DOOR,
        IN_HOPPER_COUNT,
        IN_HOPPER_OVERCURRENT,
        IN_COUNT
    };
    bool mStarted = false;              // "起動フラグ"
    bool mLinkUp = false;               // "通信可能フラグ"
    uint32_t mData[4] = {};             // "データ": the inverted level words
    bool mInput[IN_COUNT][4] = {};      // one group of four stations per input
    int32_t mPaidBefore[4] = {};        // "ホッパー払い出し"
    int32_t mCounterIn = 0;             // "電磁カウンターＩＮ"
    int32_t mCounterOut = 0;            // "電磁カウンターＯＵＴ"
    int32_t mInsertedBefore[4] = {};    // "コイン枚数"
    bool mCoinAccept[4] = {};           // "コイン受付"
    uint32_t mWork = 0;                 // "ワーク"
    uint32_t mPillarLed = 0;            // "柱ＬＥＤ"
    uint32_t mButtonLamp = 0;           // "ボタンランプ"
    bool mRun = false;                  // "RUN"

    void mirror(const qdRs232C& io);
    void addProperties(KxPropertyList* list, void* owner, const char* title);
};

class cQdUnitQuorv2IO : public qdRs232C {
    KX_DECLARE_CLASS(cQdUnitQuorv2IO, qdRs232C)
public:
    static constexpr uint32_t kBoardPort = 1;

    cQdUnitQuorv2IO();

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;

    void armStations();

    QdQuorv2View mView;
};

class cQdUnitAltQuorv2IO : public qdRs232C {
    KX_DECLARE_CLASS(cQdUnitAltQuorv2IO, qdRs232C)
public:
    static constexpr int32_t kPayFrames = 6;

    cQdUnitAltQuorv2IO();

    void createPropertyList(KxPropertyList* list) override;
    void start() override {}
    void move() override;
    void moveAfter() override;

    QdQuorv2View mView;
    int32_t mEntryError[4] = {};    // "エントリー"
    int32_t mHopperError[4] = {};   // "ホッパー"
};
