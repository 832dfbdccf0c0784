/*
 * Runs a network session in which members find, join and leave a host and pick a new one when it
 * is lost. The public calls post requests to a list, which asks canStart and then calls process;
 * the handlers return 0 to be called again and 1 once done, and answers go to the listener. The
 * Winsock class searches and joins with datagrams on its own sockets, while messages between
 * members travel over connections that the listener provides. Its update call drives everything in
 * turn: failure handling, requests, received datagrams, the host election and the closing check.
 * The handlers share the member table, with mpSelf, mpHost and mpCandidate pointing into it. A
 * derived class must call shutdown in its own destructor, while its handlers still exist.
 */
#include "engine/network/KxNetSession.h"

#include "engine/core/KxPropertyList.h"

#include "engine/network/KxNetManager.h"
#include "engine/network/KxNetRandom.h"
#include "engine/network/KxNetSessionMessage.h"
#include "engine/network/KxNetSocket.h"

#include <cstring>

namespace {

// A null pointer travels as the word 0, and the handlers test for it through argumentAs. Callers
// may write sizeof *p with a null p, because sizeof does not evaluate its operand.
KxNetArg recordArg(const void* p, uint32_t size) { return p ? KxNetArg::record(p, size) : KxNetArg::word(0); }

} // namespace

// ---- KxNetSession ----

KxNetSession::KxNetSession(KxNetContext* owner) {
    mRequestList.setHandler(this);
    mpOwnerContext = owner;
    if (owner) owner->registerChild(this);
}

KxNetSession::~KxNetSession() {
    {
        // The inner block releases the lock before unregisterChild, so the owner is not called
        // with this session's lock held.
        KxNetLock g(this);
        if (mpListener) mpListener->onDestroyed();
    }
    if (mpOwnerContext) mpOwnerContext->unregisterChild(this);
    mRequestList.finishAll();
}

void KxNetSession::host(uint32_t* seq, const SearchKeyList* keys, const SessionBinary* binary, int32_t total,
                        int32_t privateSlots) {
    // The counts go through uint32_t first, so a negative value is not sign-extended into a wider
    // word: -1 travels as 0xFFFFFFFF, and processHost casts it back to -1 and clamps it to 0.
    const KxNetArg a[4] = {recordArg(keys, sizeof *keys), recordArg(binary, sizeof *binary),
                           KxNetArg::word(KxNetWord(uint32_t(total))), KxNetArg::word(KxNetWord(uint32_t(privateSlots)))};
    mRequestList.post(seq, kRequestHost, true, 4, a);
}

void KxNetSession::search(uint32_t* seq, const SearchFilterList* filter, uint32_t unused, uint32_t flags) {
    const KxNetArg a[3] = {recordArg(filter, sizeof *filter), KxNetArg::word(unused), KxNetArg::word(flags)};
    mRequestList.post(seq, kRequestSearch, true, 3, a);
}

void KxNetSession::join(uint32_t* seq, const SessionInfo* info) {
    const KxNetArg a[1] = {recordArg(info, sizeof *info)};
    mRequestList.post(seq, kRequestJoin, true, 1, a);
}

void KxNetSession::leave(uint32_t* seq) { mRequestList.post(seq, kRequestLeave, true, 0, nullptr); }

void KxNetSession::setClosed(uint32_t* seq, bool closed) {
    mRequestList.postWords(seq, kRequestSetClosed, true, closed ? 1 : 0);
}

void KxNetSession::setFlag(uint32_t* seq) { mRequestList.post(seq, kRequestSetFlag, true, 0, nullptr); }
void KxNetSession::clearFlag(uint32_t* seq) { mRequestList.post(seq, kRequestClearFlag, true, 0, nullptr); }

void KxNetSession::setListener(KxNetSessionListener* listener) {
    KxNetLock g(this);
    mpListener = listener;
}

void KxNetSession::clearListener() {
    KxNetLock g(this);
    mpListener = nullptr;
}

// Keeps requests that change the same state from overlapping. Host, search and join exclude each
// other, and leave waits for every other kind listed in its case. The rules are not symmetric:
// setting the flag waits for a running SetClosed, but SetClosed waits only for leave.
bool KxNetSession::canStart(KxNetRequest* r) {
    auto any = [&](std::initializer_list<int32_t> ids) {
        for (int32_t id : ids)
            if (mRequestList.isRunning(id)) return true;
        return false;
    };
    switch (r->mId) {
    case kRequestHost: return !any({kRequestLeave, kRequestSearch, kRequestJoin});
    case kRequestSearch: return !any({kRequestLeave, kRequestHost, kRequestJoin});
    case kRequestJoin: return !any({kRequestLeave, kRequestHost, kRequestSearch});
    case kRequestLeave:
        return !any({kRequestHost, kRequestSearch, kRequestJoin, kRequestSetClosed, kRequestSetFlag, kRequestClearFlag});
    case kRequestSetClosed: return !any({kRequestLeave});
    case kRequestSetFlag: return !any({kRequestLeave, kRequestSetClosed, kRequestClearFlag});
    case kRequestClearFlag: return !any({kRequestLeave, kRequestSetClosed, kRequestSetFlag});
    default: return true;
    }
}

// Answers a request on the spot when the session has already failed: the matching listener call is
// made and -1 returned. 0 means the request was not answered here.
int32_t KxNetSession::onPost(KxNetRequest* r) {
    if (!r) return 0;
    if (!mpOwnerContext && !isFatal()) setFatal(kFatalNoOwner, 0, kKxNetNoNativeCall);
    if (!isFatal()) return 0;
    // Leave passes even after a failure, because updateBase itself posts one to clean up a failed
    // session.
    if (r->mId == kRequestLeave) return 0;
    KxNetFatal f;
    getFatal(&f);
    KxNetLock g(this);
    KxNetSessionListener* l = r->mIsNeedAnswer ? mpListener : nullptr;
    switch (r->mId) {
    case kRequestHost: if (l) l->onHostFailed(r->mSequence, &f); break;
    case kRequestSearch: if (l) l->onSearchFailed(r->mSequence, &f); break;
    case kRequestJoin: if (l) l->onJoinFailed(r->mSequence, &f); break;
    case kRequestSetClosed: if (l) l->onSetClosedFailed(r->mSequence, &f); break;
    case kRequest306: if (l) l->onRequest306Answer(r->mSequence); break;
    case kRequestSetFlag: if (l) l->onSetFlagAnswer(r->mSequence); break;
    case kRequestClearFlag: if (l) l->onClearFlagAnswer(r->mSequence); break;
    default: return 0;
    }
    return -1;
}

int32_t KxNetSession::process(KxNetRequest* r) {
    switch (r->mId) {
    case kRequestHost: return processHost(r);
    case kRequestSearch: return processSearch(r);
    case kRequestJoin: return processJoin(r);
    case kRequestLeave: return processLeave(r);
    case kRequestSetClosed: return processSetClosed(r);
    case kRequest306: return process306(r);
    case kRequestSetFlag: return processSetFlag(r);
    case kRequestClearFlag: return processClearFlag(r);
    default: return 0;
    }
}

// Any finished request other than leave marks the session as needing a leave, and a finished leave
// clears the mark. Shutdown reads it to decide whether to post one more.
void KxNetSession::onFinish(KxNetRequest* r) { mNeedLeave = r->mId != kRequestLeave; }

// Walks mFailurePhase from 0 to 2 on a fatal error: 0 is healthy, 1 means the listener must be
// told, 2 means the leave is posted. The phase moves on at once, so onFatal comes a single time.
// The leave is posted before the list runs, which gives it a chance to start in this same update.
void KxNetSession::updateBase() {
    followOwner(mpOwnerContext, kFatalNoOwner);
    if (isFatal() && mFailurePhase == 0) mFailurePhase = 1;
    if (mFailurePhase == 1) {
        KxNetFatal f;
        getFatal(&f);
        {
            KxNetLock g(this);
            if (mpListener) mpListener->onFatal(&f);
        }
        mRequestList.post(nullptr, kRequestLeave, false, 0, nullptr);
        mFailurePhase = 2;
    }
    mRequestList.run();
}

