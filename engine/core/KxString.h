// Reference-counted, immutable strings. A KxString is one pointer to a
// shared block {count, length, characters, zero}; null is the empty string.
#pragma once
#include <cstdarg>
#include <cstdint>

extern const char kxEmptyText[1];

class KxString {
public:
    static constexpr uint32_t kFormatMax = 1023;

    constexpr KxString() = default;
    KxString(const char* text);
    KxString(const KxString& other);
    KxString(KxString&& other) noexcept : mpBlock(other.mpBlock) { other.mpBlock = nullptr; }
    ~KxString();

    KxString& operator=(const KxString& other) {
        copyAssign(other);
        return *this;
    }
    KxString& operator=(KxString&& other) noexcept;
    KxString& operator=(const char* text) {
        assign(text);
        return *this;
    }

    void copyAssign(const KxString& other);
    void assign(const char* text);
    KxString& format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    KxString& formatV(const char* fmt, va_list args);
    static KxString concat(const KxString& a, const KxString& b);
    void append(const KxString& other);
    KxString concatCString(const char* text) const;
    static int compareChars(const KxString& s, const KxString& t);
    int compareCString(const char* text) const;

    const char* c_str() const { return mpBlock ? mpBlock->chars() : kxEmptyText; }
    uint32_t length() const { return mpBlock ? mpBlock->length : 0; }
    bool isEmpty() const { return mpBlock == nullptr; }
    int32_t getRefCount() const { return mpBlock ? mpBlock->count : 0; }
    const void* getBlock() const { return mpBlock; }

    friend bool operator==(const KxString& a, const KxString& b);

private:
    struct Block {
        int32_t count;
        uint32_t length;
        char* chars() { return reinterpret_cast<char*>(this) + 8; }   // characters follow the two words
    };
    static Block* build(const char* text, uint32_t length);
    void release();

    Block* mpBlock = nullptr;
};

// Case-free search of pattern in text; null when absent or pattern empty.
const char* strFindNoCase(const char* text, const char* pattern);
// Copies text with its zero to dest; returns the source position after it.
const char* strCopyNext(char* dest, const char* text);
