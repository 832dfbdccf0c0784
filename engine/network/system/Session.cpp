/*
 * Runs a network session as a state machine on top of a session service. Requests enter a state,
 * which calls the service; the service's callbacks update the shared SessionDatabase, request the
 * next state and tell the listeners. A second path carries remote calls: send resolves a target to
 * slots and loops back what is meant for the local player, and receiveRemoteCall hands arriving
 * calls to the handlers for Entry, Match, Terminate and Leave. The database is accessed under the
 * system's lock, while sends and listener calls are made after it is released. init has to come
 * before update.
 */
#include "engine/network/system/Session.h"

#include "engine/app/sMain.h"
#include "engine/core/KxPropertyList.h"
#include "engine/network/KxNetManager.h"
#include "engine/network/KxNetSocket.h"
#include "engine/network/sNetwork.h"
#include "engine/network/system/NetProtocol.h"
#include "engine/network/system/RemoteCall.h"

#include <cstring>

namespace nNetwork {

KX_IMPLEMENT_ABSTRACT(SessionListener, KxObject)
KX_IMPLEMENT_CLASS(Session, KxObject)
KX_IMPLEMENT_CLASS_FLAGS(Session::StateBase, cStateMachineBase::StateBase, "nNetwork::Session::StateBase", 0)

namespace {

// One class per state; all share the session's state record. Entry and
// update are the session's, by id.
template <int32_t Id>
class SessionState final : public Session::StateBase {
public:
    bool enter() override { return session()->enterState(Id, this); }
    void update() override { session()->updateState(Id, this); }
};

using StateSetup = SessionState<Session::kSetup>;
using StateIdle = SessionState<Session::kIdle>;
using StateInSession = SessionState<Session::kInSession>;
using StateCreate = SessionState<Session::kCreate>;
using StateSearch = SessionState<Session::kSearch>;
using StateJoin = SessionState<Session::kJoin>;
using StateLeave = SessionState<Session::kLeave>;
using StateEnd = SessionState<Session::kEnd>;
using StateSetFlag = SessionState<Session::kSetFlag>;
using StateClearFlag = SessionState<Session::kClearFlag>;
using StateClose = SessionState<Session::kClose>;
using StateOpen = SessionState<Session::kOpen>;
using StateHold = SessionState<Session::kHold>;

// Tells the others first, then leaves after ten frames.
class StateLeaveNotify final : public Session::StateBase {
public:
    bool enter() override { return session()->enterState(Session::kLeaveNotify, this); }
    void update() override { session()->updateState(Session::kLeaveNotify, this); }
    float mTimer = 0.0f;
};

// Without an sMain the step is 0, so a timer fed from it stands still.
float sessionFrameStep() {
    sMain* m = IMain();
    return m ? m->mDeltaTime : 0.0f;
}

void serviceMessageTrampoline(void* object, uint32_t member, const void* data, uint32_t length) {
    static_cast<Session*>(object)->receiveServiceMessage(member, data, length);
}

void remoteCallTrampoline(void* object, uint32_t member, const void* data, uint32_t length) {
    static_cast<Session*>(object)->receiveRemoteCall(member, data, length);
}

// A slot outside the table counts as not flagged, so an own index of -1 can be passed in directly.
bool hasFlag(const SessionDatabase* db, int32_t slot, uint16_t flag) {
    return slot >= 0 && slot < SessionDatabase::kMembers && (db->mMembers[slot].mAttribute & flag) != 0;
}

// Unlike hasFlag this does not test the slot; callers pass one that is already known to be in
// range.
void setFlag(SessionDatabase* db, int32_t slot, uint16_t flag, bool on) {
    Member& m = db->mMembers[slot];
    m.mAttribute = uint16_t(on ? (m.mAttribute | flag) : (m.mAttribute & ~flag));
}

// The network system's lock: sends from job threads read the database the
// update thread writes. Callbacks and listeners are called outside it.
class SystemGuard {
public:
    SystemGuard() : mLock(INetwork()) {}

private:
    cSystemLock mLock;
};

// Bit i stands for slot i; flagged members in slots 1 and 3 give 0xA. The caller holds the
// system's lock.
uint32_t slotsWith(const SessionDatabase* db, uint16_t flag) {
    uint32_t mask = 0;
    for (int32_t i = 0; i < SessionDatabase::kMembers; ++i)
        if (db->mMembers[i].isInUse() && (db->mMembers[i].mAttribute & flag)) mask |= 1u << i;
    return mask;
}

} // namespace

Session::Session() {
    // The views point at the session's own option objects, so the property list edits the same
    // data that the create, search and join states pass to the service.
    mCreateKeysView.bind(&mCreateKeys);
    mBinaryPtr.bind(&mCreateBinary);
    mSearchFiltersView.bind(&mSearchFilters);
    mJoinView.bind(&mJoinTarget);
    if (sNetwork* n = INetwork()) {
        n->setCallback(kChannelService, this, &serviceMessageTrampoline, false);
        n->setCallback(kChannelRemoteCall, this, &remoteCallTrampoline, false);
    }
}

Session::~Session() {
    if (sNetwork* n = INetwork()) {
        // A channel is cleared only while it still points at this session, so a session that has
        // registered since then keeps its callbacks.
        if (n->mCallback[kChannelService].mpObject == this) n->clearCallback(kChannelService);
        if (n->mCallback[kChannelRemoteCall].mpObject == this) n->clearCallback(kChannelRemoteCall);
        if (n->mpConnect) n->mpConnect->setSession(nullptr);
        // The transport was given the database in setup. It is attached again without one before
        // the database is deleted below, so it does not keep a dangling pointer.
        if (n->mpTransport && mpDatabase) n->mpTransport->attach(n->mpConnect ? n->mpConnect->link() : nullptr, nullptr);
    }
    dropService();
    delete mpDatabase;
    mpDatabase = nullptr;
    mMachine.destroyStates();
}

void Session::createPropertyList(KxPropertyList* list) {
    addDerivedProperties(list);
    list->addField(this, PT_S32, "mCurrentState", &mCurrentState, 1);
    list->addMarker(PT_GROUP, "CREATE OPTION", 6);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "SEARCH KEY LIST", &mCreateKeysView),
                                &SearchKeyListPtr::DTI);
    list->addField(this, PT_S32, "mJoinNumMax", &mJoinNumMax);
    list->addField(this, PT_S32, "mPrivateNumMax", &mPrivateNumMax);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mBinaryPtr", &mBinaryPtr), &SessionBinaryPtr::DTI);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "SEARCH OPTION", 6);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "SEARCH FILTER LIST", &mSearchFiltersView),
                                &SearchFilterListPtr::DTI);
    list->addField(this, PT_S32, "mSearchNumMax", &mSearchNumMax);
    list->addField(this, PT_S32, "mSearchOption", &mSearchOption);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "JOIN OPTION", &mJoinView), &SessionInfoPtr::DTI);
    list->addClassRef(this, "mpDatabase", &mpDatabase, 4);
}

