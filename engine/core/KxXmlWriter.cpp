/*
 * Turns nested startElement, writeAttribute and endElement calls into indented XML held in a fixed
 * buffer. Names and values pass through putEscaped and punctuation through put, and both call
 * flush once 3500 bytes are held. flush converts that piece if the mode asks for it and hands it
 * to the stream. The entry stack remembers whether a start tag still lacks its end, which decides
 * how the element closes. The destructor flushes too, so the stream must outlive the writer.
 */
#include "engine/core/KxXmlWriter.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxTextEncoding.h"

#include <cstring>

namespace {

constexpr int32_t kUtf8BufferSize = 24577;   // three bytes for each buffered byte, and the zero
constexpr int32_t kSjisBufferSize = 4097;

const char kDeclarationText[] = "version=\"1.0\" encoding=\"utf-8\"";

const char* textOrEmpty(const char* text) { return text ? text : ""; }

} // namespace

KxXmlWriter::KxXmlWriter(KxStream* stream, uint32_t mode) : mpStream(stream), mMode(mode) {}

KxXmlWriter::~KxXmlWriter() { flush(); }

// Because this is noexcept, a null return makes the new expression yield null without running the
// constructor.
void* KxXmlWriter::operator new(size_t n) noexcept {
    KxAllocator* a = kxGetAllocator(1);
    return a ? a->alloc(n, 16) : nullptr;
}

void KxXmlWriter::operator delete(void* p) noexcept {
    if (!p) return;
    if (KxAllocator* a = kxGetAllocator(1)) a->free(p);
}

// Does not empty mBuffer: call flush first, or text still held here is left behind.
void KxXmlWriter::flushStream() {
    if (mpStream) mpStream->flush();
}

void KxXmlWriter::put(char c) {
    mBuffer[mLength++] = c;
    // Flushing after the store leaves fewer than 3500 bytes between calls, and the unchecked
    // copies in putEscaped rely on the room above that mark.
    if (mLength >= kFlushMark) flush();
}

void KxXmlWriter::putRaw(const char* text) {
    for (; *text; ++text) put(*text);
}

void KxXmlWriter::putNewline() {
    put('\r');
    put('\n');
}

void KxXmlWriter::putTabs(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) put('\t');
}

