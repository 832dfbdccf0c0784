/*
 * Checks KxString, whose copies share one reference-counted block and whose empty value has no
 * block at all, together with two C string helpers. Most tests look at getBlock and getRefCount as
 * well as the text, because sharing and release are what a change would break first. Blocks come
 * from a global string allocator, which one test replaces and then restores.
 */
#include "engine/core/KxAllocator.h"
#include "engine/core/KxString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KxString, EmptyTextIsTheNullString) {
    KxString a(""), b(nullptr), c;
    for (const KxString* s : {&a, &b, &c}) {
        EXPECT_TRUE(s->isEmpty());
        EXPECT_EQ(s->getBlock(), nullptr);
        EXPECT_STREQ(s->c_str(), "");
        EXPECT_EQ(s->length(), 0u);
    }
    EXPECT_TRUE(a == b);
}

TEST(KxString, CopiesShareOneCountedBlock) {
    KxString a("resource\\path");
    KxString b(a);
    EXPECT_EQ(a.getBlock(), b.getBlock());
    EXPECT_EQ(a.getRefCount(), 2);
    b.copyAssign(b);   // self: unchanged
    EXPECT_EQ(a.getRefCount(), 2);
    KxString c("x");
    c.copyAssign(a);
    EXPECT_EQ(a.getRefCount(), 3);
    b.copyAssign(c);   // shares the own block already: stays alive
    EXPECT_EQ(a.getRefCount(), 3);
    EXPECT_STREQ(b.c_str(), "resource\\path");
}

TEST(KxString, BlocksComeFromTheStringAllocatorAndGoBack) {
    KxDefaultAllocator probe;
    KxAllocator* saved = kxGetStringAllocator();
    kxSetStringAllocator(&probe);
    {
        // The inner scope destroys both strings while the probe is still installed, so their block
        // goes back to it. Four characters take 16 bytes in all, and the copy adds none.
        KxString s("abcd");
        EXPECT_EQ(probe.getUsedSize(), 4u + 12u);
        KxString t(s);
        EXPECT_EQ(probe.getUsedSize(), 16u);
    }
    EXPECT_EQ(probe.getUsedSize(), 0u);
    kxSetStringAllocator(saved);
}

TEST(KxString, FormatCutsAt1023Characters) {
    KxString s;
    s.format("%s", std::string(1030, 'q').c_str());
    EXPECT_EQ(s.length(), 1023u);
    EXPECT_EQ(std::string(s.c_str()), std::string(1023, 'q'));
    s.format("%d-%s", 42, "x");
    EXPECT_STREQ(s.c_str(), "42-x");
    s.format("%s", "");
    EXPECT_TRUE(s.isEmpty());
}

TEST(KxString, FormatMayReadItsOwnCharacters) {
    KxString s("own text");
    // The argument points into the string's own block, so the result has to be complete before
    // that block is released.
    s.format("%s!", s.c_str());
    EXPECT_STREQ(s.c_str(), "own text!");
    KxString shared(s);
    // Both strings share a block here. Formatting moves s to a new one, which leaves shared as the
    // sole owner with its text unchanged.
    s.format("[%s|%s]", s.c_str(), shared.c_str());
    EXPECT_STREQ(s.c_str(), "[own text!|own text!]");
    EXPECT_STREQ(shared.c_str(), "own text!");
    EXPECT_EQ(shared.getRefCount(), 1);
}

TEST(KxString, AppendSharesWhenOwnIsNullAndConcatenatesOtherwise) {
    KxString other("tail");
    KxString empty;
    empty.append(other);
    EXPECT_EQ(empty.getBlock(), other.getBlock());
    EXPECT_EQ(other.getRefCount(), 2);
    KxString head("head-");
    head.append(other);
    EXPECT_STREQ(head.c_str(), "head-tail");
    EXPECT_EQ(head.getRefCount(), 1);
    head.append(KxString());
    EXPECT_STREQ(head.c_str(), "head-tail");
    KxString joined = head.concatCString(".txt");
    EXPECT_STREQ(joined.c_str(), "head-tail.txt");
    EXPECT_STREQ(head.c_str(), "head-tail");
}

TEST(KxString, EqualityAndComparisons) {
    KxString a("abc"), b("abc"), c("abcd"), d("abd");
    EXPECT_NE(a.getBlock(), b.getBlock());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a == KxString());
    EXPECT_LT(KxString::compareChars(a, d), 0);
    EXPECT_EQ(KxString::compareChars(a, c), 0);   // only a's length is compared
    EXPECT_EQ(KxString().compareCString(""), 0);
    // The sign is the reverse of strcmp: 1 means the argument sorts after the string. So "abb"
    // against "abc" gives -1, and a null string against "a" gives 1.
    EXPECT_EQ(KxString().compareCString("a"), 1);
    EXPECT_EQ(a.compareCString("abb"), -1);
    EXPECT_EQ(a.compareCString("abc"), 0);
    EXPECT_EQ(a.compareCString("\x82\xa0"), 1);   // bytes compare unsigned
}

TEST(KxString, ShiftJisBytesAreKeptAsTheyAre) {
    // Three characters of two bytes each. The second byte of the first is 0x5C, the ASCII
    // backslash, which must not be taken for an escape or a path separator.
    KxString s("表示ソ");
    EXPECT_EQ(s.length(), 6u);
    EXPECT_EQ(static_cast<unsigned char>(s.c_str()[1]), 0x5Cu);
}

TEST(StringHelpers, FindNoCaseAndCopyNext) {
    const char* decl = "<?xml version=\"1.0\" encoding=\"SHIFT-JIS\"?>";
    EXPECT_EQ(strFindNoCase(decl, "shift-jis"), decl + 30);
    EXPECT_EQ(strFindNoCase(decl, "utf-8"), nullptr);
    // An empty search text finds nothing, unlike strstr, which would return the start.
    EXPECT_EQ(strFindNoCase(decl, ""), nullptr);
    EXPECT_EQ(strFindNoCase("ab", "abc"), nullptr);
    const char buf[] = "ab\0cd";
    char out[8];
    const char* next = strCopyNext(out, buf);
    EXPECT_STREQ(out, "ab");
    // The result points past the zero, 2 + 1 = 3, so repeated calls can walk texts stored back to
    // back.
    EXPECT_EQ(next, buf + 3);
    EXPECT_STREQ(next, "cd");
}

} // namespace