void Session::init() {
    // A repeated init keeps the existing database. It has to exist before setup, which attaches it
    // to the transport.
    if (!mpDatabase) mpDatabase = new SessionDatabase;
    mMachine.setOwner(this);
    mMachine.registerState(kSetup, new StateSetup);
    mMachine.registerState(kIdle, new StateIdle);
    mMachine.registerState(kInSession, new StateInSession);
    mMachine.registerState(kCreate, new StateCreate);
    mMachine.registerState(kSearch, new StateSearch);
    mMachine.registerState(kJoin, new StateJoin);
    // This id needs its own class: enterState and updateState cast the state to StateLeaveNotify
    // to reach its timer.
    mMachine.registerState(kLeaveNotify, new StateLeaveNotify);
    mMachine.registerState(kLeave, new StateLeave);
    mMachine.registerState(kEnd, new StateEnd);
    mMachine.registerState(kSetFlag, new StateSetFlag);
    mMachine.registerState(kClearFlag, new StateClearFlag);
    mMachine.registerState(kClose, new StateClose);
    mMachine.registerState(kOpen, new StateOpen);
    mMachine.registerState(kHold, new StateHold);
    requestState(kSetup);
}

bool Session::requestState(int32_t id) { return mMachine.changeStateById(id, 0.0f) != nullptr; }

void Session::setListener(int32_t index, SessionListener* listener) {
    if (index >= 0 && index < kListeners) mpListener[index] = listener;
}

// The service runs first, so an end reported during its update is taken up in the same frame. The
// machine runs last, after the pending announcements have gone out.
void Session::update() {
    if (mpService) mpService->update();
    // The callbacks only raise this mark. Entering kEnd deletes the service, which must not happen
    // while one of its callbacks is still running.
    if (mEnded) {
        mEnded = 0;
        requestState(kEnd);
    }
    bool inSession;
    {
        // The scope ends before announceSteps, which takes the lock itself and sends outside it.
        SystemGuard g;
        inSession = mpDatabase && (mpDatabase->mState & SessionDatabase::kInSession);
    }
    if (inSession) announceSteps();
    mMachine.update();
}

void Session::lateUpdate() { mMachine.updateAfter(); }

// Null when there is no network or no current manager. Setup still goes on to idle then, but the
// states that need a service refuse entry.
KxNetSession* Session::createService(KxNetContext* context) {
    sNetwork* n = INetwork();
    KxNetManager* manager = KxNetManager::current();
    return n && manager ? manager->createSession(context, n->mService, n->mOption) : nullptr;
}

// ---- the states ----

