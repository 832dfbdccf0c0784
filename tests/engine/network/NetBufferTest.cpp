// Net buffers against the independent CRC-16 and chained XOR of
// netbuffer_golden.py, the byte queue, and the participant ids.
#include "engine/core/KxPropertyList.h"
#include "engine/network/KxNetBuffer.h"
#include "tests/engine/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using nettest::lcgBytes;

// Each row names the seed and byte count to generate with lcgBytes and the CRC expected for them.
// The rows are brace-initialized from the golden include, so the field order here must match the
// order of the values there.
struct CrcCase {
    uint32_t seed;
    int length;
    uint16_t crc;
};
const CrcCase kCrcCases[] = {
#define NET_GOLDEN_CRC
#include "tests/engine/network/netbuffer_golden.inc"
#undef NET_GOLDEN_CRC
};

// seed, offset and length are the arguments of scramble, while dataSeed and size only generate the
// input bytes. out is the whole buffer afterwards, including any bytes outside the scrambled
// range.
struct ScrambleCase {
    uint8_t seed;
    uint16_t offset, length;
    uint32_t dataSeed;
    uint32_t size;
    std::vector<uint8_t> out;
};
// The same include file serves both tables: the macro defined around it selects the section, and
// the #undef before this point keeps the CRC rows from being pulled in a second time.
const ScrambleCase kScrambleCases[] = {
#define NET_GOLDEN_SCRAMBLE
#include "tests/engine/network/netbuffer_golden.inc"
#undef NET_GOLDEN_SCRAMBLE
};

