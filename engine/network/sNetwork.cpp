/*
 * Builds, runs and tears down the network layer's objects and routes received payloads to one
 * callback per channel. The natural order is bootContext, createSession, createConnect: the
 * connection service is made for the context, and the connection object takes the session and its
 * database as they are at that moment. dispatch and flushReceiveBuffer share the callback table
 * and the receive buffer under the system lock, but run callbacks outside it. Teardown goes the
 * other way, users before what they use.
 */
#include "engine/network/sNetwork.h"

#include "engine/core/KxPropertyList.h"
#include "engine/network/KxNetContext.h"
#include "engine/network/KxNetManager.h"
#include "engine/network/SessionDatabase.h"
#include "engine/network/system/NetConnect.h"
#include "engine/network/system/NetPacket.h"
#include "engine/network/system/NetProtocol.h"
#include "engine/network/system/NetQueue.h"
#include "engine/network/system/Ranking.h"
#include "engine/network/system/Session.h"
#include "engine/network/system/Transport.h"
#include "engine/network/system/VoiceChat.h"
#include "engine/network/system/sGuide.h"
#include "platform/base/System.h"

#include <cstring>

KX_IMPLEMENT_CLASS(sNetwork, cSystem)

namespace {
// Constant initialisation makes this null before any static constructor runs, so INetwork() gives
// a defined answer even that early.
constinit sNetwork* gNetwork = nullptr;

// A held message's record: payload length, channel, member.
struct HeldRecord {
    // flushReceiveBuffer also uses mLength on the way in: it holds the size of the work area
    // before a pop and the payload's length after it.
    uint32_t mLength, mChannel, mMember;
};
static_assert(sizeof(HeldRecord) == 12);
} // namespace

sNetwork* INetwork() { return gNetwork; }

// The context's friend list goes into the context database.
class sNetwork::ContextPart : public KxNetContextListener {
public:
    explicit ContextPart(sNetwork* n) : mp(n) {}
    void onReady(KxNetUniqueIdList* ids) override {
        // Without a context database the list is dropped; that is the case before bootContext and
        // after shutdownContext.
        if (mp->mpContextDatabase && ids) mp->mpContextDatabase->mFriendList.assign(ids);
    }

private:
    sNetwork* mp;
};

// The session's member events reach voice chat.
class sNetwork::SessionPart : public nNetwork::SessionListener {
public:
    explicit SessionPart(sNetwork* n) : mp(n) {}
    void onSessionEnded() override {
        // Reports all 16 slots as left, used or not, so voice chat's handler has to cope with
        // slots that hold nobody.
        if (mp->mpVoiceChat)
            for (int32_t i = 0; i < 16; ++i) mp->mpVoiceChat->onMemberLeft(i);
    }
    void onMemberJoined(int32_t slot, const KxNetMemberInfo*) override {
        // A join counts only once voice chat is initialised, while a leave is passed on whenever
        // the object exists.
        if (mp->mpVoiceChat && mp->mpVoiceChat->mInit) mp->mpVoiceChat->onMemberJoined(slot);
    }
    void onMemberLeft(int32_t slot, const KxNetMemberInfo*) override {
        if (mp->mpVoiceChat) mp->mpVoiceChat->onMemberLeft(slot);
    }

private:
    sNetwork* mp;
};

// The guide's signals mean nothing to the network system.
class sNetwork::GuidePart : public sGuide::Listener {};

// The packet key has no built-in value: an installation sets it (README).
sNetwork::sNetwork() {
    mOwnLock = 1;
    gNetwork = this;
    // If the setting is absent no key is installed here, and until one is, PacketWriter::seal and
    // PacketReader::open return false.
    if (const char* key = plat::getSetting("QD7_NET_PACKET_KEY")) nNetwork::setPacketKey(key);
    mpReceiveBuffer = new nNetwork::RecordQueue(sizeof(HeldRecord), 256, 65536, 64, 16384);
    mpContextPart = new ContextPart(this);
    mpGuidePart = new GuidePart;
    if (sGuide* g = IGuide()) g->mpFirst = mpGuidePart;
    mpSessionListener = new SessionPart(this);
    // mpManager stays null when a manager is already running, so the destructor deletes only a
    // manager made here.
    if (!KxNetManager::current()) mpManager = new KxNetManager;
}

