// The session service: host, search, join, leave, close and a flag, each
// a queued request answered through the listener; and its LAN form over
// two datagram sockets, with the member table kept by messages over the
// network system's transport and a host election when the host goes.
#pragma once
#include "engine/network/KxNetContext.h"
#include "engine/network/SessionDatabase.h"

#include <cstdint>

// Splits a session into a general layer and a LAN layer. KxNetSession holds the request list, the
// listener pointer and the closing state; its request calls give out a sequence number, and its
// pure virtual process methods leave the work to a derived class. KxNetWinsockSession does that
// work with a public and a private socket and a fixed table of sixteen members, in which separate
// pointers mark self, host and election candidate. Input arrives through update(), the connection
// callbacks and receiveDatagram; results go out through KxNetSessionListener or are read back with
// the getters.
class KxNetSocket;
struct KxNetAddress;
namespace kxsession {
class Writer;
}

// Where the transport reaches a member: its IPv4 address, its and our
// peer-to-peer ports.
struct KxNetMemberAddress {
    uint8_t mIP[4];
    uint16_t mMemberPort;
    uint16_t mOwnPort;
};

// Events and services of the running session, and the answers to the
// requests; every call is made under the session's lock.
class KxNetSessionListener {
public:
    // Each callback below has an empty body or a harmless default, so a listener overrides just
    // the ones it needs.
    virtual ~KxNetSessionListener() = default;
    virtual void onDestroyed() {}
    virtual void onClosed() {}
    virtual void onFatal(const KxNetFatal*) {}
    virtual void reserved() {}
    virtual void onMemberJoined(int32_t, const KxNetMemberInfo*) {}
    virtual void onMemberLeft(int32_t, const KxNetMemberInfo*) {}
    virtual void onHostChanged(int32_t, const KxNetMemberInfo*) {}
    virtual void onClosedChanged(bool) {}
    virtual void onSearchResults(const SearchResultTable*) {}
    virtual void onSearchDetail(int32_t, const SessionBinary*) {}
    virtual void onSearchQuality(int32_t, const SearchQuality*) {}
    // The key written to outKey names the connection attempt before a connection number exists;
    // onMemberConnected and onMemberConnectFailed take such a key to say which attempt they
    // settle. The default starts nothing and writes 0.
    virtual void connectMember(uint32_t* outKey, const KxNetUniqueIdImage*, const KxNetMemberAddress*) {
        if (outKey) *outKey = 0;
    }
    virtual void onUnknownConnection(uint32_t, int32_t) {}
    virtual void sendToMember(int32_t, const void*, uint32_t) {}
    virtual void disconnectMember(int32_t) {}
    // Host, search, join and set-closed have a failure callback beside their answer. Leave, 306
    // and the two flag requests have only an answer, so they cannot report a failure through a
    // callback of their own.
    virtual void onHostAnswer(uint32_t, int32_t, const KxNetMemberInfo*, const SessionInfo*) {}
    virtual void onHostFailed(uint32_t, const KxNetFatal*) {}
    virtual void onSearchAnswer(uint32_t) {}
    virtual void onSearchFailed(uint32_t, const KxNetFatal*) {}
    virtual void onJoinAnswer(uint32_t, int32_t, const KxNetMemberInfo*, const SessionInfo*) {}
    virtual void onJoinFailed(uint32_t, const KxNetFatal*) {}
    virtual void onLeaveAnswer(uint32_t) {}
    virtual void onSetClosedAnswer(uint32_t, bool) {}
    virtual void onSetClosedFailed(uint32_t, const KxNetFatal*) {}
    virtual void onRequest306Answer(uint32_t) {}
    virtual void onSetFlagAnswer(uint32_t) {}
    virtual void onClearFlagAnswer(uint32_t) {}
};

