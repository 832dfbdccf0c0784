// The network system's connection object: owns the connection service,
// hands its datagrams to the transport and its events to the session, and
// sends every connection a health check once a second, closing those that
// stay silent too long.
#pragma once
#include "engine/network/KxNetConnect.h"
#include "engine/network/system/Transport.h"

#include <cstdint>

namespace nNetwork {

class Connect : public KxObject {
    KX_DECLARE_CLASS(Connect, KxObject)
public:
    static constexpr int32_t kFatalUnresponsive = int32_t(0x80030032u);
    static constexpr int32_t kFatalPeerClosed = int32_t(0x80010038u);
    static constexpr uint64_t kHealthIntervalMs = 1000;

    // What the session hears of the connections.
    class SessionSide {
    public:
        virtual ~SessionSide() = default;
        virtual void dropConnection(uint32_t id, const KxNetFatal* fatal) = 0;
        virtual void onConnected(uint32_t key, uint32_t id) = 0;
        virtual void onConnectFailed(uint32_t key, const KxNetFatal* fatal) = 0;
    };

    // Takes the service (null: the manager made none; then nothing is done
    // and nothing sent); the transport stays its owner's.
    Connect(Transport* transport, KxNetConnect* service);
    ~Connect() override;
    void createPropertyList(KxPropertyList* list) override;

    void setSession(SessionSide* session) { mpSession = session; }
    void connectTo(uint32_t* outKey, const void* uniqueId, const KxNetPeerRecord* peer);
    void disconnect(uint32_t id);
    void send(uint32_t id, const void* data, uint32_t length);
    void update();

    KxNetConnect* getService() const { return mpService; }

    uint64_t mLastHealthCheck = 0;
    uint32_t mUnresponsiveLimit = 20000;

private:
    class Listener : public KxNetConnectListener, public Transport::Link {
    public:
        explicit Listener(Connect* owner) : mpOwner(owner) {}
        void onError(uint32_t peer, const KxNetFatal* fatal) override;
        void onReceive(uint32_t peer, const void* data, int32_t length) override;
        void onConnected(uint32_t key, uint32_t peer) override;
        void onConnectFailed(uint32_t key, const KxNetFatal* fatal) override;
        bool isConnected(uint32_t id) override;
        void send(uint32_t id, const void* data, uint32_t length) override;

    private:
        Connect* mpOwner;
    };

    void close(uint32_t id);

    KxNetConnect* mpService = nullptr;
    Transport* mpTransport = nullptr;
    SessionSide* mpSession = nullptr;
    Listener mListener{this};

public:
    // The transport's link to the connections.
    Transport::Link* link() { return &mListener; }
};

} // namespace nNetwork
