// The game-facing session: hosts, searches, joins, closes or opens, flags
// and leaves by driving the session service one request at a time through
// fourteen states, keeps the session database up to date from the
// service's callbacks and tells its listeners about every change. Its
// message layer routes sends by target code and keeps the members' Entry,
// Match and Terminate flags in step with small remote calls.
#pragma once
#include "engine/network/KxNetSession.h"
#include "engine/network/SessionDatabase.h"
#include "engine/network/system/NetConnect.h"
#include "engine/network/system/cStateMachineBase.h"

#include <cstdint>

class cRemoteCall;
class RpcNetSystem_Entry;
class RpcNetSystem_Match;
class RpcNetSystem_Terminate;
class RpcNetSystem_Leave;

namespace nNetwork {

// What a session tells about itself; every default does nothing.
class SessionListener : public KxObject {
    KX_DECLARE_CLASS(SessionListener, KxObject)
public:
    virtual void onSessionEnded() {}
    virtual void onSessionLost(const KxNetFatal*) {}
    virtual void onMemberJoined(int32_t, const KxNetMemberInfo*) {}
    virtual void onMemberLeft(int32_t, const KxNetMemberInfo*) {}
    virtual void onEntryChanged(int32_t, bool) {}
    virtual void onHostChanged(int32_t, const KxNetMemberInfo*) {}
    virtual void onSearchResults(const SearchResultTable*) {}
    virtual void onHostFinished(bool, const KxNetFatal*) {}
    virtual void onSearchFinished(bool, const KxNetFatal*) {}
    virtual void onJoinFinished(bool, const KxNetFatal*) {}
    virtual void onCloseFinished(bool, bool, const KxNetFatal*) {}
    virtual void onMatchStarted() {}
    virtual void onTerminateStarted() {}
    virtual void onFlagSet() {}
    virtual void onFlagCleared() {}
};

class Session : public KxObject, public Connect::SessionSide {
    KX_DECLARE_CLASS(Session, KxObject)
public:
    enum : int32_t {
        kSetup = 0,
        kIdle = 1,
        kInSession = 2,
        kCreate = 3,
        kSearch = 4,
        kJoin = 5,
        kLeaveNotify = 6,
        kLeave = 7,
        kEnd = 8,
        kSetFlag = 9,
        kClearFlag = 10,
        kClose = 11,
        kOpen = 12,
        kHold = 13,
        kStates = 14,
    };
    // Target codes of send.
    enum : int32_t {
        kToSelf = 0x400,
        kToAll = 0x401,
        kToOthers = 0x402,
        kToVoice = 0x403,
        kToMute = 0x404,
        kToGroup = 0x405,         // + bit number, local player included
        kToGroupOthers = 0x40D,   // + bit number
    };
    // Code words: protocol slot << 8 | class byte.
    enum : uint32_t { kCodeService = 0x110, kCodeFlags = 0x10, kCodeLeave = 4 };
    enum : uint32_t { kChannelService = 1, kChannelVoice = 2, kChannelRemoteCall = 3 };
    static constexpr int32_t kFatalLeft = int32_t(0x8001003Cu);
    static constexpr int32_t kListeners = 16;
    static constexpr float kLeaveNotifyFrames = 10.0f;

    class StateBase : public cStateMachineBase::StateBase {
        KX_DECLARE_CLASS(StateBase, cStateMachineBase::StateBase)
    public:
        Session* session() const { return static_cast<Session*>(mpOwner); }
    };

    Session();
    ~Session() override;
    void createPropertyList(KxPropertyList* list) override;

    virtual void init();
    virtual void update();
    virtual void lateUpdate();
    virtual void addDerivedProperties(KxPropertyList*) {}

    // Asks the machine for a state; false when its entry test refused (or
    // it is already the current one).
    bool requestState(int32_t id);
    // Fills one of the 16 listener slots (null empties it).
    void setListener(int32_t index, SessionListener* listener);

    // The connection service's reports.
    void dropConnection(uint32_t id, const KxNetFatal* fatal) override;
    void onConnected(uint32_t key, uint32_t id) override;
    void onConnectFailed(uint32_t key, const KxNetFatal* fatal) override;

    void receiveServiceMessage(uint32_t sender, const void* data, uint32_t size);

    // The message layer.
    void send(const void* data, uint32_t size, int32_t target, uint32_t code, uint32_t channel);
    void sendRemoteCall(int32_t target, cRemoteCall* call, uint32_t code);
    void receiveRemoteCall(uint32_t sender, const void* data, uint32_t size);
    void onEntry(RpcNetSystem_Entry* call, int32_t sender);
    void onMatch(RpcNetSystem_Match* call, int32_t sender);
    void onTerminate(RpcNetSystem_Terminate* call, int32_t sender);
    void onLeave(RpcNetSystem_Leave* call, int32_t sender);
    void greetMember(int32_t slot, const KxNetMemberInfo* info);
    void onHostChanged(int32_t slot, const KxNetMemberInfo* info);

