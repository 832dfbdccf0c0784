/*
 * Provides two board units built on the same serial base, each with a view that shows its state in
 * the property list. The first opens the board port, arms the stations, starts the selectors and
 * then runs the link every frame, copying the input levels into its view afterwards. The second
 * does not run the base's move; it counts payouts up by itself at a fixed pace, so that a payout
 * order still completes in the station records.
 */
#include "game/hardware/cQdUnitQuorv2IO.h"

#include "game/hardware/QdHwProperty.h"

KX_IMPLEMENT_CLASS(cQdUnitQuorv2IO, qdRs232C)
KX_IMPLEMENT_CLASS(cQdUnitAltQuorv2IO, qdRs232C)

namespace {

struct MirrorBit {
    uint32_t input;
    uint32_t bit;
};
// These inputs are on when their level bit is 0. IN_SATELLITE is left out because mirror reads it
// without inversion.
constexpr MirrorBit kMirror[] = {
    {QdQuorv2View::IN_UP, 3},           {QdQuorv2View::IN_DOWN, 2},          {QdQuorv2View::IN_LEFT, 0},
    {QdQuorv2View::IN_RIGHT, 1},        {QdQuorv2View::IN_A, 4},             {QdQuorv2View::IN_B, 5},
    {QdQuorv2View::IN_PAYOUT, 6},       {QdQuorv2View::IN_GENUINE_COIN, 8}, {QdQuorv2View::IN_FALSE_COIN, 7},
    {QdQuorv2View::IN_TEST, 11},        {QdQuorv2View::IN_ADVANCE, 12},      {QdQuorv2View::IN_CANCEL, 13},
    {QdQuorv2View::IN_DOOR, 9},         {QdQuorv2View::IN_HOPPER_COUNT, 14}, {QdQuorv2View::IN_HOPPER_OVERCURRENT, 15},
};

// Indexed by the view's IN_ values, so the order here must follow that enum.
const char* const kInputNames[QdQuorv2View::IN_COUNT] = {
    "上",       "下",       "左",           "右",         "Ａボタン",       "Ｂボタン",
    "ペイアウトボタン", "正貨信号", "偽貨信号",       "テストＳＷ",   "進むＳＷ",       "キャンセルＳＷ",
    "調整中ＳＷ", "ドアＳＷ",   "ホッパーカウント", "ホッパー過電流"};

const char* const kPlayerNames[4] = {"PLAYER 1", "PLAYER 2", "PLAYER 3", "PLAYER 4"};

// The cabinet's units are never killed, and these draw nothing.
void fixUnit(cUnit* u) {
    u->setBits(cUnit::FLAG_FIX, true);
    u->setBits(cUnit::FLAG_DRAW, false);
}

} // namespace

// ---- the view ----

void QdQuorv2View::mirror(const qdRs232C& io) {
    // Station s is node s + 1. A level word of 0xFFFFFFF7 inverts to 8, so only bit 3 is set and
    // IN_UP is the one table input that reads true.
    for (uint32_t s = 0; s < 4; ++s) {
        const uint32_t level = io.mNode[s + 1].mLevel;
        const uint32_t inverted = ~level;
        mData[s] = inverted;
        for (const MirrorBit& m : kMirror) mInput[m.input][s] = ((inverted >> m.bit) & 1) != 0;
        mInput[IN_SATELLITE][s] = ((level >> 10) & 1) != 0;
    }
}

// Both units use this, passing themselves as owner and their own title. The title group stays open
// around the inner groups, so each addGroup needs its endGroup.
void QdQuorv2View::addProperties(KxPropertyList* list, void* owner, const char* title) {
    using namespace qdhw;
    addGroup(list, title);
    addGroup(list, "INPUT DATA");
    addField(list, owner, PT_BOOL, "起動フラグ", &mStarted);
    addField(list, owner, PT_BOOL, "通信可能フラグ", &mLinkUp);
    addField(list, owner, PT_U32, "データ", mData, 4);
    addField(list, owner, PT_U32, "ワーク", &mWork);
    addField(list, owner, PT_U32, "柱ＬＥＤ", &mPillarLed);
    addField(list, owner, PT_U32, "ボタンランプ", &mButtonLamp);
    addField(list, owner, PT_BOOL, "RUN", &mRun);
    endGroup(list);
    addGroup(list, "コイン関係");
    addField(list, owner, PT_S32, "ホッパー払い出し", mPaidBefore, 4);
    addField(list, owner, PT_S32, "電磁カウンターＩＮ", &mCounterIn);
    addField(list, owner, PT_S32, "電磁カウンターＯＵＴ", &mCounterOut);
    addField(list, owner, PT_S32, "コイン枚数", mInsertedBefore, 4);
    addField(list, owner, PT_BOOL, "コイン受付", mCoinAccept, 4);
    endGroup(list);
    for (uint32_t s = 0; s < 4; ++s) {
        addGroup(list, kPlayerNames[s]);
        for (uint32_t i = 0; i < IN_COUNT; ++i) addField(list, owner, PT_BOOL, kInputNames[i], &mInput[i][s]);
        endGroup(list);
    }
    endGroup(list);
}

