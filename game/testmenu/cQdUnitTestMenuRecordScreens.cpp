// The GAME DATA pages with more than one screen (JP challenge, time data)
// and the income data page, which reads the backup records.
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/hardware/QdBackupImage.h"
#include "game/testmenu/QdMenuTexts.h"
#include "game/testmenu/QdStatsPage.h"
#include "game/testmenu/QdTestMenuStats.h"
#include "game/testmenu/cQdUnitTestMenuRecord.h"

// Draws the JP challenge counters on three screens, the play times on two, and the income page
// cell by cell. The first two are table driven: row tables name a screen row, the counters or
// times to read and a label, a Page joins them to a title, and move() hands the current screen's
// Page to qdstats::drawPage with the game log before it takes input. The screen number is changed
// through m_nPage. The income page reads the system, centre and satellite backup records itself
// and adds up its own total column.
KX_IMPLEMENT_CLASS(cQdUnitTestMenuRecordJpChallenge, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuRecordPlayTime, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuRecordIncome, cQdUnitTestMenuBase)

using namespace qdmenu;
using qdstats::averageRow;
using qdstats::counterRow;
using qdstats::Page;
using qdstats::Placed;
using qdstats::Row;
using qdstats::sumRow;
using qdstats::timeRow;

namespace {

// The length comes from the array's type, so a page's rowCount follows its table when rows are
// added or removed.
template <size_t N>
constexpr uint32_t rowsIn(const Row (&)[N]) {
    return uint32_t(N);
}

constexpr QdTestMenuItem recordItem(int32_t row, const char* label, int32_t action) {
    QdTestMenuItem it{.m_iColumn = 12, .m_iRow = row, .m_uColor = kWhite, .m_bShow = 1, .m_iAction = action};
    // Copied byte by byte, since an array member cannot be initialised from a pointer. The loop
    // stops one byte short, so the zero left by the initialiser still ends a label that is too
    // long.
    for (uint32_t i = 0; label[i] && i + 1 < sizeof it.m_Label; ++i) it.m_Label[i] = label[i];
    return it;
}

// ---- JP challenge screens ----

constexpr int16_t kJpLabelColumn = 16;   // every label of these screens

// Arguments run screen row, counter number, label. A sumRow term may carry a weight: {112, 100}
// makes 3 hits on counter 112 show as 300. The totals in rows 39 to 42 repeat the terms of the
// rows above, so a new WIN or key row must be added to its total as well. Row 38 reads counter 106
// directly instead of adding counts.
const Row kRenzilRows[] = {
    counterRow(12, 107, {kJpLabelColumn, "レンジルＪＰＣ－レンジルＪＰ　回数"}),
    counterRow(13, 108, {kJpLabelColumn, "　　　　　　　　　ＪＰ　ＷＩＮ"}),
    counterRow(14, 109, {kJpLabelColumn, "　　　　　　払出ゲーム　ＷＩＮ"}),
    counterRow(15, 110, {kJpLabelColumn, "　　　　払出ゲーム　レンジルカギ"}),
    counterRow(16, 111, {kJpLabelColumn, "　　　　払出ゲーム　ヴェスナカギ"}),
    counterRow(17, 112, {kJpLabelColumn, "　　　　　　－１００　　　回数"}),
    sumRow(18, {{112, 100}}, {kJpLabelColumn, "　　　　　　　　　１００ＷＩＮ"}),
    counterRow(19, 113, {kJpLabelColumn, "　　　　　　　ルーレットＷＩＮ"}),
    counterRow(20, 114, {kJpLabelColumn, "　　　　　　　　　　レンジルカギ"}),
    counterRow(21, 115, {kJpLabelColumn, "　　　　　　　　　　ヴェスナカギ"}),
    counterRow(22, 116, {kJpLabelColumn, "　　　　　　　　　（発射回数）"}),
    counterRow(23, 117, {kJpLabelColumn, "　　　　　　－７０　　　　回数"}),
    sumRow(24, {{117, 70}}, {kJpLabelColumn, "　　　　　　　　　　７０ＷＩＮ"}),
    counterRow(25, 118, {kJpLabelColumn, "　　　　　　　ルーレットＷＩＮ"}),
    counterRow(26, 119, {kJpLabelColumn, "　　　　　　　　　　レンジルカギ"}),
    counterRow(27, 120, {kJpLabelColumn, "　　　　　　　　　　ヴェスナカギ"}),
    counterRow(28, 121, {kJpLabelColumn, "　　　　　　　　　（発射回数）"}),
    counterRow(29, 122, {kJpLabelColumn, "　　　　　　－４０　　　　回数"}),
    sumRow(30, {{122, 40}}, {kJpLabelColumn, "　　　　　　　　　　４０ＷＩＮ"}),
    counterRow(31, 123, {kJpLabelColumn, "　　　　　　　ルーレットＷＩＮ"}),
    counterRow(32, 124, {kJpLabelColumn, "　　　　　　　　　　レンジルカギ"}),
    counterRow(33, 125, {kJpLabelColumn, "　　　　　　　　　　ヴェスナカギ"}),
    counterRow(34, 126, {kJpLabelColumn, "　　　　　　　　　（発射回数）"}),
    counterRow(35, 127, {kJpLabelColumn, "　　　　　ドラクソバトル　ＢＥＴ"}),
    counterRow(36, 128, {kJpLabelColumn, "　　　　　　　　　　ヒット回数"}),
    counterRow(37, 129, {kJpLabelColumn, "　　　　　　　　　　　　ＷＩＮ"}),
    counterRow(38, 106, {kJpLabelColumn, "　　　　　　合　計　　　　回数"}),
    sumRow(39, {{112, 100}, {117, 70}, {122, 40}, {108}, {109}, {113}, {118}, {123}, {129}},
           {kJpLabelColumn, "　　　　　　　　　　　　ＷＩＮ"}),
    sumRow(40, {{110}, {114}, {119}, {124}}, {kJpLabelColumn, "　　　　　　　　　　レンジルカギ"}),
    sumRow(41, {{111}, {115}, {120}, {125}}, {kJpLabelColumn, "　　　　　　　　　　ヴェスナカギ"}),
    sumRow(42, {{116}, {121}, {126}}, {kJpLabelColumn, "　　　　　　　　　（発射回数）"}),
};

// There is no 100 step here, so the WIN total weights just 136 by 70 and 141 by 40. Hits of 2 and
// 3 add 140 + 120 = 260 to the plain WIN counters.
const Row kVesnaRows[] = {
    counterRow(12, 131, {kJpLabelColumn, "ヴェスナＪＰＣ－ヴェスナＪＰ　回数"}),
    counterRow(13, 132, {kJpLabelColumn, "　　　　　　　　　ＪＰ　ＷＩＮ"}),
    counterRow(14, 133, {kJpLabelColumn, "　　　　　　払出ゲーム　ＷＩＮ"}),
    counterRow(15, 134, {kJpLabelColumn, "　　　　払出ゲーム　レンジルカギ"}),
    counterRow(16, 135, {kJpLabelColumn, "　　　　払出ゲーム　ヴェスナカギ"}),
    counterRow(18, 136, {kJpLabelColumn, "　　　　　　－７０　　　　回数"}),
    sumRow(19, {{136, 70}}, {kJpLabelColumn, "　　　　　　　　　　７０ＷＩＮ"}),
    counterRow(20, 137, {kJpLabelColumn, "　　　　　　　ルーレットＷＩＮ"}),
    counterRow(21, 138, {kJpLabelColumn, "　　　　　　　　　　レンジルカギ"}),
    counterRow(22, 139, {kJpLabelColumn, "　　　　　　　　　　ヴェスナカギ"}),
    counterRow(23, 140, {kJpLabelColumn, "　　　　　　　　　（発射回数）"}),
    counterRow(25, 141, {kJpLabelColumn, "　　　　　　－４０　　　　回数"}),
    sumRow(26, {{141, 40}}, {kJpLabelColumn, "　　　　　　　　　　４０ＷＩＮ"}),
    counterRow(27, 142, {kJpLabelColumn, "　　　　　　　ルーレットＷＩＮ"}),
    counterRow(28, 143, {kJpLabelColumn, "　　　　　　　　　　レンジルカギ"}),
    counterRow(29, 144, {kJpLabelColumn, "　　　　　　　　　　ヴェスナカギ"}),
    counterRow(30, 145, {kJpLabelColumn, "　　　　　　　　　（発射回数）"}),
    counterRow(32, 146, {kJpLabelColumn, "　　　　　ドラクソバトル　ＢＥＴ"}),
    counterRow(33, 147, {kJpLabelColumn, "　　　　　　　　　　ヒット回数"}),
    counterRow(34, 148, {kJpLabelColumn, "　　　　　　　　　　　　ＷＩＮ"}),
    counterRow(36, 130, {kJpLabelColumn, "　　　　　　合　計　　　　回数"}),
    sumRow(37, {{136, 70}, {141, 40}, {132}, {133}, {137}, {142}, {148}}, {kJpLabelColumn, "　　　　　　　　　　　　ＷＩＮ"}),
    sumRow(38, {{134}, {138}, {143}}, {kJpLabelColumn, "　　　　　　　　　　レンジルカギ"}),
    sumRow(39, {{135}, {139}, {144}}, {kJpLabelColumn, "　　　　　　　　　　ヴェスナカギ"}),
    sumRow(40, {{140}, {145}}, {kJpLabelColumn, "　　　　　　　　　（発射回数）"}),
};

// The two round counts carry separate terms for their total. Round one names 106 and 130, the
// overall counts of the two tables above; round two names their weighted hit counters. Renumbering
// a counter there means changing it here too.
const Row kShootingRows[] = {
    qdstats::withTermsTotal(counterRow(12, 149, {kJpLabelColumn, "ＪＰシューティング１回戦　回数"}), {{106}, {130}}),
    counterRow(13, 150, {kJpLabelColumn, "　　　　　　　　　　　　ＢＥＴ"}),
    counterRow(14, 151, {kJpLabelColumn, "　　　　　　　　　　　　ＷＩＮ"}),
    counterRow(16, 152, {kJpLabelColumn, "　　　　　プレイヤーやられ回数"}),
    counterRow(18, 153, {kJpLabelColumn, "　　　　　ペルクウィットボーナス１０"}),
    counterRow(19, 154, {kJpLabelColumn, "　　　　　ペルクウィットボーナス　５"}),
    counterRow(20, 155, {kJpLabelColumn, "　　　　　ペルクウィットボーナスなし"}),
    qdstats::withTermsTotal(counterRow(23, 156, {kJpLabelColumn, "ＪＰシューティング２回戦　回数"}),
                            {{112}, {117}, {122}, {136}, {141}}),
    counterRow(24, 157, {kJpLabelColumn, "　　　　　　　　　　　　ＢＥＴ"}),
    counterRow(25, 158, {kJpLabelColumn, "　　　　　　　　　　　　ＷＩＮ"}),
    counterRow(27, 159, {kJpLabelColumn, "　　　　　プレイヤーやられ回数"}),
    counterRow(29, 160, {kJpLabelColumn, "　　ボス（ムルラ）ヒット回数"}),
    counterRow(30, 161, {kJpLabelColumn, "　　ボス（ムルラ）倒した回数"}),
    counterRow(31, 162, {kJpLabelColumn, "ボス（ムルラ）から出たメダル"}),
};

constexpr const char* kRecordJpTitle = "【ＧＡＭＥ　ＤＡＴＡ→ＪＰチャレンジ】";

// ---- time data screens ----

const Row kTimeRows0[] = {
    timeRow(13, {{238}}, {16, "アドバタイズ中"}),
    timeRow(15, {{240}}, {26, "通常ゲームの時間"}),
    timeRow(16, {{242}}, {18, "通常ゲームのリール回転中"}),
    averageRow(17, {{242}}, {{0}, {1}, {2}, {3}, {4}}, {18, "通常ゲームの平均回転時間"}),
    timeRow(19, {{244}}, {18, "フィーバーチャンスの時間"}),
    timeRow(20, {{246}}, {18, "フィーバーのリール回転中"}),
    averageRow(21, {{246}}, {{38}, {39}, {40}, {41}, {42}}, {18, "フィーバーの平均回転時間"}),
    timeRow(23, {{254}}, {20, "まめのきボーナスの時間"}),
    averageRow(24, {{254}}, {{74}}, {18, "まめのきボーナス平均時間"}),
    timeRow(25, {{256}}, {18, "カギゲットチャンスの時間"}),
    averageRow(26, {{256}}, {{80}, {81}, {82}}, {16, "カギゲットチャンス平均時間"}),
    timeRow(27, {{258}}, {22, "カギゲットＤＸの時間"}),
    averageRow(28, {{258}}, {{93}, {94}, {95}}, {20, "カギゲットＤＸ平均時間"}),
    timeRow(30, {{260}}, {24, "レンジルＪＰＣの時間"}),
    averageRow(31, {{260}}, {{106}}, {20, "レンジルＪＰＣの平均時間"}),
    timeRow(32, {{262}}, {24, "ヴェスナＪＰＣの時間"}),
    averageRow(33, {{262}}, {{130}}, {20, "ヴェスナＪＰＣの平均時間"}),
    timeRow(34, {{264}}, {20, "１００ルーレットの時間"}),
    averageRow(35, {{264}}, {{112}}, {18, "１００ルーレット平均時間"}),
    timeRow(36, {{266}}, {22, "７０ルーレットの時間"}),
    averageRow(37, {{266}}, {{117}, {136}}, {20, "７０ルーレット平均時間"}, true),
    timeRow(38, {{268}}, {22, "４０ルーレットの時間"}),
    averageRow(39, {{268}}, {{122}, {141}}, {20, "４０ルーレット平均時間"}, true),
    timeRow(40, {{270}, {272}}, {12, "ＪＰシューティング／ボスの時間"}),
    qdstats::withTermsTotal(averageRow(41, {{270}, {272}}, {{149}, {156}}, {10, "ＪＰシューティング／ボス平均時間"},
                                       true),
                            {{106}, {130}, {112}, {117}, {122}, {136}, {141}}),
};

// A timeRow adds the times it lists, and its averageRow divides the same times by a game count. If
// 274 holds 300 and 276 holds 100, row 15 shows 400, and 4 games on counter 107 make row 16 show
// 100. The two lists must stay alike, or the average no longer fits the sum.
const Row kTimeRows1[] = {
    timeRow(13, {{276}}, {18, "レンジルＪＰ払出ゲーム時間"}),
    timeRow(14, {{274}}, {22, "払出ゲーム以外の時間"}),
    timeRow(15, {{274}, {276}}, {20, "レンジルＪＰ払出時間合計"}),
    averageRow(16, {{274}, {276}}, {{107}}, {20, "レンジルＪＰ払出平均時間"}),
    timeRow(17, {{280}}, {18, "ヴェスナＪＰ払出ゲーム時間"}),
    timeRow(18, {{278}}, {22, "払出ゲーム以外の時間"}),
    timeRow(19, {{278}, {280}}, {20, "ヴェスナＪＰ払出時間合計"}),
    averageRow(20, {{278}, {280}}, {{131}}, {20, "ヴェスナＪＰ払出平均時間"}),
    timeRow(22, {{286}}, {20, "グランブをやっつけろの時間"}),
    averageRow(23, {{286}}, {{163}}, {18, "グランブをやっつけろ平均時間"}),
    timeRow(24, {{288}}, {24, "プロペラジャンプの時間"}),
    averageRow(25, {{288}}, {{170}}, {22, "プロペラジャンプ平均時間"}),
    timeRow(26, {{296}}, {28, "ダブルアップの時間"}),
    averageRow(27, {{296}}, {{195}}, {26, "ダブルアップ平均時間"}),
    timeRow(28, {{292}}, {22, "ゾルパルーレットの時間"}),
    averageRow(29, {{292}}, {{179}}, {20, "ゾルパルーレット平均時間"}),
    timeRow(30, {{290}}, {22, "メダルふうせんわりの時間"}),
    averageRow(31, {{290}}, {{173}}, {20, "メダルふうせんわり平均時間"}),
    timeRow(32, {{294}}, {20, "ＤＸスピードブロックの時間"}),
    averageRow(33, {{294}}, {{188}}, {18, "ＤＸスピードブロック平均時間"}),
    timeRow(35, {{284}}, {24, "みんなでジャンプの時間"}),
    qdstats::withObjectTotal(averageRow(36, {{284}}, {{227}}, {22, "みんなでジャンプ平均時間"}),
                             qdstats::kPartyJumpGames),
    timeRow(37, {{282}}, {18, "ファイアボールでねらえの時間"}),
    qdstats::withObjectTotal(averageRow(38, {{282}}, {{215}}, {16, "ファイアボールでねらえ平均時間"}),
                             qdstats::kPartyShootingGames),
    timeRow(40, {{248}}, {32, "エラー中の時間"}),
    timeRow(41, {{250}}, {28, "テストモードの時間"}),
    timeRow(42, {{252}}, {40, "その他"}),
};

// The word at column 18 completes the shared menu entry ページ, which starts at column 12 and takes
// six columns as three full-width characters. The first screen thus reads ページ送り and the second
// ページ戻し, matching where the entry leads.
const Placed kTimeTexts0[] = {{18, 8, "送り"}, {16, 12, "（時間単位：秒）"}};
const Placed kTimeTexts1[] = {{18, 8, "戻し"}, {70, 6, "ステージのデータ"}, {20, 12, "（時間単位：秒）"}};
constexpr const char* kRecordTimeTitle = "【ＧＡＭＥ　ＤＡＴＡ→タイムデータ】";

} // namespace