// The request methods here are not virtual while the process methods are pure, so a derived
// session changes how a request is carried out but not how it is posted.
class KxNetSession : public KxNetObject, public KxNetRequestHandler, public KxNetContextChild {
public:
    // One value for each process method below, from 0x301 to 0x308 without a gap. A new kind needs
    // its value here, a process method and a callback for its answer.
    enum : int32_t {
        kRequestHost = 0x301,
        kRequestSearch = 0x302,
        kRequestJoin = 0x303,
        kRequestLeave = 0x304,
        kRequestSetClosed = 0x305,
        kRequest306 = 0x306,
        kRequestSetFlag = 0x307,
        kRequestClearFlag = 0x308,
    };
    // Each code joins the session module's number with a failure number, so the same failure
    // number in another module gives a different code.
    static constexpr int32_t kFatalMember = kxNetError(kKxNetModuleSession, 0x00);
    static constexpr int32_t kFatalArgument = kxNetError(kKxNetModuleSession, 0x02);
    static constexpr int32_t kFatalPending = kxNetError(kKxNetModuleSession, kKxNetFailurePending);
    static constexpr int32_t kFatalNoOwner = kxNetError(kKxNetModuleSession, kKxNetFailureNoOwner);
    static constexpr int32_t kFatalHostLost = kxNetError(kKxNetModuleSession, 0x31);
    static constexpr int32_t kFatalNotHosting = kxNetError(kKxNetModuleSession, 0x32);
    static constexpr int32_t kFatalMembersLate = kxNetError(kKxNetModuleSession, 0x34);
    static constexpr int32_t kFatalFull = kxNetError(kKxNetModuleSession, 0x36);
    static constexpr int32_t kFatalNoReply = kxNetError(kKxNetModuleSession, 0x42);

    explicit KxNetSession(KxNetContext* owner);
    ~KxNetSession() override;

    void host(uint32_t* outSequence, const SearchKeyList* keys, const SessionBinary* binary, int32_t total,
              int32_t privateSlots);
    void search(uint32_t* outSequence, const SearchFilterList* filter, uint32_t unused, uint32_t flags);
    void join(uint32_t* outSequence, const SessionInfo* info);
    void leave(uint32_t* outSequence);
    void setClosed(uint32_t* outSequence, bool closed);
    void setFlag(uint32_t* outSequence);
    void clearFlag(uint32_t* outSequence);
    void setListener(KxNetSessionListener* listener);
    void clearListener();

    virtual void update() = 0;
    virtual bool sameSessionKey(const SessionInfo* a, const SessionInfo* b) = 0;
    virtual bool isInSession() = 0;
    virtual void setSearchKeys(const SearchKeyList* keys) = 0;
    virtual void setBinaryData(const SessionBinary* binary) = 0;
    virtual void getSearchResults(SearchResultTable* out) = 0;
    virtual void getSessionInfo(SessionInfo* out) = 0;
    // The 16 in the parameter is not enforced, since an array parameter is only a pointer in C++.
    // The caller must supply room for sixteen entries, the size of the LAN session's table.
    virtual void getMembers(int32_t* count, KxNetMemberInfo out[16]) = 0;
    virtual void getSearchKeys(SearchKeyList* out) = 0;
    virtual void getBinaryData(SessionBinary* out) = 0;
    virtual void getSessionName(char* buffer, int32_t size) = 0;
    virtual bool isClosed() = 0;
    virtual void reserved(int32_t) {}
    // The connection the service recorded for the member in a slot; -1
    // when none (self, not connected, no such member).
    virtual int32_t getMemberConnection(int32_t) { return -1; }
    // The owner of the transport reports back through these four calls. The key ties the first
    // report to an attempt begun by connectMember; messages and disconnects are then identified by
    // the connection number alone.
    virtual void onMemberConnected(uint32_t key, int32_t connection) = 0;
    virtual void onMemberConnectFailed(uint32_t key) = 0;
    virtual void receiveMessage(int32_t connection, const void* bytes, uint32_t length) = 0;
    virtual void onMemberDisconnected(int32_t connection, const KxNetFatal* fatal) = 0;
    virtual int32_t processHost(KxNetRequest* r) = 0;
    virtual int32_t processSearch(KxNetRequest* r) = 0;
    virtual int32_t processJoin(KxNetRequest* r) = 0;
    virtual int32_t processLeave(KxNetRequest* r) = 0;
    virtual int32_t processSetClosed(KxNetRequest* r) = 0;
    virtual int32_t process306(KxNetRequest* r) = 0;
    virtual int32_t processSetFlag(KxNetRequest* r) = 0;
    virtual int32_t processClearFlag(KxNetRequest* r) = 0;

    bool canStart(KxNetRequest* request) override;
    int32_t onPost(KxNetRequest* request) override;
    int32_t process(KxNetRequest* request) override;
    void onFinish(KxNetRequest* request) override;

    // Points at the list inside this object, so the pointer must not be kept beyond the session's
    // life.
    KxNetRequestList* getRequestList() { return &mRequestList; }
    int32_t getFailurePhase() const { return mFailurePhase; }

protected:
    void updateBase();
    void closeCheck();
    // Protected, so that a derived destructor can call it while its own process overrides still
    // exist. Once ~KxNetSession runs, the derived part is gone and those methods are pure again.
    void shutdown();