bool Session::enterState(int32_t id, StateBase* state) {
    // The states that post a request need both the service and the database.
    auto ready = [this] { return mpService && mpDatabase; };
    switch (id) {
    case kSetup:
        // Setup starts only from kEnd, so a session that is already running cannot create a second
        // service.
        if (mCurrentState != kEnd) return false;
        // Set before the step, because setupStep returns at once unless the current state is
        // kSetup.
        mCurrentState = kSetup;
        setupStep();
        return true;
    case kIdle:
    case kInSession:
        mCurrentState = id;
        return true;
    case kCreate:
        if (mCurrentState != kIdle || !ready()) return false;
        mCurrentState = id;
        mpService->host(nullptr, &mCreateKeys, &mCreateBinary, mJoinNumMax, mPrivateNumMax);
        return true;
    case kSearch:
        // A search may also start inside a session; stateAfterSearch later picks the state to
        // return to.
        if ((mCurrentState != kIdle && mCurrentState != kInSession) || !ready()) return false;
        mCurrentState = id;
        mpService->search(nullptr, &mSearchFilters, uint32_t(mSearchNumMax), uint32_t(mSearchOption));
        return true;
    case kJoin:
        if (mCurrentState != kIdle || !ready()) return false;
        mCurrentState = id;
        mpService->join(nullptr, &mJoinTarget);
        return true;
    case kLeaveNotify: {
        if (mCurrentState != kInSession || !ready()) return false;
        mCurrentState = id;
        RpcNetSystem_Leave leave;
        // The Leave goes out while the connections still stand; the timer then holds back the real
        // leave so the others can receive it.
        sendRemoteCall(kToOthers, &leave, kCodeLeave);
        static_cast<StateLeaveNotify*>(state)->mTimer = 0.0f;
        return true;
    }
    case kLeave:
        // After a fatal report the service is not asked to leave. The mark is used up here, so the
        // next ordinary leave does ask it.
        if (mLost) mLost = 0;
        else if (mpService) mpService->leave(nullptr);
        mCurrentState = id;
        return true;
    case kEnd: {
        dropService();
        if (sNetwork* n = INetwork(); n && n->mpConnect) n->destroyConnect();
        // Set before the listeners are told, so that one of them can ask for kSetup, which
        // requires kEnd. The service and the connection are already gone by then.
        mCurrentState = id;
        notifyAll([](SessionListener* l) { l->onSessionEnded(); });
        return true;
    }
    case kSetFlag:
    case kClearFlag:
    case kClose:
    case kOpen:
        if (mCurrentState != kInSession || !ready()) return false;
        mCurrentState = id;
        // Close and open share one service call: kClose passes true, kOpen false.
        if (id == kSetFlag) mpService->setFlag(nullptr);
        else if (id == kClearFlag) mpService->clearFlag(nullptr);
        else mpService->setClosed(nullptr, id == kClose);
        return true;
    case kHold:
        if (!mpService) return false;
        mCurrentState = id;
        return true;
    default:
        return false;
    }
}

void Session::updateState(int32_t id, StateBase* state) {
    if (id == kSetup) {
        setupStep();
    } else if (id == kLeaveNotify) {
        float& timer = static_cast<StateLeaveNotify*>(state)->mTimer;
        // Adds up the main loop's delta time, so the wait is measured in its frame units and not
        // in calls to update.
        timer += sessionFrameStep();
        if (timer >= kLeaveNotifyFrames) requestState(kLeave);
    }
}

// Repeated from the setup state's update until the network context exists and its start value is
// not negative. The first test stops a late call from creating a second service once idle has been
// entered.
void Session::setupStep() {
    if (mCurrentState != kSetup) return;
    sNetwork* n = INetwork();
    if (!n || !n->mpContext || n->mpContext->getStartValue() < 0) return;
    mpService = createService(n->mpContext);
    if (mpService) mpService->setListener(&mServiceListener);
    // The connection is created before the transport is attached, because attach takes the
    // connection's link.
    n->createConnect();
    if (n->mpConnect) n->mpConnect->setSession(this);
    if (n->mpTransport) n->mpTransport->attach(n->mpConnect ? n->mpConnect->link() : nullptr, mpDatabase);
    requestState(kIdle);
}

void Session::dropService() {
    if (!mpService) return;
    KxNetSession* s = mpService;
    // Cleared before the listener is detached and the service deleted, so code reached during the
    // teardown finds no service to call.
    mpService = nullptr;
    s->clearListener();
    delete s;
}

// ---- notifications ----

template <class F>
void Session::notifyAll(F&& call) {
    // Works on a copy, so a listener may call setListener from within its callback. Such a change
    // takes effect with the next notification; this round still uses the old entries.
    SessionListener* copy[kListeners];
    std::memcpy(copy, mpListener, sizeof copy);
    for (SessionListener* l : copy)
        if (l) call(l);
}

template <class F>
void Session::notifySystem(F&& call) {
    // The network's own listener is separate from the session's array. Where a callback tells
    // both, this one comes first.
    if (sNetwork* n = INetwork())
        if (SessionListener* l = n->sessionListener()) call(l);
}

// ---- the connection service's reports ----

void Session::dropConnection(uint32_t id, const KxNetFatal* fatal) {
    if (mpService) mpService->onMemberDisconnected(int32_t(id), fatal);
}

void Session::onConnected(uint32_t key, uint32_t id) {
    mPidRing[mPidWrite] = int32_t(id);
    // The index wraps within 16 entries: after 15 comes 0.
    mPidWrite = (mPidWrite + 1) % 16;
    if (mpService) mpService->onMemberConnected(key, int32_t(id));
}

void Session::onConnectFailed(uint32_t key, const KxNetFatal*) {
    if (mpService) mpService->onMemberConnectFailed(key);
}

void Session::receiveServiceMessage(uint32_t sender, const void* data, uint32_t size) {
    // The service's messages name a connection: only a connection-addressed
    // protocol can vouch for the sender.
    sNetwork* n = INetwork();
    if (!mpService || !n || !n->mpTransport || n->mpTransport->deliveringMode() != 0) return;
    mpService->receiveMessage(int32_t(sender), data, size);
}

