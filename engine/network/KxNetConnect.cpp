/*
 * Runs datagram peers over one shared socket, driven by a regular update. A connect is queued as a
 * request; update brings it through process to onConnectRequest, which fills a peer slot and opens
 * the socket for the first one, then reads datagrams and hands those from known senders to the
 * listener. A failure moves mFailurePhase from 0 through 1 (seen) and 2 (onFatal given) to 3
 * (closed). Outside the lock the socket exists exactly while a slot is used. The concrete class's
 * destructor has to call shutdown, which relies on its virtual methods.
 */
#include "engine/network/KxNetConnect.h"

#include "engine/network/KxNetContext.h"
#include "engine/network/KxNetManager.h"

#include <cstring>

KxNetConnect::KxNetConnect(KxNetContext* owner) : mpOwner(owner) { mRequestList.setHandler(this); }

KxNetConnect::~KxNetConnect() {
    {
        KxNetLock g(this);
        if (mpListener) mpListener->onDestroyed();
    }
    mRequestList.finishAll();
}

void KxNetConnect::setListener(KxNetConnectListener* listener) {
    // Listener calls are made under this same lock, so once the pointer is changed no call to the
    // old listener is still running on another thread.
    KxNetLock g(this);
    mpListener = listener;
}

void KxNetConnect::clearListener() {
    KxNetLock g(this);
    mpListener = nullptr;
}

void KxNetConnect::connect(uint32_t* outSequence, const KxNetPeerRecord* peer) {
    // A null peer is posted with size 0 rather than refused here; onConnectRequest fails a request
    // without a record with kFatalNoPeer.
    const KxNetArg arg = KxNetArg::record(peer, peer ? uint32_t(sizeof *peer) : 0);
    mRequestList.post(outSequence, kRequestConnect, true, 1, &arg);
}

int32_t KxNetConnect::onPost(KxNetRequest* request) {
    if (!request) return 0;
    if (!mpOwner && !isFatal()) setFatal(kFatalNoOwner, 0, kKxNetNoNativeCall);
    if (!isFatal()) return 0;
    KxNetFatal f;
    getFatal(&f);
    if (request->mId == kRequestConnect && request->mIsNeedAnswer) {
        KxNetLock g(this);
        if (mpListener) mpListener->onConnectFailed(request->mSequence, &f);
    }
    return -1;
}

int32_t KxNetConnect::process(KxNetRequest* request) {
    return request && request->mId == kRequestConnect ? onConnectRequest(request) : 0;
}

void KxNetConnect::updateBase() {
    followOwner(mpOwner, kFatalNoOwner);
    // Phase 2 is reached with or without a listener, so one set later gets no onFatal for this
    // failure.
    if (isFatal() && mFailurePhase == 0) mFailurePhase = 1;
    if (mFailurePhase == 1) {
        KxNetFatal f;
        getFatal(&f);
        KxNetLock g(this);
        if (mpListener) mpListener->onFatal(&f);
        mFailurePhase = 2;
    }
    mRequestList.run();
}

void KxNetConnect::shutdown() {
    mIsClosing = true;
    if (mRequestList.hasRequests()) {
        // Set before the wait so that onPost answers new requests with -1 while the queue drains.
        // The lock is taken only afterwards, as the wait sleeps between passes.
        setFatal(kFatalPending, 0, kKxNetNoNativeCall);
        kxNetWaitForRequests(
            &mRequestList, [](void* self) { static_cast<KxNetConnect*>(self)->update(); }, this, "KxNetConnect");
    }
    KxNetLock g(this);
    for (uint32_t i = 0; i < kPeers; ++i) disconnect(i);
}

KxNetWinsockConnect::KxNetWinsockConnect(KxNetContext* owner) : KxNetConnect(owner) {}

KxNetWinsockConnect::~KxNetWinsockConnect() {
    shutdown();
    delete mpSocket;
    mpSocket = nullptr;
}

