/*
 * Checks buffered binary reading and writing over streams by comparing values and positions with
 * ones worked out by hand. Several reader tests use a buffer smaller than the data, so values
 * cross refills, and they fix the rule that the end of data yields zeros, not an error. Writer
 * tests keep the writer in an inner block: its destructor passes the last buffered bytes on, and
 * the output is inspected only afterwards. Object references depend on call order, since one
 * written before its object is defined is a placeholder that the definition fills in.
 */
#include "engine/core/KxArray.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

KxMemoryStream readStream(std::vector<unsigned char>& bytes) {
    return KxMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()), KxMemoryStream::FLAG_READ);
}

TEST(DataReader, ReadsLittleEndianUnalignedValues) {
    // The widths add up to 1+2+4+8+4+2 = 21 bytes. With a 16-byte buffer the float occupies bytes
    // 15 to 18 and so crosses a refill. The last pair, FF FE, is 0xFEFF, which is -257 as a signed
    // 16-bit value.
    std::vector<unsigned char> b = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89,
                                    0x67, 0x45, 0x23, 0x01, 0x00, 0x00, 0x80, 0x3F, 0xFF, 0xFE};
    KxMemoryStream s = readStream(b);
    KxDataReader r(&s, 16);
    EXPECT_EQ(r.readU8(), 0x01);
    EXPECT_EQ(r.readU16(), 0x1234);
    EXPECT_EQ(r.readU32(), 0x12345678u);
    EXPECT_EQ(r.readU64(), 0x0123456789ABCDEFull);
    EXPECT_EQ(r.readF32(), 1.0f);
    EXPECT_EQ(r.readS16(), -257);
    EXPECT_EQ(r.tell(), 21u);
    EXPECT_EQ(r.readU8(), 0);   // the end yields zeros
}

TEST(DataReader, PartialValueAtTheEndYieldsZeroWithoutOverReading) {
    std::vector<unsigned char> b = {1, 0, 0, 0, 2, 0};
    KxMemoryStream s = readStream(b);
    {
        KxDataReader r(&s, 4096);
        EXPECT_EQ(r.readU32(), 1u);
        EXPECT_EQ(r.readU32(), 0u);   // two bytes left: zero, and they are consumed
        EXPECT_EQ(r.readU32(), 0u);
        EXPECT_EQ(r.tell(), 6u);
    }
    EXPECT_EQ(s.tell(), 6u);
}

TEST(DataReader, RefillsAcrossTheBufferEnd) {
    std::vector<unsigned char> b;
    for (uint32_t i = 0; i < 100; ++i)
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(i >> (8 * k)));
    b.push_back(7);
    KxMemoryStream s = readStream(b);
    KxDataReader r(&s, 18);   // values straddle every refill
    EXPECT_EQ(r.readU8(), 0);
    // Without going back to 0 the loop would start one byte into the first value. The seek must
    // also discard or reuse correctly what is already buffered.
    r.seek(0, KxStream::ORIGIN_BEGIN);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(r.readU32(), i);
    EXPECT_EQ(r.readU8(), 7);
    EXPECT_EQ(r.readU8(), 0);
}

// Hands out its bytes a few at a time (1, 2, 3, 1, ...), as a stream may,
// and counts the calls.
class TrickleStream : public KxStream {
public:
    explicit TrickleStream(std::vector<unsigned char> bytes) : mBytes(std::move(bytes)) {}
    bool isReadable() override { return true; }
    uint32_t tell() override { return mPos; }
    uint32_t read(void* buffer, uint32_t n) override {
        // Counting before computing makes the sizes run 2, 3, 1, 2, ... until one of the two
        // limits below applies.
        ++reads;
        uint32_t piece = 1 + reads % 3;
        if (piece > n) piece = n;
        // The limit keeps mPos from passing the size, so the subtraction cannot wrap. Once the
        // bytes are gone the piece is 0, which tells the reader that this is the end.
        if (piece > mBytes.size() - mPos) piece = static_cast<uint32_t>(mBytes.size() - mPos);
        std::memcpy(buffer, mBytes.data() + mPos, piece);
        mPos += piece;
        return piece;
    }
    uint32_t reads = 0;

private:
    std::vector<unsigned char> mBytes;
    uint32_t mPos = 0;
};

