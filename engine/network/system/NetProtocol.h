// The message protocols of one transport slot: each owns the outgoing
// queues of its slot (one per connection or per session member), fills
// packets from them and parses its own messages out of received packets.
// The unreliable protocol sends each message at most once; the hybrid one
// numbers reliable messages, retransmits them until acknowledged and
// delivers a message only after every reliable one queued before it.
#pragma once
#include "engine/network/system/NetQueue.h"

#include <atomic>
#include <cstdint>

namespace nNetwork {

class PacketReader;
class PacketWriter;

// Class byte of a send: bits 0-3 the priority, 0x10 reliable (hybrid only),
// 0x20 payload in the packet's tail.
enum : uint32_t { kClassPriority = 0x0F, kClassReliable = 0x10, kClassTail = 0x20 };

class Protocol : public KxObject {
    KX_DECLARE_CLASS(Protocol, KxObject)
public:
    static constexpr uint32_t kQueues = 16;
    static constexpr uint32_t kChannels = 16;
    // Messages of one pass; a group counts them in 7 bits.
    static constexpr uint32_t kMaxMessagesPerPass = 32;
    // What an empty datagram of the largest size leaves for messages.
    static constexpr uint32_t kLargestDatagram = 1024;

    Protocol() = default;
    ~Protocol() override = default;
    void createPropertyList(KxPropertyList* list) override;

    virtual void update();
    virtual void addQueue(uint32_t index) { (void)index; }
    virtual void removeQueue(uint32_t index) { (void)index; }
    virtual bool send(const void* data, uint32_t length, uint32_t index, uint32_t channel, uint32_t cls);
    virtual uint32_t writeMessages(uint32_t index, PacketWriter* writer, uint32_t limit);
    virtual uint32_t getMessageCount(uint32_t index) { (void)index; return 0; }
    virtual uint32_t getPendingWeight(uint32_t index) { (void)index; return 0; }
    // Parses one message; false when its header or payload cannot be read,
    // and the caller stops parsing the packet.
    virtual bool receive(uint32_t index, PacketReader* reader);

    int32_t mId = -1;
    int32_t mMode = 1;
    // Read by sends from other threads.
    std::atomic<uint64_t> mTime{0};

protected:
    // The cut-off of one queue from its budget.
    static void cutOff(uint32_t budget, const uint32_t total[16], uint32_t* cutoff, float* random);
    static bool dropTest(uint32_t cls, uint32_t cutoff, float random);
    static void deliver(uint32_t channel, uint32_t index, const void* payload, uint32_t length);
    static uint32_t passLimit(uint32_t limit);
};

class ProtocolUnrel : public Protocol {
    KX_DECLARE_CLASS(ProtocolUnrel, Protocol)
public:
    static constexpr uint32_t kHeader = 4;
    // The largest payload an empty 1024-byte datagram carries behind the
    // largest group head (3 bytes).
    static constexpr uint32_t kMaxPayload = 997;

    struct Message {
        uint32_t mLength;
        uint32_t mDataPosition;
        uint32_t mChannel;
        uint32_t mClass;
        uint64_t mQueued;
    };
    static_assert(sizeof(Message) == 24);

    class Queue : public RecordQueue {
    public:
        Queue() : RecordQueue(sizeof(Message), 1024, 65536, 64, 16384) {}
        void createPropertyList(KxPropertyList* list) override;

        uint32_t mCutoff = 0;
        float mRandom = 0.0f;
        uint32_t mQueueDelay = 0;
        uint32_t mSmoothedSpace = 256;
        uint32_t mTotal[16] = {};
    };

    ProtocolUnrel() = default;
    ~ProtocolUnrel() override;
    void createPropertyList(KxPropertyList* list) override;

    void addQueue(uint32_t index) override;
    void removeQueue(uint32_t index) override;
    bool send(const void* data, uint32_t length, uint32_t index, uint32_t channel, uint32_t cls) override;
    uint32_t writeMessages(uint32_t index, PacketWriter* writer, uint32_t limit) override;
    uint32_t getMessageCount(uint32_t index) override;
    uint32_t getPendingWeight(uint32_t index) override;
    bool receive(uint32_t index, PacketReader* reader) override;

    Queue* getQueue(uint32_t index) const { return index < kQueues ? mpQueue[index] : nullptr; }

    Queue* mpQueue[kQueues] = {};
};

class ProtocolHybrid : public Protocol {
    KX_DECLARE_CLASS(ProtocolHybrid, Protocol)
public:
    static constexpr uint32_t kHeader = 10;
    static constexpr uint32_t kMaxPayload = 992;
    static constexpr uint32_t kSamples = 32;
    // Round trips outside 0..60 s are no measurement.
    static constexpr int32_t kMaxSampleMs = 60000;

    enum : uint8_t {
        kFlagTail = 0x01,
        kFlagData = 0x02,
        kFlagAck = 0x04,
        kFlagReliable = 0x08,
        kFlagResent = 0x10,
        kFlagNoSample = 0x20,
    };

    struct Message {
        uint32_t mLength;
        uint32_t mDataPosition;
        uint32_t mChannel;
        uint32_t mClass;
        bool mSent;
        bool mResent;
        uint16_t mSequence;
        uint64_t mQueued;
        uint64_t mLastSend;
        uint64_t mFirstSend;
    };
    static_assert(sizeof(Message) == 48);

    class Queue : public RecordQueue {
    public:
        Queue() : RecordQueue(sizeof(Message), 1024, 65536, 64, 16384) {}
        void createPropertyList(KxPropertyList* list) override;

        uint16_t mSendSequence = 1;
        uint16_t mRecvSequence = 0;
        bool mAckPending = false;
        bool mNoSample = false;
        uint64_t mLastReliableReceive = 0;
        uint32_t mCutoff = 0;
        float mRandom = 0.0f;
        uint32_t mQueueDelay = 0;
        uint32_t mSmoothedSpace = 1024;
        uint32_t mSmoothedUnrel = 512;
        uint32_t mTotal[16] = {};
        uint32_t mSamples[kSamples] = {};
        uint32_t mSampleIndex = 0;
        uint32_t mRttQ1 = 128, mRttQ2 = 128, mRttQ3 = 128;
        uint32_t mRtt = 128;
        bool mSamplePending = false;
        // Sends come from any thread; everything else of the queue holds it too.
        plat::CriticalSection mLock;
    };

    ProtocolHybrid() = default;
    ~ProtocolHybrid() override;
    void createPropertyList(KxPropertyList* list) override;

    void update() override;
    void addQueue(uint32_t index) override;
    void removeQueue(uint32_t index) override;
    bool send(const void* data, uint32_t length, uint32_t index, uint32_t channel, uint32_t cls) override;
    uint32_t writeMessages(uint32_t index, PacketWriter* writer, uint32_t limit) override;
    uint32_t getMessageCount(uint32_t index) override;
    uint32_t getPendingWeight(uint32_t index) override;
    bool receive(uint32_t index, PacketReader* reader) override;

    static void updateRttQuartiles(Queue* queue);
    Queue* getQueue(uint32_t index) const { return index < kQueues ? mpQueue[index] : nullptr; }

    Queue* mpQueue[kQueues] = {};

private:
    void acknowledge(Queue* q, uint16_t ack, uint16_t delay, bool forTiming);
};

} // namespace nNetwork
