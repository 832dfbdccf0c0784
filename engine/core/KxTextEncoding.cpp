#include "engine/core/KxTextEncoding.h"

#include <cstring>

namespace {

using u8 = uint8_t;

int64_t textLength(const char* text, int32_t length) {
    if (!text) return 0;
    return length < 0 ? static_cast<int64_t>(std::strlen(text)) : length;
}

bool isTrailByte(u8 b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// The records are sorted by Shift-JIS code, so a search gives what a scan
// would; single bytes sit at index byte - 1.
const KxCp932Record* findBySjis(u8 lead, u8 trail) {
    if (lead == 0) return trail ? &kxCp932Table[trail - 1] : nullptr;
    const uint32_t code = (uint32_t(lead) << 8) | trail;
    uint32_t lo = kCp932SingleByteCount;
    uint32_t hi = kCp932RecordCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t c = (uint32_t(kxCp932Table[mid].lead) << 8) | kxCp932Table[mid].trail;
        if (c == code) return &kxCp932Table[mid];
        if (c < code) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

// The first record in table order whose UTF-8 bytes are these. Every
// record holds the shortest form of a code point below 0x10000, so the
// code point leads to the only candidate and the bytes must then agree.
const KxCp932Record* findByUtf8(const u8* s, int len) {
    uint32_t cp;
    switch (len) {
    case 1: cp = s[0]; break;
    case 2: cp = (uint32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F); break;
    case 3: cp = (uint32_t(s[0] & 0x0F) << 12) | (uint32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F); break;
    default: return nullptr;
    }
    uint32_t lo = 0;
    uint32_t hi = kCp932CodePointCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const KxCp932Record& r = kxCp932Table[kxCp932ByCodePoint[mid]];
        if (r.codePoint == cp) {
            if (r.utf8Length != uint32_t(len) || std::memcmp(r.utf8, s, size_t(len)) != 0) return nullptr;
            return &r;
        }
        if (r.codePoint < cp) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

// Length of the well-formed UTF-8 sequence at s[i] within n bytes, or 0.
int utf8WellFormed(const u8* s, int64_t i, int64_t n) {
    const int len = utf8SequenceLength(s[i]);
    if (len == 0 || len > n - i) return 0;
    for (int k = 1; k < len; ++k)
        if (s[i + k] < 0x80 || s[i + k] > 0xBF) return 0;
    return len;
}

// Checked against INT32_MAX so that results stay representable.
constexpr int64_t kMaxResult = 0x7FFFFFFF;

// Both conversions run two passes: the first measures and validates, the
// second writes only when everything fits, so a failure leaves the
// destination as it was. step(s, n, i, out, write) converts the character
// at s[i], adds its output length to out (writing it at dest + out when
// write is set) and returns the bytes it took, 0 when the text is invalid.
template <class Step>
int32_t convertInTwoPasses(int32_t length, const char* src, char* dest, int32_t destSize, Step step) {
    if (!src) return -1;
    if (dest && destSize <= 0) return 0;
    const u8* s = reinterpret_cast<const u8*>(src);
    const int64_t n = textLength(src, length);

    for (int pass = 0; pass < 2; ++pass) {
        int64_t out = 0;
        for (int64_t i = 0; i < n;) {
            const int len = step(s, n, i, out, pass != 0);
            if (len == 0) return -1;
            i += len;
        }
        if (pass) {
            dest[out] = 0;
            return int32_t(out + 1);
        }
        if (out + 1 > kMaxResult) return -1;
        if (!dest) return int32_t(out + 1);
        if (out + 1 > destSize) return -1;
    }
    return -1;
}

} // namespace

bool isAsciiText(int32_t length, const char* text) {
    if (!text) return true;
    const u8* s = reinterpret_cast<const u8*>(text);
    for (int64_t i = 0; length < 0 || i < length; ++i) {
        if (s[i] == 0) break;
        if (s[i] & 0x80) return false;
    }
    return true;
}

int utf8SequenceLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    if (lead < 0xFE) return 6;
    return 0;
}

int sjisCharLength(uint8_t first, uint8_t second, KxSjisKind* kind) {
    KxSjisKind k = kSjisInvalid;
    int len = 0;
    if (first < 0x80) {
        k = kSjisAscii;
        len = 1;
    } else if (first >= 0xA1 && first <= 0xDF) {
        k = kSjisHalfKana;
        len = 1;
    } else if (((first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xEF) || (first >= 0xFA && first <= 0xFC)) &&
               isTrailByte(second)) {
        // The lead bytes the table holds: the user-defined area 0xF0-0xF9 is
        // invalid, the IBM rows 0xFA-0xFC are not.
        k = kSjisDoubleByte;
        len = 2;
    }
    if (kind) *kind = k;
    return len;
}

bool isSjisPair(uint8_t first, uint8_t second) {
    return ((first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xFC)) && isTrailByte(second);
}

KxTextClass detectEncoding(const char* text, int32_t length) {
    if (isAsciiText(length, text)) return kTextAscii;
    const u8* s = reinterpret_cast<const u8*>(text);
    const int64_t n = textLength(text, length);

    bool sjisOk = true;
    int64_t sjisCount = 0;
    for (int64_t i = 0; i < n;) {
        KxSjisKind kind;
        const int len = sjisCharLength(s[i], i + 1 < n ? s[i + 1] : 0, &kind);
        if (len == 0) {
            sjisOk = false;
            break;
        }
        if (kind == kSjisDoubleByte) sjisCount += 2;
        i += len;
    }

    bool utf8Ok = true;
    int64_t utf8Count = 0;
    for (int64_t i = 0; i < n;) {
        const int len = utf8WellFormed(s, i, n);
        if (len == 0) {
            utf8Ok = false;
            break;
        }
        utf8Count += len;
        i += len;
    }

    if (utf8Ok && utf8Count >= sjisCount)
        return (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) ? kTextUtf8Bom : kTextUtf8;
    return sjisOk ? kTextSjis : kTextNeither;
}

int32_t sjisToUtf8(int32_t length, char* dest, const char* src, int32_t destSize) {
    auto step = [dest](const u8* s, int64_t n, int64_t i, int64_t& out, bool write) {
        KxSjisKind kind;
        const int len = sjisCharLength(s[i], i + 1 < n ? s[i + 1] : 0, &kind);
        if (len == 0) return 0;
        if (kind == kSjisAscii) {
            if (write) dest[out] = char(s[i]);
            ++out;
        } else {
            const KxCp932Record* r = kind == kSjisDoubleByte ? findBySjis(s[i], s[i + 1]) : findBySjis(0, s[i]);
            // A character the table lacks is dropped.
            if (r && r->utf8Length) {
                if (write) std::memcpy(dest + out, r->utf8, r->utf8Length);
                out += r->utf8Length;
            }
        }
        return len;
    };
    return convertInTwoPasses(length, src, dest, destSize, step);
}

// Shift-JIS is never longer than the UTF-8 it comes from and each sequence
// is read before its bytes are written, so dest may be src.
int32_t utf8ToSjis(int32_t length, const char* src, char* dest, int32_t destSize) {
    auto step = [dest](const u8* s, int64_t n, int64_t i, int64_t& out, bool write) {
        const int len = utf8SequenceLength(s[i]);
        // A byte that cannot lead would match the empty records and never
        // advance: it fails, like a sequence cut off by the end.
        if (len == 0 || len > n - i) return 0;
        const KxCp932Record* r = findByUtf8(s + i, len);
        if (!r) return 0;
        if (write) {
            const u8 lead = r->lead;
            const u8 trail = r->trail;
            if (lead) dest[out++] = char(lead);
            dest[out++] = char(trail);
        } else {
            out += r->lead ? 2 : 1;
        }
        return len;
    };
    return convertInTwoPasses(length, src, dest, destSize, step);
}

int32_t utf8CharCount(const char* text, int32_t length) {
    if (!text) return 0;
    const u8* s = reinterpret_cast<const u8*>(text);
    int64_t count = 0;
    for (int64_t i = 0; length < 0 ? s[i] != 0 : i < length; ++count) {
        const int len = utf8SequenceLength(s[i]);
        if (len == 0) return 0;
        // Step over the sequence only as far as the text goes.
        for (int k = 1; k < len; ++k) {
            if (length < 0 ? s[i + k] == 0 : i + k >= length) return 0;
        }
        i += len;
    }
    return count > kMaxResult ? 0 : int32_t(count);
}

int32_t utf8Decode(const char* text, int32_t length, uint32_t* codePoints, int32_t capacity) {
    if (!codePoints || capacity <= 0) return 0;
    const u8* s = reinterpret_cast<const u8*>(text);
    const int64_t n = textLength(text, length);
    static constexpr u8 kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    int32_t count = 0;
    for (int64_t i = 0; i < n && count < capacity - 1;) {
        const int len = utf8WellFormed(s, i, n);
        if (len == 0) break;
        uint32_t cp = s[i] & kLeadMask[len];
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        codePoints[count++] = cp;
        i += len;
    }
    codePoints[count] = 0;
    return count;
}

const char* stripNamePrefix(const char* name) {
    if (!name || name[0] == 0 || name[1] == 0) return name;
    const char first = name[0];
    const char second = name[1];
    if (first >= 'a' && first <= 'z' && second >= 'A' && second <= 'Z') {
        if (std::strchr("cnrstu", first)) {
            if (const char* colon = std::strrchr(name, ':')) return colon + 1;
        }
        return name + 1;
    }
    if (first == 'm' && second == 'p' && name[2] >= 'A' && name[2] <= 'Z') return name + 2;
    return name;
}
