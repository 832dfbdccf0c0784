// Byte-level text helpers: classification of a text as ASCII, Shift-JIS
// (code page 932) or UTF-8, conversion between Shift-JIS and UTF-8, UTF-8
// counting and decoding, Shift-JIS pair tests, and the display form of
// class and member names.
//
// Lengths are byte counts; a negative length means "up to the zero byte".
// No input makes these functions read before the text or past its length.
#pragma once
#include <cstdint>

// One record of the code page 932 table.
struct KxCp932Record {
    uint8_t lead;          // 0 for a single-byte character
    uint8_t trail;         // the second byte, or the single byte
    uint16_t codePoint;    // 0 for codes without a character
    uint8_t utf8[4];       // unused bytes zero
    uint32_t utf8Length;   // 0 for codes without a character
    uint32_t reserved;
};
static_assert(sizeof(KxCp932Record) == 16);

constexpr uint32_t kCp932RecordCount = 7979;
constexpr uint32_t kCp932SingleByteCount = 255;   // 0x01-0xFF, in front of the double-byte records
constexpr uint32_t kCp932CodePointCount = 7516;   // distinct code points in the table

// Sorted by Shift-JIS code.
extern const KxCp932Record kxCp932Table[kCp932RecordCount];
// Indices into kxCp932Table sorted by code point: for each code point the
// first record that holds it, so a search finds what a scan in table order
// would find.
extern const uint16_t kxCp932ByCodePoint[kCp932CodePointCount];

enum KxTextClass : int {
    kTextNeither = 0,
    kTextAscii = 1,
    kTextSjis = 2,
    kTextUtf8Bom = 3,   // UTF-8 starting with EF BB BF
    kTextUtf8 = 4,
};

enum KxSjisKind : int {
    kSjisInvalid = 0,
    kSjisAscii = 1,
    kSjisHalfKana = 2,
    kSjisDoubleByte = 3,
};

// No byte with the high bit set before the length or the first zero byte.
bool isAsciiText(int32_t length, const char* text);
// 1-6 for a byte that leads a sequence, 0 for one that cannot.
int utf8SequenceLength(uint8_t lead);
// Length of the Shift-JIS character starting with first (1 or 2; 0 when
// invalid); pass 0 as second when the text ends after first.
int sjisCharLength(uint8_t first, uint8_t second, KxSjisKind* kind = nullptr);
bool isSjisPair(uint8_t first, uint8_t second);
KxTextClass detectEncoding(const char* text, int32_t length);

// Both return the bytes written plus the closing zero, the size needed when
// dest is null, 0 when destSize is not positive, -1 on failure. A failure
// leaves dest untouched; utf8ToSjis may convert in place (dest == src).
int32_t sjisToUtf8(int32_t length, char* dest, const char* src, int32_t destSize);
int32_t utf8ToSjis(int32_t length, const char* src, char* dest, int32_t destSize);

// Characters counted by lead bytes; 0 when a byte cannot lead a sequence or
// the text ends inside one.
int32_t utf8CharCount(const char* text, int32_t length);
// Decodes at most capacity - 1 characters and a closing 0; returns the count.
// Stops early at a byte sequence that is not UTF-8.
int32_t utf8Decode(const char* text, int32_t length, uint32_t* codePoints, int32_t capacity);

// The display form of a class or member name: "cUnit" -> "Unit",
// "sResource::TypeInfo" -> "TypeInfo", "mpArray" -> "Array".
const char* stripNamePrefix(const char* name);