TEST(DataReader, ShortReadsAreNotTheEnd) {
    std::vector<unsigned char> b;
    for (uint32_t i = 1; i <= 10; ++i)
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(i >> (8 * k)));
    // Ten values, this pair and one single byte make 43 bytes, so the last readU32 finds one byte
    // where it needs four.
    b.push_back(0x34);
    b.push_back(0x12);
    b.push_back(0xAB);
    TrickleStream s(b);
    KxDataReader r(&s, 4096);
    for (uint32_t i = 1; i <= 10; ++i) ASSERT_EQ(r.readU32(), i);
    EXPECT_EQ(r.readU16(), 0x1234);
    EXPECT_EQ(r.readU32(), 0u);   // one byte left: cut by the end, consumed
    EXPECT_EQ(r.tell(), 43u);
    EXPECT_EQ(r.readU8(), 0);
}

TEST(DataReader, SkipAtTheEndStopsAskingTheStream) {
    TrickleStream s(std::vector<unsigned char>(10, 1));
    KxDataReader r(&s, 16);
    r.skip(100000);
    EXPECT_EQ(r.tell(), 10u);
    // Requests of three bytes or more drain the ten bytes in five calls (2, 3, 1, 2, 2). A skip
    // that went on asking for its 100000 bytes after an empty read would go far past 20.
    EXPECT_LT(s.reads, 20u);
}

TEST(DataReader, HugeBlockReadNeverOverReads) {
    std::vector<unsigned char> b(64);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i);
    KxMemoryStream s = readStream(b);
    KxDataReader r(&s, 4096);
    EXPECT_EQ(r.readU8(), 0);
    std::vector<unsigned char> out(64, 0xEE);
    // Position 1 plus this count is 0 in 32-bit arithmetic, so an end computed that way would lie
    // before the start. The 0xEE left in the last byte of out shows that nothing is written past
    // the 63 bytes.
    EXPECT_EQ(r.read(out.data(), 0xFFFFFFFFu), 63u);   // what the data holds, not 4 GiB
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[62], 63);
    EXPECT_EQ(out[63], 0xEE);
}

TEST(DataReader, StringsAreCutToTheCapacity) {
    std::vector<unsigned char> b = {'a', 'b', 'c', 'd', 'e', 'f', 0, 'x'};
    KxMemoryStream s = readStream(b);
    KxDataReader r(&s);
    char out[4];
    // Three characters and the terminator fill the capacity. The uncopied rest, d, e, f and its
    // zero, is consumed too, which is why the next byte is x.
    EXPECT_EQ(r.readString(out, 4), 3u);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(r.readU8(), 'x');
    char more[8] = "zzz";
    EXPECT_EQ(r.readString(more, 8), 0u);   // the end: terminated, empty
    EXPECT_STREQ(more, "");
}

TEST(DataReader, DestructionLeavesTheStreamBehindTheLastByteConsumed) {
    std::vector<unsigned char> b(100, 9);
    KxMemoryStream s = readStream(b);
    {
        KxDataReader r(&s);
        r.readU8();
    }
    EXPECT_EQ(s.tell(), 1u);
}

TEST(DataReader, BlockReadsSkipsAndAlignment) {
    std::vector<unsigned char> b(64);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i);
    KxMemoryStream s = readStream(b);
    KxDataReader r(&s, 16);
    r.skip(3);
    r.align(8);
    EXPECT_EQ(r.tell(), 8u);
    unsigned char out[40];
    EXPECT_EQ(r.read(out, 40), 40u);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[39], 47);
    EXPECT_EQ(r.readU8(), 48);
    // Relative seeks count from the reader's own position, 49 - 9 = 40, wherever the stream
    // underneath stands after buffering.
    r.seek(-9, KxStream::ORIGIN_CURRENT);
    EXPECT_EQ(r.readU8(), 40);
    r.skip(1000);   // stops at the end
    EXPECT_EQ(r.tell(), 64u);
    vector3 v;
    r.readVector3(&v);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(r.read(out, 40), 0u);
}

TEST(DataWriter, WritesValuesAlignsAndFlushes) {
    KxMemoryStream s;
    {
        KxDataWriter w(&s, 16, 16);
        w.writeU8(1);
        w.writeU16(0x0302);
        w.writeU32(0x07060504);
        w.alignTo(4);   // at 7: one zero
        w.alignTo(4);   // at 8: nothing
        w.writeF32(1.0f);
        w.writeString("ab");
        // The integers and one padding byte make 8, the float brings it to 12, and the string with
        // its terminator to 15.
        EXPECT_EQ(w.tell(), 15u);
        w.alignTo(4);
        EXPECT_EQ(w.tell(), 16u);
        std::vector<unsigned char> big(40, 0xEE);
        EXPECT_EQ(w.write(big.data(), 40), 40u);   // longer than the buffer: straight through
        w.writeU64(0x1122334455667788ull);
    }
    const unsigned char expect[] = {1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0x80, 0x3F, 'a', 'b', 0, 0};
    EXPECT_EQ(std::memcmp(s.getBuffer(), expect, 16), 0);
    EXPECT_EQ(static_cast<unsigned char*>(s.getBuffer())[56], 0x88);
    EXPECT_EQ(s.tell(), 64u);
}