// ---- JP challenge ----

const QdTestMenuItem cQdUnitTestMenuRecordJpChallenge::kItems0[3] = {
    recordItem(5, "戻る", 0), recordItem(7, "ヴェスナＪＰＣのデータ", 1), {.m_bEnd = 1}};
// Action 1 steps forward and action 2 steps back. The middle screen needs both, so its list is one
// entry longer than the others.
const QdTestMenuItem cQdUnitTestMenuRecordJpChallenge::kItems1[4] = {
    recordItem(5, "戻る", 0), recordItem(7, "ＪＰシューティング／ボスステージのデータ", 1), recordItem(8, "レンジルＪＰＣのデータ", 2),
    {.m_bEnd = 1}};
const QdTestMenuItem cQdUnitTestMenuRecordJpChallenge::kItems2[3] = {
    recordItem(5, "戻る", 0), recordItem(7, "ヴェスナＪＰＣのデータ", 2), {.m_bEnd = 1}};
// The order has to match kTables in move(), since one screen number picks both the page and its
// menu entries.
const Page cQdUnitTestMenuRecordJpChallenge::kPages[3] = {
    {.title = kRecordJpTitle, .guidance = 0, .x0 = 52, .headingRow = 10, .rows = kRenzilRows,
     .rowCount = rowsIn(kRenzilRows)},
    {.title = kRecordJpTitle, .guidance = 0, .x0 = 52, .headingRow = 10, .rows = kVesnaRows,
     .rowCount = rowsIn(kVesnaRows)},
    {.title = kRecordJpTitle, .guidance = 0, .x0 = 52, .headingRow = 10, .rows = kShootingRows,
     .rowCount = rowsIn(kShootingRows)},
};