TEST(NetBuffer, Crc16MatchesTheIndependentTable) {
    KxNetBuffer b;
    uint8_t nine[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // attachFilled takes the bytes as data already present, so the length is 9 at once; attach
    // would zero them and start at length 0.
    b.attachFilled(nine, 9);
    // 0x29B1 is the well-known check value of CRC-16 with polynomial 0x1021 and start value 0xFFFF
    // over the digits "123456789".
    EXPECT_EQ(b.crc16(9), 0x29B1);
    for (const CrcCase& c : kCrcCases) {
        std::vector<uint8_t> data = lcgBytes(c.seed, size_t(c.length));
        data.push_back(0xEE);   // a byte past the length is not counted
        b.attachFilled(data.data(), uint32_t(data.size()));
        EXPECT_EQ(b.crc16(uint16_t(c.length)), c.crc) << c.seed;
    }
    KxNetBuffer none;
    // With no memory attached no byte is fed in, so the start value 0xFFFF comes back rather than
    // 0.
    EXPECT_EQ(none.crc16(10), 0xFFFF);
    // Only the attached memory is read: asking for more counts what is there.
    b.attachFilled(nine, 9);
    EXPECT_EQ(b.crc16(500), 0x29B1);
}

TEST(NetBuffer, ScrambleMatchesTheIndependentBytesAndUnscrambleRestores) {
    for (const ScrambleCase& c : kScrambleCases) {
        const std::vector<uint8_t> original = lcgBytes(c.dataSeed, c.size);
        // Scrambling works in place on the attached memory, so the vector itself shows the result
        // and a separate original is needed to check the round trip.
        std::vector<uint8_t> data = original;
        KxNetBuffer b;
        b.attachFilled(data.data(), c.size);
        b.scramble(c.seed, c.offset, c.length);
        EXPECT_EQ(data, c.out) << int(c.seed) << " " << c.offset << " " << c.length;
        b.unscramble(c.seed, c.offset, c.length);
        EXPECT_EQ(data, original) << int(c.seed);
    }
    KxNetBuffer none;
    none.scramble(1, 0, 10);   // no memory: nothing
    none.unscramble(1, 0, 10);
}

TEST(NetBuffer, AttachReadWriteCopyAndCompare) {
    uint8_t mem[8];
    std::memset(mem, 0xAA, sizeof mem);
    KxNetBuffer b;
    b.attach(mem, 8);
    EXPECT_EQ(b.getDataLength(), 0u);
    EXPECT_EQ(mem[7], 0);   // zero-filled
    const uint8_t src[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(b.write(src, 5), 5);
    EXPECT_EQ(b.write(src, 0), 0);
    EXPECT_EQ(b.getDataLength(), 5u);   // a write of nothing keeps the length
    // Nine bytes do not fit in eight. The refusal has to come before any copying, because src
    // holds only five bytes.
    EXPECT_EQ(b.write(src, 9), -1);
    EXPECT_EQ(b.write(nullptr, 2), -1);
    uint8_t out[8] = {};
    EXPECT_EQ(b.read(out, 4), -1);   // too small: nothing copied
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(b.read(out, 5), 5);
    EXPECT_EQ(out[4], 5);
    EXPECT_EQ(b.read(nullptr, 8), -1);
    b.clear();
    EXPECT_EQ(b.getDataLength(), 5u);   // clear keeps the length
    EXPECT_EQ(mem[0], 0);

    uint8_t m2[4], m3[16];
    KxNetBuffer small, big, empty, none;
    small.attach(m2, 4);
    big.attach(m3, 16);
    EXPECT_EQ(big.write(src, 5), 5);
    EXPECT_EQ(small.copyFrom(&big), -1);   // longer than this buffer
    EXPECT_EQ(small.copyFrom(nullptr), -1);
    EXPECT_EQ(none.copyFrom(&big), -1);
    uint8_t m4[8];
    empty.attach(m4, 8);
    EXPECT_EQ(small.write(src, 2), 2);
    // Copying from an attached buffer without data returns 0 and changes nothing: small keeps its
    // two bytes instead of becoming empty.
    EXPECT_EQ(small.copyFrom(&empty), 0);
    EXPECT_EQ(small.getDataLength(), 2u);
    KxNetBuffer copy;
    uint8_t m5[8];
    copy.attach(m5, 8);
    EXPECT_EQ(copy.copyFrom(&big), 5);
    EXPECT_TRUE(copy.equals(&big));
    // m5 is the memory behind copy, so this changes the last of its five data bytes from 5 to 9
    // and leaves the length equal.
    m5[4] = 9;
    EXPECT_FALSE(copy.equals(&big));
    EXPECT_FALSE(copy.equals(&small));   // lengths differ
    EXPECT_FALSE(copy.equals(nullptr));
    EXPECT_FALSE(none.equals(&big));
    KxNetBuffer empty2;
    uint8_t m6[2];
    empty2.attach(m6, 2);
    // The capacities are 8 and 2, yet the buffers are equal: only the data length and the data
    // count.
    EXPECT_TRUE(empty.equals(&empty2));   // both empty
}

TEST(NetBuffer, TheByteQueueTakesBlobsAndWords) {
    uint8_t mem[16];
    KxNetBuffer q;
    q.attach(mem, 16);
    uint8_t payload[] = {'a', 'b', 'c'};
    KxNetBlob in{payload, 3};
    // A blob is stored as a two-byte length, high byte first, followed by its bytes: 00 03 'a' 'b'
    // 'c', five bytes in all.
    q.putBlob(&in);
    EXPECT_EQ(q.getDataLength(), 5u);
    EXPECT_EQ(mem[0], 0);
    EXPECT_EQ(mem[1], 3);
    EXPECT_EQ(mem[4], 'c');
    KxNetBlob reserve{nullptr, 4};   // a null pointer advances over bytes left as they were
    q.putBlob(&reserve);
    EXPECT_EQ(q.getDataLength(), 11u);
    KxNetBlob tooBig{payload, 4};   // 11 + 2 + 4 > 16: not even the length is written
    // Offset 11 is where the next header would start, so an unchanged byte here shows that the
    // refused blob left no partial header.
    const uint8_t before = mem[11];
    q.putBlob(&tooBig);
    EXPECT_EQ(q.getDataLength(), 11u);
    EXPECT_EQ(mem[11], before);
    q.putBlob(nullptr);
    EXPECT_EQ(q.getDataLength(), 11u);

    uint8_t got[8] = {};
    // mLength works both ways: on the call it is the room at the pointer, on return the number of
    // bytes received.
    KxNetBlob out{got, 8};
    q.getBlob(&out);
    EXPECT_EQ(out.mLength, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 3), "abc");
    // Taking a blob removes its header and payload from the front: 11 - (2 + 3) = 6.
    EXPECT_EQ(q.getDataLength(), 6u);
    KxNetBlob tight{got, 3};   // capacity 3 for a blob of 4: length 0, header consumed
    q.getBlob(&tight);
    EXPECT_EQ(tight.mLength, 0);
    // Only the two header bytes went, 6 - 2 = 4. The payload stays at the front, so a further
    // getBlob would take its first two bytes for a header.
    EXPECT_EQ(q.getDataLength(), 4u);

    // A header announcing more than remains.
    const uint8_t lying[] = {0x01, 0x00, 'x', 'y'};
    q.attach(mem, 16);
    q.write(lying, 4);
    KxNetBlob out2{got, 8};
    q.getBlob(&out2);
    // The header reads as 0x0100 = 256 while two bytes remain. The result is length 0 with the
    // header consumed, and 'x' moves to the front.
    EXPECT_EQ(out2.mLength, 0);
    EXPECT_EQ(q.getDataLength(), 2u);
    EXPECT_EQ(mem[0], 'x');
    // One byte is not a header.
    q.attach(mem, 16);
    q.write(lying, 1);
    KxNetBlob out3{got, 8};
    out3.mLength = 8;
    q.getBlob(&out3);
    // Without a full header the blob is not touched at all, unlike the failures above that set
    // mLength to 0. The unchanged queue length is what shows that nothing was taken.
    EXPECT_EQ(out3.mLength, 8);
    EXPECT_EQ(q.getDataLength(), 1u);

    // Big-endian words.
    const uint8_t words[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
    q.attach(mem, 16);
    q.write(words, 7);
    uint32_t w = 0;
    q.getU32(&w);
    EXPECT_EQ(w, 0x12345678u);
    EXPECT_EQ(q.getDataLength(), 3u);
    w = 7;
    q.getU32(&w);   // three bytes are not a word
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(q.getDataLength(), 3u);
    q.getU32(nullptr);
    EXPECT_EQ(q.getDataLength(), 3u);
    KxNetBuffer none;
    none.getU32(&w);
    none.getBlob(&out);
    none.putBlob(&in);
    EXPECT_EQ(none.getDataLength(), 0u);
    EXPECT_EQ(kxNetSwap16(0x1234), 0x3412);
}

// Received bytes parsed through the queue: a valid message of blobs and
// words, mutated a few thousand ways, is taken apart without reading or
// writing outside the buffers and without looping for ever.
TEST(NetBuffer, MutatedMessagesAreTakenApartWithinTheirBuffers) {
    uint8_t build[256];
    KxNetBuffer w;
    w.attach(build, sizeof build);
    const char* parts[] = {"session", "", "member name", "0123456789abcdef"};
    for (const char* p : parts) {
        // The cast is needed because the blob's pointer is not const; it holds only as long as
        // putBlob just reads through it, since these are string literals.
        KxNetBlob b{const_cast<char*>(p), uint16_t(std::strlen(p))};
        w.putBlob(&b);
    }
    // The four texts have 7, 0, 11 and 16 characters, so with four headers the valid message is 34
    // + 8 = 42 bytes.
    const std::vector<uint8_t> valid(build, build + w.getDataLength());
    uint32_t x = 0xC0FFEE;
    // A fixed starting value makes every run produce the same mutations. The low 16 bits are
    // dropped because they repeat with short periods in a generator of this kind.
    auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 16; };
    for (int m = 0; m < 4000; ++m) {
        std::vector<uint8_t> bytes = valid;
        const int edits = 1 + int(next() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (next() % 3) {
            case 0: bytes[next() % bytes.size()] = uint8_t(next()); break;
            case 1: bytes.resize(next() % (bytes.size() + 1)); break;
            default: bytes.push_back(uint8_t(next())); break;
            }
            // The size must stay above zero: a later edit of case 0 takes a remainder by
            // bytes.size().
            if (bytes.empty()) bytes.push_back(0);
        }
        // The parser gets its own copy because bytes may keep spare capacity after shrinking,
        // which could hide a read past the end from a memory checker.
        std::vector<uint8_t> mem(bytes);
        KxNetBuffer q;
        q.attachFilled(mem.data(), uint32_t(mem.size()));
        for (int step = 0; step < 1000 && q.getDataLength() > 0; ++step) {
            const uint32_t before = q.getDataLength();
            if (next() % 4 == 0) {
                uint32_t v = 0;
                q.getU32(&v);
            } else {
                uint8_t out[24];
                KxNetBlob b{out, uint16_t(next() % (sizeof out + 1))};
                // getBlob overwrites mLength with the received length, so the capacity has to be
                // saved first for the check.
                const uint16_t capacity = b.mLength;
                q.getBlob(&b);
                ASSERT_LE(b.mLength, capacity);
            }
            ASSERT_LE(q.getDataLength(), before);
            // Failed blobs still consume their header, so the queue shrinks on every step except
            // when fewer than two bytes are left for a blob or four for a word.
            if (q.getDataLength() == before) break;   // too short for what was asked
        }
        ASSERT_LE(q.getDataLength(), mem.size());
    }
}

TEST(NetBuffer, ThePropertyListAddsTheLengths) {
    KxNetBuffer b;
    uint8_t mem[12];
    b.attachFilled(mem, 12);
    KxPropertyList list;
    b.createPropertyList(&list);
    std::vector<std::string> names;
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) names.push_back(n->mName);
    // This must stop the test on failure, since begin() + 7 below is only valid with at least
    // seven names.
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(names.begin() + 7, names.end()),
              (std::vector<std::string>{"NetBuffer-Common-Instance", "mBufferSize", "mDataLength", ""}));
    EXPECT_EQ(list.findByName("mDataLength")->getU32(), 12u);
    EXPECT_EQ(b.getDTI(), &KxNetObject::DTI);
}