sNetwork::~sNetwork() {
    // Unhooks the guide only while it still points at this listener; one that has taken its place
    // since is left alone.
    if (sGuide* g = IGuide(); g && g->mpFirst == mpGuidePart) g->mpFirst = nullptr;
    // Voice chat goes before the session: mpVoiceChat is null by the time the session ends, so
    // SessionPart ignores the events that ending it may raise.
    shutdownVoiceChat();
    shutdownRanking();
    if (mpSession) {
        if (mpSession->mCurrentState != nNetwork::Session::kEnd) mpSession->requestState(nNetwork::Session::kEnd);
        delete mpSession;
        mpSession = nullptr;
    }
    // The connection service is a child of the context and was made by the
    // manager: it goes before both.
    destroyConnect();
    // A parameter of 0 or more marks a booted context; bootContext and shutdownContext apply the
    // same test.
    if (mpContext && mpContext->getParameter() >= 0) shutdownContext();
    delete mpManager;
    mpManager = nullptr;
    // destroyConnect has already done this if a connection existed. The second call catches a
    // transport made through createTransport alone, and deleting null does nothing.
    destroyTransport();
    // A system constructed later has replaced the pointer with its own, which must survive this
    // destructor.
    if (gNetwork == this) gNetwork = nullptr;
    // The listeners are freed last because the context, the session and the guide are given plain
    // pointers to them and must be finished or unhooked first.
    delete mpReceiveBuffer;
    delete mpSessionListener;
    delete mpGuidePart;
    delete mpContextPart;
}

void sNetwork::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_PAGEBEGIN, "SETTING", 6);
    list->addField(this, PT_S32, "mService", &mService);
    list->addField(this, PT_S32, "mOption", &mOption);
    list->addField(this, PT_U32, "mUnresponsiveLimit", &mUnresponsiveLimit);
    list->addMarker(PT_PAGEEND, nullptr, 2);
    list->addMarker(PT_PAGEBEGIN, "CONTEXT", 6);
    list->addField(this, PT_S32, "mSignInLevel", &mSignInLevel);
    list->addMarker(PT_GROUP, "OPERATION", 6);
    // Pressing this while a context is up changes nothing, because bootContext returns early.
    list->addEvent(this, "Bootup(0)", [](void* o) { static_cast<sNetwork*>(o)->bootContext(0); });
    list->addEvent(this, "Shutdown", [](void* o) { static_cast<sNetwork*>(o)->shutdownContext(); });
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addClassRef(this, "mpContext", &mpContext, 2);
    list->addClassRef(this, "mpContextDatabase", &mpContextDatabase, 2);
    list->addMarker(PT_PAGEEND, nullptr, 2);
    list->addClassRef(this, "mpSession", &mpSession, 2);
    list->addClassRef(this, "mpConnect", &mpConnect, 2);
    list->addClassRef(this, "mpTransport", &mpTransport, 2);
    list->addMarker(PT_PAGEBEGIN, "Ranking", 6);
    list->addMarker(PT_GROUP, "OPERATION", 6);
    list->addEvent(this, "Bootup", [](void* o) { static_cast<sNetwork*>(o)->bootRanking(); });
    list->addEvent(this, "Shutdown", [](void* o) { static_cast<sNetwork*>(o)->shutdownRanking(); });
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addClassRef(this, "mpRanking", &mpRanking);
    list->addMarker(PT_PAGEEND, nullptr, 2);
    list->addMarker(PT_PAGEBEGIN, "VoiceChat", 6);
    list->addMarker(PT_GROUP, "OPERATION", 6);
    list->addEvent(this, "Bootup", [](void* o) { static_cast<sNetwork*>(o)->bootVoiceChat(); });
    list->addEvent(this, "Shutdown", [](void* o) { static_cast<sNetwork*>(o)->shutdownVoiceChat(); });
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addClassRef(this, "mpVoiceChat", &mpVoiceChat);
    list->addMarker(PT_PAGEEND, nullptr, 2);
    list->addMarker(PT_PAGEBEGIN, "CALLBACK", 2);
    list->addField(this, PT_BOOL, "mBuffering", &mBuffering);
    list->addMarker(PT_PAGEEND, nullptr, 2);
}