void cQdUnitTestMenuRecordJpChallenge::move() {
    static const QdTestMenuItem* const kTables[3] = {kItems0, kItems1, kItems2};
    const uint32_t sc = screen();
    const QdTestMenuItem* items = kTables[sc];
    if (!qdstats::drawPage(*this, kPages[sc], items, qdstats::gameLog())) return;
    printAt(16, 10, "ページ　%2d／%2d", int(sc + 1), 3);
    // Left and right are read here ahead of takePageInput, so the release wait and pending
    // requests must be tested first. Otherwise a page could turn while the menu is already
    // leaving.
    if (checkWaitRelease() || mBackRequest || mNextRequest) return;
    const auto stepTo = [this](uint32_t next) {
        m_nPage = next;
        // The entry lists differ in length. Cursor 2 is the step back on the middle screen but the
        // end marker on the first, so a kept cursor could miss the real entries.
        mCursor = 0;
    };
    if (isRightPressed()) {
        // There is no wrap at either end: right on the last screen and left on the first change
        // nothing, yet still use up the frame.
        if (sc + 1 < 3) stepTo(sc + 1);
        return;
    }
    if (isLeftPressed()) {
        if (sc > 0) stepTo(sc - 1);
        return;
    }
    switch (takePageInput(items)) {
    case 0: requestExit(); break;
    case 1:
        if (sc + 1 < 3) stepTo(sc + 1);
        break;
    case 2:
        if (sc > 0) stepTo(sc - 1);
        break;
    default: break;
    }
}