TEST(NetUniqueId, KindsTextAndMatching) {
    KxNetUniqueId a, b, text, bad, empty;
    EXPECT_EQ(a.getBufferSize(), 64u);
    uint64_t n = 0x1234;
    a.setNumber(&n);
    b.setNumber(&n);
    a.setNumber(nullptr);   // nothing
    EXPECT_EQ(a.getKind(), KxNetUniqueId::kNumber);
    EXPECT_EQ(a.getDataLength(), 64u);
    // Byte 0 holds the kind and the number starts at byte 4, lowest byte first: 0x1234 is stored
    // as 34 12.
    EXPECT_EQ(a.getData()[4], 0x34);
    EXPECT_EQ(a.getData()[5], 0x12);
    char out[32];
    a.toText(out);
    // Numbers are written as uppercase hexadecimal without prefix or leading zeros, so 64 bits
    // need at most 16 characters and the terminator.
    EXPECT_STREQ(out, "1234");
    uint64_t big = 0xFEDCBA9876543210ull;
    KxNetUniqueId c;
    c.setNumber(&big);
    c.toText(out);
    EXPECT_STREQ(out, "FEDCBA9876543210");
    empty.toText(out);
    EXPECT_STREQ(out, "0");

    // A kind-3 id arrives by copying 16 characters.
    uint8_t raw[64] = {3, 0, 0, 0};
    std::memcpy(raw + 4, "ABCDEFGHIJKLMNOP", 16);
    KxNetBuffer src;
    src.attachFilled(raw, 64);
    text.copyFrom(&src);
    text.toText(out);
    EXPECT_STREQ(out, "ABCDEFGHIJKLMNOP");
    raw[0] = 4;   // kind 4 and above are invalid
    bad.copyFrom(&src);

    // sameAs is stricter than equals: the text, invalid and empty ids each equal themselves byte
    // for byte, yet sameAs denies them. Only the two ids with the same number pass both.
    struct Row {
        KxNetUniqueId *x, *y;
        bool same, equal;
    } rows[] = {
        {&a, &b, true, true},         {&a, &c, false, false},       {&text, &text, false, true},
        {&bad, &bad, false, true},    {&empty, &empty, false, true}, {&a, &empty, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.x->sameAs(r.y), r.same) << int(r.x->getKind()) << "/" << int(r.y->getKind());
        EXPECT_EQ(r.x->equals(r.y), r.equal) << int(r.x->getKind()) << "/" << int(r.y->getKind());
    }
    EXPECT_FALSE(a.sameAs(nullptr));

    // assign copies only a valid id.
    KxNetUniqueId d;
    d.setNumber(&big);
    d.assign(&bad);
    EXPECT_TRUE(d.sameAs(&c));
    d.assign(&empty);
    EXPECT_TRUE(d.sameAs(&c));
    d.assign(&a);
    EXPECT_TRUE(d.sameAs(&a));
    d.assign(&text);
    // The kind is checked here because sameAs is false even between identical text ids.
    EXPECT_EQ(d.getKind(), KxNetUniqueId::kText);
    a.toText(nullptr);

    // Its own record, in its own category.
    EXPECT_EQ(a.getDTI(), &KxNetUniqueId::DTI);
    EXPECT_EQ(KxNetUniqueId::DTI.getParent(), &KxNetObject::DTI);
    KxPropertyList list;
    a.createPropertyList(&list);
    EXPECT_EQ(list.getCount(), 0u);
    // The type record creates the object on the heap and the caller deletes it. The static_cast
    // below is right only because this record makes KxNetUniqueId objects.
    KxObject* made = KxNetUniqueId::DTI.newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<KxNetUniqueId*>(made)->getKind(), 0);
    delete made;
}

