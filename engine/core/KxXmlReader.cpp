#include "engine/core/KxXmlReader.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxString.h"
#include "engine/core/KxTextEncoding.h"

#include <cstring>

namespace {

constexpr uint32_t kLookAhead = 2048;
constexpr uint32_t kConvertBuffers = 3;
const char kUnknownError[] = "Unknown error.";

enum State : uint8_t {
    S_START,
    S_BOM_FF,
    S_BOM_FE,
    S_OUTSIDE,
    S_TAG_OPEN,
    S_TAG_OPEN_SPACE,
    S_ELEMENT_NAME,
    S_ATTRIBUTE_GAP,
    S_ATTRIBUTE_NAME,
    S_BEFORE_VALUE,
    S_VALUE_FIRST,
    S_VALUE,
    S_AFTER_VALUE,
    S_EMPTY_CLOSE,
    S_END_TAG_START,
    S_END_TAG_NAME,
    S_CONTENT,
    S_PI_OPEN,
    S_PI_TARGET,
    S_PI_DATA,
    S_PI_END,
    S_DECLARATION,
    S_VERSION_QUOTE,
    S_VERSION_VALUE,
    S_ENCODING_QUOTE,
    S_ENCODING_VALUE,
    S_BANG,
    S_SKIP_TO_GT,
    S_COMMENT_OPEN,
    S_COMMENT,
    S_COMMENT_DASH,
    S_COMMENT_END,
    S_ENTITY,
    S_ENTITY_A,
    S_CHAR_REF,
    S_CHAR_REF_ZERO,   // a '0' that may start "0x"
    S_DEC_REF,
    S_HEX_REF,
    S_ENTITY_TAIL,
};

// Bytes that end a run in the scanning states.
enum : uint8_t {
    STOP_VALUE = 1,          // '"' '&'
    STOP_ATTRIBUTE = 2,      // '=' space
    STOP_ELEMENT = 4,        // space '/' '>'
    STOP_CONTENT = 8,        // space '<'
    STOP_END_NAME = 16,      // space '>'
    STOP_PI_TARGET = 32,     // space
    STOP_HEX = 64,           // not a hexadecimal digit
};

constexpr bool isSpace(uint8_t b) { return b < 0x21; }

struct StopTable {
    uint8_t v[256];
    constexpr StopTable() : v() {
        for (int i = 0; i < 256; ++i) {
            uint8_t f = 0;
            const bool space = i < 0x21;
            if (i == '"' || i == '&') f |= STOP_VALUE;
            if (i == '=' || space) f |= STOP_ATTRIBUTE;
            if (space || i == '/' || i == '>') f |= STOP_ELEMENT;
            if (space || i == '<') f |= STOP_CONTENT;
            if (space || i == '>') f |= STOP_END_NAME;
            if (space) f |= STOP_PI_TARGET;
            if (!((i >= '0' && i <= '9') || (i >= 'a' && i <= 'f') || (i >= 'A' && i <= 'F'))) f |= STOP_HEX;
            v[i] = f;
        }
    }
};
constexpr StopTable kStop;

int hexValue(uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return b - 'A' + 10;
}

struct Storage {
    uint8_t input[2][KxXmlReader::kPieceSize];
    char token[KxXmlReader::kTokenSize];
    char convert[kConvertBuffers * KxXmlReader::kConvertSize];   // converted attribute copies, one after another
    const char* attributes[2 * KxXmlReader::kMaxAttributes];
};

class Parser {
public:
    Parser(KxStream* stream, uint32_t mode, KxXmlHandler* handler, Storage* storage)
        : mpStream(stream), mpHandler(handler), mpStore(storage), mTok(storage->token), mMode(mode) {}

    // False on any error; the caller reports it.
    bool run();
    uint32_t encoding() const { return mEncoding; }

private:
    bool readPiece();
    void lookAhead();
    bool step();

