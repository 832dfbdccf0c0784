// The texts of the top menu, the credit clear, the centre test top, the
// operation test and the I/O link check as their pages print them, against
// the lines of the menus' tables: column, row, colour and text.
#include "TestMenuRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

using menurig::Button;
using menurig::Printed;

// These values hold red in the lowest byte and green in the next one up, so 0xFF00008B is red 0x8B
// and not blue, and 0xFF006400 is green 0x64.
constexpr uint32_t W = 0xFFFFFFFFu;   // white
constexpr uint32_t G = 0xFF006400u;   // dark green: opens a menu
constexpr uint32_t R = 0xFF00008Bu;   // dark red: the cursor mark

// A long text is expected in pieces of 20 full-width characters, two columns each, with the next
// piece 40 columns on. The last text here starts at column 102 and has 21 characters, so its final
// one stands alone at 102 + 40 = 142.
const std::vector<Printed> kGuidance0 = {{18, 43, W, "選択：ジョイスティック"},
                                         {52, 43, W, "決定：ＢＥＴボタンまたはスタートボタン"},
                                         {102, 43, W, "ゲームに戻る：キャンセル／エラー復帰ボタ"},
                                         {142, 43, W, "ン"}};
// The guidance without the joystick part, used for the link check, where "戻る" is the one item. The
// remaining texts start further left, and the split falls at 86 + 40 = 126.
const std::vector<Printed> kGuidance1 = {{34, 43, W, "決定：ＢＥＴボタンまたはスタートボタン"},
                                         {86, 43, W, "ゲームに戻る：キャンセル／エラー復帰ボタ"},
                                         {126, 43, W, "ン"}};
const std::vector<Printed> kVersionLine = {{146, 2, W, "Ver.  1.00"}};

// Puts printed and expected lines into the same order, by row, column and text, so that the tables
// need not follow the order of printing. Nothing is merged: a line printed twice stays twice and
// fails the comparison.
std::vector<Printed> join(std::initializer_list<std::vector<Printed>> parts) {
    std::vector<Printed> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    std::sort(out.begin(), out.end(), [](const Printed& a, const Printed& b) {
        return std::tie(a.row, a.column, a.text) < std::tie(b.row, b.column, b.text);
    });
    return out;
}

// "dddd/dd/dd dd:dd" with the given separator between date and time.
bool isDateTime(const std::string& t, const std::string& gap) {
    // Each '0' of the shape stands for a digit, and other bytes must match exactly. The values are
    // not checked for range, so "9999/99/99" would pass as a date. The gap may be a multi-byte
    // space, since sizes are compared in bytes.
    const std::string shape = "0000/00/00" + gap + "00:00";
    if (t.size() != shape.size()) return false;
    // The cast to uint8_t keeps the bytes of full-width characters from reaching isdigit as
    // negative values, which it does not allow.
    for (size_t i = 0; i < t.size(); ++i)
        if (shape[i] == '0' ? !std::isdigit(uint8_t(t[i])) : t[i] != shape[i]) return false;
    return true;
}

// Each test gets its own cabinet. The tests reach a page by button presses, read it with page()
// and compare it whole with a table built by join(), so a missing, extra or recoloured line fails
// as a changed text does.
struct Pages : testing::Test {
    menurig::MenuCabinet rig;
    // The page's lines of one move; the lines holding the time are checked
    // for their shape and taken out.
    struct At {
        uint32_t column, row;
    };
    std::vector<Printed> page(cHvtUnitTestMenuBase* menu, At dateAt, const std::string& gap,
                              const std::string& prefix = "") {
        // A press still pending from the way to the page could move the cursor or open an item
        // during the move below, and the page read would then be another one.
        rig.quietInputs();
        // Lines left by earlier frames would otherwise be read along with those of this move.
        menu->mLines.deleteAll();
        menu->move();
        std::vector<Printed> lines = menurig::printed(*menu);
        // The time line is found by its position because its text changes with the clock. Just the
        // first match is taken, so a second line at the same place stays in the result and fails
        // the caller's comparison.
        auto date = std::find_if(lines.begin(), lines.end(),
                                 [&](const Printed& p) { return p.column == dateAt.column && p.row == dateAt.row; });
        // An ASSERT cannot be used in a function that returns a value, so the check below keeps
        // end() from being dereferenced when the line is missing.
        EXPECT_NE(date, lines.end());
        if (date != lines.end()) {
            EXPECT_EQ(date->text.substr(0, prefix.size()), prefix);
            EXPECT_TRUE(isDateTime(date->text.substr(prefix.size()), gap)) << date->text;
            lines.erase(date);
        }
        // Sorted by the same function as the expected tables; without this the vectors could
        // differ in order alone.
        return join({lines});
    }
};