// ---- cQdUnitQuorv2IO ----

cQdUnitQuorv2IO::cQdUnitQuorv2IO() { fixUnit(this); }

void cQdUnitQuorv2IO::createPropertyList(KxPropertyList* list) {
    qdRs232C::createPropertyList(list);
    mView.addProperties(list, this, "QUORV2 IOデータ管理クラス");
}

void cQdUnitQuorv2IO::armStations() {
    // Starts at 1 because node 0 is not a station.
    for (uint32_t n = 1; n < kNodeCount; ++n) setArmed(n, QD_IO_ALL, true);
}

void cQdUnitQuorv2IO::start() {
    mView.mStarted = false;
    setBoardSettings();
    open(kBoardPort);
    // Must come before the selector loop, which gives its command only to armed devices.
    armStations();
    // The selectors take medals from the start.
    for (uint32_t n = 1; n < kNodeCount; ++n) {
        QdIoDeviceBlock& c = mNode[n].mDevice[QD_IO_SELECTOR];
        if (c.mAbsent) continue;
        c.mClearRequest = 0;
        if (c.mArmed) c.mCommand = 'R';
    }
    m_bTx = true;
    m_bRun = true;
    for (uint32_t n = 1; n < kNodeCount; ++n) {
        // Counts already in the records move to the view and the records restart at 0, so medals
        // from before the start are not taken as new ones.
        mView.mInsertedBefore[n - 1] = mNode[n].mInserted;
        mNode[n].mInserted = 0;
        mView.mPaidBefore[n - 1] = mNode[n].mPaid;
        mNode[n].mPaid = 0;
    }
    mView.mPillarLed = 0;
    mView.mRun = true;
    mView.mWork = 15;
    mView.mStarted = true;
}

void cQdUnitQuorv2IO::move() {
    qdRs232C::move();
    // Read after the base's move, so the view shows this frame's link state.
    mView.mLinkUp = m_bConnected;
    // Repeated every frame while the link is down, so the devices are armed when it comes back.
    if (!mView.mLinkUp) armStations();
    mView.mirror(*this);
}

// ---- cQdUnitAltQuorv2IO ----

cQdUnitAltQuorv2IO::cQdUnitAltQuorv2IO() { fixUnit(this); }

void cQdUnitAltQuorv2IO::createPropertyList(KxPropertyList* list) {
    qdRs232C::createPropertyList(list);
    mView.addProperties(list, this, "代替えQUORV2 IOデータ管理クラス");
    using namespace qdhw;
    static const char* const kErrorGroups[4] = {"エラー関連(1p)", "エラー関連(2p)", "エラー関連(3p)", "エラー関連(4p)"};
    for (uint32_t s = 0; s < 4; ++s) {
        addGroup(list, kErrorGroups[s]);
        addField(list, this, PT_S32, "エントリー", &mEntryError[s]);
        addField(list, this, PT_S32, "ホッパー", &mHopperError[s]);
        endGroup(list);
    }
}

// Pays at most one medal per station every kPayFrames calls. With 3 remaining and 0 reported,
// three such periods raise mPaid by 3; then the two counts are equal and it stops.
// mPayoutRemaining itself is not lowered here.
void cQdUnitAltQuorv2IO::move() {
    // The tick goes back to 0 only after a paying pass, which keeps the periods equal.
    if (++mSimTick < kPayFrames) return;
    for (uint32_t n = 1; n < kNodeCount; ++n) {
        QdIoStationRecord& r = mNode[n];
        if (r.mPayoutRemaining > r.mPayoutReported) {
            ++r.mPaid;
            ++r.mPayoutReported;
        }
    }
    mSimTick = 0;
}

void cQdUnitAltQuorv2IO::moveAfter() {
    // Codes 103 and 104 last no longer than this call; other values stay in place.
    for (int32_t& e : mHopperError)
        if (e == 103 || e == 104) e = 0;
}