    // Token buffer. Every byte and every terminator is checked against its
    // size: a token that does not fit is an error, whatever the input.
    bool push(char c) {
        if (mTokLen >= KxXmlReader::kTokenSize) return false;
        mTok[mTokLen++] = c;
        return true;
    }
    bool append(const uint8_t* src, size_t n) {
        if (n > KxXmlReader::kTokenSize - mTokLen) return false;
        std::memcpy(mTok + mTokLen, src, n);
        mTokLen += uint32_t(n);
        return true;
    }
    bool terminate() { return push(0); }
    // Appends the bytes before the next one of the stop class; p stops there.
    bool appendUntil(const uint8_t*& p, const uint8_t* e, uint8_t stop) {
        const uint8_t* s = p;
        while (s < e && !(kStop.v[*s] & stop)) ++s;
        if (!append(p, size_t(s - p))) return false;
        p = s;
        return true;
    }
    // Appends the bytes before the next c; p stops there.
    bool appendUntilByte(const uint8_t*& p, const uint8_t* e, uint8_t c) {
        const uint8_t* s = static_cast<const uint8_t*>(std::memchr(p, c, size_t(e - p)));
        if (!s) s = e;
        if (!append(p, size_t(s - p))) return false;
        p = s;
        return true;
    }
    // Moves p past the next c; false, with p at the end, when there is none.
    static bool skipPast(const uint8_t*& p, const uint8_t* e, uint8_t c) {
        const void* q = std::memchr(p, c, size_t(e - p));
        p = q ? static_cast<const uint8_t*>(q) + 1 : e;
        return q != nullptr;
    }
    bool countAttribute();
    bool deliverStart();
    bool enterContent();
    bool convertAttributes();
    bool textAppend(const uint8_t* src, size_t n);
    bool textSpace();
    bool splitText();
    bool deliverText();
    bool ok() const { return mpHandler->mError == 0; }

    KxStream* mpStream;
    KxXmlHandler* mpHandler;
    Storage* mpStore;
    char* mTok;
    uint32_t mMode;
    uint32_t mEncoding = KxXmlReader::ENCODING_NONE;

    const uint8_t* mP = nullptr;   // next byte of the current piece
    const uint8_t* mE = nullptr;   // end of the current piece
    uint32_t mCurrent = 0;         // input buffer in use
    bool mEnded = false;           // the stream gave 0 bytes once; it is not read again

    State mState = S_START;
    uint32_t mTokLen = 0;
    uint32_t mAttrCount = 0;
    uint32_t mAttrName = 0;    // token offset of the attribute name being read
    uint32_t mAttrValue = 0;   // token offset of its value
    uint32_t mPiData = 0;      // token offset of the processing instruction's data
    uint32_t mRefValue = 0;    // character reference being read
    uint32_t mRefDigits = 0;
    bool mLastSpace = false;   // the text's last byte came from a run of spaces
};

bool Parser::readPiece() {
    if (mEnded || !mpStream) return false;
    uint8_t* buffer = mpStore->input[mCurrent];
    uint32_t n = mpStream->read(buffer, KxXmlReader::kPieceSize);
    if (n > KxXmlReader::kPieceSize) n = KxXmlReader::kPieceSize;
    if (n == 0) {
        mEnded = true;
        return false;
    }
    mP = buffer;
    mE = buffer + n;
    return true;
}

// At the first byte of an attribute value, a short remainder of the piece
// moves to the other buffer and the stream tops it up to a full piece.
void Parser::lookAhead() {
    const size_t rem = size_t(mE - mP);
    if (rem >= kLookAhead || mEnded || !mpStream) return;
    uint8_t* other = mpStore->input[mCurrent ^ 1];
    if (rem) std::memcpy(other, mP, rem);
    const uint32_t room = KxXmlReader::kPieceSize - uint32_t(rem);
    uint32_t n = mpStream->read(other + rem, room);
    if (n > room) n = room;
    if (n == 0) mEnded = true;
    mCurrent ^= 1;
    mP = other;
    mE = other + rem + n;
}

bool Parser::countAttribute() {
    // A 513th attribute is an error rather than a write past the table.
    if (mAttrCount >= KxXmlReader::kMaxAttributes) return false;
    mpStore->attributes[2 * mAttrCount] = mTok + mAttrName;
    mpStore->attributes[2 * mAttrCount + 1] = mTok + mAttrValue;
    ++mAttrCount;
    return true;
}

// True when some byte of the element's tokens has its high bit set.
bool anyHighByte(const char* text, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, text + i, 8);
        if (w & 0x8080808080808080ull) return true;
    }
    for (; i < n; ++i)
        if (uint8_t(text[i]) & 0x80) return true;
    return false;
}

