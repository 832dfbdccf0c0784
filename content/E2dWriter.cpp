/*
 * Assembles an effect file in memory from blocks whose fields are set by byte offset. Callers fill
 * the header and the entries, body() lays the blocks out behind the entry table, and build() puts
 * the 32-byte file head in front. Offsets are known only once a block has been placed, so the
 * fields and table words that hold them are patched afterwards. Both functions work on copies and
 * leave the writer unchanged.
 */
#include "content/E2dWriter.h"

#include <cstring>

namespace content {

namespace {

// Grows the buffer with zeros when the write ends past it, so gaps read as zero and a record can
// be built from an empty vector. The source must not lie inside the buffer, since growing may move
// it.
void e2wPut(std::vector<uint8_t>& b, uint32_t off, const void* v, uint32_t n) {
    if (b.size() < off + n) b.resize(off + n, 0);
    std::memcpy(b.data() + off, v, n);
}

void e2wAlign(std::vector<uint8_t>& b) {
    while (b.size() % 4) b.push_back(0);
}

// Appends the block and what it names; its offset in the body.
uint32_t e2wPlace(std::vector<uint8_t>& body, const E2dWriter::Block& block, uint32_t moveAt) {
    // Block starts and record starts are both multiples of 4, which keeps the low two bits of
    // their distance zero.
    e2wAlign(body);
    const uint32_t at = uint32_t(body.size());
    body.insert(body.end(), block.bytes.begin(), block.bytes.end());
    for (const E2dWriter::Block::Named& n : block.named) {
        e2wAlign(body);
        const uint32_t rec = uint32_t(body.size());
        body.insert(body.end(), n.record.begin(), n.record.end());
        // A 112-byte block at 448 has its first record at 560, so its field receives 112.
        const uint32_t off = rec - (n.fromMove ? moveAt : at);
        if (n.width == 2) {
            // The free low bits carry the flag: offset 112 with lowBits 1 is stored as 113. The
            // record must start less than 65536 bytes away to fit the field.
            const uint16_t v = uint16_t(off | n.lowBits);
            e2wPut(body, at + n.field, &v, 2);
        } else {
            e2wPut(body, at + n.field, &off, 4);
        }
    }
    return at;
}

} // namespace

E2dWriter::Block& E2dWriter::Block::u8(uint32_t off, uint8_t v) {
    e2wPut(bytes, off, &v, 1);
    return *this;
}
E2dWriter::Block& E2dWriter::Block::u16(uint32_t off, uint16_t v) {
    e2wPut(bytes, off, &v, 2);
    return *this;
}
E2dWriter::Block& E2dWriter::Block::u32(uint32_t off, uint32_t v) {
    e2wPut(bytes, off, &v, 4);
    return *this;
}
E2dWriter::Block& E2dWriter::Block::f32(uint32_t off, float v) {
    e2wPut(bytes, off, &v, 4);
    return *this;
}
E2dWriter::Block& E2dWriter::Block::path(uint32_t off, const std::string& p) {
    char buf[64] = {};
    // Copies at most 63 bytes, so the 64-byte field always ends in a zero.
    std::memcpy(buf, p.data(), p.size() < 63 ? p.size() : 63);
    e2wPut(bytes, off, buf, 64);
    return *this;
}
E2dWriter::Block& E2dWriter::Block::name(uint32_t field, std::vector<uint8_t> record, uint32_t width,
                                         uint32_t lowBits, bool fromMove) {
    // Only queues the record; e2wPlace appends the records in the order they were named and then
    // fills in the field.
    named.push_back({field, width, lowBits, fromMove, std::move(record)});
    return *this;
}

std::vector<uint8_t> E2dWriter::curve(uint32_t headerBits, uint32_t keySize, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> r;
    // Six words with a key size of 12 make 2 keys. The count replaces the low byte of headerBits,
    // so a curve can hold at most 255 keys.
    const uint32_t keys = keySize ? uint32_t(words.size() * 4 / keySize) : 0;
    const uint32_t h = (headerBits & ~0xFFu) | (keys & 0xFF);
    e2wPut(r, 0, &h, 4);
    for (uint32_t i = 0; i < words.size(); ++i) e2wPut(r, 4 + 4 * i, &words[i], 4);
    return r;
}

std::vector<uint8_t> E2dWriter::floatCurve(const std::vector<float>& tbr, uint32_t headerBits) {
    std::vector<uint32_t> w;
    // Takes whole triples of time, base and range; one or two values left at the end are ignored.
    for (size_t i = 0; i + 2 < tbr.size(); i += 3) {
        uint32_t b, r;
        std::memcpy(&b, &tbr[i + 1], 4);
        std::memcpy(&r, &tbr[i + 2], 4);
        // Time is stored as an integer, cutting 2.9 to 2, and must not be negative, while base and
        // range keep their float bits.
        w.push_back(uint32_t(tbr[i]));
        w.push_back(b);
        w.push_back(r);
    }
    return curve(headerBits, 12, w);
}

std::vector<uint8_t> E2dWriter::intCurve(const std::vector<uint32_t>& tbr, uint32_t headerBits) {
    std::vector<uint32_t> w;
    for (size_t i = 0; i + 2 < tbr.size(); i += 3) {
        w.push_back(tbr[i]);
        // Packs two 16-bit halves: base 5 and range 2 become 0x00020005.
        w.push_back((tbr[i + 1] & 0xFFFF) | tbr[i + 2] << 16);
    }
    return curve(headerBits, 8, w);
}

E2dWriter::Block E2dWriter::emitBlock(uint32_t capacity, int32_t seed) {
    Block b(112);
    b.u32(0, 0xFFFFFFFF).u32(4, 0xFFFFFFFF).u32(8, capacity).u32(12, uint32_t(seed));
    b.pair16(32, 1, 0).pair16(36, 1, 0).pair16(40, 1, 0).pair16(44, 0, 0);
    return b;
}

E2dWriter::Block E2dWriter::moveBlock(uint32_t moveType) {
    static const uint32_t sizes[5] = {432, 496, 448, 160, 284};
    // Types without an entry in the table get the size of type 0.
    return Block(moveType < 5 ? sizes[moveType] : 432);
}

E2dWriter::Block E2dWriter::spriteBlock(const std::string& texture, const std::string& anim, uint32_t drawWord) {
    Block b = moveBlock(0);
    b.u32(0, drawWord).u32(8, drawWord).u32(16, drawWord);
    b.f32(28, 1.0f).u32(32, 0xFFFFFFFF).u32(36, 0xFFFFFFFF);
    b.pairF(40, 1.0f, 0.0f).pairF(48, 1.0f, 0.0f);
    b.path(112, texture).path(304, anim);
    b.pairF(368, 1.0f, 0.0f).pairF(384, 1.0f, 0.0f).f32(416, 1.0f);
    return b;
}

E2dWriter::Block E2dWriter::trailBlock(uint32_t moveType, uint32_t n, const std::string& texture,
                                       const std::string& anim, uint32_t drawWord) {
    // The trail part takes 64 bytes from this offset and the points 8 bytes each, so type 1 with 4
    // points needs 432 + 64 + 32 = 528 bytes.
    const uint32_t trail = moveType == 1 ? 432 : moveType == 2 ? 384 : 96;
    Block b(trail + 64 + 8 * n);
    b.u32(0, drawWord).u32(8, drawWord).u32(16, drawWord);
    b.f32(28, 1.0f).u32(32, 0xFFFFFFFF).u32(36, 0xFFFFFFFF);
    b.pairF(40, 1.0f, 0.0f).pairF(48, 1.0f, 0.0f);
    // In type 3 the trail part starts at 96, so paths written at 112 would run into it.
    if (moveType != 3) b.path(112, texture).path(304, anim);
    const uint32_t kindAt = moveType == 3 ? 80 : 368;
    b.u8(kindAt, 1).u8(kindAt + 1, uint8_t(n));
    // In type 2 these two offsets are the start of the trail part, which the next line fills.
    if (moveType == 1) b.pairF(384, 1.0f, 0.0f).pairF(400, 1.0f, 0.0f);
    b.pairF(trail, 1.0f, 0.0f).pairF(trail + 16, 1.0f, 0.0f).f32(trail + 48, 1.0f);
    return b;
}

E2dWriter::Block E2dWriter::fadeBlock(uint16_t in, uint16_t hold, uint16_t out, uint16_t wait) {
    Block b(20);
    // Ranges are 0, so the times do not vary; bytes 12 to 15 stay zero between out and wait.
    b.pair16(0, in, 0).pair16(4, hold, 0).pair16(8, out, 0).pair16(16, wait, 0);
    return b;
}

E2dWriter::Block E2dWriter::dirBlock(float angle, float angleRange, float speed, float speedRange) {
    Block b(56);
    b.pairF(0, angle, angleRange).pairF(8, speed, speedRange).pairF(48, 1.0f, 0.0f);
    return b;
}

std::vector<uint8_t> E2dWriter::body() const {
    std::vector<uint8_t> body = header.bytes;
    // Reserves the whole table, 16 bytes an entry, before any block is placed. With one entry the
    // first block starts at 448.
    body.resize(432 + 16 * entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        uint32_t words[4] = {e.emitCode, 0, 0, 0};
        // Each table word holds the offset above an 8-bit code: 448 with code 1 gives 0x1C001.
        // That leaves 24 bits for offsets, counted from the start of the body.
        words[0] |= e2wPlace(body, e.emit, 0) << 8;
        if (e.moveType >= 0) {
            // Aligns first so that the size passed as moveAt is exactly where the block will
            // start.
            e2wAlign(body);
            const uint32_t at = e2wPlace(body, e.move, uint32_t(body.size()));
            words[1] = at << 8 | uint32_t(e.moveType & 0xFF);
        }
        if (e.fadeCode) words[2] = e2wPlace(body, e.fade, 0) << 8 | e.fadeCode;
        if (e.hasDir) words[3] = e2wPlace(body, e.dir, 0) << 8 | e.dirCode;
        else words[3] = e.dirCode;
        e2wPut(body, uint32_t(432 + 16 * i), words, 16);
    }
    body.resize(body.size() + trailing, 0);
    return body;
}

std::vector<uint8_t> E2dWriter::build() const {
    const std::vector<uint8_t> b = body();
    std::vector<uint8_t> out(32 + b.size(), 0);
    // The size counts the body without this head. The frame rate follows at byte 16, and bytes 20
    // to 31 stay zero.
    const uint32_t h[4] = {0x00443245, 0x20100806, uint32_t(b.size()), uint32_t(entries.size())};
    std::memcpy(out.data(), h, 16);
    std::memcpy(out.data() + 16, &baseFps, 4);
    if (!b.empty()) std::memcpy(out.data() + 32, b.data(), b.size());
    return out;
}

} // namespace content
