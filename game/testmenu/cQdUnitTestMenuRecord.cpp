/*
 * Builds the GAME DATA menu and six of its statistics pages out of static tables. The menu turns
 * the chosen item's action number into a new page object and opens it, passing its own station on.
 * A statistics page pairs a row table, which ties screen rows to counter indices of the game log,
 * with a Page record that holds title, columns and table length. Its move() draws from both and
 * then takes input, but only if the draw went through. The double-up page hangs one level deeper,
 * below the chance page. Changing what a page shows mostly means editing its table, not its code.
 */
#include "game/testmenu/cQdUnitTestMenuRecord.h"

#include "game/testmenu/QdStatsPage.h"
#include "game/testmenu/QdTestMenuStats.h"



KX_IMPLEMENT_CLASS(cQdUnitTestMenuRecord, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuRecordNormal, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuRecordFever, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuRecordJpStep, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuRecordChance, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuRecordChanceDoubleUp, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuRecordParty, cQdUnitTestMenuBase)

using namespace qdmenu;
using qdstats::counterRow;
using qdstats::Page;
using qdstats::Placed;
using qdstats::Row;
using qdstats::sumRow;

namespace {

// One "戻る" item, action 0, then the end record.
#define QD_BACK_ITEM(row) {.m_iColumn = 12, .m_iRow = row, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0}

// Taking the array by reference lets the compiler deduce N, so rowCount follows the table when
// rows are added or removed. kNormalRows, for example, covers screen rows 6 to 42 and gives 37. A
// plain pointer does not compile here, which rules out a wrong count.
template <size_t N>
constexpr uint32_t countOf(const Row (&)[N]) {
    return uint32_t(N);
}

// Decide on "戻る" closes a page.
void closeOnBack(cQdUnitTestMenuBase& menu, int32_t action) {
    // Other action values fall through without effect, so the page stays open on a frame in which
    // "戻る" was not decided.
    if (action == 0) menu.requestExit();
}

} // namespace

// ---- the menu ----

const QdTestMenuItem cQdUnitTestMenuRecord::kItems[10] = {
    QD_BACK_ITEM(5),
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kDarkGreen, .m_Label = "通常ゲーム", .m_bShow = 1, .m_iAction = 1, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 10, .m_uColor = kDarkGreen, .m_Label = "フィーバーチャンス", .m_bShow = 1, .m_iAction = 3, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 12, .m_uColor = kDarkGreen, .m_Label = "カギゲットチャンス", .m_bShow = 1, .m_iAction = 4, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 14, .m_uColor = kDarkGreen, .m_Label = "ＪＰチャレンジ", .m_bShow = 1, .m_iAction = 5, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 16, .m_uColor = kDarkGreen, .m_Label = "チャンスゲーム", .m_bShow = 1, .m_iAction = 7, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 18, .m_uColor = kDarkGreen, .m_Label = "パーティゲーム", .m_bShow = 1, .m_iAction = 8, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 20, .m_uColor = kDarkGreen, .m_Label = "タイムデータ", .m_bShow = 1, .m_iAction = 18, .m_bSubMenu = 1},
    {.m_iColumn = 12, .m_iRow = 22, .m_uColor = kDarkGreen, .m_Label = "インカムデータ", .m_bShow = 1, .m_iAction = 11, .m_bSubMenu = 1},
    {.m_bEnd = 1},
};