bool Parser::convertAttributes() {
    if (mMode != KxXmlReader::CONVERT_SJIS_TO_UTF8 && mMode != KxXmlReader::CONVERT_UTF8_TO_SJIS) return true;
    if (!anyHighByte(mTok, mTokLen)) return true;   // all ASCII: nothing converts
    size_t used = 0;
    const size_t capacity = sizeof mpStore->convert;
    for (uint32_t i = 0; i < 2 * mAttrCount; ++i) {
        const char* text = mpStore->attributes[i];
        if (isAsciiText(-1, text)) continue;
        const KxTextClass cls = detectEncoding(text, -1);
        if (mMode == KxXmlReader::CONVERT_SJIS_TO_UTF8 && cls == kTextSjis) {
            const int32_t need = sjisToUtf8(-1, nullptr, text, 0);
            if (need <= 0) continue;   // a text that does not convert stays as it is
            if (size_t(need) > capacity - used) return false;   // full conversion buffers are an error too
            char* dest = mpStore->convert + used;
            if (sjisToUtf8(-1, dest, text, need) > 0) {
                mpStore->attributes[i] = dest;
                used += size_t(need);
            }
        } else if (mMode == KxXmlReader::CONVERT_UTF8_TO_SJIS && (cls == kTextUtf8 || cls == kTextUtf8Bom)) {
            // In place: Shift-JIS is never longer than its UTF-8, and the
            // text lies in the token buffer.
            char* t = mTok + (text - mTok);
            utf8ToSjis(-1, t, t, int32_t(std::strlen(t) + 1));
        }
    }
    return true;
}

// Every token a start refers to is terminated already; bytes pending
// after a value belong to none.
bool Parser::deliverStart() {
    if (!convertAttributes()) return false;
    mpHandler->startElement(mTok, mpStore->attributes, int(mAttrCount));
    return ok();
}

// A start tag has closed: the handler has its element, its content follows.
bool Parser::enterContent() {
    if (!deliverStart()) return false;
    mTokLen = 0;
    mLastSpace = false;
    mState = S_CONTENT;
    return true;
}

bool Parser::deliverText() {
    const bool blank = mTokLen == 0 || (mTokLen == 1 && mTok[0] == ' ');
    if (blank) return true;
    mTok[mTokLen] = 0;
    mpHandler->onText(mTok, mTokLen + 1);
    return ok();
}

// The text has reached its limit: deliver it up to and with its last
// space, keep the rest. A text without a space goes whole.
bool Parser::splitText() {
    uint32_t cut = mTokLen;
    for (uint32_t i = mTokLen; i > 0; --i) {
        if (mTok[i - 1] == ' ') {
            cut = i;
            break;
        }
    }
    const char kept = mTok[cut];
    mTok[cut] = 0;
    mpHandler->onText(mTok, cut + 1);
    mTok[cut] = kept;
    std::memmove(mTok, mTok + cut, mTokLen - cut);
    mTokLen -= cut;
    return ok();
}

bool Parser::textAppend(const uint8_t* src, size_t n) {
    while (n) {
        size_t k = KxXmlReader::kTextLimit - mTokLen;
        if (k > n) k = n;
        std::memcpy(mTok + mTokLen, src, k);
        mTokLen += uint32_t(k);
        src += k;
        n -= k;
        if (mTokLen == KxXmlReader::kTextLimit && !splitText()) return false;
    }
    mLastSpace = false;
    return true;
}

bool Parser::textSpace() {
    if (mLastSpace) return true;
    mLastSpace = true;
    mTok[mTokLen++] = ' ';
    if (mTokLen == KxXmlReader::kTextLimit) return splitText();
    return true;
}