    KxNetRequestList mRequestList;
    bool mIsClosing = false;
    // Null at construction, so a call through it needs a null test until a listener has been set.
    KxNetSessionListener* mpListener = nullptr;
    int32_t mFailurePhase = 0;
    bool mNeedLeave = false;
};

class KxNetWinsockSession : public KxNetSession {
public:
    // Sizes mMembers and bounds getEntry. The arrays of 16 in getMembers are written as plain
    // numbers, so a change here must be made there as well.
    static constexpr int32_t kMembers = 16;
    static constexpr uint16_t kPublicPort = 10001;
    static constexpr int32_t kMaxDatagramsPerUpdate = 64;
    static constexpr uint64_t kSearchMs = 3000, kJoinMs = 10000, kElectionMs = 3000;

    // The last 12 bytes of a session info: nonce, host IPv4, private port.
    struct SessionKey {
        uint32_t mNonce;
        uint8_t mIP[4];
        uint16_t mPort;
        uint16_t mZero;
    };
    // The key travels as a 12-byte blob in the session messages, so an added or widened member
    // must stop the build instead of being cut off on the wire.
    static_assert(sizeof(SessionKey) == 12);

    // What is known of a member apart from its connection. The 64-byte id and the 32-byte name
    // have the sizes of the id field and name blob in the messages, so changing either here also
    // means changing the field lists.
    struct Record {
        int32_t mNumber = -1;
        bool mSelf = false;
        bool mHost = false;
        uint32_t mKey = 0;
        uint8_t mId[64] = {};
        bool mPrivate = false;
        SessionKey mAnnounced{};
        uint8_t mIP[4] = {};
        uint16_t mP2pPort = 0;
        uint16_t mPrivatePort = 0;
        char mName[32] = {};
    };

    // One slot of the member table: the record together with the state of our link to that member.
    // A slot exists whether or not a member is in it, so mUsed has to be tested before the rest
    // means anything.
    struct Entry {
        Record mRecord;
        bool mUsed = false;
        int32_t mPriority = 1;
        bool mConnectedAtEntry = false;
        bool mAnnounced = false;
        KxNetMemberInfo mInfo{};
        KxNetMemberAddress mAddress{};
        uint32_t mConnectionKey = 0;
        // Starts at -1 because 0 could be a real connection number; getMemberConnection uses the
        // same value for none.
        int32_t mConnection = -1;
        uint8_t mLink = 0;   // 0 none, 1 connecting, 2 connected
    };

    explicit KxNetWinsockSession(KxNetContext* owner);
    ~KxNetWinsockSession() override;
    void createPropertyList(KxPropertyList* list) override;

    void update() override;
    bool sameSessionKey(const SessionInfo* a, const SessionInfo* b) override;
    bool isInSession() override;
    void setSearchKeys(const SearchKeyList* keys) override;
    void setBinaryData(const SessionBinary* binary) override;
    void getSearchResults(SearchResultTable* out) override;
    void getSessionInfo(SessionInfo* out) override;
    void getMembers(int32_t* count, KxNetMemberInfo out[16]) override;
    void getSearchKeys(SearchKeyList* out) override;
    void getBinaryData(SessionBinary* out) override;
    void getSessionName(char* buffer, int32_t size) override;
    bool isClosed() override;
    int32_t getMemberConnection(int32_t slot) override;
    void onMemberConnected(uint32_t key, int32_t connection) override;
    void onMemberConnectFailed(uint32_t key) override;
    void receiveMessage(int32_t connection, const void* bytes, uint32_t length) override;
    void onMemberDisconnected(int32_t connection, const KxNetFatal* fatal) override;
    int32_t processHost(KxNetRequest* r) override;
    int32_t processSearch(KxNetRequest* r) override;
    int32_t processJoin(KxNetRequest* r) override;
    int32_t processLeave(KxNetRequest* r) override;
    int32_t processSetClosed(KxNetRequest* r) override;
    int32_t process306(KxNetRequest* r) override;
    int32_t processSetFlag(KxNetRequest* r) override;
    int32_t processClearFlag(KxNetRequest* r) override;

    // A datagram as the receive pass hands it on (tests feed it directly).
    void receiveDatagram(const uint8_t* data, uint32_t length, uint32_t sourceIPv4, uint16_t sourcePort);

