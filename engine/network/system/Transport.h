// The transport: moves its protocols' messages between the members of a
// session over the 16 connections of the connection service. Per
// connection it keeps packet sequences, rate meters, loss figures and a
// bandwidth raised and lowered from what the peer reports; once a frame it
// sends at most one datagram per connection, paced by that bandwidth.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/network/system/NetPacket.h"

#include <cstdint>
#include <optional>

namespace nNetwork {

class Protocol;
class SessionDatabase;

class RateMeter {
public:
    static constexpr uint32_t kEntries = 64;
    static constexpr uint32_t kWindowMs = 8000;

    struct Entry {
        uint32_t mTime, mSequence, mBytes;
    };

    void clear();
    void add(uint32_t time, uint32_t sequence, uint32_t bytes);
    void update(uint32_t now);
    uint32_t count() const { return (mTail - mHead) % kEntries; }
    const Entry& oldest() const { return mEntries[mHead]; }
    const Entry& newest() const { return mEntries[(mTail + kEntries - 1) % kEntries]; }

    Entry mEntries[kEntries] = {};
    uint32_t mHead = 0, mTail = 0, mSum = 0;
    uint32_t mInterval = 10000;
    uint32_t mRate = 0;
};

class Transport : public KxObject {
    KX_DECLARE_CLASS(Transport, KxObject)
public:
    static constexpr uint32_t kProtocols = 8;
    static constexpr uint32_t kConnections = 16;
    static constexpr uint32_t kLargestDatagram = 1024;
    // A sequence this far beyond the last accepted one is no datagram of
    // the peer's: the sequence lies outside the keyed check.
    static constexpr uint32_t kSequenceWindow = 65536;
    enum : uint8_t { kGroupDirect = 0x80, kGroupCount = 0x7F };

    class ConnectConfig : public KxObject {
        KX_DECLARE_CLASS(ConnectConfig, KxObject)
    public:
        ConnectConfig() { reset(); }
        void createPropertyList(KxPropertyList* list) override;
        void reset();
        void update(uint32_t now, uint32_t minimum, uint32_t maximum);
        void raiseBandwidth(uint32_t now, uint32_t maximum);
        void lowerBandwidth(uint32_t now, uint32_t minimum);

        RateMeter mSend;
        RateMeter mRecv;
        uint32_t mRtt = 0;
        uint32_t mIqr = 0;
        float mRecvLoss = 1.0f;
        float mSendLoss = 0.0f;
        float mBaseLoss = 0.0f;
        uint64_t mLastReceive = 0;
        uint32_t mMTU = 1024;
        uint32_t mBandwidth = 65536;
        int32_t mSendWait = 0;
        uint32_t mNextSequence = 1;
        uint32_t mLastSequence = 0;
        uint32_t mHoldTime = 0;
        uint32_t mControl = 0;   // 0 steady, 1 raised, 2 lowered

    private:
        void setBandwidth(uint32_t bandwidth);
    };

    // What the transport needs of the connections.
    class Link {
    public:
        virtual ~Link() = default;
        virtual bool isConnected(uint32_t id) = 0;
        virtual void send(uint32_t id, const void* data, uint32_t length) = 0;
    };

    Transport();
    ~Transport() override;
    void createPropertyList(KxPropertyList* list) override;

    // The connections and the session's database the transport works for.
    void attach(Link* link, SessionDatabase* db) { mpLink = link, mpDatabase = db; }

    Protocol* addProtocol(const KxDTI* record, uint32_t slot, int32_t mode, const char* name);
    Protocol* getProtocol(uint32_t slot) const { return slot < kProtocols ? mpProtocol[slot] : nullptr; }
    void addConnection(uint32_t id);
    void removeConnection(uint32_t id);
    void addSessionMember(uint32_t slot);
    void removeSessionMember(uint32_t slot);
    uint32_t timeSinceReceive(uint32_t id) const;
    void receiveDatagram(uint32_t id, const void* data, uint32_t length);
    void receive(PacketReader* reader);
    void update();
    void sendTo(uint32_t id);

    // Bytes of pacing debt a frame pays: bandwidth × elapsed / 8192, in 64
    // bits (4.1 s at the largest bandwidth wraps 32).
    static uint64_t payment(uint32_t bandwidth, uint32_t elapsedMs) {
        return (uint64_t(bandwidth) * elapsedMs) >> 13;
    }
    static uint32_t groupHeaderSize(int32_t origin, int32_t target);

    // The protocol mode whose receive is running (-1: none), so that what
    // it delivers is known to come from member slots (1) or connections (0).
    // Per thread: a job thread's own loop-back is never taken for what the
    // update thread's receive delivers.
    int32_t deliveringMode() const { return mDeliveringMode; }

    Protocol* mpProtocol[kProtocols] = {};
    uint32_t mNow = 0, mLast = 0, mElapsed = 0;
    uint32_t mMinBandwidth = 4096;
    uint32_t mMaxBandwidth = 1048576;
    ConnectConfig mConnectConfig[kConnections];

private:
    friend struct TransportTestAccess;
    bool writeGroupHeader(PacketWriter* w, bool direct, int32_t origin, int32_t target, uint32_t* at);
    uint32_t fill(uint32_t id, uint32_t capacity);

    Link* mpLink = nullptr;
    SessionDatabase* mpDatabase = nullptr;
    static inline thread_local int32_t mDeliveringMode = -1;
    std::optional<PacketWriter> mWriter;
};

} // namespace nNetwork