void sNetwork::update() {
    // Held messages go out before the services below run again, so older messages reach their
    // callbacks ahead of what this frame brings in. While mBuffering is set they stay queued until
    // somebody calls flushReceiveBuffer.
    if (!mBuffering) flushReceiveBuffer();
    if (KxNetManager* m = KxNetManager::current()) m->update();
    if (mpContext) mpContext->update();
    if (mpSession) mpSession->update();
    if (mpConnect) mpConnect->update();
    if (mpTransport) mpTransport->update();
    if (mpRanking) mpRanking->update();
    if (mpVoiceChat) mpVoiceChat->update();
}

void sNetwork::bootRanking() {
    if (mpRanking) return;
    mpRanking = new nNetwork::Ranking;
    if (mpRanking) mpRanking->init();
}

void sNetwork::shutdownRanking() {
    delete mpRanking;
    mpRanking = nullptr;
}

void sNetwork::bootVoiceChat() {
    // No init is called here, unlike in bootRanking, which is why SessionPart tests mInit before
    // it forwards a join.
    if (!mpVoiceChat) mpVoiceChat = new nNetwork::VoiceChat;
}

void sNetwork::shutdownVoiceChat() {
    if (!mpVoiceChat) return;
    mpVoiceChat->final();
    delete mpVoiceChat;
    mpVoiceChat = nullptr;
}

void sNetwork::bootContext(int32_t parameter) {
    if (mpContext && mpContext->getParameter() >= 0) return;
    KxNetManager* m = KxNetManager::current();
    KxNetContext* c = m ? m->createContext(parameter, mService, mOption) : nullptr;
    if (!c) return;
    mpContext = c;
    // The listener and the database are both in place before start, so a friend list reported
    // during start is already stored. If no context could be created, the function has returned
    // above with its members unchanged.
    c->setListener(mpContextPart);
    mpContextDatabase = new nNetwork::ContextDatabase;
    if (sGuide* g = IGuide()) g->mBootParameter = parameter;
    c->start(nullptr, uint32_t(mSignInLevel));
}

void sNetwork::shutdownContext() {
    // The session object outlives the context. It is asked to end while the context still exists
    // and is sent back to setup once the context is gone, so it can serve the next one. When the
    // destructor calls this the session is already deleted and both steps are skipped.
    if (!mpContext || mpContext->getParameter() < 0) return;
    if (mpSession && mpSession->mCurrentState != nNetwork::Session::kEnd)
        mpSession->requestState(nNetwork::Session::kEnd);
    delete mpContextDatabase;
    mpContextDatabase = nullptr;
    mpContext->clearListener();
    delete mpContext;
    mpContext = nullptr;
    if (mpSession) mpSession->requestState(nNetwork::Session::kSetup);
}

bool sNetwork::dispatch(uint32_t channel, uint32_t index, const void* payload, uint32_t length) {
    if (channel >= kChannels) return false;
    Callback c;
    {
        // The callback is copied under the lock and called after its release, so a receiver may
        // itself call setCallback or dispatch.
        cSystemLock g(this);
        c = mCallback[channel];
        // Behind held messages a message of a held channel waits its turn.
        if (c.mBuffering && (mBuffering || mpReceiveBuffer->length() > 0 || mpReceiveBuffer->count() > 0)) {
            // A longer payload would not fit the work area that flushReceiveBuffer pops into, so
            // it is refused here.
            if (length > kWorkArea) return false;
            // For example, 100 bytes from member 2 on channel 5 are stored as {100, 5, 2}. The
            // result true then means held, not yet delivered.
            const HeldRecord r{length, channel, index};
            return mpReceiveBuffer->push(&r, payload);
        }
    }
    if (!c.mpObject || !c.mFunction) return false;
    c.mFunction(c.mpObject, index, payload, length);
    return true;
}