// When printPage returns false the frame ends before any input is taken, so an item can't be
// chosen on a screen that was not printed.
void cQdUnitTestMenuRecord::move() {
    if (!printPage("【ＧＡＭＥ　ＤＡＴＡ】", 0, false, kItems)) return;
    const int32_t action = takePageInput(kItems);
    // The case labels are the m_iAction values of kItems, not list positions. They have gaps and
    // are out of order (18 comes before 11), so a new item needs the same number in its record and
    // here. A number without a case does nothing. The first constructor argument is the line
    // capacity, chosen per page: the tall fever page gets 280, the party page 160.
    switch (action) {
    case 0: requestExit(); break;
    case 1: openMenu(new cQdUnitTestMenuRecordNormal(260, mStation)); break;
    case 3: openMenu(new cQdUnitTestMenuRecordFever(280, mStation)); break;
    case 4: openMenu(new cQdUnitTestMenuRecordJpStep(190, mStation)); break;
    case 5: {
        // The braces keep this local inside its case. Without them the later labels would jump
        // past an initialised variable, which C++ rejects. The screen index is set before openMenu
        // takes the menu, so the page starts on screen 0.
        auto* page = new cQdUnitTestMenuRecordJpChallenge(205, mStation);
        if (page) page->m_nPage = 0;
        openMenu(page);
        break;
    }
    case 7: openMenu(new cQdUnitTestMenuRecordChance(220, mStation)); break;
    case 8: openMenu(new cQdUnitTestMenuRecordParty(160, mStation)); break;
    case 18: {
        // Starts on screen 0 in the same way as the JP challenge page.
        auto* page = new cQdUnitTestMenuRecordPlayTime(185, mStation);
        if (page) page->m_nPage = 0;
        openMenu(page);
        break;
    }
    case 11: openMenu(new cQdUnitTestMenuRecordIncome(110, mStation)); break;
    default: break;
    }
}

// ---- the normal game ----

namespace {

// In each row the first number is the screen row and the second the counter's index in the game
// log. The two don't run in step: index 5 is left out, and rows 31 to 34 show 29, 27, 26 and 28.
// Check the index, not the position, when moving a line. Labels are placed by column at two
// columns per full-width character: "大タマゴ" at 14 ends at 14 + 4 * 2 = 22, where "－メダル" begins.
// Lengthening one label means shifting the next.
const Row kNormalRows[] = {
    counterRow(6, 0, {24, "ＢＥＴ回数"}, {40, "１ＢＥＴ"}),
    counterRow(7, 1, {40, "２ＢＥＴ"}),
    counterRow(8, 2, {40, "３ＢＥＴ"}),
    counterRow(9, 3, {40, "４ＢＥＴ"}),
    counterRow(10, 4, {40, "５ＢＥＴ"}),
    counterRow(11, 6, {20, "当選回数"}, {42, "タマゴ"}),
    counterRow(12, 7, {38, "タマゴｘ２"}),
    counterRow(13, 8, {38, "タマゴｘ３"}),
    counterRow(14, 9, {40, "大タマゴ"}),
    counterRow(15, 10, {38, "？ボックス"}),
    counterRow(16, 11, {38, "偶数"}, {42, "２２２"}),
    counterRow(17, 12, {42, "４４４"}),
    counterRow(18, 13, {42, "６６６"}),
    counterRow(19, 14, {42, "８８８"}),
    counterRow(20, 15, {32, "フィーバー"}, {42, "１１１"}),
    counterRow(21, 16, {42, "３３３"}),
    counterRow(22, 17, {42, "５５５"}),
    counterRow(23, 18, {42, "９９９"}),
    counterRow(24, 19, {30, "ＪＰＣレンジル７７７"}),
    counterRow(25, 20, {30, "ＪＰＣヴェスナ７７７"}),
    counterRow(26, 21, {16, "カギゲットチャンス（ＪＰステップ）"}),
    counterRow(27, 22, {14, "タマゴ"}, {20, "－メダル"}, {46, "回"}),
    counterRow(28, 23, {46, "枚"}),
    counterRow(29, 24, {20, "－グランブをやっつけろ"}, {46, "回"}),
    counterRow(30, 25, {20, "－プロペラジャンプ"}, {46, "〃"}),
    counterRow(31, 29, {20, "－ダブルアップ"}, {46, "〃"}),
    counterRow(32, 27, {20, "－ゾルパルーレット"}, {46, "〃"}),
    counterRow(33, 26, {20, "－メダルふうせんわり"}, {46, "〃"}),
    counterRow(34, 28, {20, "－ＤＸスピードブロック"}, {46, "〃"}),
    counterRow(35, 30, {14, "大タマゴ"}, {22, "－メダル"}, {46, "回"}),
    counterRow(36, 31, {46, "枚"}),
    counterRow(37, 32, {22, "－ＤＸスピードブロック"}, {46, "回"}),
    counterRow(38, 33, {14, "？ブロック"}, {24, "－メダル"}, {46, "回"}),
    counterRow(39, 34, {46, "枚"}),
    counterRow(40, 35, {24, "－レンジルカギ"}, {46, "回"}),
    counterRow(41, 36, {24, "－ヴェスナカギ"}, {46, "〃"}),
    counterRow(42, 37, {24, "－パーティステップ"}, {46, "〃"}),
};
// Column, row and text of a subtitle that belongs to no counter. It shares row 5 with the table's
// heading, so it has to stay left of x0.
const Placed kNormalTexts[] = {{20, 5, "（通常ゲームデータ）"}};

} // namespace

