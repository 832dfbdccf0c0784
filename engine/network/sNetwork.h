// The network system. It exists only when a scene creates it; until the
// network system boots its context, it holds none. It holds the session,
// the connection object and its transport, and the message callbacks the
// protocols deliver to by channel.
#pragma once
#include "engine/app/cSystem.h"

#include <cstdint>

class KxNetContext;
namespace nNetwork {
class Session;
class Connect;
class Transport;
class SessionListener;
class SessionDatabase;
} // namespace nNetwork

class sNetwork : public cSystem {
    KX_DECLARE_CLASS(sNetwork, cSystem)
public:
    static constexpr uint32_t kChannels = 16;

    // A receiver of one channel's messages: function(object, member, data, length).
    struct Callback {
        void (*mFunction)(void* object, uint32_t member, const void* data, uint32_t length) = nullptr;
        void* mpObject = nullptr;
        bool mBuffering = false;
    };

    sNetwork();
    ~sNetwork() override;

    // Hands a received message's payload to the callback of its channel;
    // false when nobody takes it.
    virtual bool dispatch(uint32_t channel, uint32_t index, const void* payload, uint32_t length);
    void setCallback(uint32_t channel, void* object,
                     void (*function)(void* object, uint32_t member, const void* data, uint32_t length),
                     bool buffering);
    void clearCallback(uint32_t channel);

    // The session (once) from a record descending from nNetwork::Session.
    void createSession(const KxDTI* record);
    void createSessionById(uint32_t classId);
    // The connection object (once) over a new transport and the manager's
    // connection service for the context.
    void createConnect();
    void destroyConnect();
    void createTransport();
    void destroyTransport();
    nNetwork::SessionDatabase* getSessionDatabase() const;
    // The system's own listener of session events.
    nNetwork::SessionListener* sessionListener() const { return mpSessionListener; }

    int32_t mService = 5;
    int32_t mOption = 1;
    int32_t mSignInLevel = 2;
    // The context the system booted; storages become its children.
    KxNetContext* mpContext = nullptr;
    nNetwork::Session* mpSession = nullptr;
    nNetwork::Connect* mpConnect = nullptr;
    nNetwork::Transport* mpTransport = nullptr;
    Callback mCallback[kChannels];
    uint32_t mUnresponsiveLimit = 20000;

private:
    nNetwork::SessionListener* mpSessionListener = nullptr;
};

// Null unless a scene has created the network system.
sNetwork* INetwork();
