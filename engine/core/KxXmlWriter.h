// Writes indented XML text to a stream: one element per line, CR LF line
// ends, one tab per enclosing element, markup characters escaped and
// multi-byte characters kept whole. Output is buffered and handed to the
// stream in pieces of about 3500 bytes, converted on the way when asked.
#pragma once
#include <cstddef>
#include <cstdint>

class KxStream;

class KxXmlWriter {
public:
    enum : uint32_t {
        CONVERT_NONE = 0,
        CONVERT_SJIS_TO_UTF8 = 1,
        CONVERT_UTF8_TO_SJIS = 2,
    };
    static constexpr uint32_t kMaxDepth = 512;
    static constexpr uint32_t kBufferSize = 4096;
    static constexpr uint32_t kFlushMark = 3500;

    KxXmlWriter(KxStream* stream, uint32_t mode);
    virtual ~KxXmlWriter();   // flushes what is buffered
    KxXmlWriter(const KxXmlWriter&) = delete;
    KxXmlWriter& operator=(const KxXmlWriter&) = delete;

    // The stream's own flush.
    virtual void flushStream();

    void writeDeclaration();
    // The name is not copied: it must stay valid until its element ends.
    void startElement(const char* name);
    // Only while the current start tag is open.
    void writeAttribute(const char* name, const char* value);
    void endElement();
    void flush();

    uint32_t getDepth() const { return mDepth; }
    // True once the stream took fewer bytes than a flush gave it.
    bool hasWriteFailed() const { return mWriteFailed; }

    // A writer made on the heap comes from GLOBAL.
    static void* operator new(size_t n) noexcept;
    static void operator delete(void* p) noexcept;

private:
    struct Entry {
        const char* name;
        uint8_t open;       // start tag still open
        uint8_t reserved;   // always 0
        uint16_t children;
    };

    void put(char c);
    void putRaw(const char* text);
    void putNewline();
    void putTabs(uint32_t n);
    void putEscaped(const char* text);

    KxStream* mpStream;   // not owned
    Entry mStack[kMaxDepth];
    uint32_t mDepth = 0;
    bool mWriteFailed = false;
    // Elements started beyond the stack are dropped with their attributes
    // and ends, so that the text written stays balanced.
    uint32_t mDropped = 0;
    char mBuffer[kBufferSize];
    uint32_t mLength = 0;
    uint32_t mMode;
};