// ---- the service's callbacks ----

void Session::enterSelf(int32_t slot, const KxNetMemberInfo* info, const SessionInfo* session) {
    // Both the host and the join answer come through here. The lock covers the session info and
    // the own member together, so a sender on another thread does not see one without the other.
    // The own member has no connection, hence -1.
    SystemGuard g;
    if (!mpDatabase) return;
    mpDatabase->setSessionInfo(session);
    mpDatabase->addSelf(slot, -1, info);
}

void Session::ServiceListener::onClosed() {
    // Only marks the end; the next update enters kEnd. The database is emptied right away, so its
    // state no longer counts as in session.
    mp->mEnded = 1;
    SystemGuard g;
    if (mp->mpDatabase) mp->mpDatabase->clear();
}

void Session::ServiceListener::onFatal(const KxNetFatal* fatal) {
    // Must be set before the request, because entering kLeave reads it to skip the service's
    // leave.
    mp->mLost = 1;
    mp->requestState(kLeave);
    mp->notifySystem([fatal](SessionListener* l) { l->onSessionLost(fatal); });
    mp->notifyAll([fatal](SessionListener* l) { l->onSessionLost(fatal); });
}

void Session::ServiceListener::onMemberJoined(int32_t slot, const KxNetMemberInfo* info) {
    // The ring's next id need not be this member's: a connection that never
    // became a member leaves its id behind. The service knows the entry's.
    mp->mPidRead = (mp->mPidRead + 1) % 16;
    const int32_t pid = mp->mpService ? mp->mpService->getMemberConnection(slot) : -1;
    {
        SystemGuard g;
        // Stored before any listener is called, so that a listener looking the slot up finds the
        // member. Without a service the connection is -1.
        if (mp->mpDatabase) mp->mpDatabase->addMember(slot, pid, info);
    }
    if (sNetwork* n = INetwork(); n && n->mpTransport && slot >= 0) n->mpTransport->addSessionMember(uint32_t(slot));
    mp->notifySystem([slot, info](SessionListener* l) { l->onMemberJoined(slot, info); });
    mp->greetMember(slot, info);
}

void Session::ServiceListener::onMemberLeft(int32_t slot, const KxNetMemberInfo* info) {
    // The reverse order of a join: the listeners are told while the database still holds the
    // member, and the slot is emptied last.
    mp->notifySystem([slot, info](SessionListener* l) { l->onMemberLeft(slot, info); });
    mp->notifyAll([slot, info](SessionListener* l) { l->onMemberLeft(slot, info); });
    if (sNetwork* n = INetwork(); n && n->mpTransport && slot >= 0)
        n->mpTransport->removeSessionMember(uint32_t(slot));
    SystemGuard g;
    if (mp->mpDatabase) mp->mpDatabase->removeMember(slot, info);
}

void Session::ServiceListener::onHostChanged(int32_t slot, const KxNetMemberInfo* info) {
    {
        // The new host index is in place before the listeners hear of it and before onHostChanged
        // compares it with the own slot.
        SystemGuard g;
        if (mp->mpDatabase) mp->mpDatabase->setHost(slot);
    }
    mp->notifySystem([slot, info](SessionListener* l) { l->onHostChanged(slot, info); });
    mp->onHostChanged(slot, info);
}

void Session::ServiceListener::onClosedChanged(bool closed) {
    SystemGuard g;
    if (!mp->mpDatabase) return;
    uint32_t& s = mp->mpDatabase->mState;
    // Changes the closed bit alone; the other state bits stay as they are.
    s = closed ? (s | SessionDatabase::kClosed) : (s & ~uint32_t(SessionDatabase::kClosed));
}

void Session::ServiceListener::onSearchResults(const SearchResultTable* table) {
    {
        // The results are stored first, so listeners can also read them from the database. The
        // lock is released before they are called.
        SystemGuard g;
        if (mp->mpDatabase) mp->mpDatabase->setSearchResults(const_cast<SearchResultTable*>(table));
    }
    mp->notifySystem([table](SessionListener* l) { l->onSearchResults(table); });
    mp->notifyAll([table](SessionListener* l) { l->onSearchResults(table); });
}

void Session::ServiceListener::onSearchDetail(int32_t index, const SessionBinary* binary) {
    SystemGuard g;
    if (mp->mpDatabase) mp->mpDatabase->setSearchResultBinary(index, binary);
}

void Session::ServiceListener::onSearchQuality(int32_t index, const SearchQuality* quality) {
    SystemGuard g;
    if (mp->mpDatabase) mp->mpDatabase->setSearchResultQuality(index, quality);
}

