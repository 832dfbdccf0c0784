/*
 * Resets the centre station's live data and describes it to the property list. The reset writes
 * the values that mean "nothing registered", which the centre manager's gathering functions also
 * write before they refill the tables. The property list needs over two hundred numbered labels,
 * so these are formatted once into a static pool and addressed by a fixed index scheme that
 * buildLabels and createPropertyList must share.
 */
#include "game/cabinet/cQdCenterData.h"

#include "engine/core/KxPropertyList.h"

#include <cstdio>

KX_IMPLEMENT_CLASS(cQdCenterData, KxObject)

void cQdCenterData::clear() {
    // The constructor relies on this function to give every field its first value, since the
    // members have no initialisers. A field added to the class has to be added here too.
    mJpPool[0] = mJpPool[1] = 0;
    mNextWipeKind = 0;
    mCounterAddIn = mCounterAddOut = 0;
    for (bool& b : mErrorRaised) b = false;
    for (bool& b : mErrorCancelled) b = false;
    // Stations are numbered 0 to 3, so 4 marks a free position; 0 would register the first station
    // everywhere.
    for (int32_t& e : mPartyEntries) e = 4;
    mPartyCount = 0;
    mPartyTotal = 0;
    mPartyFullLatch = false;
    for (QdCenterJpEntry& e : mJpEntries) {
        e = QdCenterJpEntry{4, 0, false, 0, 0, {}};
        // The braces above zero the bonus results, but an unused result reads 2, so they are
        // filled again.
        for (int32_t& b : e.bonusResults) b = 2;
    }
    mJpCount = 0;
    mJpTotal = 0;
    mOwnerStation = 4;
    mBetSetting = 3;
    mLampTest = false;
    mBatteryReleaseTimer = 0.0f;
    for (float& t : mForcedPartyTimer) t = 0.0f;
    mCounterOff = false;
    mJpStockUse = false;
    mLastJpStation = 0;
    for (uint8_t& m : mPartyEntryMask) m = 0;
}

namespace {

// Full-width digits of 1-20, as the property labels write them.
void fullWidthNumber(char* out, size_t size, const char* prefix, uint32_t n, const char* suffix) {
    static const char* const kDigits[10] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
    char digits[16] = {};
    // n indexes the digit table by tens and units, so it has to stay below 100: 17 gives digits 1
    // and 7, and 5 gives a single digit without a leading zero.
    if (n >= 10) std::snprintf(digits, sizeof digits, "%s%s", kDigits[n / 10], kDigits[n % 10]);
    else std::snprintf(digits, sizeof digits, "%s", kDigits[n]);
    std::snprintf(out, size, "%s%s%s", prefix, digits, suffix);
}

// Labels live in a static pool: the list keeps the name pointers.
struct LabelPool {
    // The first 20 rows are the party positions, followed by 12 rows for each of the 16 JP
    // entries: five plain fields and seven bonus results. Bonus result 3 of entry 1 is therefore
    // row 20 + 12 + 5 + 3 = 40.
    static constexpr uint32_t kCount = 20 + 16 * 12;
    char text[kCount][64];
    bool built = false;
};
LabelPool gLabels;

const char* label(uint32_t i) { return gLabels.text[i]; }

void buildLabels() {
    // Later lists reuse the finished text, so pointers handed out earlier keep pointing at
    // unchanged labels.
    if (gLabels.built) return;
    for (uint32_t p = 0; p < 20; ++p) fullWidthNumber(gLabels.text[p], 64, "パーティ登録", p + 1, "");
    static const char* const kJp[5] = {"サテライト番号", "種別", "ルーレットフラグ", "結果", "アクション"};
    for (uint32_t n = 0; n < 16; ++n) {
        // The rows lie back to back, 64 bytes each, so adding 64 * k to the base reaches the
        // entry's k-th label.
        char* base = gLabels.text[20 + 12 * n];
        for (uint32_t k = 0; k < 5; ++k) fullWidthNumber(base + 64 * k, 64, "Ｊｐ登録", n + 1, kJp[k]);
        for (uint32_t k = 0; k < 7; ++k) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "ボーナス結果[%u]", k);
            fullWidthNumber(base + 64 * (5 + k), 64, "Ｊｐ登録", n + 1, suffix);
        }
    }
    gLabels.built = true;
}

} // namespace