// Handles the bytes of the current piece while the state lasts; at least
// one byte.
bool Parser::step() {
    const uint8_t* p = mP;
    const uint8_t* const e = mE;
    const uint8_t b = *p;
    switch (mState) {
    case S_START:
        if (b == 0xFF) {
            mState = S_BOM_FF;
            ++p;
            break;
        }
        if (b == 0xFE) {
            mState = S_BOM_FE;
            ++p;
            break;
        }
        mState = S_OUTSIDE;
        return true;   // the byte is read again outside
    case S_BOM_FF:
    case S_BOM_FE:
        if (mState == S_BOM_FF && b == 0xFE) {
            mEncoding = KxXmlReader::ENCODING_UTF16LE;
            ++p;
        } else if (mState == S_BOM_FE && b == 0xFF) {
            mEncoding = KxXmlReader::ENCODING_UTF16BE;
            ++p;
        }
        mState = S_OUTSIDE;
        break;
    case S_OUTSIDE:
        if (skipPast(p, e, '<')) mState = S_TAG_OPEN;
        break;
    case S_TAG_OPEN:
        ++p;
        if (b == '?') mState = S_PI_OPEN;
        else if (b == '!') mState = S_BANG;
        else if (b == '/') mState = S_END_TAG_START;
        else if (isSpace(b)) mState = S_TAG_OPEN_SPACE;
        else {
            mTokLen = 0;
            mAttrCount = 0;
            mTok[mTokLen++] = char(b);
            mState = S_ELEMENT_NAME;
        }
        break;
    case S_TAG_OPEN_SPACE:
        while (p < e && isSpace(*p)) ++p;
        if (p < e) {
            mTokLen = 0;
            mAttrCount = 0;
            mTok[mTokLen++] = char(*p++);
            mState = S_ELEMENT_NAME;
        }
        break;
    case S_ELEMENT_NAME: {
        if (!appendUntil(p, e, STOP_ELEMENT)) return false;
        if (p == e) break;
        const uint8_t c = *p++;
        if (!terminate()) return false;
        if (c == '/') {
            mState = S_EMPTY_CLOSE;
        } else if (c == '>') {
            if (!enterContent()) return false;
        } else {
            mState = S_ATTRIBUTE_GAP;
        }
        break;
    }
    case S_ATTRIBUTE_GAP:
        while (p < e && isSpace(*p)) ++p;
        if (p == e) break;
        if (*p == '/') {
            ++p;
            mState = S_EMPTY_CLOSE;
        } else if (*p == '>') {
            ++p;
            if (!enterContent()) return false;
        } else {
            mAttrName = mTokLen;
            if (!push(char(*p++))) return false;
            mState = S_ATTRIBUTE_NAME;
        }
        break;
    case S_ATTRIBUTE_NAME: {
        if (!appendUntil(p, e, STOP_ATTRIBUTE)) return false;
        if (p == e) break;
        ++p;
        if (!terminate()) return false;
        mState = S_BEFORE_VALUE;
        break;
    }
    case S_BEFORE_VALUE:
        if (skipPast(p, e, '"')) mState = S_VALUE_FIRST;
        break;
    case S_VALUE_FIRST:
        ++p;
        mAttrValue = mTokLen;
        if (b == '"') {
            if (!terminate() || !countAttribute()) return false;
            mState = S_AFTER_VALUE;
        } else if (b == '&') {
            mState = S_ENTITY;
        } else {
            if (!push(char(b))) return false;
            mState = S_VALUE;
        }
        break;
    case S_VALUE: {
        if (!appendUntil(p, e, STOP_VALUE)) return false;
        if (p == e) break;
        if (*p++ == '"') {
            if (!terminate() || !countAttribute()) return false;
            mState = S_AFTER_VALUE;
        } else {
            mState = S_ENTITY;
        }
        break;
    }
    case S_AFTER_VALUE:
        ++p;
        if (b == '/') mState = S_EMPTY_CLOSE;
        else if (b == '>') {
            if (!enterContent()) return false;
        } else if (isSpace(b)) mState = S_ATTRIBUTE_GAP;
        else if (!push(char(b))) return false;   // an attribute must follow a space
        break;
    case S_EMPTY_CLOSE:
        ++p;
        if (b != '>') return false;
        if (!deliverStart()) return false;
        mpHandler->endElement(mTok);
        if (!ok()) return false;
        mState = S_OUTSIDE;
        break;
    case S_END_TAG_START:
        while (p < e && isSpace(*p)) ++p;
        if (p < e) {
            mTokLen = 0;
            mTok[mTokLen++] = char(*p++);
            mState = S_END_TAG_NAME;
        }
        break;
    case S_END_TAG_NAME: {
        for (;;) {
            if (!appendUntil(p, e, STOP_END_NAME)) return false;
            while (p < e && isSpace(*p)) ++p;   // spaces in an end tag are ignored
            if (p == e || *p == '>') break;
        }
        if (p == e) break;
        ++p;
        if (!terminate()) return false;
        mpHandler->endElement(mTok);
        if (!ok()) return false;
        mState = S_OUTSIDE;
        break;
    }
    case S_CONTENT:
        while (p < e) {
            const uint8_t* s = p;
            while (s < e && !(kStop.v[*s] & STOP_CONTENT)) ++s;
            if (s != p && !textAppend(p, size_t(s - p))) return false;
            p = s;
            if (p == e) break;
            const uint8_t c = *p++;
            if (c == '<') {
                if (!deliverText()) return false;
                mState = S_TAG_OPEN;
                break;
            }
            if (!textSpace()) return false;
        }
        break;
    case S_PI_OPEN:
        ++p;
        if (b == 'x') {
            mpHandler->onXmlDeclaration();
            if (!ok()) return false;
            mState = S_DECLARATION;
        } else {
            mTokLen = 0;
            mTok[mTokLen++] = char(b);
            mState = S_PI_TARGET;
        }
        break;
    case S_PI_TARGET: {
        if (!appendUntil(p, e, STOP_PI_TARGET)) return false;
        if (p == e) break;
        ++p;
        if (!terminate()) return false;
        mPiData = mTokLen;
        mState = S_PI_DATA;
        break;
    }
    case S_PI_DATA: {
        if (!appendUntilByte(p, e, '?')) return false;
        if (p == e) break;
        ++p;
        if (!terminate()) return false;
        mpHandler->onProcessingInstruction(mTok, mTok + mPiData);
        if (!ok()) return false;
        mState = S_PI_END;
        break;
    }
    case S_DECLARATION:
        ++p;
        if (b == '>') mState = S_OUTSIDE;
        else if (b == 'v') mState = S_VERSION_QUOTE;
        else if (b == 'e') mState = S_ENCODING_QUOTE;
        break;
    case S_VERSION_QUOTE:
    case S_VERSION_VALUE:
    case S_ENCODING_QUOTE:
        if (!skipPast(p, e, '"')) break;
        if (mState == S_VERSION_QUOTE) mState = S_VERSION_VALUE;
        else if (mState == S_VERSION_VALUE) mState = S_DECLARATION;   // the version is not used
        else {
            mTokLen = 0;
            mState = S_ENCODING_VALUE;
        }
        break;
    case S_ENCODING_VALUE: {
        if (!appendUntilByte(p, e, '"')) return false;
        if (p == e) break;
        ++p;
        if (!terminate()) return false;
        if (strFindNoCase(mTok, "shift-jis")) mEncoding = KxXmlReader::ENCODING_SJIS;
        else if (strFindNoCase(mTok, "utf-8")) mEncoding = KxXmlReader::ENCODING_UTF8;
        mState = S_DECLARATION;
        break;
    }
    case S_BANG:
        ++p;
        mState = b == '-' ? S_COMMENT_OPEN : S_SKIP_TO_GT;
        break;
    case S_COMMENT_OPEN:
        // "<!-" without its second dash is an unknown construct like any other.
        ++p;
        mState = b == '-' ? S_COMMENT : S_SKIP_TO_GT;
        break;
    case S_COMMENT:
        if (skipPast(p, e, '-')) mState = S_COMMENT_DASH;
        break;
    case S_COMMENT_DASH:
        ++p;
        mState = b == '-' ? S_COMMENT_END : S_COMMENT;
        break;
    case S_PI_END:
    case S_COMMENT_END:
    case S_SKIP_TO_GT:
        if (skipPast(p, e, '>')) mState = S_OUTSIDE;
        break;
    case S_ENTITY:
        ++p;
        if (b == 'l' || b == 'g' || b == 'q') {
            if (!push(b == 'l' ? '<' : b == 'g' ? '>' : '"')) return false;
            mState = S_ENTITY_TAIL;
        } else if (b == 'a') {
            mState = S_ENTITY_A;
        } else if (b == '#') {
            mRefValue = 0;
            mRefDigits = 0;
            mState = S_CHAR_REF;
        } else {
            return false;
        }
        break;
    case S_ENTITY_A:
        ++p;
        if (b != 'm' && b != 'p') return false;
        if (!push(b == 'm' ? '&' : '\'')) return false;
        mState = S_ENTITY_TAIL;
        break;
    case S_CHAR_REF:
        ++p;
        if (b == '0') mState = S_CHAR_REF_ZERO;
        else if (b == 'x' || b == 'X') mState = S_HEX_REF;
        else if (b >= '1' && b <= '9') {
            mRefValue = uint32_t(b - '0');
            mRefDigits = 1;
            mState = S_DEC_REF;
        } else {
            return false;
        }
        break;
    case S_CHAR_REF_ZERO:
        if (b == 'x' || b == 'X') {
            ++p;
            mState = S_HEX_REF;
        } else {
            mRefValue = 0;   // the '0' was a decimal digit; this byte is read as the next one
            mRefDigits = 1;
            mState = S_DEC_REF;
        }
        break;
    case S_DEC_REF:
        ++p;
        if (b == ';') {
            // A byte cannot hold more than 255: anything above is an error, not a wrapped value.
            if (mRefValue > 0xFF || !push(char(mRefValue))) return false;
            mState = S_VALUE;
        } else if (b >= '0' && b <= '9' && mRefDigits < 3) {
            mRefValue = mRefValue * 10 + uint32_t(b - '0');
            ++mRefDigits;
        } else {
            return false;
        }
        break;
    case S_HEX_REF:
        ++p;
        if (b == ';') {
            // "&#x;" names no byte.
            if (mRefDigits == 0 || !push(char(mRefValue))) return false;
            mState = S_VALUE;
        } else if (!(kStop.v[b] & STOP_HEX) && mRefDigits < 2) {
            mRefValue = mRefValue * 16 + uint32_t(hexValue(b));
            ++mRefDigits;
        } else {
            return false;
        }
        break;
    case S_ENTITY_TAIL:
        if (skipPast(p, e, ';')) mState = S_VALUE;
        break;
    }
    mP = p;
    return true;
}

bool Parser::run() {
    if (!ok()) return false;
    for (;;) {
        if (mState == S_VALUE_FIRST) lookAhead();
        if (mP == mE && !readPiece()) break;
        if (!step()) return false;
    }
    // A flag the handler set during the last event is an error too.
    if (!ok()) return false;
    mpHandler->endDocument();
    return true;
}

} // namespace

bool KxXmlReader::parse(KxXmlHandler* handler) {
    if (!handler) return false;
    mEncoding = ENCODING_NONE;
    KxAllocator* temporary = kxGetAllocator(kTemporaryCategory);
    auto* storage = temporary ? static_cast<Storage*>(temporary->alloc(sizeof(Storage), 16)) : nullptr;
    if (!storage) {
        // No working storage: reported like any failure.
        handler->onError(kUnknownError);
        return false;
    }
    bool result;
    {
        Parser parser(mpStream, mMode, handler, storage);
        result = parser.run();
        mEncoding = parser.encoding();
    }
    if (!result) handler->onError(kUnknownError);
    temporary->free(storage);
    return result;
}