TEST(NetUniqueId, TheImageCarriesStorageAndLengthsOnly) {
    KxNetUniqueId a, b;
    uint64_t n = 77;
    a.setNumber(&n);
    KxNetUniqueIdImage image;
    // The 0xCC fill makes it visible that toImage really writes the zeros expected in mData and
    // mObject.
    std::memset(&image, 0xCC, sizeof image);
    a.toImage(&image);
    EXPECT_EQ(image.mData, 0u);
    EXPECT_EQ(image.mObject[0], 0);
    EXPECT_EQ(image.mBufferSize, 64u);
    EXPECT_EQ(image.mDataLength, 64u);
    EXPECT_EQ(image.mStorage[4], 77);
    b.fromImage(&image);
    EXPECT_TRUE(b.sameAs(&a));
    image.mStorage[0] = 9;   // invalid: b stays
    // Changing the number too, from 77 to 1, makes a wrongly accepted image show up in the
    // comparison with a.
    image.mStorage[4] = 1;
    b.fromImage(&image);
    EXPECT_TRUE(b.sameAs(&a));
    image.mStorage[0] = 1;
    image.mDataLength = 0xFFFFFFFF;   // a length from outside is held to the storage
    b.fromImage(&image);
    EXPECT_EQ(b.getDataLength(), 64u);
}