// Fields that index the tables or name a station are shown read-only: the
// editor must not be able to point the registration logic past its tables.
void cQdCenterData::createPropertyList(KxPropertyList* list) {
    buildLabels();
    auto group = [&](const char* name) { list->addMarker(PT_GROUP, name, PF_NOSAVE); };
    auto groupEnd = [&] { list->addMarker(PT_GROUPEND, nullptr, PF_NOSAVE); };
    auto field = [&](uint16_t type, const char* name, void* p, uint16_t flags = 0) {
        list->addField(this, type, name, p, flags);
    };
    // The order follows the index of mErrorRaised and mErrorCancelled. Those arrays have seven
    // kinds, and the last one, index 6, gets no row here, which is why the loops stop at 6.
    static const char* const kErrors[6] = {"基板異常", "基板書き換え異常", "通信データ異常", "通信タイムアウト異常",
                                           "バックアップアクセス異常", "バックアップデータ異常"};
    list->addMarker(PT_GROUP, "センターデータ", 6);
    groupEnd();
    group("カウンター関連");
    field(PT_U16, "加算数（Ｉｎ）", &mCounterAddIn);
    field(PT_U16, "加算数（Ｏｕｔ）", &mCounterAddOut);
    field(PT_BOOL, "電磁カウンタＯＦＦ", &mCounterOff);
    groupEnd();
    group("柱ランプ関連");
    field(PT_S32, "オーナーサテライト番号", &mOwnerStation, PF_READONLY);
    field(PT_BOOL, "ランプテスト使用", &mLampTest);
    groupEnd();
    group("エラー発生状況");
    for (uint32_t k = 0; k < 6; ++k) field(PT_BOOL, kErrors[k], &mErrorRaised[k]);
    groupEnd();
    group("エラーキャンセル状況");
    for (uint32_t k = 0; k < 6; ++k) field(PT_BOOL, kErrors[k], &mErrorCancelled[k]);
    groupEnd();
    group("電池切れエラー関連");
    field(PT_F32, "解除タイマー", &mBatteryReleaseTimer);
    groupEnd();
    group("強制パーティステップ追加関連");
    static const char* const kStations[4] = {"サテライト１", "サテライト２", "サテライト３", "サテライト４"};
    for (uint32_t s = 0; s < 4; ++s) field(PT_F32, kStations[s], &mForcedPartyTimer[s]);
    groupEnd();
    group("Ｊｐストック使用フラグ関連");
    field(PT_BOOL, "Ｊｐストック使用フラグ", &mJpStockUse);
    groupEnd();
    list->addMarker(PT_PAGEBEGIN, "パーティ関連", PF_NOSAVE);
    group("パーティストック関連");
    field(PT_S8, "エントリー数", &mPartyCount, PF_READONLY);
    for (uint32_t p = 0; p < 20; ++p) field(PT_S32, label(p), &mPartyEntries[p], PF_READONLY);
    groupEnd();
    list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE);
    list->addMarker(PT_PAGEBEGIN, "Ｊｐ関連", PF_NOSAVE);
    field(PT_S8, "エントリー数", &mJpCount, PF_READONLY);
    for (uint32_t n = 0; n < 16; ++n) {
        QdCenterJpEntry& e = mJpEntries[n];
        // The first label row of this entry; it has to match the layout buildLabels used, or
        // fields appear under the names of others.
        const uint32_t b = 20 + 12 * n;
        field(PT_S32, label(b), &e.station, PF_READONLY);
        field(PT_S32, label(b + 1), &e.kind);
        field(PT_BOOL, label(b + 2), &e.roulette);
        field(PT_S32, label(b + 3), &e.result);
        field(PT_S32, label(b + 4), &e.action);
        for (uint32_t k = 0; k < 7; ++k) field(PT_S32, label(b + 5 + k), &e.bonusResults[k]);
    }
    list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE);
}