// The class declares kItems without a size, so the m_bEnd record is what marks the end of the list
// and must stay last.
const QdTestMenuItem cQdUnitTestMenuRecordNormal::kItems[] = {QD_BACK_ITEM(4), {.m_bEnd = 1}};
// rows and rowCount must come from the same table, as must extras and extraCount. The extra count
// is written by hand, so a second text in kNormalTexts also needs extraCount raised to 2.
const Page cQdUnitTestMenuRecordNormal::kPage = {.title = "【ＧＡＭＥ　ＤＡＴＡ→通常ゲーム】", .guidance = 1,
                                                 .x0 = 52, .headingRow = 5, .extras = kNormalTexts, .extraCount = 1,
                                                 .rows = kNormalRows, .rowCount = countOf(kNormalRows)};

// The pattern the plain pages share: a failed draw skips the input, and the only action handled is
// 0, which closes the page.
void cQdUnitTestMenuRecordNormal::move() {
    if (!qdstats::drawPage(*this, kPage, kItems, qdstats::gameLog())) return;
    closeOnBack(*this, takePageInput(kItems));
}

// ---- the fever chance ----

namespace {

// The first row has no counter of its own. It adds 15 to 18, which the normal page lists singly as
// its four fever numbers (１１１, ３３３, ５５５, ９９９): with 2, 1, 0 and 3 there, it shows 6. The other
// rows use the fever's own counters from 38 up, with holes at 44, 74, 76 and 77.
const Row kFeverRows[] = {
    sumRow(4, {{15}, {16}, {17}, {18}}, {32, "発生回数"}),
    counterRow(5, 38, {16, "ＢＥＴ回数"}, {32, "１ＢＥＴ"}),
    counterRow(6, 39, {32, "２ＢＥＴ"}),
    counterRow(7, 40, {32, "３ＢＥＴ"}),
    counterRow(8, 41, {32, "４ＢＥＴ"}),
    counterRow(9, 42, {32, "５ＢＥＴ"}),
    counterRow(10, 43, {18, "ボーナス（ラウンド）数"}),
    counterRow(11, 45, {16, "当選回数"}, {34, "タマゴ"}),
    counterRow(12, 46, {30, "タマゴｘ２"}),
    counterRow(13, 47, {30, "タマゴｘ３"}),
    counterRow(14, 48, {32, "大タマゴ"}),
    counterRow(15, 49, {30, "？ボックス"}),
    counterRow(16, 50, {34, "１１１"}),
    counterRow(17, 51, {34, "３３３"}),
    counterRow(18, 52, {34, "５５５"}),
    counterRow(19, 53, {34, "９９９"}),
    counterRow(20, 54, {22, "ＪＰＣレンジル７７７"}),
    counterRow(21, 55, {22, "ＪＰＣヴェスナ７７７"}),
    counterRow(22, 56, {12, "カギゲットＤＸ（ＪＰステップ）"}),
    counterRow(23, 57, {16, "タマゴ"}, {22, "－メダル"}, {38, "回"}),
    counterRow(24, 58, {38, "枚"}),
    counterRow(25, 59, {14, "大タマゴ"}, {22, "－メダル"}, {38, "回"}),
    counterRow(26, 60, {38, "枚"}),
    counterRow(27, 61, {16, "？"}, {18, "－メダル"}, {38, "回"}),
    counterRow(28, 62, {38, "枚"}),
    counterRow(29, 63, {18, "－レンジルカギ"}, {38, "回"}),
    counterRow(30, 64, {18, "－ヴェスナカギ"}, {38, "〃"}),
    counterRow(31, 65, {18, "－パーティステップ"}, {38, "〃"}),
    counterRow(32, 66, {18, "－まめのきボーナス"}, {38, "回"}),
    counterRow(33, 75, {34, "ＷＩＮ"}),
    counterRow(34, 78, {30, "レンジルカギ"}),
    counterRow(35, 79, {30, "ヴェスナカギ"}),
    counterRow(36, 67, {24, "グランブ出現回数"}),
    counterRow(37, 68, {18, "ハンマーダルクス出現回数"}),
    counterRow(38, 69, {22, "ドラクソＪｒ出現回数"}),
    counterRow(39, 70, {26, "スター出現回数"}),
    counterRow(40, 71, {16, "ブレイズブルーム出現回数"}),
    counterRow(41, 72, {26, "コイン出現回数"}),
    counterRow(42, 73, {24, "ペルクウィット出現回数"}),
};
// Stands on the heading row, 3, one above the first table row.
const Placed kFeverTexts[] = {{20, 3, "（フィーバーデータ）"}};

} // namespace