void Session::ServiceListener::connectMember(uint32_t* outKey, const KxNetUniqueIdImage* id,
                                             const KxNetMemberAddress* address) {
    sNetwork* n = INetwork();
    // 0 is the answer when no connection can be started: no network, a null argument or no
    // connection object.
    if (outKey) *outKey = 0;
    if (!n || !id || !address) return;
    KxNetUniqueId own, other;
    if (n->mpContext) n->mpContext->getLocalUniqueId(&own);
    other.fromImage(id);
    if (n->mpContext && other.sameAs(&own)) {
        // The local player needs no connection. The key becomes -1 and the service is told at once
        // that it is connected, with -1 as the connection too. The key is written first, so it is
        // valid during that nested call.
        if (outKey) *outKey = uint32_t(-1);
        if (mp->mpService) mp->mpService->onMemberConnected(uint32_t(-1), -1);
        return;
    }
    if (!n->mpConnect) return;
    KxNetPeerRecord peer{};
    // Copies the four bytes of the address. The remote port is the member's, the local port our
    // own.
    std::memcpy(peer.mRemote.mAddress, address->mIP, 4);
    peer.mRemote.mPort = address->mMemberPort;
    peer.mLocalPort = address->mOwnPort;
    n->mpConnect->connectTo(outKey, id, &peer);
}

void Session::ServiceListener::onUnknownConnection(uint32_t, int32_t connection) {
    sNetwork* n = INetwork();
    // -1 stands for the local player, who has no connection to close.
    if (connection != -1 && n && n->mpConnect) n->mpConnect->disconnect(uint32_t(connection));
}

void Session::ServiceListener::sendToMember(int32_t connection, const void* data, uint32_t size) {
    // Here the target is a connection, not a member slot, which suits a protocol of mode 0. It is
    // also the mode receiveServiceMessage demands on the other side.
    mp->send(data, size, connection, kCodeService, kChannelService);
}

void Session::ServiceListener::disconnectMember(int32_t connection) {
    sNetwork* n = INetwork();
    if (connection >= 0 && n && n->mpConnect) n->mpConnect->disconnect(uint32_t(connection));
}

void Session::ServiceListener::onHostAnswer(uint32_t, int32_t slot, const KxNetMemberInfo* info,
                                            const SessionInfo* session) {
    // The database is filled before the state changes and before the listeners run. They hear
    // first that hosting succeeded and then of the own member joining.
    mp->enterSelf(slot, info, session);
    mp->requestState(kInSession);
    mp->notifySystem([](SessionListener* l) { l->onHostFinished(true, nullptr); });
    mp->notifyAll([](SessionListener* l) { l->onHostFinished(true, nullptr); });
    mp->notifySystem([slot, info](SessionListener* l) { l->onMemberJoined(slot, info); });
    mp->greetMember(slot, info);
}

void Session::ServiceListener::onHostFailed(uint32_t, const KxNetFatal* fatal) {
    // Back to idle, the one state from which create is accepted.
    mp->requestState(kIdle);
    mp->notifySystem([fatal](SessionListener* l) { l->onHostFinished(false, fatal); });
    mp->notifyAll([fatal](SessionListener* l) { l->onHostFinished(false, fatal); });
}

// A search started from a session returns to it, whatever its outcome.
static int32_t stateAfterSearch(const SessionDatabase* db) {
    // The lock is held for the return expression only, so the state request that follows runs
    // without it.
    SystemGuard g;
    return db && (db->mState & SessionDatabase::kInSession) ? Session::kInSession : Session::kIdle;
}

void Session::ServiceListener::onSearchAnswer(uint32_t) {
    // The state is requested before the listeners are called. The results themselves arrive
    // through onSearchResults.
    mp->requestState(stateAfterSearch(mp->mpDatabase));
    mp->notifySystem([](SessionListener* l) { l->onSearchFinished(true, nullptr); });
    mp->notifyAll([](SessionListener* l) { l->onSearchFinished(true, nullptr); });
}

void Session::ServiceListener::onSearchFailed(uint32_t, const KxNetFatal* fatal) {
    mp->requestState(stateAfterSearch(mp->mpDatabase));
    mp->notifySystem([fatal](SessionListener* l) { l->onSearchFinished(false, fatal); });
    mp->notifyAll([fatal](SessionListener* l) { l->onSearchFinished(false, fatal); });
}

void Session::ServiceListener::onJoinAnswer(uint32_t, int32_t slot, const KxNetMemberInfo* info,
                                            const SessionInfo* session) {
    // Follows the same steps as a host answer: database, state, result, then the own member.
    mp->enterSelf(slot, info, session);
    mp->requestState(kInSession);
    mp->notifySystem([](SessionListener* l) { l->onJoinFinished(true, nullptr); });
    mp->notifyAll([](SessionListener* l) { l->onJoinFinished(true, nullptr); });
    mp->notifySystem([slot, info](SessionListener* l) { l->onMemberJoined(slot, info); });
    mp->greetMember(slot, info);
}

void Session::ServiceListener::onJoinFailed(uint32_t, const KxNetFatal* fatal) {
    mp->requestState(kIdle);
    mp->notifySystem([fatal](SessionListener* l) { l->onJoinFinished(false, fatal); });
    mp->notifyAll([fatal](SessionListener* l) { l->onJoinFinished(false, fatal); });
}

void Session::ServiceListener::onLeaveAnswer(uint32_t) {
    // As with onClosed, the end is left to the next update, so the service is not deleted inside
    // its own callback.
    mp->mEnded = 1;
    SystemGuard g;
    if (mp->mpDatabase) mp->mpDatabase->clear();
}

void Session::ServiceListener::onSetClosedAnswer(uint32_t, bool closed) {
    // Close and open are accepted only from kInSession, so both outcomes return there. The closed
    // bit itself is written by onClosedChanged.
    mp->requestState(kInSession);
    mp->notifySystem([closed](SessionListener* l) { l->onCloseFinished(true, closed, nullptr); });
    mp->notifyAll([closed](SessionListener* l) { l->onCloseFinished(true, closed, nullptr); });
}