    SessionDatabase* getDatabase() const { return mpDatabase; }
    KxNetSession* getService() const { return mpService; }
    cStateMachineBase& machine() { return mMachine; }

    // The states' entry tests and updates, by state id.
    bool enterState(int32_t id, StateBase* state);
    void updateState(int32_t id, StateBase* state);

    cStateMachineBase mMachine;
    SearchKeyList mCreateKeys{};
    SearchKeyListPtr mCreateKeysView;
    SessionBinary mCreateBinary{};
    SessionBinaryPtr mBinaryPtr;
    int32_t mJoinNumMax = 8;
    int32_t mPrivateNumMax = 4;
    int32_t mSearchNumMax = 8;
    int32_t mSearchOption = 0;
    SearchFilterList mSearchFilters{};
    SearchFilterListPtr mSearchFiltersView;
    SessionInfo mJoinTarget{};
    SessionInfoPtr mJoinView;
    SessionDatabase* mpDatabase = nullptr;
    SessionListener* mpListener[kListeners] = {};
    int32_t mCurrentState = kEnd;
    uint8_t mEnded = 0;
    uint8_t mLost = 0;
    uint8_t mLastEntrySent = 0;
    uint8_t mMatchPending = 0;
    uint8_t mTerminatePending = 0;
    // Connection ids in the order the connection service reported them;
    // kept for inspection: a member's PID is the connection the service
    // recorded for its entry.
    int32_t mPidRing[16] = {};
    int32_t mPidRead = 0;
    int32_t mPidWrite = 0;

protected:
    // The service of the configured kind for the context (the manager's).
    virtual KxNetSession* createService(KxNetContext* context);

private:
    class ServiceListener : public KxNetSessionListener {
    public:
        explicit ServiceListener(Session* s) : mp(s) {}
        void onClosed() override;
        void onFatal(const KxNetFatal* fatal) override;
        void reserved() override {}
        void onMemberJoined(int32_t slot, const KxNetMemberInfo* info) override;
        void onMemberLeft(int32_t slot, const KxNetMemberInfo* info) override;
        void onHostChanged(int32_t slot, const KxNetMemberInfo* info) override;
        void onClosedChanged(bool closed) override;
        void onSearchResults(const SearchResultTable* table) override;
        void onSearchDetail(int32_t index, const SessionBinary* binary) override;
        void onSearchQuality(int32_t index, const SearchQuality* quality) override;
        void connectMember(uint32_t* outKey, const KxNetUniqueIdImage* id, const KxNetMemberAddress* address) override;
        void onUnknownConnection(uint32_t key, int32_t connection) override;
        void sendToMember(int32_t connection, const void* data, uint32_t size) override;
        void disconnectMember(int32_t connection) override;
        void onHostAnswer(uint32_t, int32_t slot, const KxNetMemberInfo* info, const SessionInfo* session) override;
        void onHostFailed(uint32_t, const KxNetFatal* fatal) override;
        void onSearchAnswer(uint32_t) override;
        void onSearchFailed(uint32_t, const KxNetFatal* fatal) override;
        void onJoinAnswer(uint32_t, int32_t slot, const KxNetMemberInfo* info, const SessionInfo* session) override;
        void onJoinFailed(uint32_t, const KxNetFatal* fatal) override;
        void onLeaveAnswer(uint32_t) override;
        void onSetClosedAnswer(uint32_t, bool closed) override;
        void onSetClosedFailed(uint32_t, const KxNetFatal* fatal) override;
        void onSetFlagAnswer(uint32_t) override;
        void onClearFlagAnswer(uint32_t) override;

    private:
        Session* mp;
    };

    void setupStep();
    void enterSelf(int32_t slot, const KxNetMemberInfo* info, const SessionInfo* session);
    void dropService();
    bool memberSlotsDelivering(uint32_t sender) const;
    template <class F>
    void notifyAll(F&& call);
    template <class F>
    void notifySystem(F&& call);
    void localDelivery(uint32_t channel, const void* data, uint32_t size, int32_t self);
    uint32_t targetMask(int32_t target) const;
    void runOrEnd(uint8_t flag, uint32_t mask, uint32_t running, uint32_t other, uint16_t memberFlag, bool match);
    void announceSteps();

    KxNetSession* mpService = nullptr;
    ServiceListener mServiceListener{this};
};

} // namespace nNetwork