void KxNetWinsockConnect::update() {
    updateBase();
    // mpSocket is tested on each turn because a listener may disconnect the last peer from
    // onReceive, which deletes the socket. Datagrams from unknown senders are dropped but still
    // count towards the 64.
    for (int32_t n = 0; n < kMaxDatagramsPerUpdate && mpSocket && !isFatal(); ++n) {
        KxNetAddress from{};
        const int32_t got = mpSocket->receive(&from, mBuffer, kReceiveBuffer);
        if (got < 0) {
            KxNetFatal f;
            mpSocket->getFatal(&f);
            // The next update reports this: onFatal in updateBase, then onClosed below once the
            // queue is empty.
            setFatalFrom(&f);
            break;
        }
        if (got == 0) break;
        KxNetLock g(this);
        for (uint32_t i = 0; i < kPeers; ++i) {
            const Peer& p = mPeers[i];
            // The first match wins: if two slots name the same remote, the lower one gets the
            // data.
            if (!p.mUsed || p.mPort != from.mPort || std::memcmp(p.mAddress, from.mAddress, 4) != 0) continue;
            if (mpListener) mpListener->onReceive(i, mBuffer, got);
            break;
        }
    }
    if (mFailurePhase == 2 && !mRequestList.hasRequests()) {
        KxNetLock g(this);
        for (uint32_t i = 0; i < kPeers; ++i) disconnect(i);
        if (mpListener) mpListener->onClosed();
        mFailurePhase = 3;
    }
}

bool KxNetWinsockConnect::isConnected(uint32_t peer) {
    KxNetLock g(this);
    return peer < kPeers && mPeers[peer].mUsed && mPeers[peer].mActive;
}

int32_t KxNetWinsockConnect::send(uint32_t peer, const void* data, int32_t length) {
    if (isFatal()) return fatalCode();
    if (peer >= kPeers) return 0;
    KxNetLock g(this);
    const Peer& p = mPeers[peer];
    if (!p.mUsed || !mpSocket) return 0;
    KxNetAddress to{};
    std::memcpy(to.mAddress, p.mAddress, 4);
    to.mPort = p.mPort;
    const int32_t r = mpSocket->send(&to, data, length);
    if (r >= 0) return r;
    KxNetFatal f;
    mpSocket->getFatal(&f);
    if (mpListener) mpListener->onError(peer, &f);
    disconnect(peer);
    return f.mNo;
}

void KxNetWinsockConnect::disconnect(uint32_t peer) {
    KxNetLock g(this);
    if (peer >= kPeers || !mPeers[peer].mUsed) return;
    mPeers[peer] = {};
    // With slots 0 and 3 in use, disconnect(0) returns here and keeps the socket; disconnect(3)
    // then finds none used and deletes it.
    for (const Peer& p : mPeers)
        if (p.mUsed) return;
    delete mpSocket;
    mpSocket = nullptr;
}

int32_t KxNetWinsockConnect::onConnectRequest(KxNetRequest* request) {
    if (request->mPhase == 0) {
        const auto* record = request->argumentAs<KxNetPeerRecord>(0);
        KxNetLock g(this);
        int32_t slot = -1;
        for (uint32_t i = 0; i < kPeers && slot < 0; ++i)
            if (!mPeers[i].mUsed) slot = int32_t(i);
        if (!record || slot < 0) {
            request->setFatal(kFatalNoPeer, 0, kKxNetNoNativeCall);
            request->mPhase = 2;
        } else {
            mPeers[slot].mUsed = true;
            // Only the peer that opens the socket has its mLocalPort bound; later peers share that
            // port.
            if (!mpSocket) {
                mpSocket = new KxNetSocket(mSocketType, 0);
                if (!mpSocket || mpSocket->isFatal()) {
                    disconnect(uint32_t(slot));
                    delete mpSocket;
                    mpSocket = nullptr;
                    request->setFatal(kFatalNoPeer, 0, kKxNetNoNativeCall);
                    request->mPhase = 2;
                } else {
                    KxNetAddress local{};
                    local.mPort = record->mLocalPort;
                    if (mpSocket->bind(&local) < 0) {
                        KxNetFatal f;
                        mpSocket->getFatal(&f);
                        // While the socket is new this slot is the only one in use, so disconnect
                        // deletes the socket too; the failure has to be read from it first.
                        disconnect(uint32_t(slot));
                        request->setFatalFrom(&f);
                        request->mPhase = 2;
                    }
                }
            }
            if (request->mPhase == 0) {
                std::memcpy(mPeers[slot].mAddress, record->mRemote.mAddress, 4);
                mPeers[slot].mPort = record->mRemote.mPort;
                mPeers[slot].mActive = true;
            }
        }
        if (request->mPhase == 0) {
            if (mpListener && request->mIsNeedAnswer) mpListener->onConnected(request->mSequence, uint32_t(slot));
            return 1;
        }
    }
    KxNetFatal f;
    if (isFatal()) getFatal(&f);
    else request->getFatal(&f);
    KxNetLock g(this);
    if (mpListener && request->mIsNeedAnswer) mpListener->onConnectFailed(request->mSequence, &f);
    return 1;
}
