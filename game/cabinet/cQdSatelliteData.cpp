/*
 * Resets one station's live control record and lays it out for the property list in three pages:
 * control, errors and tests. The listing passes raw member addresses with a type code, so each
 * code has to match the width of its member. Some members, among them the telop fields and the
 * sub-game flags, are reset here but not listed.
 */
#include "game/cabinet/cQdSatelliteData.h"

#include "engine/core/KxPropertyList.h"

KX_IMPLEMENT_CLASS(cQdSatelliteData, KxObject)

void cQdSatelliteData::clear() {
    // Both accept flags and the pay-out accept mode start true, so a fresh record takes bets and
    // medals at once; the other flags start false. The members have no initialisers and the
    // constructor only calls this function, so a new field must be set here as well.
    mBetAccept = true;
    mSelectorAccept = true;
    mTelopMessage = 0;
    mTelopState = 0;
    mTelopTimer = 0.0f;
    mTelopEnable = 0;
    mTowerLampRequest = 0;
    for (bool& b : mErrorRaised) b = false;
    for (bool& b : mErrorCancelled) b = false;
    mLastPayoutSet = 0;
    mHopperCheckTime = 0.0f;
    mErrorLampRed = mErrorLampBlue = mErrorLampPayout = 0;
    mRepeatBet = 0;
    mPayoutStop = false;
    mPayoutAcceptMode = true;
    mSoftIn = mSoftWin = mSoftInDoubleUp = mSoftWinDoubleUp = 0;
    // Zero means that no pay step of the running award has been metered in this life, which makes
    // the steps paid before a restart count into the soft meters again.
    mWinStepsMetered = 0;
    mInSubGame = 0;
    mNoPair = false;
    mCounterIn = mCounterWin = 0;
    mCreditShown = mPayoutShown = 0;
    mTestSelectorAccept = mTestHopperAccept = false;
    mTestSelectorCount = mTestHopperCount = 0;
    mTestHopperErrorCancel = false;
    mMinuteTimer = 0.0f;
    mBetDelay = 0;
    mJpShownChanged = false;
    mJpShownCount = 0;
    mAttendantActive = false;
    mAttendantHide = false;
}

namespace {
// Holds the list and the object being described for one createPropertyList call, so that each row
// below needs only a type, a name and an address. Groups and pages must be closed in the reverse
// order they were opened.
struct Lister {
    KxPropertyList* list;
    KxObject* owner;
    void group(const char* name) { list->addMarker(PT_GROUP, name, PF_NOSAVE); }
    void groupEnd() { list->addMarker(PT_GROUPEND, nullptr, PF_NOSAVE); }
    void page(const char* name) { list->addMarker(PT_PAGEBEGIN, name, PF_NOSAVE); }
    void pageEnd() { list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE); }
    // The address goes in untyped, so the compiler cannot check it against the type code. A PT_U16
    // row on a one-byte member such as mBetDelay would reach into the member next to it.
    void field(uint16_t type, const char* name, void* p) { list->addField(owner, type, name, p, 0); }
};
} // namespace

void cQdSatelliteData::createPropertyList(KxPropertyList* list) {
    Lister l{list, this};
    list->addMarker(PT_GROUP, "サテライトデータ", 6);
    l.groupEnd();
    list->addMarker(PT_PAGEBEGIN, "制御関連", 6);
    l.group("制御データ");
    l.field(PT_BOOL, "ベット受付", &mBetAccept);
    l.field(PT_BOOL, "セレクタ受け付け", &mSelectorAccept);
    l.field(PT_U16, "最終払い出しセット数", &mLastPayoutSet);
    l.field(PT_U8, "リピートベット数", &mRepeatBet);
    l.field(PT_BOOL, "払い出し停止フラグ", &mPayoutStop);
    l.field(PT_BOOL, "払い出し受付モード", &mPayoutAcceptMode);
    l.field(PT_S32, "柱ランプリクエスト", &mTowerLampRequest);
    l.field(PT_U16, "クレジット数保持", &mCreditShown);
    l.field(PT_U16, "払い出し保持", &mPayoutShown);
    l.field(PT_F32, "Ｊｐ難易度切り替え時間", &mMinuteTimer);
    l.field(PT_U8, "ベットステータス切り替えディレイ", &mBetDelay);
    l.field(PT_BOOL, "Ｊｐ表示変更フラグ", &mJpShownChanged);
    l.field(PT_U8, "Ｊｐ表示個数保持", &mJpShownCount);
    l.field(PT_BOOL, "アテンダント状態", &mAttendantActive);
    l.field(PT_BOOL, "アテンダント消去", &mAttendantHide);
    l.groupEnd();
    l.group("ソフトメーター保持");
    // The same two names come back in the counter group below, and only the surrounding group
    // tells the rows apart.
    l.field(PT_U16, "ＩＮ", &mSoftIn);
    l.field(PT_U16, "ＷＩＮ", &mSoftWin);
    l.field(PT_U16, "ＩＮ（ダブルアップ）", &mSoftInDoubleUp);
    l.field(PT_U16, "ＷＩＮ（ダブルアップ）", &mSoftWinDoubleUp);
    l.groupEnd();
    l.group("カウンタ保持");
    l.field(PT_U16, "ＩＮ", &mCounterIn);
    l.field(PT_U16, "ＷＩＮ", &mCounterWin);
    l.groupEnd();
    l.pageEnd();
    list->addMarker(PT_PAGEBEGIN, "エラー関連", 6);
    l.group("エラー発生状況");
    // The error arrays are indexed by error kind, entry being 2 and hopper 1. The rows are shown
    // in the other order, so the index must not be taken from the row position. The remaining
    // kinds are not listed.
    l.field(PT_BOOL, "エントリー", &mErrorRaised[2]);
    l.field(PT_BOOL, "ホッパー", &mErrorRaised[1]);
    l.groupEnd();
    l.group("エラーキャンセル状況");
    l.field(PT_BOOL, "エントリー", &mErrorCancelled[2]);
    l.field(PT_BOOL, "ホッパー", &mErrorCancelled[1]);
    l.groupEnd();
    l.group("ホッパーエラー検知時間");
    l.field(PT_F32, "チェック残時間", &mHopperCheckTime);
    l.groupEnd();
    l.group("エラー時ランプ保存");
    l.field(PT_S32, "赤", &mErrorLampRed);
    l.field(PT_S32, "青", &mErrorLampBlue);
    l.field(PT_S32, "払い出し", &mErrorLampPayout);
    l.groupEnd();
    l.pageEnd();
    list->addMarker(PT_PAGEBEGIN, "テスト関連", 6);
    l.group("セレクター関連");
    l.field(PT_BOOL, "受付状態", &mTestSelectorAccept);
    l.field(PT_U16, "枚数", &mTestSelectorCount);
    l.groupEnd();
    l.group("ホッパー関連");
    l.field(PT_BOOL, "受付状態", &mTestHopperAccept);
    l.field(PT_U16, "枚数", &mTestHopperCount);
    l.field(PT_BOOL, "エラーキャンセル", &mTestHopperErrorCancel);
    l.groupEnd();
    l.pageEnd();
}
