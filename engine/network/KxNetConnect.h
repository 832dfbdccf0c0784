// The connection service: up to 16 peers that exchange datagrams over one
// socket, opened with the first peer; arriving data and failures go to
// the listener. The network system's transport stands on it.
#pragma once
#include "engine/network/KxNetRequest.h"
#include "engine/network/KxNetSocket.h"

#include <cstdint>

class KxNetContext;

// Every call is made under the service's lock.
class KxNetConnectListener {
public:
    virtual ~KxNetConnectListener() = default;
    virtual void onDestroyed() {}
    virtual void onClosed() {}
    virtual void onFatal(const KxNetFatal* fatal) { (void)fatal; }
    virtual void onError(uint32_t peer, const KxNetFatal* fatal) { (void)peer, (void)fatal; }
    virtual void onReceive(uint32_t peer, const void* data, int32_t length) { (void)peer, (void)data, (void)length; }
    virtual void onConnected(uint32_t sequence, uint32_t peer) { (void)sequence, (void)peer; }
    virtual void onConnectFailed(uint32_t sequence, const KxNetFatal* fatal) { (void)sequence, (void)fatal; }
};

// What a connect request names: the peer and the local port to bind when
// the socket is opened.
struct KxNetPeerRecord {
    KxNetAddress mRemote;
    uint16_t mLocalPort;
};

class KxNetConnect : public KxNetObject, public KxNetRequestHandler {
public:
    static constexpr int32_t kRequestConnect = 0x201;
    static constexpr uint32_t kPeers = 16;
    static constexpr int32_t kFatalNoPeer = kxNetError(kKxNetModuleConnect, 0x01);
    static constexpr int32_t kFatalPending = kxNetError(kKxNetModuleConnect, kKxNetFailurePending);
    static constexpr int32_t kFatalNoOwner = kxNetError(kKxNetModuleConnect, kKxNetFailureNoOwner);

    // The owner's failure becomes the service's; it is not the owner's child.
    explicit KxNetConnect(KxNetContext* owner);
    ~KxNetConnect() override;

    void setListener(KxNetConnectListener* listener);
    void clearListener();
    void connect(uint32_t* outSequence, const KxNetPeerRecord* peer);

    virtual void update() = 0;
    virtual bool isConnected(uint32_t peer) = 0;
    virtual int32_t send(uint32_t peer, const void* data, int32_t length) = 0;
    virtual void disconnect(uint32_t peer) = 0;
    virtual int32_t onConnectRequest(KxNetRequest* request) = 0;

    bool canStart(KxNetRequest*) override { return true; }
    int32_t onPost(KxNetRequest* request) override;
    int32_t process(KxNetRequest* request) override;
    void onFinish(KxNetRequest*) override {}

    KxNetRequestList* getRequestList() { return &mRequestList; }
    int32_t getFailurePhase() const { return mFailurePhase; }

protected:
    // Steps 1-3 of every update: the owner's failure, the listener told
    // once, the requests.
    void updateBase();
    // The destructor's wait for the requests still queued.
    void shutdown();

    KxNetContext* mpOwner;
    KxNetRequestList mRequestList;
    bool mIsClosing = false;
    KxNetConnectListener* mpListener = nullptr;
    int32_t mFailurePhase = 0;
};

class KxNetWinsockConnect : public KxNetConnect {
public:
    // A flood of datagrams must not hold the update for ever.
    static constexpr int32_t kMaxDatagramsPerUpdate = 64;
    static constexpr int32_t kReceiveBuffer = 1024;

    struct Peer {
        bool mUsed;
        bool mActive;
        uint8_t mAddress[4];
        uint16_t mPort;
    };
    static_assert(sizeof(Peer) == 8);

    explicit KxNetWinsockConnect(KxNetContext* owner);
    ~KxNetWinsockConnect() override;

    void update() override;
    bool isConnected(uint32_t peer) override;
    int32_t send(uint32_t peer, const void* data, int32_t length) override;
    void disconnect(uint32_t peer) override;
    int32_t onConnectRequest(KxNetRequest* request) override;

    KxNetSocket* getSocket() const { return mpSocket; }

private:
    int32_t mSocketType = KxNetSocket::kDatagram;
    KxNetSocket* mpSocket = nullptr;
    uint8_t mBuffer[kReceiveBuffer] = {};
    Peer mPeers[kPeers] = {};
};
