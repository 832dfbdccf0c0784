/*
 * Copies of a string share one heap block: copying raises its count, and the release that brings
 * the count to zero frees it. Blocks are made in build and concat, both from the string allocator
 * that release gives them back to. Once a string holds a block its characters stay as they are, so
 * assign, formatV and append put another block in place instead of editing. The count is changed
 * atomically but the pointer to the block is not, so two threads may hold copies, yet must not
 * change one KxString object at once.
 */
#include "engine/core/KxString.h"

#include "engine/core/KxAllocator.h"
#include "platform/base/Sync.h"

#include <cctype>
#include <cstdio>
#include <cstring>

const char kxEmptyText[1] = {0};


KxString::Block* KxString::build(const char* text, uint32_t length) {
    // Empty text gets no block, which lets isEmpty and operator== go by the pointer alone.
    if (length == 0) return nullptr;
    KxAllocator* a = kxGetStringAllocator();
    // The characters start at byte 8 and a zero follows them: "abc" asks for 15 bytes and uses 12.
    auto* b = static_cast<Block*>(a ? a->alloc(size_t(length) + 12, 16) : nullptr);
    if (!b) return nullptr;   // no memory: the empty string
    b->count = 1;
    b->length = length;
    std::memcpy(b->chars(), text, length);
    b->chars()[length] = 0;
    return b;
}

void KxString::release() {
    if (mpBlock && plat::interlockedDecrement(mpBlock->count) == 0) {
        if (KxAllocator* a = kxGetStringAllocator()) a->free(mpBlock);
    }
    mpBlock = nullptr;
}

KxString::KxString(const char* text) { assign(text); }

KxString::KxString(const KxString& other) : mpBlock(other.mpBlock) {
    if (mpBlock) plat::interlockedIncrement(mpBlock->count);
}

KxString::~KxString() { release(); }

KxString& KxString::operator=(KxString&& other) noexcept {
    if (this != &other) {
        release();
        mpBlock = other.mpBlock;
        // The reference has moved, so other must not release it again in its destructor.
        other.mpBlock = nullptr;
    }
    return *this;
}

void KxString::copyAssign(const KxString& other) {
    if (this == &other) return;
    Block* b = other.mpBlock;
    if (b) plat::interlockedIncrement(b->count);   // before the release: other may share our block
    release();
    mpBlock = b;
}

void KxString::assign(const char* text) {
    release();
    if (text) mpBlock = build(text, static_cast<uint32_t>(std::strlen(text)));
}

KxString& KxString::formatV(const char* fmt, va_list args) {
    KxAllocator* tmp = kxGetAllocator(5);
    char* buf = static_cast<char*>(tmp ? tmp->alloc(kFormatMax + 1, 16) : nullptr);
    if (!buf) {
        release();
        return *this;
    }
    // The arguments may point into the own block: format before releasing it.
    const int n = std::vsnprintf(buf, kFormatMax + 1, fmt, args);
    // vsnprintf returns the length the full text would need, not what it stored: 2000 is cut to
    // 1023 below, and an error gives the empty string.
    uint32_t len = n < 0 ? 0 : static_cast<uint32_t>(n);
    if (len > kFormatMax) len = kFormatMax;
    release();
    mpBlock = build(buf, len);
    tmp->free(buf);
    return *this;
}

KxString& KxString::format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    formatV(fmt, args);
    va_end(args);
    return *this;
}

KxString KxString::concat(const KxString& a, const KxString& b) {
    KxString r;
    // Summed in 64 bits so that two large lengths cannot wrap to a small block; a total above the
    // limit gives the empty string.
    const uint64_t total = uint64_t(a.length()) + b.length();
    if (total == 0 || total > KxAllocator::kMaxBlock) return r;
    KxAllocator* al = kxGetStringAllocator();
    auto* blk = static_cast<Block*>(al ? al->alloc(size_t(total) + 12, 16) : nullptr);
    if (!blk) return r;
    blk->count = 1;
    blk->length = static_cast<uint32_t>(total);
    std::memcpy(blk->chars(), a.c_str(), a.length());
    std::memcpy(blk->chars() + a.length(), b.c_str(), b.length());
    blk->chars()[total] = 0;
    r.mpBlock = blk;
    return r;
}

void KxString::append(const KxString& other) {
    if (!other.mpBlock) return;
    if (!mpBlock) {
        copyAssign(other);
        return;
    }
    KxString joined = concat(*this, other);
    *this = static_cast<KxString&&>(joined);
}

KxString KxString::concatCString(const char* text) const {
    KxString r(*this);
    KxString t(text);
    r.append(t);
    return r;
}

int KxString::compareChars(const KxString& s, const KxString& t) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(s.c_str());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(t.c_str());
    // Only the length of s bounds the loop, so "ab" against "abc" gives 0; operator== compares the
    // lengths first for this reason.
    for (uint32_t i = 0; i < s.length(); ++i)
        if (a[i] != b[i]) return int(a[i]) - int(b[i]);
    return 0;
}

int KxString::compareCString(const char* text) const {
    // The sign is that of text against this string: "a" passed to a string "b" gives -1.
    const int c = std::strcmp(text ? text : "", c_str());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool operator==(const KxString& a, const KxString& b) {
    if (a.mpBlock == b.mpBlock) return true;
    if (!a.mpBlock || !b.mpBlock) return false;
    if (a.mpBlock->length != b.mpBlock->length) return false;
    return KxString::compareChars(a, b) == 0;
}

const char* strFindNoCase(const char* text, const char* pattern) {
    if (!text || !pattern || !*pattern) return nullptr;
    for (const char* s = text; *s; ++s) {
        const char* a = s;
        const char* p = pattern;
        // The casts keep bytes above 0x7F from reaching toupper as negative values.
        while (*p && *a &&
               std::toupper(static_cast<unsigned char>(*a)) == std::toupper(static_cast<unsigned char>(*p))) {
            ++a;
            ++p;
        }
        if (!*p) return s;
    }
    return nullptr;
}

// Returning the position after the zero lets a caller walk strings packed back to back: from "ab"
// the result is text + 3. dest needs room for the zero too and must not overlap text.
const char* strCopyNext(char* dest, const char* text) {
    const size_t n = std::strlen(text) + 1;
    std::memcpy(dest, text, n);
    return text + n;
}
