// The session messages against sessionmsg_golden.py: sizes, hashes and
// the bytes of a sample of each type, written and read back.
#include "engine/network/KxNetSessionMessage.h"
#include "tests/engine/network/NetTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using nettest::lcgBytes;

// One golden row. The array below takes its rows from sessionmsg_golden.inc, included between its
// braces, so a row must keep this member order.
struct GoldenMessage {
    uint32_t type, total, hash;
    std::vector<uint8_t> bytes;
};
const GoldenMessage kMessages[] = {
#define NET_GOLDEN_SESSION
#include "tests/engine/network/sessionmsg_golden.inc"
#undef NET_GOLDEN_SESSION
};

TEST(SessionMessages, WriterAndReaderAgreeWithTheScript) {
    ASSERT_EQ(std::size(kMessages), 11u);
    for (const GoldenMessage& g : kMessages) {
        SCOPED_TRACE(g.type);
        const kxsession::Descriptor* d = kxsession::descriptor(g.type);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->mSize, g.total);
        EXPECT_EQ(d->mHash, g.hash);
        // Fields must be written in descriptor order, because the writer takes no field index.
        kxsession::Writer w(g.type);
        for (uint32_t k = 0; k < d->mCount; ++k) {
            const kxsession::Field& f = d->mFields[k];
            // A blob field's mSize includes its two length bytes, so a 258-byte field carries 256
            // bytes of data. The seed differs per field, so swapped fields show.
            const std::vector<uint8_t> bytes = lcgBytes(g.type * 100 + k, f.mBlob ? f.mSize - 2u : f.mSize);
            if (f.mBlob) w.blob(bytes.data(), uint32_t(bytes.size()));
            else if (f.mSize == 64) w.id(bytes.data());
            else if (f.mSize == 4) w.u32(g.type << 24 | k << 16 | 0xA5B6);
            else w.u8((g.type + k) & 0xFF);
        }
        ASSERT_EQ(w.size(), g.total);
        EXPECT_EQ(std::vector<uint8_t>(w.data(), w.data() + w.size()), g.bytes);

        // The reader opens the golden bytes, not the writer's output, so a writer mistake cannot
        // hide a matching reader mistake.
        kxsession::Reader r(g.bytes.data(), uint32_t(g.bytes.size()));
        ASSERT_TRUE(r.isValid());
        for (uint32_t k = 0; k < d->mCount; ++k) {
            const kxsession::Field& f = d->mFields[k];
            if (f.mBlob || f.mSize == 64) {
                std::vector<uint8_t> out(300);
                const uint32_t n = r.bytes(k, out.data(), 300);
                // Cutting the buffer to the returned count makes a wrong length fail the
                // comparison as well as wrong bytes.
                out.resize(n);
                EXPECT_EQ(out, lcgBytes(g.type * 100 + k, f.mBlob ? f.mSize - 2u : f.mSize));
            } else if (f.mSize == 4) {
                EXPECT_EQ(r.u32(k), g.type << 24 | k << 16 | 0xA5B6);
            } else {
                EXPECT_EQ(r.u8(k), (g.type + k) & 0xFF);
            }
        }
    }
}

TEST(SessionMessages, OnlyWholeMessagesOfTheRightShapeOpen) {
    const GoldenMessage& answer = kMessages[1];
    // Each case damages a fresh copy, so every refusal has a single cause.
    std::vector<uint8_t> d = answer.bytes;
    EXPECT_FALSE(kxsession::Reader(d.data(), uint32_t(d.size() - 1)).isValid());   // short, right hash
    d.push_back(0);
    EXPECT_FALSE(kxsession::Reader(d.data(), uint32_t(d.size())).isValid());
    d = answer.bytes;
    d[7] ^= 1;   // hash
    EXPECT_FALSE(kxsession::Reader(d.data(), uint32_t(d.size())).isValid());
    d = answer.bytes;
    d[3] = 0;   // total
    EXPECT_FALSE(kxsession::Reader(d.data(), uint32_t(d.size())).isValid());
    for (uint32_t t : {0u, 12u, 0xFFFFu}) EXPECT_EQ(kxsession::descriptor(t), nullptr);
    // A blob that claims more than its field is read to its field's end.
    d = kMessages[10].bytes;   // detail answer: blob 256 at offset 8 + 4 + 14 + 4
    // The claim becomes 65535 bytes. The answer stays 256 although the buffer has room for 1000,
    // so the field sets the limit, not the caller.
    d[30] = 0xFF, d[31] = 0xFF;
    kxsession::Reader r(d.data(), uint32_t(d.size()));
    // The header is untouched, and opening a message does not check blob lengths.
    ASSERT_TRUE(r.isValid());
    std::vector<uint8_t> out(1000);
    EXPECT_EQ(r.bytes(3, out.data(), 1000), 256u);
    EXPECT_EQ(r.u32(3), 0u);   // not a u32 field
}

} // namespace