// The last step of a failure. It waits until the posted leave and anything else in the list is
// gone, calls onClosed and moves to phase 3, where no later update acts again.
void KxNetSession::closeCheck() {
    if (mFailurePhase != 2 || mRequestList.hasRequests()) return;
    KxNetLock g(this);
    if (mpListener) mpListener->onClosed();
    mFailurePhase = 3;
}

// Pumps update until the list is empty, then does the same for a final leave if one is owed. It
// must run from the derived destructor: in the base destructor the virtual calls would no longer
// reach the derived update and handlers.
void KxNetSession::shutdown() {
    mIsClosing = true;
    auto pass = [](void* self) { static_cast<KxNetSession*>(self)->update(); };
    if (mRequestList.hasRequests()) {
        // The fatal state makes waiting handlers give up: processHost, processSearch and
        // processJoin test isFatal and finish instead of waiting for the network.
        setFatal(kFatalPending, 0, kKxNetNoNativeCall);
        kxNetWaitForRequests(&mRequestList, pass, this, "KxNetSession");
    }
    if (mNeedLeave) {
        mRequestList.post(nullptr, kRequestLeave, false, 0, nullptr);
        kxNetWaitForRequests(&mRequestList, pass, this, "KxNetSession");
    }
}

// ---- KxNetWinsockSession ----

