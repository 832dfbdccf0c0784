// The network system. It exists only when a scene creates it; until the
// network system boots its context, it holds none. Once a frame it runs
// the whole layer in a fixed order: the held messages, the manager's
// clock, the context, the session, the connection object and its
// transport. Received messages reach sixteen callbacks by channel, each
// either at once or held in the receive buffer until the owner wants them.
#pragma once
#include "engine/app/cSystem.h"

#include <cstdint>

class KxNetContext;
class KxNetManager;
class KxNetUniqueIdList;
namespace nNetwork {
class Session;
class Connect;
class Transport;
class SessionListener;
class SessionDatabase;
class ContextDatabase;
class RecordQueue;
class VoiceChat;
class Ranking;
} // namespace nNetwork

class sNetwork : public cSystem {
    KX_DECLARE_CLASS(sNetwork, cSystem)
public:
    static constexpr uint32_t kChannels = 16;
    // A packet carries at most 1024 bytes; what a held message may take.
    static constexpr uint32_t kWorkArea = 2048;

    // A receiver of one channel's messages: function(object, member, data, length).
    struct Callback {
        void (*mFunction)(void* object, uint32_t member, const void* data, uint32_t length) = nullptr;
        void* mpObject = nullptr;
        bool mBuffering = false;
    };

    sNetwork();
    ~sNetwork() override;
    void createPropertyList(KxPropertyList* list) override;
    void update() override;

    void bootContext(int32_t parameter);
    void shutdownContext();
    void bootRanking();
    void shutdownRanking();
    void bootVoiceChat();
    void shutdownVoiceChat();

    // Hands a received message's payload to the callback of its channel,
    // or holds it; false when nobody takes it or it cannot be held.
    virtual bool dispatch(uint32_t channel, uint32_t index, const void* payload, uint32_t length);
    void flushReceiveBuffer();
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
    nNetwork::RecordQueue* receiveBuffer() const { return mpReceiveBuffer; }

    int32_t mService = 5;
    int32_t mOption = 1;
    int32_t mSignInLevel = 2;
    // The context the system booted; storages become its children.
    KxNetContext* mpContext = nullptr;
    nNetwork::ContextDatabase* mpContextDatabase = nullptr;
    nNetwork::Session* mpSession = nullptr;
    nNetwork::Connect* mpConnect = nullptr;
    nNetwork::Transport* mpTransport = nullptr;
    nNetwork::Ranking* mpRanking = nullptr;
    nNetwork::VoiceChat* mpVoiceChat = nullptr;
    Callback mCallback[kChannels];
    bool mBuffering = false;
    uint32_t mUnresponsiveLimit = 20000;

private:
    class ContextPart;
    class GuidePart;
    class SessionPart;

    // The manager this system made (none when one was running already).
    KxNetManager* mpManager = nullptr;
    ContextPart* mpContextPart = nullptr;
    GuidePart* mpGuidePart = nullptr;
    nNetwork::SessionListener* mpSessionListener = nullptr;
    nNetwork::RecordQueue* mpReceiveBuffer = nullptr;
};

// Null unless a scene has created the network system.
sNetwork* INetwork();