// "戻る" is on row 2 here, since the table already begins on row 4.
const QdTestMenuItem cQdUnitTestMenuRecordFever::kItems[] = {QD_BACK_ITEM(2), {.m_bEnd = 1}};
// titleRow 1 and headingRow 3 place the frame higher than on the normal page. That leaves room for
// 39 table rows, from 4 to 42, with the same last row as there. The title comes in two parts, and
// titleTail carries the closing bracket.
const Page cQdUnitTestMenuRecordFever::kPage = {.title = "【ＧＡＭＥ　ＤＡＴＡ→フィーバーチャンス", .titleTail = "】",
                                                .titleRow = 1, .guidance = 1, .x0 = 44, .headingRow = 3,
                                                .extras = kFeverTexts, .extraCount = 1, .rows = kFeverRows,
                                                .rowCount = countOf(kFeverRows)};

void cQdUnitTestMenuRecordFever::move() {
    if (!qdstats::drawPage(*this, kPage, kItems, qdstats::gameLog())) return;
    closeOnBack(*this, takePageInput(kItems));
}

// ---- the key-get chance ----

namespace {

// Two blocks of the same shape, the DX one 18 screen rows lower and 13 counters further on:
// "レンジルカギ" is row 15 with counter 89, then row 33 with counter 102. The play count on top is a sum
// of three counters, of which the full successes and the time-outs appear again singly below,
// while the first (80 or 93) is seen only within the sum. The "合計" row repeats the nine indices
// listed above it, so a result row added to a block must be added to its sum too.
const Row kJpStepRows[] = {
    sumRow(8, {{80}, {81}, {82}}, {18, "カギゲットチャンス回数"}),
    counterRow(10, 84, {28, "ドラクソ"}),
    counterRow(11, 85, {28, "ドラクソＪｒ"}),
    counterRow(12, 86, {28, "　５"}),
    counterRow(13, 87, {28, "１０"}),
    counterRow(14, 88, {28, "１５"}),
    counterRow(15, 89, {28, "レンジルカギ"}),
    counterRow(16, 90, {28, "ヴェスナカギ"}),
    counterRow(17, 91, {28, "レンジルＪＰＣ"}),
    counterRow(18, 92, {28, "ヴェスナＪＰＣ"}),
    sumRow(20, {{84}, {85}, {86}, {87}, {88}, {89}, {90}, {91}, {92}}, {28, "　合　　計"}),
    counterRow(22, 81, {24, "全成功回数"}),
    counterRow(23, 82, {24, "時間切れ回数"}),
    counterRow(24, 83, {24, "めくった枚数合計"}),
    sumRow(26, {{93}, {94}, {95}}, {14, "カギゲットチャンスＤＸ回数"}),
    counterRow(28, 97, {28, "ドラクソ"}),
    counterRow(29, 98, {28, "ドラクソＪｒ"}),
    counterRow(30, 99, {28, "１０"}),
    counterRow(31, 100, {28, "２０"}),
    counterRow(32, 101, {28, "３０"}),
    counterRow(33, 102, {28, "レンジルカギ"}),
    counterRow(34, 103, {28, "ヴェスナカギ"}),
    counterRow(35, 104, {28, "レンジルＪＰＣ"}),
    counterRow(36, 105, {28, "ヴェスナＪＰＣ"}),
    sumRow(38, {{97}, {98}, {99}, {100}, {101}, {102}, {103}, {104}, {105}}, {28, "　合　　計"}),
    counterRow(40, 94, {24, "全成功回数"}),
    counterRow(41, 95, {24, "時間切れ回数"}),
    counterRow(42, 96, {24, "めくった枚数合計"}),
};

} // namespace