// ---- time data ----

const QdTestMenuItem cQdUnitTestMenuRecordPlayTime::kItems[3] = {recordItem(5, "戻る", 0), recordItem(8, "ページ", 1),
                                                                 {.m_bEnd = 1}};
const Page cQdUnitTestMenuRecordPlayTime::kPages[2] = {
    {.title = kRecordTimeTitle, .guidance = 0, .x0 = 48, .headingRow = 12, .extras = kTimeTexts0, .extraCount = 2,
     .rows = kTimeRows0, .rowCount = rowsIn(kTimeRows0)},
    {.title = kRecordTimeTitle, .guidance = 0, .x0 = 52, .headingRow = 12, .extras = kTimeTexts1, .extraCount = 3,
     .rows = kTimeRows1, .rowCount = rowsIn(kTimeRows1)},
};

void cQdUnitTestMenuRecordPlayTime::move() {
    const uint32_t sc = screen();
    if (!qdstats::drawPage(*this, kPages[sc], kItems, qdstats::gameLog())) return;
    printAt(16, 10, "ページ  %2d / %2d", int(sc + 1), 2);
    switch (takePageInput(kItems)) {
    case 0: requestExit(); break;
    // One entry serves both directions: screen 0 goes to 1, and on screen 1, where sc + 1 is 2, it
    // wraps to 0. The cursor can stay because both screens share kItems.
    case 1: m_nPage = sc + 1 < 2 ? sc + 1 : 0; break;
    default: break;
    }
}

