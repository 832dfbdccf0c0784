/*
 * Joins the connection service to the transport and the session. Incoming datagrams and events
 * pass from the service through Listener, and the transport sends through the same Listener back
 * to the service. update runs the service first, then at intervals sends health checks and closes
 * connections that have been silent too long.
 */
#include "engine/network/system/NetConnect.h"

#include "engine/core/KxPropertyList.h"
#include "engine/network/KxNetManager.h"
#include "engine/network/system/NetProtocol.h"
#include "engine/network/system/RemoteCall.h"

namespace nNetwork {

// Made by the network system with its service, never through the record.
KX_IMPLEMENT_ABSTRACT(Connect, KxObject)

namespace {
// The system protocol's slot and the remote calls' channel.
constexpr uint32_t kSystemSlot = 1;
constexpr uint32_t kRemoteCallChannel = 3;
} // namespace

Connect::Connect(Transport* transport, KxNetConnect* service) : mpService(service), mpTransport(transport) {
    // Done in the body because mListener is declared after mpService and is constructed only once
    // the initialiser list has finished.
    if (mpService) mpService->setListener(&mListener);
    mLastHealthCheck = KxNetClock::now();
}

Connect::~Connect() {
    if (mpService) {
        // Unhooked first, so that the service cannot report to this half-destroyed object while it
        // is being deleted.
        mpService->clearListener();
        delete mpService;
    }
}

void Connect::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_PAGEBEGIN, "CONNECT", 6);
    list->addMarker(PT_PAGEEND, nullptr, 2);
}

void Connect::connectTo(uint32_t* outKey, const void* uniqueId, const KxNetPeerRecord* peer) {
    (void)uniqueId;
    if (mpService) mpService->connect(outKey, peer);
}

void Connect::disconnect(uint32_t id) {
    if (!mpService) return;
    mpService->disconnect(id);
    if (mpTransport) mpTransport->removeConnection(id);
}

void Connect::send(uint32_t id, const void* data, uint32_t length) {
    if (mpService) mpService->send(id, data, int32_t(length));
}

void Connect::close(uint32_t id) {
    // Needs a service: update calls this past its null check, and Listener calls it on the
    // service's own report.
    mpService->disconnect(id);
    if (mpTransport) mpTransport->removeConnection(id);
}

void Connect::update() {
    if (!mpService) return;
    mpService->update();
    const uint64_t now = KxNetClock::now();
    // With the last check at 5000, a call at 6000 returns and one at 6001 goes on. The timer
    // restarts from now, so a long stall is followed by one check, not several.
    if (!(now > mLastHealthCheck + kHealthIntervalMs)) return;
    mLastHealthCheck = now;
    RpcNetSystem_HealthCheck check;
    uint8_t frame[16];
    // One frame is built and sent to every connected peer. If it comes out empty nothing is sent,
    // but the silence test still runs.
    const uint32_t n = cRemoteCall::writeFrame(&check, frame, sizeof frame);
    for (uint32_t id = 0; id < KxNetConnect::kPeers; ++id) {
        if (!mpService->isConnected(id)) continue;
        // Reliable, over the system protocol: the connection's own queue.
        if (Protocol* p = mpTransport ? mpTransport->getProtocol(kSystemSlot) : nullptr)
            if (n) p->send(frame, n, id, kRemoteCallChannel, kClassReliable);
        // At the default limit of 20000, a silence of 19999 is kept and 20000 is closed. The
        // session hears of it before the connection goes.
        if (mpTransport && mpTransport->timeSinceReceive(id) >= mUnresponsiveLimit) {
            const KxNetFatal fatal{kFatalUnresponsive, 0, 0};
            if (mpSession) mpSession->dropConnection(id, &fatal);
            close(id);
        }
    }
}

void Connect::Listener::onError(uint32_t peer, const KxNetFatal* fatal) {
    // Of the errors reported, just this one closes the connection here; the session is told of all
    // of them.
    if (fatal && fatal->mNo == kFatalPeerClosed) mpOwner->close(peer);
    if (mpOwner->mpSession) mpOwner->mpSession->dropConnection(peer, fatal);
}

void Connect::Listener::onReceive(uint32_t peer, const void* data, int32_t length) {
    // The length is signed: a negative one would become a huge unsigned size.
    if (mpOwner->mpTransport && length > 0) mpOwner->mpTransport->receiveDatagram(peer, data, uint32_t(length));
}

void Connect::Listener::onConnected(uint32_t key, uint32_t peer) {
    // The transport knows the connection before the session hears of it, so the session can send
    // from its handler.
    if (mpOwner->mpTransport) mpOwner->mpTransport->addConnection(peer);
    if (mpOwner->mpSession) mpOwner->mpSession->onConnected(key, peer);
}

void Connect::Listener::onConnectFailed(uint32_t key, const KxNetFatal* fatal) {
    if (mpOwner->mpSession) mpOwner->mpSession->onConnectFailed(key, fatal);
}

bool Connect::Listener::isConnected(uint32_t id) { return mpOwner->mpService && mpOwner->mpService->isConnected(id); }

void Connect::Listener::send(uint32_t id, const void* data, uint32_t length) { mpOwner->send(id, data, length); }

} // namespace nNetwork