const QdTestMenuItem cQdUnitTestMenuRecordJpStep::kItems[] = {QD_BACK_ITEM(5), {.m_bEnd = 1}};
// This page has no extra texts, so extras and extraCount are left out and stay zero-initialised.
const Page cQdUnitTestMenuRecordJpStep::kPage = {.title = "【ＧＡＭＥ　ＤＡＴＡ→カギゲットチャンス", .titleTail = "】",
                                                 .guidance = 1, .x0 = 44, .headingRow = 6, .rows = kJpStepRows,
                                                 .rowCount = countOf(kJpStepRows)};

void cQdUnitTestMenuRecordJpStep::move() {
    if (!qdstats::drawPage(*this, kPage, kItems, qdstats::gameLog())) return;
    closeOnBack(*this, takePageInput(kItems));
}

// ---- the chance games and the double-up ----

namespace {

// The groups carry no game name here; it comes from the heading items in kItems, printed on the
// group's first row or, for the last group, its first two. Moving a group therefore means moving
// its item as well. Counters 195 to 197 are the double-up's and show up again on its own page. The
// balloon rows run backwards, 178 to 176, from seven medals down to one.
const Row kChanceRows[] = {
    counterRow(5, 163, {40, "回数"}),
    counterRow(6, 164, {40, "ＢＥＴ"}),
    counterRow(7, 165, {40, "ＷＩＮ"}),
    counterRow(8, 166, {36, "やられ０回"}),
    counterRow(9, 167, {42, "１回"}),
    counterRow(10, 168, {42, "２回"}),
    counterRow(11, 169, {30, "グランブ倒した数"}),
    counterRow(13, 170, {40, "回数"}),
    counterRow(14, 171, {40, "ＢＥＴ"}),
    counterRow(15, 172, {40, "ＷＩＮ"}),
    counterRow(17, 195, {40, "回数"}),
    counterRow(18, 196, {40, "ＢＥＴ"}),
    counterRow(19, 197, {40, "ＷＩＮ"}),
    counterRow(21, 179, {40, "回数"}),
    counterRow(22, 180, {40, "ＢＥＴ"}),
    counterRow(23, 181, {40, "ＷＩＮ"}),
    counterRow(24, 182, {38, "成功数１"}),
    counterRow(25, 183, {38, "成功数２"}),
    counterRow(26, 184, {38, "成功数３"}),
    counterRow(27, 185, {38, "成功数４"}),
    counterRow(28, 186, {38, "成功数５"}),
    counterRow(29, 187, {38, "成功数６"}),
    counterRow(31, 173, {40, "回数"}),
    counterRow(32, 174, {40, "ＢＥＴ"}),
    counterRow(33, 175, {40, "ＷＩＮ"}),
    counterRow(34, 178, {30, "ふうせん（７枚）"}),
    counterRow(35, 177, {38, "（２枚）"}),
    counterRow(36, 176, {38, "（１枚）"}),
    counterRow(38, 188, {40, "回数"}),
    counterRow(39, 189, {40, "ＢＥＴ"}),
    counterRow(40, 190, {40, "ＷＩＮ"}),
    counterRow(41, 192, {26, "レンガブロック破壊数"}),
    counterRow(42, 193, {24, "チャンスブロック出現数"}),
};

// Each round owns four consecutive counters: attempts, wins, losses, draws. Round r starts at 199
// + 4 * (r - 1), so round 3 starts at 207 and its losses are 209. On screen a round takes six
// rows, starting at 13 + 6 * (r - 1), which gives row 25 for round 3.
const Row kDoubleUpRows[] = {
    counterRow(9, 195, {24, "ダブルアップ　回数"}),
    counterRow(11, 198, {30, "挑戦なし回数"}),
    counterRow(13, 199, {30, "１回戦－挑戦数"}),
    counterRow(15, 200, {38, "勝ち数"}),
    counterRow(16, 201, {38, "負け数"}),
    counterRow(17, 202, {38, "引分数"}),
    counterRow(19, 203, {30, "２回戦－挑戦数"}),
    counterRow(21, 204, {38, "勝ち数"}),
    counterRow(22, 205, {38, "負け数"}),
    counterRow(23, 206, {38, "引分数"}),
    counterRow(25, 207, {30, "３回戦－挑戦数"}),
    counterRow(27, 208, {38, "勝ち数"}),
    counterRow(28, 209, {38, "負け数"}),
    counterRow(29, 210, {38, "引分数"}),
    counterRow(31, 211, {30, "４回戦－挑戦数"}),
    counterRow(33, 212, {38, "勝ち数"}),
    counterRow(34, 213, {38, "負け数"}),
    counterRow(35, 214, {38, "引分数"}),
    counterRow(37, 196, {38, "ＢＥＴ"}),
    counterRow(38, 197, {38, "ＷＩＮ"}),
};

// A heading is an item with action 0, the same number as "戻る". m_bNoCursor is therefore essential:
// if the cursor could rest on a heading, deciding there would close the page.
#define QD_HEADING_ITEM(row, label) \
    {.m_iColumn = 12, .m_iRow = row, .m_uColor = kWhite, .m_Label = label, .m_bShow = 1, .m_iAction = 0, .m_bNoCursor = 1}

} // namespace