TEST(NetUniqueIdList, ClearAssignAndCopyOut) {
    auto* a = new KxNetUniqueIdList;
    auto* b = new KxNetUniqueIdList;
    EXPECT_EQ(a->mCount, 0);
    uint64_t n1 = 1, n3 = 3;
    a->mFirstWord = 0xABCD;
    a->mCount = 3;
    a->mIds[0].setNumber(&n1);
    a->mIds[2].setNumber(&n3);   // position 1 stays empty
    // Position 1 gets a valid id beforehand, so that assign has something to clear there.
    b->mIds[1].setNumber(&n3);
    b->assign(a);
    EXPECT_EQ(b->mFirstWord, 0xABCDu);
    EXPECT_EQ(b->mCount, 3);
    EXPECT_TRUE(b->mIds[0].sameAs(&a->mIds[0]));
    EXPECT_EQ(b->mIds[1].getKind(), 0);   // cleared where the other's is invalid
    EXPECT_TRUE(b->mIds[2].sameAs(&a->mIds[2]));

    KxNetUniqueId out[2];
    EXPECT_EQ(a->copyOut(out, 2), 2);
    EXPECT_TRUE(out[0].sameAs(&a->mIds[0]));
    // The empty id at position 1 is copied as it stands, not skipped, so positions in the output
    // match those in the list.
    EXPECT_EQ(out[1].getKind(), 0);
    EXPECT_EQ(a->copyOut(nullptr, 2), 0);
    EXPECT_EQ(a->copyOut(out, 0), 0);
    KxNetUniqueId many[5];
    EXPECT_EQ(a->copyOut(many, 5), 3);
    // A count past the 100 ids never reads beyond them.
    a->mCount = 1000;
    // Room for 200 ids makes the list's own capacity the deciding limit: the smallest of 1000, 200
    // and 100 is 100.
    auto* all = new KxNetUniqueId[200];
    EXPECT_EQ(a->copyOut(all, 200), KxNetUniqueIdList::kCapacity);
    delete[] all;
    a->clear();
    EXPECT_EQ(a->mFirstWord, 0u);
    EXPECT_EQ(a->mCount, 0);
    EXPECT_EQ(a->mIds[0].getKind(), 0);
    delete a;
    delete b;
}

} // namespace