namespace {

// Wraps the 64 raw id bytes in the image form that KxNetUniqueId reads. The whole image is zeroed
// first, so whatever lies outside the fields set here has a fixed value.
void idImage(const uint8_t id[64], KxNetUniqueIdImage* out) {
    std::memset(out, 0, sizeof *out);
    out->mBufferSize = 64;
    out->mDataLength = 64;
    std::memcpy(out->mStorage, id, 64);
}

bool sameId(const uint8_t a[64], const uint8_t b[64]) {
    KxNetUniqueIdImage ia, ib;
    idImage(a, &ia);
    idImage(b, &ib);
    KxNetUniqueId x, y;
    x.fromImage(&ia);
    y.fromImage(&ib);
    return x.sameAs(&y);
}

// Copies the bytes as they lie in memory, without swapping. The IPv4 values passed around here
// keep that form, so they can be compared with ipOf or copied back into a 4-byte array.
uint32_t ipOf(const uint8_t ip[4]) {
    uint32_t v;
    std::memcpy(&v, ip, 4);
    return v;
}

// An address blob: IPv4 in network order, then the port little-endian.
void addressBlob(uint8_t out[6], const uint8_t ip[4], uint16_t port) {
    std::memcpy(out, ip, 4);
    // The low byte goes first: port 11001 is 0x2AF9 and is stored as F9 2A.
    out[4] = uint8_t(port), out[5] = uint8_t(port >> 8);
}
// Expects a pointer to the two port bytes, so for a 6-byte address blob callers pass blob + 4.
uint16_t portOfBlob(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void copyName(char out[32], const void* bytes, uint32_t n) {
    // Zeroing all 32 bytes and copying at most 31 leaves a terminator in place: a full 32-byte
    // name from a message loses its last byte.
    std::memset(out, 0, 32);
    std::memcpy(out, bytes, n < 31 ? n : 31);   // names end inside their 32 bytes
}

// The name, id and address fields of a member in a message.
void readMember(const kxsession::Reader& r, uint32_t nameField, uint32_t idField, uint32_t addressField,
                KxNetWinsockSession::Record* out) {
    // The count returned by r.bytes limits what copyName takes, so the unset rest of this buffer
    // is not read.
    uint8_t name[32];
    copyName(out->mName, name, r.bytes(nameField, name, 32));
    r.bytes(idField, out->mId, 64);
    uint8_t a[6] = {};
    r.bytes(addressField, a, 6);
    std::memcpy(out->mIP, a, 4);
    out->mP2pPort = portOfBlob(a + 4);
}

} // namespace

KxNetWinsockSession::KxNetWinsockSession(KxNetContext* owner) : KxNetSession(owner) {
    resetMembers();
    // Without a mediator the session opens no socket and fails at its first update.
    if (KxNetMediator* m = KxNetMediator::current()) {
        // The mask keeps p at 0x67FF (26623) or less, so the highest ports are 64246 and 64247 and
        // fit in 16 bits. Private ports come out even and peer-to-peer ports odd, so the two
        // derived ports differ: p = 5 gives 11010 and 11011. A nonzero override replaces the
        // derived value.
        const uint32_t p = uint32_t(m->computeUniqueId()) & 0x67FF;
        mPublicPort = m->mPortOverride[0] ? m->mPortOverride[0] : kPublicPort;
        mPrivatePort = m->mPortOverride[1] ? m->mPortOverride[1] : uint16_t(11000 + 2 * p);
        mP2pPort = m->mPortOverride[2] ? m->mPortOverride[2] : uint16_t(11001 + 2 * p);
        openSockets();
    }
}

void KxNetWinsockSession::createPropertyList(KxPropertyList* list) {
    KxNetObject::createPropertyList(list);
    list->addField(this, PT_U16, "mAddressPublic.mPort.mData", &mPublicPort, 0);
    list->addField(this, PT_U16, "mAddressPrivate.mPort.mData", &mPrivatePort, 0);
    list->addField(this, PT_U16, "mAddressP2p.mPort.mData", &mP2pPort, 0);
}

KxNetWinsockSession::~KxNetWinsockSession() {
    // Shutdown comes first because its leave request still uses the sockets and the member table.
    // That leave closes the sockets itself; closeSockets covers the case where none was owed.
    shutdown();
    closeSockets();
}

// Leaves a socket that is already open alone, so host, search and join can each call this at their
// start. After a leave it creates both again.
bool KxNetWinsockSession::openSockets() {
    if (!KxNetMediator::current()) return false;
    auto open = [](KxNetSocket*& s, uint16_t port) {
        if (s) return;
        s = new KxNetSocket();
        if (!s) return;
        KxNetAddress a{};
        a.mPort = port;
        s->bind(&a);
    };
    open(mpPrivate, mPrivatePort);
    open(mpPublic, mPublicPort);
    return mpPrivate && mpPublic;
}

void KxNetWinsockSession::closeSockets() {
    delete mpPublic;
    delete mpPrivate;
    // Cleared pointers make update and sendDatagram skip the sockets, and make a second call
    // delete null, which does nothing.
    mpPublic = mpPrivate = nullptr;
}

void KxNetWinsockSession::resetEntry(Entry& e) { e = Entry{}; }

// The three pointers refer to entries of mMembers, so they have to be cleared together with the
// table.
void KxNetWinsockSession::resetMembers() {
    for (Entry& e : mMembers) resetEntry(e);
    mpSelf = mpHost = mpCandidate = nullptr;
}

// Builds the copy of the member that the listener sees. It does not follow later changes to
// mRecord, which is why the election sets mHost in both places.
void KxNetWinsockSession::fillInfo(Entry& e) {
    e.mInfo = {};
    e.mInfo.mStatus = 1;
    idImage(e.mRecord.mId, &e.mInfo.mId);
    std::memcpy(e.mInfo.mName, e.mRecord.mName, 32);
    e.mInfo.mName[31] = 0;
    e.mInfo.mHost = e.mRecord.mHost;
    e.mInfo.mPrivate = e.mRecord.mPrivate;
}

// Draws again when the 32-bit sum happens to be 0, so a key is nonzero. It serves for member keys
// and for the nonce that identifies a session.
uint32_t KxNetWinsockSession::newKey() {
    uint32_t k;
    do k = kxNetRandom().next() + uint32_t(KxNetClock::now());
    while (k == 0);
    return k;
}

// Takes the first free entry, counts its slot and asks the listener to connect the member. The
// record is also an output: number, key, host mark and private flag may be changed, and callers
// use them afterwards. Returns 0, or -1 when refused, and then the slot counts are untouched.
int32_t KxNetWinsockSession::addMember(Record* record, bool asHost, bool connected) {
    if (mIsHost) {
        for (const Entry& e : mMembers)
            if (e.mUsed && sameId(e.mRecord.mId, record->mId)) return -1;
    }
    int32_t index = -1;
    for (int32_t i = 0; i < kMembers && index < 0; ++i)
        if (!mMembers[i].mUsed) index = i;
    // No free entry, or past the session's size: refused.
    if (index < 0 || index >= mInfo.mSlot.TotalMax) {
        // On the host a full table just turns one joiner away. Elsewhere it means this member
        // cannot hold the session the host describes, so the whole session fails.
        if (!mIsHost) setFatal(kFatalFull, 0, kKxNetNoNativeCall);
        return -1;
    }
    // A private member that finds no private slot left is counted as public: with PrivateMax 2 and
    // PrivateUse 2, the third one has its flag cleared before the counting below.
    if (mIsHost && record->mPrivate && mInfo.mSlot.PrivateUse >= mInfo.mSlot.PrivateMax) record->mPrivate = false;
    ++mInfo.mSlot.TotalUse;
    if (record->mPrivate) ++mInfo.mSlot.PrivateUse;
    else ++mInfo.mSlot.PublicUse;
    Entry& e = mMembers[index];
    resetEntry(e);
    // A negative number marks a member that has no number yet, and it gets its table index and a
    // new key. Members described by the host arrive with a number, so on other machines index and
    // number can differ; look them up with entryByNumber.
    if (record->mNumber < 0) {
        record->mNumber = index;
        record->mKey = newKey();
    }
    if (asHost) record->mHost = true;
    e.mRecord = *record;
    e.mUsed = true;
    e.mConnectedAtEntry = connected;
    if (record->mSelf) mpSelf = &e;
    if (asHost) {
        mpHost = &e;
        std::memcpy(mSessionName, record->mName, 32);
    }
    fillInfo(e);
    std::memcpy(e.mAddress.mIP, record->mIP, 4);
    e.mAddress.mMemberPort = record->mP2pPort;
    e.mAddress.mOwnPort = mP2pPort;
    // Link 1 means waiting for the connection, 2 connected, 0 lost. It is set before
    // connectMember, so a result reported from inside that call is not overwritten. Our own entry
    // goes through this too, and host and join wait until it reaches 2.
    e.mLink = 1;
    if (!isFatal()) {
        KxNetLock g(this);
        if (mpListener) mpListener->connectMember(&e.mConnectionKey, &e.mInfo.mId, &e.mAddress);
    }
    return 0;
}

// Finds the entry by its member key, gives its slot back and blanks it, so the caller's pointer
// refers to an empty entry afterwards. Messages about the member must be sent before this call.
void KxNetWinsockSession::removeMember(Entry* entry) {
    Entry* found = nullptr;
    for (Entry& e : mMembers)
        if (e.mUsed && e.mRecord.mKey == entry->mRecord.mKey) found = &e;
    if (!found) {
        setFatal(kFatalMember, entry->mRecord.mNumber, kKxNetNoNativeCall);
        return;
    }
    --mInfo.mSlot.TotalUse;
    // The record holds the flag as addMember counted it, after a possible change to public, so the
    // same counter goes down that went up.
    if (found->mRecord.mPrivate) --mInfo.mSlot.PrivateUse;
    else --mInfo.mSlot.PublicUse;
    // The listener hears of a departure only for members it was told had joined. This comes before
    // the reset because the call passes the entry's own info.
    if (found->mAnnounced) {
        KxNetLock g(this);
        if (mpListener) mpListener->onMemberLeft(found->mRecord.mNumber, &found->mInfo);
    }
    if (mpSelf == found) mpSelf = nullptr;
    if (mpHost == found) mpHost = nullptr;
    if (mpCandidate == found) mpCandidate = nullptr;
    resetEntry(*found);
}

KxNetWinsockSession::Entry* KxNetWinsockSession::entryByConnection(int32_t c) {
    // Entries without a connection hold -1, so a negative argument must not be allowed to match
    // one of them.
    if (c < 0) return nullptr;
    for (Entry& e : mMembers)
        if (e.mUsed && e.mConnection == c) return &e;
    return nullptr;
}

KxNetWinsockSession::Entry* KxNetWinsockSession::entryByNumber(int32_t n) {
    for (Entry& e : mMembers)
        if (e.mUsed && e.mRecord.mNumber == n) return &e;
    return nullptr;
}

KxNetWinsockSession::Entry* KxNetWinsockSession::entryByConnectionKey(uint32_t key) {
    // A key of 0 means that no connection is pending; entries get it back once they connect, so it
    // must match nothing.
    if (key == 0) return nullptr;
    for (Entry& e : mMembers)
        if (e.mUsed && e.mConnectionKey == key) return &e;
    return nullptr;
}

// Reports the join before the host change, so the listener already knows the member it is told is
// the host.
void KxNetWinsockSession::announce(Entry& e) {
    e.mAnnounced = true;
    KxNetLock g(this);
    if (!mpListener) return;
    mpListener->onMemberJoined(e.mRecord.mNumber, &e.mInfo);
    if (&e == mpHost) mpListener->onHostChanged(e.mRecord.mNumber, &e.mInfo);
}

// ---- update and the receive pass ----

void KxNetWinsockSession::update() {
    // Without a mediator there are no ports: the session fails instead.
    if (!KxNetMediator::current() && !isFatal()) setFatal(kFatalNoOwner, 0, kKxNetNoNativeCall);
    updateBase();
    // Tested after updateBase on purpose: a leave that ran there has deleted both sockets and
    // cleared the pointers.
    if (mpPrivate) receivePass(mpPrivate);
    if (mpPublic) receivePass(mpPublic);
    if (mpCandidate) electionStep();
    closeCheck();
}

void KxNetWinsockSession::receivePass(KxNetSocket* socket) {
    // The limit keeps a steady stream of datagrams from holding up the update; what is left waits
    // for the next one.
    for (int32_t n = 0; n < kMaxDatagramsPerUpdate; ++n) {
        KxNetAddress from{};
        const int32_t got = socket->receive(&from, mDatagram, sizeof mDatagram);
        if (got <= 0) return;
        receiveDatagram(mDatagram, uint32_t(got), from.getIPv4(), from.mPort);
    }
}

// A datagram may hold several messages back to back. Each accepted length is at least a header and
// at most what remains, so the loop moves forward and length - at cannot wrap below zero.
void KxNetWinsockSession::receiveDatagram(const uint8_t* data, uint32_t length, uint32_t ip, uint16_t port) {
    uint32_t at = 0;
    while (length - at >= kxsession::kHeaderSize) {
        kxsession::Header h{};
        if (!kxsession::readHeader(data + at, length - at, &h)) return;
        // A length below the header or past the datagram, or a foreign type, drops the rest.
        if (h.mTotal < kxsession::kHeaderSize || h.mTotal > length - at) return;
        if (h.mType < kxsession::kFirstType || h.mType > kxsession::kLastType) return;
        // These types belong to member connections and are taken only through receiveMessage. One
        // found in a datagram drops the rest of it.
        if (h.mType >= kxsession::kMemberInfo && h.mType <= kxsession::kClosedState) return;
        handleDatagramMessage(data + at, h.mTotal, ip, port);
        at += h.mTotal;
    }
}

void KxNetWinsockSession::sendDatagram(const void* bytes, uint32_t length, uint32_t ip, uint16_t port) {
    // Everything leaves through the private socket, so the receiver sees our private port as the
    // source and its reply comes back there.
    if (!mpPrivate) return;
    KxNetAddress to{};
    to.setIPv4(ip);
    to.mPort = port;
    mpPrivate->send(&to, bytes, int32_t(length));
}

// Member messages go through the listener's connection, not through our sockets. They are dropped
// without a connection and after a fatal error.
void KxNetWinsockSession::sendToEntry(const Entry& e, const void* bytes, uint32_t length) {
    if (e.mConnection < 0 || isFatal()) return;
    KxNetLock g(this);
    if (mpListener) mpListener->sendToMember(e.mConnection, bytes, length);
}

// Sends nothing itself: it copies the 12 bytes that identify a session, namely nonce, IPv4, port
// and the two bytes after the port. This and the other 12-byte copies need those fields to lie
// side by side in SessionInfo and in mAnnounced.
void KxNetWinsockSession::sendSessionKey(uint8_t* out) const { std::memcpy(out, &mInfo.mNonce, 12); }

// Our IPv4 and peer-to-peer port, then our private port.
void KxNetWinsockSession::putOwnAddress(kxsession::Writer& w) const {
    uint8_t a[6];
    addressBlob(a, mOwn.mIP, mP2pPort);
    w.blob(a, 6);
    const uint8_t p[2] = {uint8_t(mPrivatePort), uint8_t(mPrivatePort >> 8)};
    w.blob(p, 2);
}

// Reader indexes count fields in the order the matching Writer put them. In a session answer the
// id is 0, the nonce 1, the key 2, the six counts 3 to 8, the name 9, the key count 10 and the
// values 11 to 18. A field added on one side shifts the indexes on the other.
void KxNetWinsockSession::handleDatagramMessage(const uint8_t* m, uint32_t length, uint32_t ip, uint16_t port) {
    const kxsession::Reader r(m, length);
    if (!r.isValid()) return;   // a wrong hash or size skips the message
    uint8_t blob[256];
    switch (r.type()) {
    case kxsession::kSearch: {
        if (!mInSession || !mIsHost || mClosed) return;
        const uint32_t wanted = r.u8(2);
        // A host without enough free public slots stays silent: 4 of 4 used leaves 0, which is
        // less than the 1 that processSearch asks for. The 64-bit difference may go negative
        // without wrapping.
        if (int64_t(mInfo.mSlot.PublicMax) - mInfo.mSlot.PublicUse < int64_t(wanted)) return;
        kxsession::Writer w(kxsession::kSessionAnswer);
        w.id(mOwn.mId);
        // The searcher's nonce is echoed, so it can tell answers to its present search from those
        // to an earlier one.
        w.u32(r.u32(0));
        uint8_t key[12];
        sendSessionKey(key);
        w.blob(key, 12);
        const SlotNum& s = mInfo.mSlot;
        for (int32_t v : {s.TotalUse, s.TotalMax, s.PrivateUse, s.PrivateMax, s.PublicUse, s.PublicMax}) w.u32(uint32_t(v));
        w.blob(mSessionName, 32);
        const int32_t keys = mInfo.mKeyList.Num < 0 ? 0 : mInfo.mKeyList.Num > 8 ? 8 : mInfo.mKeyList.Num;
        w.u32(uint32_t(keys));
        for (int32_t i = 0; i < 8; ++i) w.u32(mInfo.mKeyList.Keys[i].Value);
        // Answered at the datagram's source, not at the address the message names.
        sendDatagram(w.data(), w.size(), ip, port);
        return;
    }
    case kxsession::kSessionAnswer: {
        if (!mSearching || r.u32(1) != mSearchNonce || mResults.mCount >= SearchResultTable::kCapacity) return;
        if (KxNetClock::now() - mSearchStart > kSearchMs) return;
        SessionInfo info{};
        uint32_t keys = r.u32(10);
        if (keys > 8) keys = 8;
        info.mKeyList.Num = int32_t(keys);
        for (uint32_t i = 0; i < 8; ++i) info.mKeyList.Keys[i].Value = r.u32(11 + i);
        if (!nNetwork::matchesFilters(&info.mKeyList, &mFilter)) return;
        // The counts as hosting clamps them: 16 at most, private within the total.
        auto clamp = [](uint32_t v, int32_t most) { return int32_t(v) < 0 ? 0 : int32_t(v) > most ? most : int32_t(v); };
        SlotNum& slot = info.mSlot;
        // Order matters, since each clamp uses the one before it. Received totals of 40 with 20
        // private become 16 and 16, which leaves 0 public. A value with the top bit set counts as
        // negative and becomes 0.
        slot.TotalMax = clamp(r.u32(4), kMembers);
        slot.PrivateMax = clamp(r.u32(6), slot.TotalMax);
        slot.PublicMax = slot.TotalMax - slot.PrivateMax;
        slot.TotalUse = clamp(r.u32(3), slot.TotalMax);
        slot.PrivateUse = clamp(r.u32(5), slot.PrivateMax);
        slot.PublicUse = clamp(r.u32(7), slot.PublicMax);
        r.bytes(2, &info.mNonce, 12);
        SearchResult& res = mResults.mResults[mResults.mCount];
        res.mInfo = info;
        const uint32_t n = r.bytes(9, blob, 32);
        copyName(res.mName, blob, n);
        uint8_t id[64];
        r.bytes(0, id, 64);
        KxNetUniqueIdImage image;
        idImage(id, &image);
        res.mId.fromImage(&image);
        // The time runs from the broadcast to the handling of the answer, so waiting for an update
        // is included. An answer after 0.2 seconds is rated 4. The quality shares its index with
        // the result.
        const float rtt = float(KxNetClock::now() - mSearchStart) * 0.001f;
        mQualities[mResults.mCount] = {rtt <= 0.15f ? 5 : rtt <= 0.30f ? 4 : rtt <= 0.45f ? 3 : 2, rtt};
        ++mResults.mCount;
        // Bit 0 asks for the session's binary data, which arrives later as a detail answer and is
        // filled into this result.
        if (mSearchFlags & 1) {
            kxsession::Writer w(kxsession::kDetailRequest);
            w.u32(mSearchNonce);
            putOwnAddress(w);
            sendDatagram(w.data(), w.size(), ipOf(info.mIP), info.mPort);
        }
        return;
    }
    case kxsession::kJoinRequest: {
        if (!mInSession || !mIsHost || mClosed) return;
        Record rec;
        rec.mPrivate = r.u8(1) != 0;
        readMember(r, 2, 3, 4, &rec);
        // The joiner's IPv4 is the datagram's source; its peer-to-peer port its own word.
        std::memcpy(rec.mIP, &ip, 4);
        rec.mPrivatePort = port;
        // Members start out with the current session key as their announcement. During an election
        // a different key in mAnnounced therefore shows that the member has sent a new one.
        std::memcpy(&rec.mAnnounced, &mInfo.mNonce, 12);
        const int32_t result = addMember(&rec, false, false);
        kxsession::Writer w(kxsession::kJoinReply);
        w.u32(uint32_t(result));
        w.u32(uint32_t(rec.mNumber));
        w.u32(rec.mKey);
        w.u8(rec.mPrivate);
        w.u32(uint32_t(mOwn.mNumber));
        w.u32(mOwn.mKey);
        w.u8(mOwn.mPrivate);
        w.blob(mOwn.mName, 32);
        w.id(mOwn.mId);
        uint8_t own[6];
        addressBlob(own, mOwn.mIP, mP2pPort);
        w.blob(own, 6);
        sendDatagram(w.data(), w.size(), ip, port);
        return;
    }
    case kxsession::kJoinReply: {
        // Only the awaited reply, and only from the join target.
        if (!mJoinAwaiting || ip != ipOf(mJoinTargetIP) || port != mJoinTargetPort) return;
        // The numbers are checked before anything is stored, so a reply outside the table leaves
        // the join waiting.
        const uint32_t number = r.u32(1), hostNumber = r.u32(4);
        if (number >= uint32_t(kMembers) || hostNumber >= uint32_t(kMembers)) return;   // dropped
        // Cleared at once, so a repeated reply is ignored and the host is not added twice.
        mJoinAwaiting = false;
        mJoinResult = int32_t(r.u32(0));
        mOwn.mNumber = int32_t(number);
        mOwn.mKey = r.u32(2);
        mOwn.mPrivate = r.u8(3) != 0;
        if (mJoinResult == 0) {
            Record host;
            host.mNumber = int32_t(hostNumber);
            host.mKey = r.u32(5);
            host.mPrivate = r.u8(6) != 0;
            host.mHost = true;
            readMember(r, 7, 8, 9, &host);
            std::memcpy(host.mIP, &ip, 4);
            host.mPrivatePort = port;
            std::memcpy(&host.mAnnounced, &mInfo.mNonce, 12);
            // The host enters the joiner's table first; processJoin adds the joiner's own entry in
            // a later update, when it sees mJoinReplied.
            addMember(&host, true, true);
        }
        mJoinReplied = true;
        return;
    }
    case kxsession::kDetailRequest: {
        // Unlike a search or a join request, this is answered while the session is closed too.
        if (!mInSession || !mIsHost) return;
        kxsession::Writer w(kxsession::kDetailAnswer);
        w.u32(r.u32(0));
        uint8_t key[12];
        sendSessionKey(key);
        w.blob(key, 12);
        const int32_t len = mInfo.mBinary.mDataLength;
        w.u32(uint32_t(len < 0 ? 0 : len > 256 ? 256 : len));
        w.blob(mInfo.mBinary.mBuffer, 256);
        sendDatagram(w.data(), w.size(), ip, port);
        return;
    }
    case kxsession::kDetailAnswer: {
        if (!mSearching || r.u32(0) != mSearchNonce) return;
        SessionInfo probe{};
        r.bytes(1, &probe.mNonce, 12);
        uint32_t len = r.u32(2);
        if (len > 256) len = 256;
        // The answer carries no result index, so it is matched by session key against the whole
        // result table.
        for (int32_t i = 0; i < mResults.mCount; ++i) {
            SearchResult& res = mResults.mResults[i];
            if (!sameSessionKey(&res.mInfo, &probe)) continue;
            r.bytes(3, res.mInfo.mBinary.mBuffer, 256);
            res.mInfo.mBinary.mDataLength = int32_t(len);
        }
        return;
    }
    default: return;
    }
}

// Entry point for bytes that arrive over a member's connection. It takes just the types that
// receiveDatagram refuses, and the connection must belong to a used entry.
void KxNetWinsockSession::receiveMessage(int32_t connection, const void* bytes, uint32_t length) {
    const auto* m = static_cast<const uint8_t*>(bytes);
    kxsession::Header h;
    if (!kxsession::readHeader(m, length, &h) || h.mType < kxsession::kMemberInfo || h.mType > kxsession::kClosedState)
        return;
    Entry* from = entryByConnection(connection);
    if (!from) return;
    handleTransportMessage(from, m, length);
}

void KxNetWinsockSession::handleTransportMessage(Entry* from, const uint8_t* m, uint32_t length) {
    const kxsession::Reader r(m, length);
    if (!r.isValid()) return;
    const bool fromHost = from == mpHost;
    switch (r.type()) {
    case kxsession::kMemberInfo: {
        if (!fromHost) return;
        const uint32_t number = r.u32(1);
        // A number already in the table is skipped, so hearing of the same member again does not
        // add a second entry or count a second slot.
        if (number >= uint32_t(kMembers) || entryByNumber(int32_t(number))) return;
        Record rec;
        rec.mNumber = int32_t(number);
        rec.mKey = r.u32(2);
        rec.mPrivate = r.u8(3) != 0;
        readMember(r, 4, 5, 6, &rec);
        std::memcpy(&rec.mAnnounced, &mInfo.mNonce, 12);
        addMember(&rec, false, r.u8(0) != 0);
        return;
    }
    case kxsession::kMemberLeft: {
        const uint32_t number = r.u32(0);
        if (number >= uint32_t(kMembers)) return;
        Entry* about = entryByNumber(int32_t(number));
        // Only the host tells of others; anyone may tell of itself.
        if (!about || (!fromHost && about != from) || about == mpSelf) return;
        // Handled like a lost connection without an error, so a host that says goodbye leads to an
        // election unless a join is running.
        onMemberDisconnected(about->mConnection, nullptr);
        return;
    }
    case kxsession::kHostChange: {
        const uint32_t number = r.u32(1);
        // A member can change only its own record. Nothing is decided here: electionStep compares
        // the stored announcement on a later update.
        if (number >= uint32_t(kMembers) || uint32_t(from->mRecord.mNumber) != number) return;
        from->mRecord.mHost = r.u8(0) != 0;
        r.bytes(2, &from->mRecord.mAnnounced, 12);
        return;
    }
    case kxsession::kListComplete:
        if (fromHost) mListComplete = true;
        return;
    case kxsession::kClosedState: {
        if (!fromHost) return;
        const bool closed = r.u8(0) != 0;
        if (closed == mClosed) return;
        mClosed = closed;
        KxNetLock g(this);
        if (mpListener) mpListener->onClosedChanged(closed);
        return;
    }
    default: return;
    }
}

void KxNetWinsockSession::sendMemberInfo(const Entry& to, const Entry& about, bool connectedFlag) {
    kxsession::Writer w(kxsession::kMemberInfo);
    w.u8(connectedFlag);
    w.u32(uint32_t(about.mRecord.mNumber));
    w.u32(about.mRecord.mKey);
    w.u8(about.mRecord.mPrivate);
    w.blob(about.mRecord.mName, 32);
    w.id(about.mRecord.mId);
    uint8_t a[6];
    addressBlob(a, about.mRecord.mIP, about.mRecord.mP2pPort);
    w.blob(a, 6);
    sendToEntry(to, w.data(), w.size());
}

void KxNetWinsockSession::sendMemberLeft(const Entry& to, const Entry& about) {
    kxsession::Writer w(kxsession::kMemberLeft);
    w.u32(uint32_t(about.mRecord.mNumber));
    w.u32(about.mRecord.mKey);
    w.id(about.mRecord.mId);
    sendToEntry(to, w.data(), w.size());
}

// ---- connections ----

int32_t KxNetWinsockSession::getMemberConnection(int32_t slot) {
    KxNetLock g(this);
    const Entry* e = entryByNumber(slot);
    return e ? e->mConnection : -1;
}

// Ties a finished connection to the entry that waits under this key. The key is then cleared, so
// the same key cannot match twice.
void KxNetWinsockSession::onMemberConnected(uint32_t key, int32_t connection) {
    Entry* e = entryByConnectionKey(key);
    if (!e) {
        KxNetLock g(this);
        if (mpListener && !isFatal()) mpListener->onUnknownConnection(0, connection);
        return;
    }
    e->mConnectionKey = 0;
    e->mConnection = connection;
    e->mLink = 2;
    // Others are announced only after ourselves. During a join our own entry is not announced yet,
    // and processJoin announces the waiting members at its end.
    if (mpSelf && mpSelf->mAnnounced && !e->mAnnounced) announce(*e);
    // The host hands a new member the table and the table the new member
    // (with one joiner there are two members: it needs the list too).
    if (mIsHost && e != mpSelf && mInfo.mSlot.TotalUse >= 2) {
        // With B connected and C new, C is told of B with the flag off, B of C with the flag on,
        // and then C gets the end of the list. The host is left out because C knows it from the
        // join reply. Members still connecting are skipped; they are paired with C when they
        // connect.
        for (const Entry& o : mMembers) {
            if (!o.mUsed || &o == e || &o == mpSelf || o.mLink != 2) continue;
            sendMemberInfo(*e, o, false);
            sendMemberInfo(o, *e, true);
        }
        kxsession::Writer w(kxsession::kListComplete);
        sendToEntry(*e, w.data(), w.size());
    }
}

void KxNetWinsockSession::onMemberConnectFailed(uint32_t key) {
    Entry* e = entryByConnectionKey(key);
    if (!e) return;
    e->mConnectionKey = 0;
    e->mConnection = -1;
    e->mLink = 0;
    removeMember(e);
}

// Ends a member's link, tells those who need to know and removes the entry. The host tells its
// connected members, and an ordinary member tells the host. A member that has lost the host starts
// an election.
void KxNetWinsockSession::onMemberDisconnected(int32_t connection, const KxNetFatal* fatal) {
    Entry* e = entryByConnection(connection);
    if (!e) return;
    const bool wasHost = e == mpHost;
    // A host lost during a join is fatal; otherwise the members elect a new one.
    if (wasHost && (fatal || joinRunning()) && !isFatal()) {
        if (fatal) setFatalFrom(fatal);
        else setFatal(kFatalHostLost, 0, kKxNetNoNativeCall);
    }
    e->mConnectionKey = 0;
    e->mPriority = 0;
    e->mConnection = -1;
    e->mLink = 0;
    if (!isFatal()) {
        if (mIsHost) {
            for (const Entry& o : mMembers)
                if (o.mUsed && &o != e && &o != mpSelf && o.mLink == 2) sendMemberLeft(o, *e);
        } else if (wasHost) {
            // The lost host is out of the table before the choice, so it cannot become the
            // candidate.
            mpHost = nullptr;
            removeMember(e);
            chooseHost();
            return;
        } else if (mpHost) {
            sendMemberLeft(*mpHost, *e);
        }
    }
    removeMember(e);
}

// ---- the election ----

void KxNetWinsockSession::chooseHost() {
    mpHost = nullptr;
    mElectionState = 0;
    mpCandidate = nullptr;
    for (Entry& e : mMembers) {
        if (!e.mUsed || !e.mAnnounced || e.mPriority != 1) continue;
        if (!mpCandidate || uint32_t(e.mRecord.mNumber) < uint32_t(mpCandidate->mRecord.mNumber)) mpCandidate = &e;
    }
}

// Advances the election by at most one state per update: 0 starts it, 1 waits for the candidate's
// announcement, 2 sends ours, 3 waits for the others to agree and 4 puts the result into effect.
// State 5 abandons it after a fatal error. A fatal error seen in 4 goes back to 0, then to 5, and
// so also ends with no candidate.
void KxNetWinsockSession::electionStep() {
    const uint64_t now = KxNetClock::now();
    switch (mElectionState) {
    case 0:
        mElectionStart = now;
        if (isFatal()) {
            mElectionState = 5;
            return;
        }
        if (mpCandidate == mpSelf) {
            mOwn.mHost = true;
            mpSelf->mRecord.mHost = true;
            // The new host makes a fresh session key from a new nonce and its own address. The
            // nonce is what lets the others tell it from the old key, which they still hold in
            // mInfo.
            mOwn.mAnnounced.mNonce = newKey();
            std::memcpy(mOwn.mAnnounced.mIP, mOwn.mIP, 4);
            mOwn.mAnnounced.mPort = mPrivatePort;
            mOwn.mAnnounced.mZero = 0;
            mElectionState = 2;
        } else {
            mElectionState = 1;
        }
        return;
    case 1:
        if (isFatal()) {
            mElectionState = 5;
            return;
        }
        if (mpCandidate->mLink != 2) {
            chooseHost();
            return;
        }
        if (mpCandidate->mRecord.mHost && std::memcmp(&mpCandidate->mRecord.mAnnounced, &mInfo.mNonce, 12) != 0) {
            // We take over the candidate's key and send it on in state 2, which is how the others
            // see that we agree.
            mOwn.mAnnounced = mpCandidate->mRecord.mAnnounced;
            mElectionState = 2;
        } else if (now - mElectionStart > kElectionMs) {
            // A silent candidate loses its priority, so the next choice passes over it and falls
            // on the next higher number.
            mpCandidate->mPriority = 0;
            chooseHost();
        }
        return;
    case 2: {
        kxsession::Writer w(kxsession::kHostChange);
        w.u8(mOwn.mHost);
        w.u32(uint32_t(mOwn.mNumber));
        w.blob(&mOwn.mAnnounced, 12);
        for (const Entry& o : mMembers)
            if (o.mUsed && &o != mpSelf && o.mLink == 2) sendToEntry(o, w.data(), w.size());
        mElectionStart = now;
        mElectionState = 3;
        return;
    }
    case 3: {
        bool same = true;
        for (const Entry& o : mMembers)
            if (o.mUsed && &o != mpSelf && o.mLink == 2 && std::memcmp(&o.mRecord.mAnnounced, &mOwn.mAnnounced, 12) != 0)
                same = false;
        // The wait ends when every connected member repeats our key or when the time is up, so one
        // silent member cannot block the election.
        if (same || now - mElectionStart > kElectionMs) mElectionState = 4;
        return;
    }
    case 4:
        if (!isFatal()) {
            std::memcpy(&mInfo.mNonce, &mOwn.mAnnounced, 12);
            std::memcpy(mSessionName, mpCandidate->mRecord.mName, 32);
            if (mpCandidate == mpSelf) {
                mIsHost = true;
                // The new host keeps only members that are connected and have repeated the new
                // key. The others are removed, and the connected rest is told before each removal.
                for (Entry& o : mMembers) {
                    if (!o.mUsed || &o == mpSelf) continue;
                    if (o.mLink == 2 && std::memcmp(&o.mRecord.mAnnounced, &mOwn.mAnnounced, 12) == 0) continue;
                    for (const Entry& t : mMembers)
                        if (t.mUsed && &t != &o && &t != mpSelf && t.mLink == 2) sendMemberLeft(t, o);
                    removeMember(&o);
                }
            }
            mpHost = mpCandidate;
            if (mpHost) {
                mpHost->mRecord.mHost = true;
                mpHost->mInfo.mHost = 1;
            }
            // Cleared before the callback; a waiting leave can run again once there is no
            // candidate.
            mpCandidate = nullptr;
            KxNetLock g(this);
            if (mpListener && mpHost) mpListener->onHostChanged(mpHost->mRecord.mNumber, &mpHost->mInfo);
        }
        mElectionState = 0;
        return;
    default:
        mpCandidate = nullptr;
        mElectionState = 0;
        return;
    }
}

// ---- requests ----

void KxNetWinsockSession::setupOwn() {
    mOwn = Record{};
    mOwn.mSelf = true;
    KxNetUniqueId id;
    if (mpOwnerContext) mpOwnerContext->getLocalUniqueId(&id);
    KxNetUniqueIdImage image;
    id.toImage(&image);
    std::memcpy(mOwn.mId, image.mStorage, 64);
    char text[32] = {};
    id.toText(text);
    copyName(mOwn.mName, text, uint32_t(std::strlen(text)));
    if (mpOwnerContext) mpOwnerContext->getAddress(0, mOwn.mIP);
    mOwn.mP2pPort = mP2pPort;
    mOwn.mPrivatePort = mPrivatePort;
}

// Phase 0 sets up the session and adds ourselves, then goes on in the same call. Phase 1 waits
// until our own link is up before announcing us and answering.
int32_t KxNetWinsockSession::processHost(KxNetRequest* r) {
    if (r->mPhase == 0) {
        // The lock is held to the end of this block and addMember takes it again, so the code
        // relies on a lock that the same thread can nest.
        KxNetLock g(this);
        openSockets();
        const int32_t total = int32_t(r->mArguments[2]), priv = int32_t(r->mArguments[3]);
        SlotNum& s = mInfo.mSlot;
        // Asking for 20 slots with 18 private gives 16 and 16, which leaves no public slot, so the
        // host itself is marked private below. A total of 0 makes addMember refuse the host and
        // the request fails.
        s.TotalMax = total < 0 ? 0 : total > kMembers ? kMembers : total;
        s.PrivateMax = priv < 0 ? 0 : priv > s.TotalMax ? s.TotalMax : priv;
        s.PublicMax = s.TotalMax - s.PrivateMax;
        s.TotalUse = s.PrivateUse = s.PublicUse = 0;
        setupOwn();
        std::memcpy(mSessionName, mOwn.mName, 32);
        if (auto* keys = r->argumentAs<SearchKeyList>(0)) mInfo.mKeyList = *keys;
        if (auto* bin = r->argumentAs<SessionBinary>(1)) mInfo.mBinary = *bin;
        resetMembers();
        mInSession = true;
        mClosed = false;
        mIsHost = true;
        mListComplete = true;
        mFlag = false;
        mInfo.mNonce = newKey();
        std::memcpy(mInfo.mIP, mOwn.mIP, 4);
        mInfo.mPort = mPrivatePort;
        mOwn.mHost = true;
        mOwn.mPrivate = s.PublicMax == 0;
        // The nonce, address and port have to be set before this copy, since it takes all three as
        // one key.
        std::memcpy(&mOwn.mAnnounced, &mInfo.mNonce, 12);
        Record own = mOwn;
        if (addMember(&own, true, true) != 0) {
            r->setFatal(kFatalMember, 0, kKxNetNoNativeCall);
            KxNetFatal f;
            r->getFatal(&f);
            if (mpListener && r->mIsNeedAnswer) mpListener->onHostFailed(r->mSequence, &f);
            return 1;
        }
        // Copies back the number and key that addMember gave us; join replies send them from mOwn.
        mOwn = own;
        r->mPhase = 1;
    }
    if (isFatal()) {
        KxNetFatal f;
        getFatal(&f);
        KxNetLock g(this);
        if (mpListener && r->mIsNeedAnswer) mpListener->onHostFailed(r->mSequence, &f);
        return 1;
    }
    if (!mpSelf || mpSelf->mLink != 2) return 0;
    announce(*mpSelf);
    KxNetLock g(this);
    if (mpListener) {
        if (r->mIsNeedAnswer) mpListener->onHostAnswer(r->mSequence, mpSelf->mRecord.mNumber, &mpSelf->mInfo, &mInfo);
        mpListener->onClosedChanged(mClosed);
    }
    return 1;
}

// Broadcasts one search and gathers answers until the time limit; a full table does not end it
// early. A fatal error ends the wait too, and what was found so far is still reported as a normal
// answer.
int32_t KxNetWinsockSession::processSearch(KxNetRequest* r) {
    if (r->mPhase == 0) {
        const auto* filter = r->argumentAs<SearchFilterList>(0);
        if (!filter) {
            r->setFatal(kFatalArgument, 1, kKxNetNoNativeCall);
            KxNetFatal f;
            r->getFatal(&f);
            KxNetLock g(this);
            if (mpListener && r->mIsNeedAnswer) mpListener->onSearchFailed(r->mSequence, &f);
            return 1;
        }
        openSockets();
        r->setTimeLimit(kSearchMs);
        mFilter = *filter;
        mSearchFlags = uint32_t(r->mArguments[2]);
        mResults.mCount = 0;
        mSearchNonce = r->mSequence;
        mSearching = true;
        setupOwn();
        kxsession::Writer w(kxsession::kSearch);
        w.u32(mSearchNonce);
        w.u8(1);
        w.u8(1);
        putOwnAddress(w);
        // All bits set is the IPv4 broadcast address, the same in either byte order. It goes to
        // our own public port number, so hosts are reached only if they use the same one.
        sendDatagram(w.data(), w.size(), 0xFFFFFFFFu, mPublicPort);
        mSearchStart = KxNetClock::now();
        r->mPhase = 1;
        return 0;
    }
    if (!r->isTimedOut() && !isFatal()) return 0;
    mSearching = false;
    KxNetLock g(this);
    if (mpListener && r->mIsNeedAnswer) {
        // The table goes out first, then quality and detail per index as the flags ask, and the
        // closing answer last, so the listener has everything when the request ends.
        mpListener->onSearchResults(&mResults);
        for (int32_t i = 0; i < mResults.mCount; ++i) {
            if (mSearchFlags & 2) mpListener->onSearchQuality(i, &mQualities[i]);
            if (mSearchFlags & 1) mpListener->onSearchDetail(i, &mResults.mResults[i].mInfo.mBinary);
        }
        mpListener->onSearchAnswer(r->mSequence);
    }
    return 1;
}

// Phase 0 sends the request, phase 1 waits for the host's reply and adds ourselves, and phase 2
// waits for the full list and all links. The time limit is set once and covers all of them
// together.
int32_t KxNetWinsockSession::processJoin(KxNetRequest* r) {
    // Code 0 means that the error is already set, on the request or on the session; a fatal
    // session error is the one reported.
    auto fail = [&](int32_t code, int32_t cause) {
        mJoinAwaiting = false;
        if (code) r->setFatal(code, cause, kKxNetNoNativeCall);
        KxNetFatal f;
        if (isFatal()) getFatal(&f);
        else r->getFatal(&f);
        KxNetLock g(this);
        if (mpListener && r->mIsNeedAnswer) mpListener->onJoinFailed(r->mSequence, &f);
        return 1;
    };
    if (r->mPhase == 0) {
        const auto* info = r->argumentAs<SessionInfo>(0);
        if (!info) return fail(kFatalArgument, 1);
        openSockets();
        r->setTimeLimit(kJoinMs);
        mInfo = *info;
        setupOwn();
        mOwn.mPrivate = false;
        resetMembers();
        // The counts copied from the search result are dropped because addMember counts the
        // members again: a session found with 3 in use starts at 0 here and goes up as the host,
        // we and the others are added.
        mInfo.mSlot.TotalUse = mInfo.mSlot.PrivateUse = mInfo.mSlot.PublicUse = 0;
        if (mInfo.mSlot.TotalMax > kMembers || mInfo.mSlot.TotalMax < 0) mInfo.mSlot.TotalMax = kMembers;
        mInSession = true;
        mClosed = false;
        mIsHost = false;
        mListComplete = false;
        mFlag = false;
        std::memcpy(mJoinTargetIP, info->mIP, 4);
        mJoinTargetPort = info->mPort;
        kxsession::Writer w(kxsession::kJoinRequest);
        w.u8(1);
        w.u8(0);
        w.blob(mOwn.mName, 32);
        w.id(mOwn.mId);
        putOwnAddress(w);
        mJoinReplied = false;
        mJoinResult = 0;
        // Set before sending, so the reply is expected as soon as it can arrive.
        mJoinAwaiting = true;
        sendDatagram(w.data(), w.size(), ipOf(mJoinTargetIP), mJoinTargetPort);
        r->mPhase = 1;
        return 0;
    }
    if (isFatal()) return fail(0, 0);
    if (r->mPhase == 1) {
        if (!mJoinReplied) return r->isTimedOut() ? fail(kFatalNoReply, 0) : 0;
        if (mJoinResult != 0) {
            r->setFatal(kFatalMember, 0, mJoinResult);
            return fail(0, 0);
        }
        Record own = mOwn;
        std::memcpy(&own.mAnnounced, &mInfo.mNonce, 12);
        if (addMember(&own, false, true) != 0) return fail(kFatalMember, 0);
        mOwn = own;
        r->mPhase = 2;
    }
    // The end of the list alone is not enough: members learned from it still have to connect, and
    // so does our own entry.
    bool ready = mListComplete;
    for (const Entry& e : mMembers)
        if (e.mUsed && e.mLink != 2) ready = false;
    if (!ready) return r->isTimedOut() ? fail(kFatalMembersLate, 0) : 0;
    announce(*mpSelf);
    {
        KxNetLock g(this);
        if (mpListener) {
            if (r->mIsNeedAnswer) mpListener->onJoinAnswer(r->mSequence, mpSelf->mRecord.mNumber, &mpSelf->mInfo, &mInfo);
            mpListener->onClosedChanged(mClosed);
        }
    }
    // The members met during the join are reported after our own answer, and the host among them
    // brings its onHostChanged through announce.
    for (Entry& e : mMembers)
        if (e.mUsed && &e != mpSelf && e.mLink == 2 && !e.mAnnounced) announce(e);
    return 1;
}

int32_t KxNetWinsockSession::processLeave(KxNetRequest* r) {
    // A running election holds pointers into the table, so leave waits until it is over.
    if (mpCandidate) return 0;
    if (mInSession && !isFatal()) {
        for (const Entry& o : mMembers) {
            if (!o.mUsed || &o == mpSelf || o.mLink != 2 || !mpSelf) continue;
            // A host tells every connected member; an ordinary member tells only the host, which
            // passes it on. This comes before the disconnects, while the connections can still
            // carry it.
            if (mIsHost || &o == mpHost) sendMemberLeft(o, *mpSelf);
        }
    }
    {
        KxNetLock g(this);
        for (const Entry& o : mMembers)
            if (o.mUsed && o.mConnection >= 0 && mpListener) mpListener->disconnectMember(o.mConnection);
    }
    // Both sockets go; the next host, search or join opens them again.
    closeSockets();
    // Empties the table without onMemberLeft calls, so the listener has to treat the end of the
    // session as the end of its members.
    resetMembers();
    mInSession = false;
    mIsHost = false;
    mSearching = false;
    KxNetLock g(this);
    if (mpListener && r->mIsNeedAnswer) mpListener->onLeaveAnswer(r->mSequence);
    return 1;
}

int32_t KxNetWinsockSession::processSetClosed(KxNetRequest* r) {
    const bool closed = r->mArguments[0] != 0;
    if (r->mPhase == 0) {
        if (!mIsHost || !mInSession) {
            r->setFatal(kFatalNotHosting, 0, kKxNetNoNativeCall);
            KxNetFatal f;
            r->getFatal(&f);
            KxNetLock g(this);
            if (mpListener && r->mIsNeedAnswer) mpListener->onSetClosedFailed(r->mSequence, &f);
            return 1;
        }
        if (closed == mClosed) {
            KxNetLock g(this);
            if (mpListener && r->mIsNeedAnswer) mpListener->onSetClosedAnswer(r->mSequence, mClosed);
            return 1;
        }
        // Takes effect at once, so while this request waits a closing session already refuses
        // searches and joins.
        mClosed = closed;
        r->mPhase = 1;
    }
    // Waits for members that are still connecting, since the message below goes only to those with
    // link 2 and they would miss the change.
    for (const Entry& e : mMembers)
        if (e.mUsed && e.mLink == 1) return 0;
    kxsession::Writer w(kxsession::kClosedState);
    w.u8(mClosed);
    for (const Entry& o : mMembers)
        if (o.mUsed && &o != mpSelf && o.mLink == 2) sendToEntry(o, w.data(), w.size());
    KxNetLock g(this);
    if (mpListener) {
        if (r->mIsNeedAnswer) mpListener->onSetClosedAnswer(r->mSequence, mClosed);
        mpListener->onClosedChanged(mClosed);
    }
    return 1;
}

// Nothing posts it; were one posted, it answers at once rather than hold its slot.
int32_t KxNetWinsockSession::process306(KxNetRequest* r) {
    KxNetLock g(this);
    if (mpListener && r->mIsNeedAnswer) mpListener->onRequest306Answer(r->mSequence);
    return 1;
}

int32_t KxNetWinsockSession::processSetFlag(KxNetRequest* r) {
    mFlag = true;
    KxNetLock g(this);
    if (mpListener && r->mIsNeedAnswer) mpListener->onSetFlagAnswer(r->mSequence);
    return 1;
}

int32_t KxNetWinsockSession::processClearFlag(KxNetRequest* r) {
    mFlag = false;
    KxNetLock g(this);
    if (mpListener && r->mIsNeedAnswer) mpListener->onClearFlagAnswer(r->mSequence);
    return 1;
}

// ---- queries ----

bool KxNetWinsockSession::sameSessionKey(const SessionInfo* a, const SessionInfo* b) {
    return a && b && a->mNonce == b->mNonce && std::memcmp(a->mIP, b->mIP, 4) == 0 &&
           std::memcmp(&a->mPort, &b->mPort, 4) == 0;
}

bool KxNetWinsockSession::isInSession() { return mInSession; }

void KxNetWinsockSession::setSearchKeys(const SearchKeyList* keys) {
    if (!keys) return;
    KxNetLock g(this);
    mInfo.mKeyList = *keys;
}

void KxNetWinsockSession::setBinaryData(const SessionBinary* binary) {
    if (!binary) return;
    KxNetLock g(this);
    // Lengths are held between 0 and 256, and only that many bytes are copied. Bytes beyond them
    // keep their former contents, so mDataLength tells what counts.
    int32_t n = binary->mDataLength < 0 ? 0 : binary->mDataLength > 256 ? 256 : binary->mDataLength;
    std::memcpy(mInfo.mBinary.mBuffer, binary->mBuffer, size_t(n));
    mInfo.mBinary.mDataLength = n;
}

// May be called during a search and then gives the results so far. Entries of out past mCount are
// left as they were.
void KxNetWinsockSession::getSearchResults(SearchResultTable* out) {
    if (!out) return;
    KxNetLock g(this);
    out->mCount = mResults.mCount;
    for (int32_t i = 0; i < mResults.mCount; ++i) {
        out->mResults[i].mInfo = mResults.mResults[i].mInfo;
        std::memcpy(out->mResults[i].mName, mResults.mResults[i].mName, 32);
        out->mResults[i].mId.assign(&mResults.mResults[i].mId);
    }
}

void KxNetWinsockSession::getSessionInfo(SessionInfo* out) {
    if (!out) return;
    KxNetLock g(this);
    *out = mInfo;
}

// Lists members in table order, including those not announced yet, so a position here is not a
// member number. With a null out the count is 0.
void KxNetWinsockSession::getMembers(int32_t* count, KxNetMemberInfo out[16]) {
    KxNetLock g(this);
    int32_t n = 0;
    for (const Entry& e : mMembers)
        if (e.mUsed && out) out[n++] = e.mInfo;
    if (count) *count = n;
}

void KxNetWinsockSession::getSearchKeys(SearchKeyList* out) {
    if (!out) return;
    KxNetLock g(this);
    *out = mInfo.mKeyList;
}

void KxNetWinsockSession::getBinaryData(SessionBinary* out) {
    if (!out) return;
    KxNetLock g(this);
    *out = mInfo.mBinary;
}

void KxNetWinsockSession::getSessionName(char* buffer, int32_t size) {
    if (!buffer || size <= 0) return;
    // Never reads past the 32-byte name, and the last byte is overwritten with the terminator: a
    // size of 8 gives at most 7 characters.
    if (size > 32) size = 32;
    KxNetLock g(this);
    std::memcpy(buffer, mSessionName, size_t(size));
    buffer[size - 1] = 0;
}

// A leave does not clear mClosed, so the session check keeps an old value from showing after it.
bool KxNetWinsockSession::isClosed() { return mInSession && mClosed; }