// Empties the queue in order of arrival, taking the lock anew for each message so that callbacks
// run without it. It does not look at mBuffering, so an explicit call delivers even while holding
// is on, and messages queued by a callback during the loop are delivered too.
void sNetwork::flushReceiveBuffer() {
    uint8_t work[kWorkArea];
    for (;;) {
        Callback c;
        HeldRecord r{};
        {
            cSystemLock g(this);
            if (mpReceiveBuffer->count() == 0) return;
            r.mLength = kWorkArea;
            if (!mpReceiveBuffer->pop(&r, work)) return;
            // dispatch stores no such channel, but receiveBuffer() hands the queue out, and this
            // index must stay inside the table.
            if (r.mChannel >= kChannels) continue;
            // The receiver is looked up at delivery: a callback replaced while a message was held
            // means the new one gets it.
            c = mCallback[r.mChannel];
        }
        // A held message whose channel has since been cleared is dropped here without notice.
        if (c.mpObject && c.mFunction) c.mFunction(c.mpObject, r.mMember, work, r.mLength);
    }
}

void sNetwork::setCallback(uint32_t channel, void* object,
                           void (*function)(void* object, uint32_t member, const void* data, uint32_t length),
                           bool buffering) {
    if (channel >= kChannels) return;
    cSystemLock g(this);
    // Replaces the earlier receiver without touching the queue. With buffering false the channel's
    // messages are delivered at once, even past messages already held.
    mCallback[channel] = Callback{function, object, buffering};
}

void sNetwork::clearCallback(uint32_t channel) {
    if (channel >= kChannels) return;
    cSystemLock g(this);
    // This also resets mBuffering, so later messages of the channel are refused by dispatch
    // instead of being held.
    mCallback[channel] = Callback{};
}

void sNetwork::createSession(const KxDTI* record) {
    // The kind check is what makes the static_cast below valid. A second call is ignored while a
    // session exists.
    if (mpSession || !record || !record->isKindOf(&nNetwork::Session::DTI)) return;
    KxObject* o = record->newInstance();
    if (!o) return;
    mpSession = static_cast<nNetwork::Session*>(o);
    mpSession->init();
}

// An id that yields a null record is turned away by createSession's own check.
void sNetwork::createSessionById(uint32_t classId) { createSession(KxDTI::findById(classId)); }

void sNetwork::createTransport() {
    if (mpTransport) return;
    mpTransport = new nNetwork::Transport;
    if (!mpTransport) return;
    mpTransport->addProtocol(&nNetwork::ProtocolHybrid::DTI, 0, 1, "PROTOCOL_COMMON");
    // Connect looks the system protocol up in slot 1 for its health checks, so this slot and
    // kSystemSlot in NetConnect.cpp must change together.
    mpTransport->addProtocol(&nNetwork::ProtocolHybrid::DTI, 1, 0, "PROTOCOL_SYSTEM");
    // Equal minimum and maximum leave the bandwidth no range to move in for this service.
    if (mService == 3) mpTransport->mMinBandwidth = mpTransport->mMaxBandwidth = 65536;
}

void sNetwork::destroyTransport() {
    delete mpTransport;
    mpTransport = nullptr;
}

void sNetwork::createConnect() {
    if (mpConnect) return;
    // Does nothing if a transport already exists, so one prepared beforehand is used.
    createTransport();
    KxNetManager* manager = KxNetManager::current();
    KxNetConnect* service = manager ? manager->createConnect(mpContext, mService, mOption) : nullptr;
    // Ownership of the service passes to the connection object, while the transport remains this
    // system's. The service may be null.
    mpConnect = new nNetwork::Connect(mpTransport, service);
    if (!mpConnect) {
        delete service;
        return;
    }
    // Copied once: changing this system's limit later does not reach an existing connection
    // object.
    mpConnect->mUnresponsiveLimit = mUnresponsiveLimit;
    // A session created after this point is not handed over by createSession, so it has to exist
    // already.
    mpConnect->setSession(mpSession);
    if (mpTransport) mpTransport->attach(mpConnect->link(), getSessionDatabase());
}

// The transport goes with the connection object that made it.
void sNetwork::destroyConnect() {
    // Returning here leaves a transport made without a connection untouched.
    if (!mpConnect) return;
    delete mpConnect;
    mpConnect = nullptr;
    destroyTransport();
}

nNetwork::SessionDatabase* sNetwork::getSessionDatabase() const {
    // Null until a session has been created, so callers have to test the result.
    return mpSession ? mpSession->getDatabase() : nullptr;
}