// ---- income data ----

const QdTestMenuItem cQdUnitTestMenuRecordIncome::kItems[2] = {recordItem(5, "戻る", 0), {.m_bEnd = 1}};

// Fills four station columns in one pass and collects the sums for the total column on the way. A
// missing backup record shows zeros instead of stopping the page, so lookups test their record,
// and those indexed by station also test has.
void cQdUnitTestMenuRecordIncome::move() {
    if (!screensShown()) return;
    drawHeader();
    drawGuidance(1);
    printAt(12, 3, "%s", "【ＧＡＭＥ　ＤＥＴＡ→インカムデータ】");
    printItems(mCursor, kItems, 1, false);
    qdstats::drawHeadings(*this, 44, 7);

    // The rows must match those printed in the loop and in the total column. Apart from the two
    // section names at column 20, labels end at column 40: ＢＥＴ starts at 34 and fills six columns.
    static const Placed kLabels[] = {
        {20, 9, "累計データ"},          {34, 9, "ＢＥＴ"},           {34, 10, "ＷＩＮ"},
        {20, 12, "総計データ"},         {34, 12, "ＢＥＴ"},          {34, 13, "ＷＩＮ"},
        {32, 14, "Ｐ／Ｏ率"},           {28, 15, "設定Ｐ／Ｏ率"},    {18, 17, "サテライト調整ストック"},
        {22, 19, "メイン調整ストック"}, {30, 21, "ＪＰ初期値"},      {18, 23, "シューティングストック"},
        {24, 25, "パーティステップ"},   {22, 27, "ＪＰステップゲージ"}, {30, 29, "レンジルカギ"},
        {30, 31, "ヴェスナカギ"},
    };
    for (const Placed& p : kLabels) printAt(uint32_t(p.column), uint32_t(p.row), "%s", p.text);

    const cQdBackupDataSystem* sys = systemRecord();
    const cQdBackupDataCenter* cen = centreRecord();
    cQdBackupDataSatellite* sat = satelliteRecord();
    static const char* const kNone = "－－－";
    // The sums are 64 bits wide so that four station values cannot wrap: 2,000,000,000 in each
    // column makes 8,000,000,000, past the 32-bit range.
    uint64_t tBet = 0, tWin = 0, rBet = 0, rWin = 0;
    uint32_t steps = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        // Column i is a place on the page, and managerStation gives the station shown there.
        // Outside 0 to 3 the column has no station data, and s is just a filler 0.
        const int32_t r = managerStation(i);
        const bool has = r >= 0 && r < 4;
        const uint32_t s = has ? uint32_t(r) : 0;
        const uint32_t x = 44 + 20 * i;
        // Sums of two 32-bit counters, formed in 32 bits as the cells show them.
        const uint32_t* total = sys && has ? sys->mTotalIncome[s] : nullptr;
        const uint32_t* rate = sat && has ? sat->mRateIncome[s].income : nullptr;
        // Entries 0 and 2 add up to the bet, 1 and 3 to the win, and rate below is laid out alike.
        // Entries of 120 and 30 show as 150.
        const uint32_t bet = total ? total[0] + total[2] : 0, win = total ? total[1] + total[3] : 0;
        const uint32_t rbet = rate ? rate[0] + rate[2] : 0, rwin = rate ? rate[1] + rate[3] : 0;
        tBet += bet;
        tWin += win;
        rBet += rbet;
        rWin += rwin;
        printAt(x + 2, 9, "%8d", int32_t(bet));
        printAt(x + 2, 10, "%8d", int32_t(win));
        printAt(x + 2, 12, "%8d", int32_t(rbet));
        printAt(x + 2, 13, "%8d", int32_t(rwin));
        // Uses the counters of rows 12 and 13, not the cumulative ones above. A zero win prints
        // 0.0 without calling calcPercent; a win of 180 on a bet of 200 gives 90.0.
        printAt(x + 4, 14, "%5.1f%%", rwin == 0 ? 0.0 : double(calcPercent(rwin, rbet)));
        printAt(x + 6, 15, "%3d%%", cen && has ? int(cen->mPayoutRate[s]) : 0);
        printAt(x + 5, 17, "%+5.0f", sat && has ? double(sat->mWaveStock[s]) : 0.0);
        printAt(x + 4, 19, "%s", kNone);
        // One value from the centre record, repeated in all four columns, even one with no
        // station. The total column shows a dash, as adding it up would count it four times.
        printAt(x + 5, 21, "%+5.0f", cen ? double(cen->mJpInitialStock) : 0.0);
        printAt(x + 5, 23, "%+5.0f", sat && has ? double(sat->mShootingStock[s]) : 0.0);
        // Has to run before the step, gauge and key cells below are read, so that they show the
        // record as this call leaves it.
        if (sat && has) cQdUnitSatelliteManager::clampPlayStates(sat, s);
        const uint32_t step = sat && has ? sat->mStock[s] : 0;
        steps += step;
        printAt(x + 2, 25, "%8d", int32_t(step));
        // The gauge is stored in halves of the displayed unit, and the division drops an odd half:
        // 37 shows as 18, 100 as 50.
        printAt(x + 2, 27, "%3d / 50", sat && has ? int(sat->mJpStepGauge[s] / 2) : 0);
        printAt(x + 2, 29, "%8d", sat && has ? int32_t(sat->mKeys[s][0]) : 0);
        printAt(x + 2, 31, "%8d", sat && has ? int32_t(sat->mKeys[s][1]) : 0);
    }
    printAt(126, 9, "%8lld", (long long)tBet);
    printAt(126, 10, "%8lld", (long long)tWin);
    printAt(126, 12, "%8lld", (long long)rBet);
    printAt(126, 13, "%8lld", (long long)rWin);
    // Worked out from the summed counters, not by averaging station rates. Wins of 90 on 100 and
    // 10 on 1000 give 100 on 1100, about 9.1, while the mean of the rates is 45.5.
    printAt(128, 14, "%5.1f%%", rWin == 0 ? 0.0 : double(calcPercent(rWin, rBet)));
    for (uint32_t row : {15u, 17u, 21u, 23u, 27u, 29u, 31u}) printAt(128, row, "%s", kNone);
    printAt(129, 19, "%+5.0f", cen ? double(cen->mMainStock) : 0.0);
    printAt(126, 25, "%8d", int32_t(steps));
    if (takePageInput(kItems) == 0) requestExit();
}