// The double-up entry is the one group title that can be chosen; its action 1 is picked out in
// move(). The row numbers have to match the group starts in kChanceRows: 5, 13, 17, 21, 31 and 38.
const QdTestMenuItem cQdUnitTestMenuRecordChance::kItems[] = {
    QD_BACK_ITEM(4),
    QD_HEADING_ITEM(5, "　　グランブをやっつけろ"),
    QD_HEADING_ITEM(13, "　　プロペラジャンプ"),
    {.m_iColumn = 12, .m_iRow = 17, .m_uColor = kDarkGreen, .m_Label = "　ダブルアップ", .m_bShow = 1, .m_iAction = 1, .m_bSubMenu = 1},
    QD_HEADING_ITEM(21, "　　ゾルパルーレット"),
    QD_HEADING_ITEM(31, "　　メダルふうせんわり"),
    QD_HEADING_ITEM(38, "　　（ＤＸ）"),
    QD_HEADING_ITEM(39, "　　スピードブロックたたき"),
    {.m_bEnd = 1},
};
const Page cQdUnitTestMenuRecordChance::kPage = {.title = "【ＧＡＭＥ　ＤＡＴＡ→チャンスゲーム】", .guidance = 1,
                                                 .x0 = 50, .headingRow = 4, .rows = kChanceRows,
                                                 .rowCount = countOf(kChanceRows)};

void cQdUnitTestMenuRecordChance::move() {
    if (!qdstats::drawPage(*this, kPage, kItems, qdstats::gameLog())) return;
    const int32_t action = takePageInput(kItems);
    // Action 1 must be tested before the rest goes to closeOnBack, which would drop it silently.
    if (action == 1) openMenu(new cQdUnitTestMenuRecordChanceDoubleUp(140, mStation));
    else closeOnBack(*this, action);
}