    int32_t addMember(Record* record, bool asHost, bool connected);
    void removeMember(Entry* entry);
    uint32_t newKey();
    // Gives null for an index outside 0 to 15, so both -1 and 16 are caught. A free slot still
    // gives a valid pointer, and the caller must look at mUsed.
    const Entry* getEntry(int32_t i) const { return i >= 0 && i < kMembers ? &mMembers[i] : nullptr; }
    const Entry* getSelf() const { return mpSelf; }
    const Entry* getHost() const { return mpHost; }
    bool isHosting() const { return mIsHost; }
    // There is no separate flag for a running election: it lasts as long as mpCandidate is set, so
    // whatever ends one must also clear that pointer.
    bool isElecting() const { return mpCandidate != nullptr; }
    // Takes 0 for the public port and 1 for the private one; every other value, negative ones
    // included, gives the peer-to-peer port.
    uint16_t getPort(int32_t which) const { return which == 0 ? mPublicPort : which == 1 ? mPrivatePort : mP2pPort; }
    // True only when both sockets exist. It does not tell whether either is bound or has since
    // failed.
    bool hasSockets() const { return mpPublic && mpPrivate; }
    bool getFlag() const { return mFlag; }

private:
    bool openSockets();
    void closeSockets();
    void resetMembers();
    void resetEntry(Entry& e);
    void fillInfo(Entry& e);
    void setupOwn();
    void receivePass(KxNetSocket* socket);
    void handleDatagramMessage(const uint8_t* m, uint32_t length, uint32_t ip, uint16_t port);
    void handleTransportMessage(Entry* from, const uint8_t* m, uint32_t length);
    void sendDatagram(const void* bytes, uint32_t length, uint32_t ip, uint16_t port);
    void sendToEntry(const Entry& e, const void* bytes, uint32_t length);
    void sendMemberInfo(const Entry& to, const Entry& about, bool connectedFlag);
    void sendMemberLeft(const Entry& to, const Entry& about);
    void sendSessionKey(uint8_t* out) const;
    void putOwnAddress(kxsession::Writer& w) const;
    // Three ways to find a slot, because callers know a member by different numbers: the transport
    // by connection, the messages by member number, and a pending connect by its key. These
    // numbers are unrelated and must not be mixed.
    Entry* entryByConnection(int32_t connection);
    Entry* entryByNumber(int32_t number);
    Entry* entryByConnectionKey(uint32_t key);
    void chooseHost();
    void electionStep();
    // Asks the request list each time instead of keeping a flag, so the answer cannot drift from
    // the queue's real state.
    bool joinRunning() { return mRequestList.isRunning(kRequestJoin); }
    void announce(Entry& e);

    SessionInfo mInfo{};
    char mSessionName[32] = {};
    bool mClosed = false;
    uint8_t mJoinTargetIP[4] = {};
    uint16_t mJoinTargetPort = 0;
    bool mIsHost = false;
    bool mInSession = false;
    bool mFlag = false;
    bool mListComplete = false;
    Record mOwn;
    bool mJoinReplied = false;
    int32_t mJoinResult = 0;
    bool mJoinAwaiting = false;
    // Stored inline, so an entry's address stays fixed for the session's life and the pointers
    // below can refer to it directly.
    Entry mMembers[kMembers];
    // mMembers is the only Entry storage here, so these three are plain references into it and own
    // nothing. When a slot is emptied or reused, a pointer still aimed at it would silently
    // describe another member.
    Entry* mpSelf = nullptr;
    Entry* mpHost = nullptr;
    Entry* mpCandidate = nullptr;
    SearchFilterList mFilter{};
    SearchResultTable mResults{};
    // Has the same capacity as the result table, so every result index has a quality slot.
    SearchQuality mQualities[SearchResultTable::kCapacity] = {};
    uint32_t mSearchNonce = 0, mSearchFlags = 0;
    uint64_t mSearchStart = 0;
    bool mSearching = false;
    // At 1024 bytes it has ample room for the largest session message, which is 288.
    uint8_t mDatagram[1024] = {};
    int32_t mElectionState = 0;
    uint64_t mElectionStart = 0;
    // Only the public port starts with a real number, 10001. The other two stay 0 until they are
    // assigned.
    uint16_t mPublicPort = kPublicPort, mPrivatePort = 0, mP2pPort = 0;
    // Null while closed. KxNetSocket is only forward-declared here, so code that deletes these
    // needs its full header; otherwise the destructor would not run.
    KxNetSocket* mpPublic = nullptr;
    KxNetSocket* mpPrivate = nullptr;
};
