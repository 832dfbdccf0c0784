// One datagram of the transport: a little-endian header (head length,
// pad count, the sender's loss, the packet sequence, the check word), the
// head section of message groups and a tail of payloads. The writer seals
// its two areas into a datagram; the reader opens and walks one.
#pragma once
#include <cstdint>

namespace nNetwork {

// The packet key: 10 characters, the same on every peer. While it is unset
// or of another length no packet is sealed or accepted.
constexpr uint32_t kPacketKeyLength = 10;
void setPacketKey(const char* key);
bool hasPacketKey();

class PacketCheck {
public:
    static constexpr uint32_t kWorkArea = 2048;
    static constexpr uint32_t kMaxCovered = kWorkArea - 64;

    void compute(const void* data, uint32_t length);
    // False when the range does not fit the work area (no value computed).
    bool computeKeyed(const void* data, uint32_t length);
    bool verify(const void* data, uint32_t length);

    uint32_t mA = 0;
    uint32_t mB = 0;
    uint32_t mValue[5] = {};
    uint32_t mWords = 1;
    uint32_t mMode = 2;
    uint32_t mSequence = 0;
};

class PacketStream {
public:
    virtual ~PacketStream() = default;
    virtual bool isWritable() = 0;
    virtual uint32_t getFreeSpace() = 0;
    virtual void pushByte(uint8_t b) = 0;
    virtual bool write(const void* data, uint32_t length, bool toTail) = 0;
    virtual bool writeAt(const void* data, uint32_t length, uint32_t offset, bool toTail) = 0;
    virtual uint32_t getPosition() = 0;
    virtual void setPosition(uint32_t position) = 0;

    int32_t mLink = 0;
    uint32_t mLength = 0;
    const uint8_t* mpData = nullptr;
    uint32_t mHead = 0;
    uint32_t mTail = 0;
    PacketCheck mCheck;
};

class PacketReader : public PacketStream {
public:
    PacketReader(const void* data, uint32_t length);

    bool isWritable() override { return false; }
    uint32_t getFreeSpace() override { return 0; }
    void pushByte(uint8_t) override {}
    bool write(const void*, uint32_t, bool) override { return false; }
    bool writeAt(const void*, uint32_t, uint32_t, bool) override { return false; }
    uint32_t getPosition() override { return mHead; }
    void setPosition(uint32_t position) override { mHead = position; }

    // False: too short for its header, or the check failed.
    bool open();
    const uint8_t* peekHead();
    uint8_t readByte();
    const uint8_t* readHead(uint32_t n);
    const uint8_t* readTail(uint32_t n);
    // At most five bytes (a u32); false without advancing past the head.
    bool readVarint(uint32_t* out);
    bool atHeadEnd() const { return mHead >= mHeadLimit; }

    uint16_t mHeadLimit = 0;
};

class PacketWriter : public PacketStream {
public:
    static constexpr uint32_t kAreaSize = 1600;
    static constexpr uint32_t kHeaderSize = 10;

    explicit PacketWriter(uint32_t capacity);

    bool isWritable() override { return true; }
    uint32_t getFreeSpace() override;
    void pushByte(uint8_t b) override;
    bool write(const void* data, uint32_t length, bool toTail) override;
    bool writeAt(const void* data, uint32_t length, uint32_t offset, bool toTail) override;
    uint32_t getPosition() override { return mHeadLength; }
    void setPosition(uint32_t) override {}

    void writeVarint(uint32_t value);
    // False without a packet key; then nothing is sent.
    bool seal();

    uint8_t mHeadArea[kAreaSize] = {};
    uint8_t mTailArea[kAreaSize] = {};
    uint32_t mHeadLength = kHeaderSize;
    uint32_t mTailLength = 0;
    bool mClosed = false;

private:
    uint8_t mDatagram[2 + 2 * kAreaSize] = {};
};

} // namespace nNetwork