void Session::ServiceListener::onSetClosedFailed(uint32_t, const KxNetFatal* fatal) {
    mp->requestState(kInSession);
    mp->notifySystem([fatal](SessionListener* l) { l->onCloseFinished(false, false, fatal); });
    mp->notifyAll([fatal](SessionListener* l) { l->onCloseFinished(false, false, fatal); });
}

void Session::ServiceListener::onSetFlagAnswer(uint32_t) {
    {
        // The inner scope releases the lock before the state request and the listener calls.
        SystemGuard g;
        if (mp->mpDatabase) mp->mpDatabase->mState |= SessionDatabase::kFlag;
    }
    mp->requestState(kInSession);
    mp->notifySystem([](SessionListener* l) { l->onFlagSet(); });
    mp->notifyAll([](SessionListener* l) { l->onFlagSet(); });
}

void Session::ServiceListener::onClearFlagAnswer(uint32_t) {
    {
        SystemGuard g;
        if (mp->mpDatabase) mp->mpDatabase->mState &= ~uint32_t(SessionDatabase::kFlag);
    }
    mp->requestState(kInSession);
    mp->notifySystem([](SessionListener* l) { l->onFlagCleared(); });
    mp->notifyAll([](SessionListener* l) { l->onFlagCleared(); });
}

// ---- the message layer ----

void Session::localDelivery(uint32_t channel, const void* data, uint32_t size, int32_t self) {
    // A looped-back message goes through the same dispatch as a received one, with the own slot as
    // sender. Without a slot, -1 becomes a huge number, which memberSlotsDelivering rejects.
    if (sNetwork* n = INetwork()) n->dispatch(channel, uint32_t(self), data, size);
}

// Turns a group target into a mask of slots. It takes no lock; send calls it with the system's
// lock held. For example, kToGroup + 3 asks for the group bit 1 << 3 = 8, and the matching
// kToGroupOthers target removes the own slot from that mask. An unknown target gives 0, so nobody
// receives.
uint32_t Session::targetMask(int32_t target) const {
    if (!mpDatabase) return 0;
    const int32_t self = mpDatabase->mSelfIndex;
    // Without a valid own slot this is 0, so nothing is taken out of the masks.
    const uint32_t selfBit = self >= 0 && self < SessionDatabase::kMembers ? 1u << self : 0;
    uint32_t mask;
    if (target == kToAll) mask = 0xFFFF;
    else if (target == kToOthers) mask = 0xFFFF & ~selfBit;
    else if (target == kToVoice) mask = mpDatabase->getVoiceMask() & ~selfBit;
    else if (target == kToMute) mask = mpDatabase->getMuteMask() & ~selfBit;
    else if (target >= kToGroup && target < kToGroupOthers)
        mask = mpDatabase->getGroupMask(uint16_t(1u << (target - kToGroup)));
    else if (target >= kToGroupOthers && target < kToGroupOthers + 8)
        mask = mpDatabase->getGroupMask(uint16_t(1u << (target - kToGroupOthers))) & ~selfBit;
    else mask = 0;
    return mask;
}

void Session::send(const void* data, uint32_t size, int32_t target, uint32_t code, uint32_t channel) {
    // Who receives is read under the system's lock; the sends and the
    // loop-back run outside it.
    Protocol* p = nullptr;
    uint32_t sends = 0;
    bool local = false;
    int32_t self = -1;
    {
        SystemGuard g;
        sNetwork* n = INetwork();
        Transport* t = n ? n->mpTransport : nullptr;
        self = mpDatabase ? mpDatabase->mSelfIndex : -1;
        if (!t) {
            // With no transport just the local player can be reached, so other targets are
            // dropped.
            local = target == kToSelf || target == kToAll;
        } else if (target < kToSelf) {
            // Bits 8-15 of the code choose the protocol and bits 0-7 are passed on to it: 0x0203
            // would use protocol 2 and pass 3.
            p = t->getProtocol((code >> 8) & 0xFF);
            // A slot or connection outside the 16 reaches nobody.
            if (p && target >= 0 && target < SessionDatabase::kMembers) {
                // In mode 1 the target is a member slot, so the own slot turns into a loop-back.
                // Otherwise it can be a connection whose number merely happens to equal the own
                // slot.
                if (p->mMode == 1 && target == self) local = true;
                else sends = 1u << target;
            }
        } else if (target == kToSelf) {
            local = true;
        } else {
            p = t->getProtocol((code >> 8) & 0xFF);
            // The mask counts member slots, which a mode 0 protocol does not address. With such a
            // protocol, or none, these targets reach nobody, not even the local player.
            if (p && p->mMode != 0 && mpDatabase) {
                const uint32_t mask = targetMask(target);
                for (int32_t i = 0; i < SessionDatabase::kMembers; ++i)
                    if ((mask & (1u << i)) && i != self && mpDatabase->mMembers[i].isInUse()) sends |= 1u << i;
                // The own slot was left out of sends above; if the mask contains it, it is served
                // by loop-back.
                local = self >= 0 && self < SessionDatabase::kMembers && (mask & (1u << self));
            }
        }
    }
    // p is set whenever sends is not 0, since bits are added only after the protocol was found.
    for (uint32_t i = 0; i < uint32_t(SessionDatabase::kMembers); ++i)
        if (sends & (1u << i)) p->send(data, size, i, channel, code & 0xFF);
    if (local) localDelivery(channel, data, size, self);
}