TEST(DataWriter, BigEndianValues) {
    KxMemoryStream s;
    {
        KxBigEndianDataWriter w(&s, 64, 4);
        w.writeU16(0x0102);
        w.writeU32(0x03040506);
        w.writeU64(0x0708090A0B0C0D0Eull);
        w.write("xy", 2);
        w.writeF32(1.0f);
        // Overwrites the 32-bit value written at offset 2, in the writer's own byte order.
        w.patchU32(2, 0xA0B0C0D0);
    }
    const unsigned char expect[] = {1, 2, 0xA0, 0xB0, 0xC0, 0xD0, 7, 8, 9, 10, 11, 12, 13, 14, 'x', 'y', 0x3F, 0x80, 0, 0};
    EXPECT_EQ(std::memcmp(s.getBuffer(), expect, sizeof expect), 0);
}

class Obj : public KxObject {};

TEST(DataWriter, ForwardReferencesArePatchedWhenDefined) {
    Obj a, b;
    KxMemoryStream s;
    {
        KxDataWriter w(&s, 8, 16);   // small: the first placeholder leaves the buffer
        w.writeObjectRef(&a);        // at 0
        w.writeObjectRef(&a);        // at 4
        w.writeObjectRef(nullptr);   // 0, nothing recorded
        w.writeU32(0xDDDDDDDD);
        // Both placeholders, at 0 and 4, receive 16 here, although the first is no longer in the
        // 8-byte buffer and has to be changed in the stream.
        EXPECT_TRUE(w.defineObject(&a));   // a at 16
        EXPECT_FALSE(w.defineObject(&a));  // already defined
        w.writeObjectRef(&a);              // defined: its offset at once
        EXPECT_TRUE(w.defineObject(&b));   // b at 20, no pending reference
        w.writeObjectRef(&b);
        EXPECT_FALSE(w.defineObject(nullptr));
    }
    uint32_t words[8];
    std::memcpy(words, s.getBuffer(), sizeof words);
    EXPECT_EQ(words[0], 16u);
    EXPECT_EQ(words[1], 16u);
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(words[4], 16u);
    EXPECT_EQ(words[5], 20u);
}

TEST(DataWriter, ScopesMakeOffsetsRelativeAndForgetTheirEntries) {
    Obj a;
    KxMemoryStream s;
    {
        KxDataWriter w(&s, 4096, 16);
        w.writeU32(0xFFFFFFFF);
        w.writeU32(0xFFFFFFFF);
        ASSERT_TRUE(w.pushScope());   // base 8
        w.writeObjectRef(&a);         // at 8
        w.writeU32(0);
        EXPECT_TRUE(w.defineObject(&a));   // at 16 → 8 from the base
        w.popScope();
        w.writeObjectRef(&a);   // unknown outside: pending placeholder
        // The scope popped above has given its level back, so 63 more still fit.
        for (int i = 0; i < 63; ++i) ASSERT_TRUE(w.pushScope());
        EXPECT_FALSE(w.pushScope());   // the outermost and 63 nested
    }
    uint32_t words[5];
    std::memcpy(words, s.getBuffer(), sizeof words);
    EXPECT_EQ(words[2], 8u);
    EXPECT_EQ(words[4], 0u);
}

TEST(DataWriter, FullTableDropsNewReferences) {
    Obj objs[3];
    KxMemoryStream s;
    {
        KxDataWriter w(&s, 64, 2);
        // The third constructor argument, 2, bounds the table. Defining objs[0] turns its
        // placeholder into 12 but does not free its entry, so objs[2] is still refused.
        w.writeObjectRef(&objs[0]);
        w.writeObjectRef(&objs[1]);
        w.writeObjectRef(&objs[2]);   // no room: stays 0
        EXPECT_TRUE(w.defineObject(&objs[0]));
        EXPECT_FALSE(w.defineObject(&objs[2]));
    }
    uint32_t words[3];
    std::memcpy(words, s.getBuffer(), sizeof words);
    EXPECT_EQ(words[0], 12u);
    EXPECT_EQ(words[2], 0u);
}

} // namespace