// Every source byte adds at most six bytes below the 3500 mark, so the
// buffer never holds more than 3505.
void KxXmlWriter::putEscaped(const char* text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    const size_t n = std::strlen(text);
    // The whole string is classed once, since a high byte cannot be told to be a lead byte without
    // knowing the encoding. In any other class the bytes are copied singly.
    const KxTextClass cls = detectEncoding(text, -1);
    const bool sjis = cls == kTextSjis;
    const bool utf8 = cls == kTextUtf8 || cls == kTextUtf8Bom;
    for (size_t i = 0; i < n;) {
        const uint8_t b = s[i];
        size_t seq = 1;
        if (sjis && ((b >= 0x80 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) seq = 2;
        else if (utf8 && b >= 0xC0) seq = size_t(utf8SequenceLength(b));
        if (seq > 1) {
            // A lead byte at the very end, such as a lone 0x81 in Shift-JIS, is cut to one byte so
            // that the copy does not take in the terminator.
            if (seq > n - i) seq = n - i;
            if (mLength + seq > kFlushMark) flush();   // a character never straddles two flushes
            std::memcpy(mBuffer + mLength, s + i, seq);
            mLength += uint32_t(seq);
            i += seq;
        } else {
            const char* entity = nullptr;
            switch (b) {
            case '"': entity = "&quot;"; break;
            case '&': entity = "&amp;"; break;
            case '\'': entity = "&apos;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            default: break;
            }
            if (entity) {
                const size_t k = std::strlen(entity);
                std::memcpy(mBuffer + mLength, entity, k);
                mLength += uint32_t(k);
            } else if (b < 0x20) {
                static const char kHex[] = "0123456789abcdef";
                std::memcpy(mBuffer + mLength, "&#0x", 4);
                mLength += 4;
                if (b >= 0x10) mBuffer[mLength++] = kHex[b >> 4];
                mBuffer[mLength++] = kHex[b & 0xF];
                mBuffer[mLength++] = ';';
            } else {
                mBuffer[mLength++] = char(b);
            }
            ++i;
        }
        if (mLength >= kFlushMark) flush();
    }
}

void KxXmlWriter::writeDeclaration() {
    putRaw("<?");
    putRaw("xml");
    put(' ');
    putRaw(kDeclarationText);
    putRaw("?>");
    putNewline();
}

void KxXmlWriter::startElement(const char* name) {
    // The 513th nested element only raises mDropped; its end lowers it again before any stacked
    // element can be ended.
    if (mDepth >= kMaxDepth || mDropped) {
        ++mDropped;
        return;
    }
    if (mDepth > 0) {
        Entry& parent = mStack[mDepth - 1];
        if (parent.open) {
            put('>');
            putNewline();
            parent.open = 0;
            // Reached for the first child alone, because open is now 0, so children stays 0 or 1
            // and works as a flag.
            ++parent.children;
        }
    }
    putTabs(mDepth);
    put('<');
    putEscaped(textOrEmpty(name));
    mStack[mDepth] = Entry{name, 1, 0, 0};
    ++mDepth;
}

void KxXmlWriter::writeAttribute(const char* name, const char* value) {
    if (mDropped) return;
    put(' ');
    putEscaped(textOrEmpty(name));
    put('=');
    put('"');
    putEscaped(textOrEmpty(value));
    put('"');
}

void KxXmlWriter::endElement() {
    if (mDropped) {
        --mDropped;
        return;
    }
    if (mDepth == 0) return;
    const Entry& e = mStack[mDepth - 1];
    // A child has already closed this start tag, so a closing tag is needed on its own line; a
    // childless element takes the short form.
    if (e.children) {
        putTabs(mDepth - 1);
        putRaw("</");
        putEscaped(textOrEmpty(e.name));
        put('>');
        putNewline();
    } else if (e.open) {
        put('/');
        put('>');
        putNewline();
    }
    --mDepth;
}

void KxXmlWriter::flush() {
    if (mLength == 0) return;
    const char* out = mBuffer;
    int32_t outLength = int32_t(mLength);
    char* converted = nullptr;
    KxAllocator* temporary = kxGetAllocator(kTemporaryCategory);
    // Each piece is classed by itself, and one that is not in the mode's source encoding goes out
    // as it is.
    const KxTextClass cls = detectEncoding(mBuffer, int32_t(mLength));
    if (temporary && mMode == CONVERT_SJIS_TO_UTF8 && cls == kTextSjis) {
        converted = static_cast<char*>(temporary->alloc(kUtf8BufferSize, 16));
        if (converted) {
            const int32_t r = sjisToUtf8(int32_t(mLength), converted, mBuffer, kUtf8BufferSize);
            // The result counts the terminating zero, which is not written; 1 or less falls back
            // to the unconverted bytes.
            if (r > 1) {
                out = converted;
                outLength = r - 1;
            }
        }
    } else if (temporary && mMode == CONVERT_UTF8_TO_SJIS && (cls == kTextUtf8 || cls == kTextUtf8Bom)) {
        converted = static_cast<char*>(temporary->alloc(kSjisBufferSize, 16));
        if (converted) {
            const int32_t r = utf8ToSjis(int32_t(mLength), mBuffer, converted, kSjisBufferSize);
            if (r > 1) {
                out = converted;
                outLength = r - 1;
            }
        }
    }
    if (mpStream && mpStream->write(out, uint32_t(outLength)) != uint32_t(outLength)) mWriteFailed = true;
    if (converted) temporary->free(converted);
    // Emptied even after a short write: the piece is not retried, and mWriteFailed stays set.
    mLength = 0;
}