void Session::sendRemoteCall(int32_t target, cRemoteCall* call, uint32_t code) {
    uint8_t frame[cRemoteCall::kFrameCapacity];
    // A length of 0 means the frame could not be built, and nothing is sent.
    const uint32_t n = cRemoteCall::writeFrame(call, frame, sizeof frame);
    if (n) send(frame, n, target, code, kChannelRemoteCall);
}

// Entry, Match, Terminate and Leave speak for a member slot: only a
// member-addressed protocol, or the local player's own loop-back, says so.
bool Session::memberSlotsDelivering(uint32_t sender) const {
    SystemGuard g;
    // The range test also turns away a sender of -1 cast to unsigned, before it is compared with
    // the own index.
    if (sender >= uint32_t(SessionDatabase::kMembers) || !mpDatabase) return false;
    sNetwork* n = INetwork();
    // Without a transport the mode counts as -1. In that case just the own slot is accepted, which
    // is what the loop-back passes.
    const int32_t mode = n && n->mpTransport ? n->mpTransport->deliveringMode() : -1;
    if (mode == 1) return true;
    return mode == -1 && int32_t(sender) == mpDatabase->mSelfIndex;
}

// Rebuilds the call, picks the handler by exact class and deletes the call afterwards, so handlers
// must not keep the pointer. Calls of other classes, such as HealthCheck, are read and dropped.
void Session::receiveRemoteCall(uint32_t sender, const void* data, uint32_t size) {
    cRemoteCall* call = cRemoteCall::readFrame(data, size);
    if (!call) return;
    const KxDTI* record = call->getDTI();
    const bool member = memberSlotsDelivering(sender);
    const int32_t from = int32_t(sender);
    if (!member) {
    } else if (record == &RpcNetSystem_Entry::DTI) {
        onEntry(static_cast<RpcNetSystem_Entry*>(call), from);
    } else if (record == &RpcNetSystem_Match::DTI) {
        onMatch(static_cast<RpcNetSystem_Match*>(call), from);
    } else if (record == &RpcNetSystem_Terminate::DTI) {
        onTerminate(static_cast<RpcNetSystem_Terminate*>(call), from);
    } else if (record == &RpcNetSystem_Leave::DTI) {
        onLeave(static_cast<RpcNetSystem_Leave*>(call), from);
    }
    delete call;
}

// The sender's slot decides whose flag changes; the call itself names no member.
void Session::onEntry(RpcNetSystem_Entry* call, int32_t sender) {
    const bool flag = call->mFlag != 0;
    {
        SystemGuard g;
        if (!mpDatabase || sender < 0 || sender >= SessionDatabase::kMembers) return;
        if (!mpDatabase->mMembers[sender].isInUse()) return;
        // A repeated value ends here, so listeners hear of changes only.
        if (hasFlag(mpDatabase, sender, Member::kEntry) == flag) return;
        setFlag(mpDatabase, sender, Member::kEntry, flag);
    }
    notifyAll([sender, flag](SessionListener* l) { l->onEntryChanged(sender, flag); });
}

// Shared by Match and Terminate. Flag 1 starts the step unless it runs already; flag 0 ends the
// session if the step runs and otherwise does nothing. With mask 0x5, slots 0 and 2 get memberFlag
// if they are in use; other slots keep their flags.
void Session::runOrEnd(uint8_t flag, uint32_t mask, uint32_t running, uint32_t other, uint16_t memberFlag,
                       bool match) {
    bool runs;
    {
        SystemGuard g;
        uint32_t& state = mpDatabase->mState;
        // Remembers the state from before the change, because the notifications after the lock
        // depend on whether the step was already running.
        runs = (state & running) != 0;
        if (flag && !runs) {
            mask &= 0xFFFF;   // bits 16-31 name no slot
            for (int32_t i = 0; i < SessionDatabase::kMembers; ++i)
                if ((mask & (1u << i)) && mpDatabase->mMembers[i].isInUse()) setFlag(mpDatabase, i, memberFlag, true);
            // Match and Terminate exclude each other: starting one clears the running bit of the
            // other.
            state = (state | running) & ~other;
        }
    }
    if (flag) {
        if (runs) return;
        if (match) notifyAll([](SessionListener* l) { l->onMatchStarted(); });
        else notifyAll([](SessionListener* l) { l->onTerminateStarted(); });
    } else if (runs) {
        // The step was withdrawn while it ran here. The session is left with notice to the others,
        // and the listeners get a loss without a fatal.
        requestState(kLeaveNotify);
        notifyAll([](SessionListener* l) { l->onSessionLost(nullptr); });
    }
}

void Session::onMatch(RpcNetSystem_Match* call, int32_t) {
    if (!mpDatabase) return;
    runOrEnd(call->mFlag, call->mMask, SessionDatabase::kMatchRunning, SessionDatabase::kTerminateRunning,
             Member::kMatch, true);
}

