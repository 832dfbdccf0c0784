// The engine's small event-driven XML parser. It reads a stream in pieces
// and calls a handler for the declaration, processing instructions,
// element starts with their attributes, element ends, text and errors.
// Lenient and not validating: no DOCTYPE, no CDATA, attribute values only
// in double quotes, entities decoded only inside attribute values.
#pragma once
#include <cstdint>

class KxStream;

class KxXmlHandler {
public:
    KxXmlHandler() = default;
    virtual ~KxXmlHandler() = default;

    virtual void endDocument() {}
    virtual void endElement(const char* name) { (void)name; }
    // The length counts the terminating zero.
    virtual void onText(const char* text, uint32_t length) {
        (void)text;
        (void)length;
    }
    virtual void onProcessingInstruction(const char* target, const char* data) {
        (void)target;
        (void)data;
    }
    virtual void onXmlDeclaration() {}
    // attributes[2 i] is the name and attributes[2 i + 1] the value of
    // attribute i; both are valid only during the call.
    virtual void startElement(const char* name, const char* const* attributes, int count) {
        (void)name;
        (void)attributes;
        (void)count;
    }
    virtual void onError(const char* message) {
        (void)message;
        mError = 1;
    }

    uint32_t mError = 0;   // a set flag stops the parse with an error
};

class KxXmlReader {
public:
    enum : uint32_t {
        CONVERT_NONE = 0,
        CONVERT_SJIS_TO_UTF8 = 1,
        CONVERT_UTF8_TO_SJIS = 2,
    };
    // The encoding a document declares: by its declaration, or the
    // byte-order mark of UTF-16 (recorded; the text is still read byte by
    // byte).
    enum : uint32_t {
        ENCODING_NONE = 0,
        ENCODING_UTF8 = 1,
        ENCODING_SJIS = 2,
        ENCODING_UTF16LE = 3,
        ENCODING_UTF16BE = 4,
    };
    static constexpr uint32_t kPieceSize = 4096;
    static constexpr uint32_t kTokenSize = 4096;
    static constexpr uint32_t kConvertSize = 24576;
    static constexpr uint32_t kMaxAttributes = 512;
    static constexpr uint32_t kTextLimit = 4095;   // longer text arrives in pieces of at most this length

    KxXmlReader(KxStream* stream, uint32_t mode) : mpStream(stream), mMode(mode) {}
    virtual ~KxXmlReader() = default;
    KxXmlReader(const KxXmlReader&) = delete;
    KxXmlReader& operator=(const KxXmlReader&) = delete;

    // Reads the whole stream: true at its end (after endDocument), false
    // after an error, which the handler has been told through onError.
    virtual bool parse(KxXmlHandler* handler);

    // What the last parse recorded of the document's encoding.
    uint32_t getDeclaredEncoding() const { return mEncoding; }

private:
    KxStream* mpStream;   // not owned
    uint32_t mMode;
    uint32_t mEncoding = ENCODING_NONE;
};