TEST_F(Pages, TheTopMenusOfStationZeroAndTheOthers) {
    rig.enter(0);
    rig.enter(1);
    const std::vector<Printed> product = {{48, 27, W, "ＲＥＮＺＩＬ"}, {78, 27, W, "ＤＵＬＫＳ"}, {96, 27, W, "ＱＤ７"},
                                          {48, 29, W, "Ｖｅｒ．　1.00 "}};
    // On the top menus the date follows a label and has a full-width space before the time; the
    // other pages print it bare at column 140, row 1, with a plain space.
    EXPECT_EQ(page(rig.top(0), {56, 24}, "　", "現在日時　"),
              join({kGuidance0, product,
                    {{70, 1, W, "－　サテライト１　－"},
                     {12, 5, G, "クレジットクリア"},
                     {12, 8, G, "センターテストモード"},
                     {12, 10, G, "サテライトテストモード"},
                     {12, 13, W, "ゲームに戻る"},
                     {10, 5, R, "＞"}}}));
    // Station 1 lacks the centre test item of row 8. The items below it keep their rows, so the
    // gap stays open.
    EXPECT_EQ(page(rig.top(1), {56, 24}, "　", "現在日時　"),
              join({kGuidance0, product,
                    {{70, 1, W, "－　サテライト２　－"},
                     {12, 5, G, "クレジットクリア"},
                     {12, 10, G, "サテライトテストモード"},
                     {12, 13, W, "ゲームに戻る"},
                     {10, 5, R, "＞"}}}));
    // Shown, the hidden item prints too.
    rig.topAs<cQdUnitTestMenuTop>(1)->mShowAll = 1;
    // This looks for the one added line and leaves the rest of the page uncompared.
    const std::vector<Printed> all = page(rig.top(1), {56, 24}, "　", "現在日時　");
    EXPECT_NE(std::find(all.begin(), all.end(), Printed{12, 16, G, "ＧＡＭＥ　ＤＡＴＡ"}), all.end());
}

TEST_F(Pages, TheCreditClearShowsTheCreditAndWhatItCleared) {
    // Stations count from 0 here and from 1 on the screen, so index 2 is the station titled
    // "サテライト３". The credit is set before the menu opens.
    rig.cab.sat().mCredit[2] = 250;
    rig.enter(2);
    // The cursor starts on the first item, the credit clear, so no Down is needed before the
    // decision.
    rig.press(2, Button::B);   // "クレジットクリア"
    rig.frame();
    cQdUnitTestMenuBase* clear = rig.topAs<cQdUnitTestMenuCreditClear>(2);
    ASSERT_NE(clear, nullptr);
    const std::string rule = "－－－－－－－－－－－－－－－－－－－－";
    // The parts that change with the clearing are parameters: the three counts and the row of the
    // cursor mark, 5 for going back and 8 for carrying out the clear. The rule is 21 characters
    // long, so its last one is a piece of its own at column 100.
    const auto expected = [&](const char* toClear, const char* cleared, const char* now, uint32_t markRow) {
        return join({kGuidance0, kVersionLine,
                     {{12, 3, W, "【クレジットクリア】"},
                      {70, 1, W, "－　サテライト３　－"},
                      {12, 5, W, "ゲームに戻る"},
                      {12, 8, W, "クレジットクリアを実行する"},
                      {10, markRow, R, "＞"},
                      {60, 17, W, rule},
                      {100, 17, W, "－"},
                      {60, 27, W, rule},
                      {100, 27, W, "－"},
                      {62, 19, W, toClear},
                      {62, 23, W, cleared},
                      {62, 25, W, now}}});
    };
    // Opening the page clears nothing: 250 are still to clear and still held, and the cleared
    // count is 0. The numbers are right-aligned in four places.
    EXPECT_EQ(page(clear, {140, 1}, " "),
              expected("クレジットクリアする枚数　：　　 250枚", "クレジットクリアした枚数　：　　   0枚",
                       "現在のクレジット枚数　　　：　　 250枚", 5));
    rig.press(2, Button::Down);
    // A decides just as B did when opening the page. The clear moves the 250 from the first count
    // to the second and leaves the current credit at 0.
    rig.press(2, Button::A);
    EXPECT_EQ(page(clear, {140, 1}, " "),
              expected("クレジットクリアする枚数　：　　   0枚", "クレジットクリアした枚数　：　　 250枚",
                       "現在のクレジット枚数　　　：　　   0枚", 8));
}