void Session::onTerminate(RpcNetSystem_Terminate* call, int32_t) {
    if (!mpDatabase) return;
    runOrEnd(call->mFlag, call->mMask, SessionDatabase::kTerminateRunning, SessionDatabase::kMatchRunning,
             Member::kTerminate, false);
}

// Translates the sender's slot into its connection, closes that and reports the member to the
// service as gone, with kFatalLeft as the reason.
void Session::onLeave(RpcNetSystem_Leave*, int32_t sender) {
    sNetwork* n = INetwork();
    if (!n || !n->mpConnect || !mpDatabase) return;
    int32_t pid;
    {
        SystemGuard g;
        pid = mpDatabase->getPid(sender);
    }
    // A member without a connection of its own cannot leave through one.
    if (pid < 0 || pid >= SessionDatabase::kMembers) return;
    n->mpConnect->disconnect(uint32_t(pid));
    const KxNetFatal fatal{kFatalLeft, 0, 0};
    if (mpService) mpService->onMemberDisconnected(pid, &fatal);
}

// Tells the listeners of a new member and then sends it what it could not have heard before
// joining.
void Session::greetMember(int32_t slot, const KxNetMemberInfo* info) {
    notifyAll([slot, info](SessionListener* l) { l->onMemberJoined(slot, info); });
    if (!mpDatabase) return;
    int32_t self, host;
    bool entry;
    {
        SystemGuard g;
        self = mpDatabase->mSelfIndex;
        host = mpDatabase->mHostIndex;
        entry = hasFlag(mpDatabase, self, Member::kEntry);
    }
    // announceSteps sends the Entry flag only when it changes, so a newcomer would never learn of
    // a flag set earlier. The own slot needs no such message.
    if (slot != self && entry) {
        RpcNetSystem_Entry entry;
        entry.mFlag = 1;
        sendRemoteCall(slot, &entry, kCodeFlags);
    }
    // Testing self >= 0 keeps two unset indices of -1 from passing as the host.
    if (self >= 0 && self == host) {
        RpcNetSystem_Match match;
        RpcNetSystem_Terminate terminate;
        sendRemoteCall(slot, &match, kCodeFlags);
        sendRemoteCall(slot, &terminate, kCodeFlags);
    }
}

void Session::onHostChanged(int32_t slot, const KxNetMemberInfo* info) {
    RpcNetSystem_Match match;
    RpcNetSystem_Terminate terminate;
    bool ours;
    {
        // Both calls are filled under one lock, so they describe the same moment.
        SystemGuard g;
        ours = mpDatabase && slot >= 0 && slot == mpDatabase->mSelfIndex;
        if (ours) {
            match.fill(mpDatabase);
            terminate.fill(mpDatabase);
        }
    }
    if (ours) {
        // The new host repeats its state to everyone. Where the same step already runs the call is
        // ignored, so the host's own loop-back changes nothing.
        sendRemoteCall(kToAll, &match, kCodeFlags);
        sendRemoteCall(kToAll, &terminate, kCodeFlags);
    }
    notifyAll([slot, info](SessionListener* l) { l->onHostChanged(slot, info); });
}

// Sends what has changed since the last frame: the own Entry flag and any pending Match or
// Terminate. update calls it only when in session, which also ensures that the database exists.
void Session::announceSteps() {
    RpcNetSystem_Entry entry;
    RpcNetSystem_Match match;
    RpcNetSystem_Terminate terminate;
    bool sendEntry = false, sendMatch = false;
    {
        SystemGuard g;
        const int32_t self = mpDatabase->mSelfIndex;
        if (self >= 0 && self < SessionDatabase::kMembers) {
            const uint8_t flag = hasFlag(mpDatabase, self, Member::kEntry) ? 1 : 0;
            // Compared with the last value sent, so an unchanged flag costs no traffic.
            if (flag != mLastEntrySent) {
                mLastEntrySent = flag;
                entry.mFlag = flag;
                sendEntry = true;
            }
        }
        // A pending Match waits while one is running. The mask is taken at the moment of sending
        // and names the members who have entered by then.
        if (!(mpDatabase->mState & SessionDatabase::kMatchRunning) && mMatchPending) {
            mMatchPending = 0;
            match.mFlag = 1;
            match.mMask = slotsWith(mpDatabase, Member::kEntry);
            sendMatch = true;
        }
    }
    if (sendEntry) sendRemoteCall(kToOthers, &entry, kCodeFlags);
    // The Match reaches the local player first, by loop-back.
    if (sendMatch) sendRemoteCall(kToAll, &match, kCodeFlags);
    bool sendTerminate = false;
    {
        // Read in a second lock scope after the Match was sent, so a Match that has been looped
        // back by now is already part of the state that fill uses to choose its mask.
        SystemGuard g;
        if (!(mpDatabase->mState & SessionDatabase::kTerminateRunning) && mTerminatePending) {
            mTerminatePending = 0;
            terminate.fill(mpDatabase);
            // Has to follow fill, which sets the flag to 0 here because no Terminate is running
            // yet.
            terminate.mFlag = 1;
            sendTerminate = true;
        }
    }
    if (sendTerminate) sendRemoteCall(kToAll, &terminate, kCodeFlags);
}

} // namespace nNetwork