const QdTestMenuItem cQdUnitTestMenuRecordChanceDoubleUp::kItems[] = {QD_BACK_ITEM(5), {.m_bEnd = 1}};
// The title is cut in the middle of "ダブルアップ", so a change of wording has to look at title and
// titleTail together.
const Page cQdUnitTestMenuRecordChanceDoubleUp::kPage = {
    .title = "【ＧＡＭＥ　ＤＡＴＡ→イベントゲーム→ダ", .titleTail = "ブルアップ】", .guidance = 1, .x0 = 46,
    .headingRow = 7, .rows = kDoubleUpRows, .rowCount = countOf(kDoubleUpRows)};

void cQdUnitTestMenuRecordChanceDoubleUp::move() {
    if (!qdstats::drawPage(*this, kPage, kItems, qdstats::gameLog())) return;
    closeOnBack(*this, takePageInput(kItems));
}

// ---- the party games ----

namespace {

// The jump game comes first on screen although its counters, 227 to 237, follow those of the
// shooting game, 215 to 226. Rows 15 and 16 also swap 233 and 232, putting the lower block above
// the upper one. The two play-count rows are wrapped in withObjectTotal, each with its own game's
// constant; every other row is a plain counter row.
const Row kPartyRows[] = {
    qdstats::withObjectTotal(counterRow(9, 227, {20, "みんなでジャンプ"}, {38, "回数"}), qdstats::kPartyJumpGames),
    counterRow(10, 228, {36, "ＢＥＴ"}),
    counterRow(11, 229, {36, "ＷＩＮ"}),
    counterRow(13, 230, {20, "レンガブロックヒット数"}),
    counterRow(14, 231, {18, "チャンスブロックヒット数"}),
    counterRow(15, 233, {14, "ハテナブロック（下）ヒット数"}),
    counterRow(16, 232, {14, "ハテナブロック（上）ヒット数"}),
    counterRow(18, 234, {32, "敵出現回数"}),
    counterRow(19, 235, {28, "敵を倒した回数"}),
    counterRow(21, 236, {26, "レンジルカギ取得数"}),
    counterRow(22, 237, {26, "ヴェスナカギ取得数"}),
    qdstats::withObjectTotal(counterRow(26, 215, {14, "ファイアボールでねらえ"}, {38, "回数"}),
                             qdstats::kPartyShootingGames),
    counterRow(27, 216, {36, "ＢＥＴ"}),
    counterRow(28, 217, {36, "ＷＩＮ"}),
    counterRow(30, 218, {22, "プレイヤーやられ回数"}),
    counterRow(32, 219, {22, "ペルクウィットボーナス１０"}),
    counterRow(33, 220, {22, "ペルクウィットボーナス　５"}),
    counterRow(34, 221, {22, "ペルクウィットボーナスなし"}),
    counterRow(36, 222, {16, "ボス（ムルラ）ヒット回数"}),
    counterRow(37, 223, {16, "ボス（ムルラ）倒した回数"}),
    counterRow(38, 224, {12, "ボス（ムルラ）から出たメダル"}),
    counterRow(40, 225, {26, "レンジルカギ取得数"}),
    counterRow(41, 226, {26, "ヴェスナカギ取得数"}),
};

} // namespace

const QdTestMenuItem cQdUnitTestMenuRecordParty::kItems[] = {QD_BACK_ITEM(5), {.m_bEnd = 1}};
const Page cQdUnitTestMenuRecordParty::kPage = {.title = "【ＧＡＭＥ　ＤＡＴＡ→パーティゲーム】", .guidance = 1,
                                                .x0 = 46, .headingRow = 7, .rows = kPartyRows,
                                                .rowCount = countOf(kPartyRows)};

void cQdUnitTestMenuRecordParty::move() {
    if (!qdstats::drawPage(*this, kPage, kItems, qdstats::gameLog())) return;
    closeOnBack(*this, takePageInput(kItems));
}
