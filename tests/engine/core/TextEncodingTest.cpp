/*
 * Checks the conversions between Shift-JIS and UTF-8, the detection of a text's encoding, the
 * UTF-8 counting and decoding functions and the stripping of name prefixes. The layout of
 * kxCp932Table is verified by itself, and the table then serves as the reference for the
 * converters through scanByUtf8. The helpers toUtf8 and toSjis run a converter on input without a
 * closing zero and turn a failure into "<failed>", so case tables can hold plain strings. The
 * converters share one contract: length -1 reads up to the zero, a null output asks for the size,
 * the count includes the closing zero, and a failure leaves the output untouched.
 */
#include "engine/core/KxTextEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A text of exactly its bytes, with no zero behind it, so that a read past
// the length is caught by the address sanitizer.
struct Exact {
    explicit Exact(const std::string& s) : bytes(s.begin(), s.end()) {}
    // An empty vector may return a null pointer, which the converters answer with -1. The object's
    // own address stands in, so an empty text is a valid pointer with length 0.
    const char* data() const { return bytes.empty() ? reinterpret_cast<const char*>(this) : bytes.data(); }
    int32_t size() const { return int32_t(bytes.size()); }
    std::vector<char> bytes;
};

// In C++20 a u8 literal has its own character type, so the cast is needed; the bytes stay the
// same. The copy ends at the first zero.
std::string u8s(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

// UTF-8 of a code point below 0x10000, written here from the bit layout.
std::string encodeUtf8(uint32_t cp) {
    // For example 0x3042 gives 0xE0 | 3, 0x80 | 1 and 0x80 | 2, which is E3 81 82. Surrogate
    // values are encoded like any other three-byte value, which lets the table scan test check
    // that they are refused.
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

std::string sjisBytes(const KxCp932Record& r) {
    std::string s;
    // A lead of 0 marks a single-byte record, so only the trail is written.
    if (r.lead) s += char(r.lead);
    s += char(r.trail);
    return s;
}

std::string sjisCode(uint32_t code) {
    std::string s;
    // Codes up to 0xFF are one byte, larger ones put the high byte first: 0x82A0 becomes 82 A0.
    if (code > 0xFF) s += char(code >> 8);
    s += char(code & 0xFF);
    return s;
}

// The reference for UTF-8 to Shift-JIS: the first record in table order
// with these UTF-8 bytes, found by one scan of the table.
const KxCp932Record* scanByUtf8(const std::string& u) {
    static const std::map<std::string, const KxCp932Record*> firsts = [] {
        std::map<std::string, const KxCp932Record*> m;
        for (const KxCp932Record& r : kxCp932Table) {
            // emplace keeps the entry already present, so a later record with the same UTF-8 bytes
            // cannot replace the first. Records without a mapping have length 0 and are left out.
            if (r.utf8Length) m.emplace(std::string(reinterpret_cast<const char*>(r.utf8), r.utf8Length), &r);
        }
        return m;
    }();
    const auto it = firsts.find(u);
    return it == firsts.end() ? nullptr : it->second;
}

std::string toUtf8(const std::string& sjis, int32_t* result = nullptr) {
    Exact in(sjis);
    // Three bytes for each input byte is the worst case, reached by half-width katakana (B1
    // becomes EF BD B1), and one more holds the zero.
    std::vector<char> out(sjis.size() * 3 + 1, '\x55');
    const int32_t n = sjisToUtf8(in.size(), out.data(), in.data(), int32_t(out.size()));
    if (result) *result = n;
    // The count includes the closing zero, so n - 1 is the text length. An empty text returns 1
    // and gives "", which keeps it apart from a failure.
    return n > 0 ? std::string(out.data(), size_t(n - 1)) : std::string("<failed>");
}

std::string toSjis(const std::string& utf8, int32_t* result = nullptr) {
    Exact in(utf8);
    // Shift-JIS never needs more bytes than the same text in UTF-8, so the input size plus the
    // zero is enough.
    std::vector<char> out(utf8.size() + 1, '\x55');
    const int32_t n = utf8ToSjis(in.size(), in.data(), out.data(), int32_t(out.size()));
    if (result) *result = n;
    return n > 0 ? std::string(out.data(), size_t(n - 1)) : std::string("<failed>");
}

} // namespace

TEST(TextEncoding, TableHoldsTheCodePageLayout) {
    uint32_t doubleByte = 0;
    for (uint32_t i = 0; i < kCp932RecordCount; ++i) {
        const KxCp932Record& r = kxCp932Table[i];
        SCOPED_TRACE(testing::Message() << "record " << i << " code " << std::hex << (r.lead * 256 + r.trail));
        if (i > 0) {
            const KxCp932Record& p = kxCp932Table[i - 1];
            // Codes must rise strictly, which rules out duplicate codes as well as wrong order.
            ASSERT_LT(p.lead * 256 + p.trail, r.lead * 256 + r.trail);
        }
        EXPECT_EQ(r.reserved, 0u);
        if (i < kCp932SingleByteCount) {
            ASSERT_EQ(r.lead, 0);
            // Record i holds byte i + 1, so a single byte is found by index and byte 0 has no
            // record.
            ASSERT_EQ(r.trail, i + 1);
            const uint8_t b = r.trail;
            // The unassigned bytes are listed separately from the expected code points, so each
            // list checks the other. For an assigned byte such as 0xB1 the value is 0xFF61 + 0x10
            // = 0xFF71.
            const bool empty = b == 0x80 || b == 0xA0 || b >= 0xFD || (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
            const uint32_t expected = b < 0x80 ? b : (b >= 0xA1 && b <= 0xDF) ? 0xFF61u + (b - 0xA1) : 0;
            EXPECT_EQ(empty, expected == 0);
            EXPECT_EQ(r.codePoint, expected);
        } else {
            ++doubleByte;
            // The lead bytes 0xF0 to 0xF9, the user-defined area, are missing here because the
            // table has no records for them.
            const bool tableLead = (r.lead >= 0x81 && r.lead <= 0x9F) || (r.lead >= 0xE0 && r.lead <= 0xEF) ||
                                   (r.lead >= 0xFA && r.lead <= 0xFC);
            EXPECT_TRUE(tableLead);
            // 0x7F is never a second byte, hence the gap between the two ranges.
            EXPECT_TRUE((r.trail >= 0x40 && r.trail <= 0x7E) || (r.trail >= 0x80 && r.trail <= 0xFC));
            EXPECT_NE(r.codePoint, 0);
        }
        const std::string u = r.codePoint ? encodeUtf8(r.codePoint) : std::string();
        ASSERT_EQ(r.utf8Length, u.size());
        // The buffer starts as zeros and all four bytes are compared, so unused bytes of a record
        // must be zero too.
        uint8_t expectUtf8[4] = {};
        std::memcpy(expectUtf8, u.data(), u.size());
        EXPECT_EQ(std::memcmp(r.utf8, expectUtf8, 4), 0);
    }
    EXPECT_EQ(doubleByte, 7979u - 255u);
}

// Microsoft's assignments where the JIS-based mappings differ, the NEC and
// IBM extension rows, and a few ordinary characters.
TEST(TextEncoding, ConvertsCodePageRowsToUnicode) {
    struct Case {
        uint32_t sjis;
        uint32_t codePoint;
    };
    const Case cases[] = {
        {0x5C, 0x005C},   {0x7E, 0x007E},   {0x815C, 0x2015}, {0x815F, 0xFF3C}, {0x8160, 0xFF5E},
        {0x8161, 0x2225}, {0x817C, 0xFF0D}, {0x8191, 0xFFE0}, {0x8192, 0xFFE1}, {0x81CA, 0xFFE2},
        {0x8140, 0x3000}, {0x82A0, 0x3042}, {0x889F, 0x4E9C}, {0xB1, 0xFF71},   {0xDF, 0xFF9F},
        {0x8740, 0x2460}, {0x8754, 0x2160}, {0x8790, 0x2252}, {0xED40, 0x7E8A}, {0xEEEF, 0x2170},
        {0xFA40, 0x2170}, {0xFA5C, 0x7E8A}, {0xFC4B, 0x9ED1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.sjis);
        int32_t n = 0;
        EXPECT_EQ(toUtf8(sjisCode(c.sjis), &n), encodeUtf8(c.codePoint));
        EXPECT_EQ(n, int32_t(encodeUtf8(c.codePoint).size() + 1));
    }
}

// A code point held by several records converts back to the first of them.
TEST(TextEncoding, DuplicateMappingsConvertBackToTheFirstRecord) {
    struct Case {
        uint32_t codePoint;
        uint32_t sjis;
    };
    const Case cases[] = {
        {0x2252, 0x81E0},   // also NEC row 13 0x8790
        {0x2160, 0x8754},   // also IBM 0xFA4A
        {0x2170, 0xEEEF},   // also IBM 0xFA40
        {0x7E8A, 0xED40},   // also IBM 0xFA5C
        {0xFFE2, 0x81CA},   // also 0xEEF9 and 0xFA54
        {0x3042, 0x82A0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.codePoint);
        int32_t n = 0;
        EXPECT_EQ(toSjis(encodeUtf8(c.codePoint), &n), sjisCode(c.sjis));
        // Two Shift-JIS bytes and the closing zero.
        EXPECT_EQ(n, 3);
    }
}

TEST(TextEncoding, EveryRecordRoundTrips) {
    for (const KxCp932Record& r : kxCp932Table) {
        // Records without a mapping cannot make a round trip.
        if (!r.utf8Length) continue;
        SCOPED_TRACE(testing::Message() << std::hex << (r.lead * 256 + r.trail));
        const std::string sjis = sjisBytes(r);
        const std::string utf8(reinterpret_cast<const char*>(r.utf8), r.utf8Length);
        ASSERT_EQ(toUtf8(sjis), utf8);
        // The way back leads to the first record with the same UTF-8 bytes, which need not be r:
        // 0x8790 becomes U+2252 and returns as 0x81E0.
        const KxCp932Record* first = scanByUtf8(utf8);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(toSjis(utf8), sjisBytes(*first));
    }
}

// Every code point of the basic plane: converted when the table holds it,
// refused otherwise, exactly as a scan of the table decides.
TEST(TextEncoding, Utf8LookupMatchesTableScan) {
    // Starts at 1 because the table has no record for byte 0. The surrogate range is included and
    // has to be refused like any other value without a record.
    for (uint32_t cp = 1; cp < 0x10000; ++cp) {
        const std::string u = encodeUtf8(cp);
        const KxCp932Record* expected = scanByUtf8(u);
        int32_t n = 0;
        const std::string got = toSjis(u, &n);
        if (expected) {
            ASSERT_EQ(got, sjisBytes(*expected)) << std::hex << cp;
        } else {
            ASSERT_EQ(n, -1) << std::hex << cp;
        }
    }
}

TEST(TextEncoding, ClassifiesTexts) {
    struct Case {
        const char* name;
        std::string text;
        KxTextClass expected;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // UTF-8 is preferred where both encodings fit: E3 81 82 E3 81 82 also splits into the pairs E3
    // 81, 82 E3 and 81 82. When UTF-8 fails, Shift-JIS still gets its turn, so "a" followed by E3
    // 81 counts as Shift-JIS. A zero ends the text even within the length, which hides the 0xFF
    // after it.
    const Case cases[] = {
        {"empty", "", kTextAscii},
        {"ascii", "Hello, world ~\\", kTextAscii},
        {"zero before high byte", std::string("ab\0\xFF", 4), kTextAscii},
        {"shift-jis kanji", "日本語のテキスト", kTextSjis},
        {"half-width katakana", "\xB1\xB2\xB3", kTextSjis},
        {"ibm row", "\xFA\x40\xFC\x4B", kTextSjis},
        {"user-defined area", "\x82\xA0\xF0\x40", kTextNeither},
        {"lead byte as last byte", "abc\x82", kTextNeither},
        {"utf-8", u8s(u8"日本語のテキスト"), kTextUtf8},
        {"utf-8 two-byte", u8s(u8"café"), kTextUtf8},
        {"utf-8 four-byte", u8s(u8"a😀"), kTextUtf8},
        {"utf-8 five-byte form", "\xF8\x88\x80\x80\x80", kTextUtf8},
        {"utf-8 that also pairs as shift-jis", u8s(u8"ああ"), kTextUtf8},
        {"bom alone", bom, kTextUtf8Bom},
        {"bom and text", bom + u8s(u8"あいう"), kTextUtf8Bom},
        {"utf-8 cut short", "a\xE3\x81", kTextSjis},
        {"bad continuation", "\xE3\x41\x42", kTextSjis},
        {"neither", "\x80\x80", kTextNeither},
        {"byte fe", "\xFE", kTextNeither},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exact e(c.text);
        EXPECT_EQ(detectEncoding(e.data(), e.size()), c.expected);
        // The run with -1 relies on the closing zero, so it is made only for texts that have no
        // zero inside.
        if (c.text.find('\0') == std::string::npos) {
            EXPECT_EQ(detectEncoding(c.text.c_str(), -1), c.expected);
        }
    }
    // The length ends the text: the first two bytes of "あ" are a Shift-JIS pair.
    const std::string a = u8s(u8"あ");
    EXPECT_EQ(detectEncoding(a.c_str(), 2), kTextSjis);
    EXPECT_EQ(detectEncoding(a.c_str(), 3), kTextUtf8);
}

TEST(TextEncoding, AsciiTestStopsAtLengthOrZero) {
    EXPECT_TRUE(isAsciiText(-1, "plain"));
    // Length 1 ends the test before the 0x80; with length 2 the same text fails.
    EXPECT_TRUE(isAsciiText(1, "a\x80"));
    EXPECT_FALSE(isAsciiText(2, "a\x80"));
    EXPECT_FALSE(isAsciiText(-1, "a\x80"));
    // The zero at index 1 ends the text before the 0x80, although the length reaches further.
    EXPECT_TRUE(isAsciiText(4, std::string("a\0\x80", 3).c_str()));
    EXPECT_TRUE(isAsciiText(0, "\x80"));
}

TEST(TextEncoding, Utf8SequenceLengthsByLeadByte) {
    for (int b = 0; b < 256; ++b) {
        // Continuation bytes 0x80 to 0xBF and the bytes 0xFE and 0xFF cannot start a sequence and
        // give 0. The old five- and six-byte forms are still recognised, so a length of 5 or 6 is
        // a normal result.
        int expected = b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : b < 0xFE ? 6 : 0;
        EXPECT_EQ(utf8SequenceLength(uint8_t(b)), expected) << std::hex << b;
    }
}

TEST(TextEncoding, SjisCharacterLengths) {
    struct Case {
        uint8_t first, second;
        int length;
        KxSjisKind kind;
    };
    // The second byte counts only after a lead byte: 0x41 stays one byte before 0x82, while 0x81
    // needs a second byte in range and gives 0 before 0x3F or 0x7F.
    const Case cases[] = {
        {0x00, 0x00, 1, kSjisAscii},      {0x41, 0x82, 1, kSjisAscii},      {0x7F, 0x00, 1, kSjisAscii},
        {0x80, 0x40, 0, kSjisInvalid},    {0xA0, 0x40, 0, kSjisInvalid},    {0xA1, 0x00, 1, kSjisHalfKana},
        {0xDF, 0x82, 1, kSjisHalfKana},   {0x81, 0x40, 2, kSjisDoubleByte}, {0x81, 0x3F, 0, kSjisInvalid},
        {0x81, 0x7E, 2, kSjisDoubleByte}, {0x81, 0x7F, 0, kSjisInvalid},    {0x9F, 0x80, 2, kSjisDoubleByte},
        {0x9F, 0xFC, 2, kSjisDoubleByte}, {0x9F, 0xFD, 0, kSjisInvalid},    {0xE0, 0x40, 2, kSjisDoubleByte},
        {0xEF, 0xFC, 2, kSjisDoubleByte}, {0xF0, 0x40, 0, kSjisInvalid},    {0xF9, 0xFC, 0, kSjisInvalid},
        {0xFA, 0x40, 2, kSjisDoubleByte},
        {0xFC, 0x4B, 2, kSjisDoubleByte}, {0xFD, 0x40, 0, kSjisInvalid},    {0xFF, 0x40, 0, kSjisInvalid},
        {0x82, 0x00, 0, kSjisInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.first) << " " << int(c.second));
        // Preset to the double-byte kind, so a call that leaves it unset fails in the cases of the
        // other kinds.
        KxSjisKind kind = kSjisDoubleByte;
        EXPECT_EQ(sjisCharLength(c.first, c.second, &kind), c.length);
        EXPECT_EQ(kind, c.kind);
    }
    // A double-byte character is what isSjisPair accepts, less the
    // user-defined lead bytes 0xF0-0xF9 that the table does not hold.
    for (int first = 0x80; first < 0x100; ++first) {
        // Bytes 0xA1 to 0xDF are complete characters on their own and take no part in the
        // comparison of pairs.
        if (first >= 0xA1 && first <= 0xDF) continue;
        const bool userDefined = first >= 0xF0 && first <= 0xF9;
        for (int second = 0; second < 0x100; ++second) {
            ASSERT_EQ(sjisCharLength(uint8_t(first), uint8_t(second)) == 2,
                      isSjisPair(uint8_t(first), uint8_t(second)) && !userDefined)
                << std::hex << first << " " << second;
        }
    }
    EXPECT_TRUE(isSjisPair(0xF0, 0x40));   // the pair test keeps the whole lead range
    EXPECT_TRUE(isSjisPair(0xE0, 0x80));
    EXPECT_FALSE(isSjisPair(0xA0, 0x80));
    EXPECT_FALSE(isSjisPair(0x81, 0xFD));
}

TEST(TextEncoding, SjisToUtf8Sizes) {
    const std::string a = "\x82\xA0";
    const char* src = a.c_str();
    // A null output asks for the size: three UTF-8 bytes and the zero make 4, whether the length
    // is given or found from the zero.
    EXPECT_EQ(sjisToUtf8(-1, nullptr, src, 0), 4);
    EXPECT_EQ(sjisToUtf8(2, nullptr, src, 0), 4);

    char exact[4];
    EXPECT_EQ(sjisToUtf8(2, exact, src, 4), 4);
    EXPECT_EQ(std::memcmp(exact, "\xE3\x81\x82\0", 4), 0);

    char shortBuf[3] = {'x', 'y', 'z'};
    // Three bytes would hold the character but not its zero. The size has to be known before the
    // first byte is written, or the buffer would not stay as it was.
    EXPECT_EQ(sjisToUtf8(2, shortBuf, src, 3), -1);
    EXPECT_EQ(std::memcmp(shortBuf, "xyz", 3), 0);   // left as it was

    // With a real buffer, a capacity of zero or less returns 0, which is neither the size answer
    // of a null output nor the -1 of a failure.
    EXPECT_EQ(sjisToUtf8(2, exact, src, 0), 0);
    EXPECT_EQ(sjisToUtf8(2, exact, src, -5), 0);

    char one[1] = {'x'};
    // Even an empty text needs one byte, for the zero.
    EXPECT_EQ(sjisToUtf8(0, one, src, 1), 1);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(sjisToUtf8(-1, nullptr, "", 0), 1);
    EXPECT_EQ(sjisToUtf8(-1, nullptr, nullptr, 0), -1);
}

TEST(TextEncoding, SjisToUtf8Texts) {
    struct Case {
        const char* name;
        std::string sjis;
        std::string utf8;   // "<failed>" for -1
    };
    // A pair that is well formed but unassigned, such as 81 AD, is dropped and the conversion goes
    // on, while a malformed byte or a user-defined pair fails the whole text. A zero within the
    // length is an ordinary character. The literal before "B" is split because a hex escape would
    // otherwise take the B as another digit.
    const Case cases[] = {
        {"ascii", "A-z 0~\\", "A-z 0~\\"},
        {"kanji and kana", "日本語ｶﾅ", u8s(u8"日本語ｶﾅ")},
        {"mixed", "HP：１００", u8s(u8"HP：１００")},
        {"ibm row", "\xFA\x40", u8s(u8"ⅰ")},
        {"zero within the length", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"unassigned pair dropped", "A\x81\xAD" "B", "AB"},
        {"user-defined area fails", "A\xF0\x40" "B", "<failed>"},
        {"user-defined area last row fails", "\xF9\xFC", "<failed>"},
        {"lead byte as last byte", "A\x82", "<failed>"},
        {"bad second byte", "\x82\x20", "<failed>"},
        {"byte 80", "\x80", "<failed>"},
        {"byte a0", "\xA0", "<failed>"},
        {"byte fd", "\xFD", "<failed>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toUtf8(c.sjis), c.utf8);
    }
}

TEST(TextEncoding, Utf8ToSjisSizes) {
    const std::string a = u8s(u8"あ");
    // The three UTF-8 bytes become two, and the zero makes 3 again.
    EXPECT_EQ(utf8ToSjis(-1, a.c_str(), nullptr, 0), 3);
    EXPECT_EQ(utf8ToSjis(3, a.c_str(), nullptr, 0), 3);

    char exact[3];
    EXPECT_EQ(utf8ToSjis(3, a.c_str(), exact, 3), 3);
    EXPECT_EQ(std::memcmp(exact, "\x82\xA0\0", 3), 0);

    char shortBuf[2] = {'x', 'y'};
    // Two bytes would hold the character alone; without room for the zero the call fails and
    // writes nothing.
    EXPECT_EQ(utf8ToSjis(3, a.c_str(), shortBuf, 2), -1);
    EXPECT_EQ(std::memcmp(shortBuf, "xy", 2), 0);

    EXPECT_EQ(utf8ToSjis(3, a.c_str(), exact, 0), 0);
    EXPECT_EQ(utf8ToSjis(3, a.c_str(), exact, -1), 0);
    EXPECT_EQ(utf8ToSjis(-1, nullptr, exact, 3), -1);
}

TEST(TextEncoding, Utf8ToSjisTexts) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string sjis;   // "<failed>" for -1
    };
    // One character without a record fails the whole text, unlike the other direction, which drops
    // unassigned pairs. Overlong forms are refused although their bits spell a known character: C1
    // 81 gives (1 << 6) | 1 = 0x41, the letter A, and so does E0 81 81.
    const Case cases[] = {
        {"ascii", "A-z 0~\\", "A-z 0~\\"},
        {"kanji and kana", u8s(u8"日本語ｶﾅ"), "日本語ｶﾅ"},
        {"full-width symbols", u8s(u8"＼～∥－"), "\x81\x5F\x81\x60\x81\x61\x81\x7C"},
        {"lone continuation", "a\x81", "<failed>"},
        {"byte fe", "\xFE", "<failed>"},
        {"cut short", "a\xE3\x81", "<failed>"},
        {"four-byte form", u8s(u8"😀"), "<failed>"},
        {"five-byte form", "\xF8\x88\x80\x80\x80", "<failed>"},
        {"overlong form", "\xC1\x81", "<failed>"},
        {"overlong three-byte form", "\xE0\x81\x81", "<failed>"},
        {"not in the code page", u8s(u8"é"), "<failed>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toSjis(c.utf8), c.sjis);
    }
}

// The XML reader converts attribute texts in place.
TEST(TextEncoding, Utf8ToSjisInPlace) {
    std::string text = u8s(u8"aあｱ漢字z");
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    // Working in place is possible because no character grows, so writing never overtakes reading.
    // The result is 1 + 2 + 1 + 2 + 2 + 1 = 9 bytes and the zero.
    EXPECT_EQ(utf8ToSjis(-1, buf.data(), buf.data(), int32_t(buf.size())), 10);
    EXPECT_STREQ(buf.data(), "aあｱ漢字z");

    // The character that fails comes last, after two that convert. A converter that wrote as it
    // went would already have damaged the buffer, so the whole text must be checked first.
    std::string bad = u8s(u8"あいé");
    std::vector<char> buf2(bad.begin(), bad.end());
    buf2.push_back(0);
    const std::vector<char> before = buf2;
    EXPECT_EQ(utf8ToSjis(-1, buf2.data(), buf2.data(), int32_t(buf2.size())), -1);
    EXPECT_EQ(buf2, before);
}

TEST(TextEncoding, Utf8CharCount) {
    struct Case {
        const char* name;
        std::string text;
        int32_t expected;
    };
    // The count steps by the length each lead byte announces and does not look at the bytes
    // between, so E3 41 42 is one character. A byte that cannot start a sequence, or a sequence
    // that runs past the end, makes the whole result 0 and not the count so far. An empty text
    // gives 0 as well.
    const Case cases[] = {
        {"empty", "", 0},
        {"ascii", "abc", 3},
        {"mixed", u8s(u8"aあé😀"), 4},
        {"five- and six-byte forms", "\xF8\x88\x80\x80\x80\xFC\x84\x80\x80\x80\x80", 2},
        {"counted by lead bytes", "\xE3\x41\x42", 1},
        {"lone continuation", "\x80", 0},
        {"continuation after text", "ab\xBF", 0},
        {"byte ff", "a\xFF", 0},
        {"cut short", "a\xE3\x81", 0},
        {"lead as last byte", "a\xF0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exact e(c.text);
        EXPECT_EQ(utf8CharCount(e.data(), e.size()), c.expected);
        EXPECT_EQ(utf8CharCount(c.text.c_str(), -1), c.expected);
    }
    const std::string a = u8s(u8"aあ");
    // Length 3 covers the "a" and only two of the next three bytes.
    EXPECT_EQ(utf8CharCount(a.c_str(), 3), 0);   // the length cuts "あ"
    EXPECT_EQ(utf8CharCount(a.c_str(), 1), 1);
}

TEST(TextEncoding, Utf8Decode) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<uint32_t> expected;
    };
    // Decoding keeps what came before a broken sequence, where utf8CharCount would give 0. The
    // five- and six-byte forms decode by their bits, past the Unicode limit: F8 88 80 80 80 gives
    // 8 << 18 = 0x200000.
    const Case cases[] = {
        {"empty", "", {}},
        {"mixed", u8s(u8"aé€😀"), {0x61, 0xE9, 0x20AC, 0x1F600}},
        {"largest four-byte", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"five-byte form", "\xF8\x88\x80\x80\x80", {0x200000}},
        {"six-byte form", "\xFD\xBF\xBF\xBF\xBF\xBF", {0x7FFFFFFF}},
        {"stops where it is cut short", "ab\xE3\x81", {0x61, 0x62}},
        {"stops at a lone continuation", "a\x80" "b", {0x61}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exact e(c.text);
        // One element more than expected takes the closing 0. The returned count leaves that 0
        // out, unlike the counts of the two converters.
        std::vector<uint32_t> out(c.expected.size() + 1, 0xDEADBEEF);
        EXPECT_EQ(utf8Decode(e.data(), e.size(), out.data(), int32_t(out.size())), int32_t(c.expected.size()));
        std::vector<uint32_t> want = c.expected;
        want.push_back(0);
        EXPECT_EQ(out, want);
    }
}

TEST(TextEncoding, Utf8DecodeHonoursCapacity) {
    const std::string text = u8s(u8"aあ😀");
    // Three elements hold two code points and the closing 0, so the third character is left out
    // without an error.
    std::vector<uint32_t> two(3, 0xDEADBEEF);
    EXPECT_EQ(utf8Decode(text.c_str(), -1, two.data(), 3), 2);
    EXPECT_EQ(two, (std::vector<uint32_t>{0x61, 0x3042, 0}));

    // A single element has room for the closing 0 only.
    std::vector<uint32_t> one(1, 0xDEADBEEF);
    EXPECT_EQ(utf8Decode(text.c_str(), -1, one.data(), 1), 0);
    EXPECT_EQ(one[0], 0u);

    // With capacity 0 not even the closing 0 may be written.
    uint32_t untouched = 0xDEADBEEF;
    EXPECT_EQ(utf8Decode(text.c_str(), -1, &untouched, 0), 0);
    EXPECT_EQ(untouched, 0xDEADBEEFu);
}

TEST(TextEncoding, StripNamePrefix) {
    struct Case {
        const char* name;
        size_t offset;   // of the result within the name
    };
    // One lower-case letter is dropped when a capital follows, so "value" and "CUnit" stay whole.
    // After c, s, n, r, t or u the scope goes too, up to the last colon: "sFoo::Bar" starts at 6
    // and "cA:B:C" at 5. An m drops no scope, so "mA::B" starts at 1. "mp" goes as a pair only
    // before a capital, which leaves "mpx" and "mp" unchanged.
    const Case cases[] = {
        {"cUnit", 1},    {"sFoo::Bar", 6}, {"sResource::TypeInfo", 11}, {"nDraw::Texture", 7},
        {"cA::B", 4},    {"nA::B", 4},     {"rA::B", 4},                {"sA::B", 4},
        {"tA::B", 4},    {"uA::B", 4},     {"cA:B:C", 5},               {"uModel", 1},
        {"mValue", 1},   {"mA::B", 1},     {"xFoo", 1},                 {"mpTexture", 2},
        {"mpArray", 2},  {"mpx", 0},       {"mp", 0},                   {"value", 0},
        {"Ab", 0},       {"CUnit", 0},     {"a", 0},                    {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares addresses, not texts: the result must point into the name that was passed in,
        // so it lives only as long as that name.
        EXPECT_EQ(stripNamePrefix(c.name), c.name + c.offset);
    }
    EXPECT_EQ(stripNamePrefix(nullptr), nullptr);
}
