#include "engine/network/sNetwork.h"

#include "engine/network/KxNetManager.h"
#include "engine/network/system/NetConnect.h"
#include "engine/network/system/NetPacket.h"
#include "engine/network/system/NetProtocol.h"
#include "engine/network/system/Session.h"
#include "engine/network/system/Transport.h"
#include "platform/base/System.h"

KX_IMPLEMENT_CLASS(sNetwork, cSystem)

namespace {
constinit sNetwork* gNetwork = nullptr;
} // namespace

sNetwork* INetwork() { return gNetwork; }

// The packet key has no built-in value: an installation sets it (README).
sNetwork::sNetwork() {
    gNetwork = this;
    if (const char* key = plat::getSetting("QD7_NET_PACKET_KEY")) nNetwork::setPacketKey(key);
    // Its events reach voice chat, which this system does not hold yet.
    mpSessionListener = new nNetwork::SessionListener;
}

sNetwork::~sNetwork() {
    if (mpSession) {
        if (mpSession->mCurrentState != nNetwork::Session::kEnd) mpSession->requestState(nNetwork::Session::kEnd);
        delete mpSession;
        mpSession = nullptr;
    }
    destroyConnect();
    destroyTransport();
    delete mpSessionListener;
    if (gNetwork == this) gNetwork = nullptr;
}

bool sNetwork::dispatch(uint32_t channel, uint32_t index, const void* payload, uint32_t length) {
    if (channel >= kChannels) return false;
    const Callback& c = mCallback[channel];
    if (!c.mpObject || !c.mFunction) return false;
    c.mFunction(c.mpObject, index, payload, length);
    return true;
}

void sNetwork::setCallback(uint32_t channel, void* object,
                           void (*function)(void* object, uint32_t member, const void* data, uint32_t length),
                           bool buffering) {
    if (channel >= kChannels) return;
    mCallback[channel] = Callback{function, object, buffering};
}

void sNetwork::clearCallback(uint32_t channel) {
    if (channel < kChannels) mCallback[channel] = Callback{};
}

void sNetwork::createSession(const KxDTI* record) {
    if (mpSession || !record || !record->isKindOf(&nNetwork::Session::DTI)) return;
    KxObject* o = record->newInstance();
    if (!o) return;
    mpSession = static_cast<nNetwork::Session*>(o);
    mpSession->init();
}

void sNetwork::createSessionById(uint32_t classId) { createSession(KxDTI::findById(classId)); }

void sNetwork::createTransport() {
    if (mpTransport) return;
    mpTransport = new nNetwork::Transport;
    if (!mpTransport) return;
    mpTransport->addProtocol(&nNetwork::ProtocolHybrid::DTI, 0, 1, "PROTOCOL_COMMON");
    mpTransport->addProtocol(&nNetwork::ProtocolHybrid::DTI, 1, 0, "PROTOCOL_SYSTEM");
    if (mService == 3) mpTransport->mMinBandwidth = mpTransport->mMaxBandwidth = 65536;
}

void sNetwork::destroyTransport() {
    delete mpTransport;
    mpTransport = nullptr;
}

void sNetwork::createConnect() {
    if (mpConnect) return;
    createTransport();
    KxNetManager* manager = KxNetManager::current();
    KxNetConnect* service = manager ? manager->createConnect(mpContext, mService, mOption) : nullptr;
    mpConnect = new nNetwork::Connect(mpTransport, service);
    if (!mpConnect) {
        delete service;
        return;
    }
    mpConnect->mUnresponsiveLimit = mUnresponsiveLimit;
    mpConnect->setSession(mpSession);
    if (mpTransport) mpTransport->attach(mpConnect->link(), getSessionDatabase());
}

// The transport goes with the connection object that made it.
void sNetwork::destroyConnect() {
    if (!mpConnect) return;
    delete mpConnect;
    mpConnect = nullptr;
    destroyTransport();
}

nNetwork::SessionDatabase* sNetwork::getSessionDatabase() const {
    return mpSession ? mpSession->getDatabase() : nullptr;
}