TEST_F(Pages, TheCentreTestTopTheOperationTestAndTheLinkCheck) {
    rig.enter(0);
    // One Down goes from the credit clear to the centre test, an item that station 0 has and
    // station 1 does not.
    rig.press(0, Button::Down);
    rig.press(0, Button::B);   // "センターテストモード"
    rig.frame();
    cQdUnitTestMenuBase* centre = rig.topAs<cQdUnitTestMenuCenter>(0);
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(page(centre, {140, 1}, " "), join({kGuidance0, kVersionLine,
                                                  {{12, 3, W, "【センターテストモード】"},
                                                   {12, 5, W, "戻る"},
                                                   {12, 8, G, "インカムデータ"},
                                                   {12, 10, G, "ペイアウト設定"},
                                                   {12, 12, G, "各種設定"},
                                                   {12, 14, G, "動作テスト"},
                                                   {12, 16, G, "履歴関連"},
                                                   {10, 5, R, "＞"}}}));
    // The centre's menus open by their class names, with their line
    // capacities; one that is not built in opens nothing.
    struct Opens {
        const char* name;
        uint32_t lines;
    };
    // The order must be that of the page's rows 8, 10 and 12, because the loop goes down one item
    // for each entry.
    const Opens opens[3] = {
        {"cQdUnitTestMenuCenterIncome", 90}, {"cQdUnitTestMenuCenterPayout", 60}, {"cQdUnitTestMenuCenterConfig", 60}};
    for (const Opens& o : opens) {
        SCOPED_TRACE(o.name);
        // The cursor of the centre menu stays where the last round left it, so a single Down
        // reaches the next item, whether or not the last one opened a menu.
        rig.press(0, Button::Down);
        rig.press(0, Button::B);
        rig.frame();
        if (!KxDTI::findByName(o.name, &cQdUnitTestMenuBase::DTI)) {
            EXPECT_EQ(rig.top(0), centre);
            continue;
        }
        // The test must stop here if nothing opened; otherwise the exit request below would go to
        // the centre menu itself.
        ASSERT_NE(rig.top(0), centre);
        EXPECT_STREQ(rig.top(0)->getDTI()->getName(), o.name);
        EXPECT_EQ(rig.top(0)->mLineCapacity, o.lines);
        rig.top(0)->requestExit();
        rig.frames(2);
        EXPECT_EQ(rig.top(0), centre);
    }
    // The loop made three Downs from "戻る", and this fourth one reaches row 14.
    rig.press(0, Button::Down);   // "動作テスト"
    rig.press(0, Button::B);
    rig.frame();
    cQdUnitTestMenuBase* check = rig.topAs<cQdUnitTestMenuCenterCheck>(0);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->mLineCapacity, 40u);
    // Both LEDs read "ＯＦＦ" because the cursor is still on "戻る"; they run while it is on their own
    // lines.
    EXPECT_EQ(page(check, {140, 1}, " "), join({kGuidance0, kVersionLine,
                                                 {{12, 3, W, "【センターテストモード→動作テスト】"},
                                                  {12, 5, W, "戻る"},
                                                  {12, 8, W, "ランプテスト"},
                                                  {12, 9, W, "　サイドＬＥＤ(上)"},
                                                  {12, 11, W, "　サイドＬＥＤ(下)"},
                                                  {12, 14, W, "電磁カウンターテスト"},
                                                  {12, 15, W, "　トータルＢＥＴ用カウンター"},
                                                  {40, 15, W, "（３カウントアップ）"},
                                                  {12, 17, W, "　トータルＷＩＮ用カウンター"},
                                                  {40, 17, W, "（３カウントアップ）"},
                                                  {12, 19, G, "Ｉ／Ｏ通信チェック"},
                                                  {10, 5, R, "＞"},
                                                  {32, 9, W, "："},
                                                  {36, 9, W, "ＯＦＦ"},
                                                  {32, 11, W, "："},
                                                  {36, 11, W, "ＯＦＦ"}}}));
    // The headings are passed over: up from "戻る" reaches the link check.
    rig.press(0, Button::Up);
    // Items are numbered in table order, headings and the "（３カウントアップ）" notes included: "戻る" is 0,
    // the LEDs 2 and 3, the counters 5 and 7, the link check 9. Up from 0 therefore wraps round to
    // the last item.
    EXPECT_EQ(check->mCursor, 9u);
    rig.press(0, Button::B);
    rig.frame();
    cQdUnitTestMenuBase* link = rig.topAs<cQdUnitTestMenuCenterCheckSerial>(0);
    ASSERT_NE(link, nullptr);
    qdRs232C& serial = *rig.cab.serial();
    // Three different values show up a count printed in the wrong place. They are set just before
    // page(), which calls the menu's move() without running a frame of the cabinet, and are
    // expected right-aligned in eight places.
    serial.mRequestCount = 1234;
    serial.mReplyCount = 1230;
    serial.m_uiErrorCount = 4;
    const std::string rule = "－－－－－－－－－－－－－－－－－－－－";
    // The warning between the rules has pieces of 20, 20 and 14 characters, at columns 26, 66 and
    // 106; this is the rule for the last piece.
    const std::string shortRule = "－－－－－－－－－－－－－－";
    EXPECT_EQ(page(link, {140, 1}, " "), join({kGuidance1, kVersionLine,
                                                {{12, 3, W, "【センターテストモード→動作テスト→Ｉ／"},
                                                 {52, 3, W, "Ｏ通信チェック】"},
                                                 {12, 5, W, "戻る"},
                                                 {10, 5, R, "＞"},
                                                 {18, 8, W, "メインＰＣ　←－→　Ｉ／Ｏ基板"},
                                                 {22, 10, W, "送信回数："},
                                                 {32, 10, W, "    1234"},
                                                 {22, 11, W, "受信回数："},
                                                 {32, 11, W, "    1230"},
                                                 {54, 10, W, "エラー回数："},
                                                 {66, 10, W, "       4"},
                                                 {26, 26, W, rule},
                                                 {66, 26, W, rule},
                                                 {106, 26, W, shortRule},
                                                 {26, 27, W, "本画面表示中に、エラー回数が増加していく"},
                                                 {66, 27, W, "場合は、基板異常が考えられますのでサービ"},
                                                 {106, 27, W, "スセンターまでご連絡ください"},
                                                 {26, 28, W, rule},
                                                 {66, 28, W, rule},
                                                 {106, 28, W, shortRule}}}));
    // Back, back, back: the top menu again.
    for (cQdUnitTestMenuBase* expect : {check, centre}) {
        // On the first pass this leaves the link check, whose cursor is already on "戻る".
        rig.press(0, Button::B);
        rig.frame();
        ASSERT_EQ(rig.top(0), expect);
        // A menu keeps its cursor on the item that opened the one above it. Without the move back
        // to "戻る", the next B would open that item again instead of leaving.
        expect->mCursor = 0;
    }
    rig.press(0, Button::B);
    rig.frame();
    EXPECT_NE(rig.topAs<cQdUnitTestMenuTop>(0), nullptr);
}

TEST_F(Pages, NothingIsPrintedOrTakenWhileTheStationScreensAreHidden) {
    rig.enter(0);
    cQdUnitTestMenuBase* top = rig.top(0);
    // From here the station screens count as hidden, though the menu stays open.
    rig.cab.sys->mpScreenDraw->mGameScreen = 0;
    // Emptied first, so that a length of 0 after the press shows that nothing new was printed.
    top->mLines.deleteAll();
    // With the screens shown, this press would move the cursor off item 0.
    rig.press(0, Button::Down);
    EXPECT_EQ(top->mLines.getLength(), 0u);
    EXPECT_EQ(top->mCursor, 0u);
}

} // namespace
