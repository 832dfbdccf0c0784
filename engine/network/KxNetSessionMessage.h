// The eleven messages of the LAN session: discovery and admission travel
// as datagrams between the sessions' sockets, the member table's messages
// inside the transport. Each type has a fixed field list from which its
// size and format hash follow, so that a receiver rejects messages built
// from another list. Big-endian: u32 total, u16 type, u16 hash, then the
// fields (u8, u32, 64-byte ids, blobs of a u16 length and raw bytes).
#pragma once
#include <cstdint>

namespace kxsession {

enum Type : uint16_t {
    kSearch = 1,
    kSessionAnswer = 2,
    kJoinRequest = 3,
    kJoinReply = 4,
    kMemberInfo = 5,
    kMemberLeft = 6,
    kHostChange = 7,
    kListComplete = 8,
    kClosedState = 9,
    kDetailRequest = 10,
    kDetailAnswer = 11,
};
constexpr uint16_t kFirstType = 1, kLastType = 11;
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kLargestMessage = 288;

struct Field {
    uint16_t mSize;   // 1, 4, 64 or 2 + n for a blob of n bytes
    uint16_t mId;
    uint16_t mOffset;
    bool mBlob;
};

struct Descriptor {
    uint16_t mSize;
    uint16_t mType;
    uint16_t mHash;
    uint16_t mCount;
    Field mFields[19];
};

// Null for a type outside 1-11.
const Descriptor* descriptor(uint32_t type);

// Fills a message field by field in its list's order; a value of the wrong
// kind or past the list is not written (the bytes stay zero).
class Writer {
public:
    explicit Writer(uint32_t type);
    void u8(uint32_t v);
    void u32(uint32_t v);
    // A 64-byte id field.
    void id(const void* bytes);
    // Blob bytes up to the field's size; the rest stay zero.
    void blob(const void* bytes, uint32_t length);
    const uint8_t* data() const { return mBytes; }
    uint32_t size() const { return mpDescriptor ? mpDescriptor->mSize : 0; }

private:
    const Field* next(bool blob, uint16_t size);
    const Descriptor* mpDescriptor;
    uint32_t mNext = 0;
    uint8_t mBytes[kLargestMessage] = {};
};

// A message's header as read from the front of bytes: false when fewer
// than 8 bytes remain.
struct Header {
    uint32_t mTotal;
    uint16_t mType;
    uint16_t mHash;
};
bool readHeader(const uint8_t* bytes, uint32_t length, Header* out);

// Fields of one whole message by index; only a message whose length is its
// type's size and whose hash matches opens.
class Reader {
public:
    Reader(const uint8_t* bytes, uint32_t length);
    bool isValid() const { return mpDescriptor != nullptr; }
    uint32_t type() const { return mpDescriptor ? mpDescriptor->mType : 0; }
    uint8_t u8(uint32_t field) const;
    uint32_t u32(uint32_t field) const;
    // Copies at most capacity bytes of an id or blob field (a blob's own
    // length clamped to its field); the count copied.
    uint32_t bytes(uint32_t field, void* out, uint32_t capacity) const;

private:
    const Field* field(uint32_t index, bool blob, uint16_t size) const;
    const Descriptor* mpDescriptor = nullptr;
    const uint8_t* mpBytes;
};

} // namespace kxsession
