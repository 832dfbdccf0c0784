/*
 * Wraps one non-blocking IPv4 socket, either stream or datagram. The constructor opens and
 * configures it, after which bind() or connect() gives it an address; a datagram socket is ready
 * once bound, a connecting stream once pollConnect() sees it writable. Failures are recorded in
 * the object as a fatal code, which connect, bind and receive return at once on later calls. Send
 * and receive never wait: a result of 0 means nothing was moved this time.
 */
#include "engine/network/KxNetSocket.h"

#include "platform/net/Net.h"

namespace pn = plat::net;

KxNetSocket::KxNetSocket() : KxNetSocket(kDatagram, 0) {}

// Any type other than kStream becomes a datagram socket. A constructor cannot return a code, so a
// failed open or option shows only in the fatal state.
KxNetSocket::KxNetSocket(int32_t type, uint32_t options) : mType(type == kStream ? kStream : kDatagram),
                                                            mOptions(options) {
    open();
    configure();
}

KxNetSocket::~KxNetSocket() {
    if (mHandle == pn::kInvalidSocket) return;
    pn::closeSocket(mHandle);
    mHandle = pn::kInvalidSocket;
    mReady = false;
}

// Must be called straight after the failing call, before another socket call can replace the
// system's last error. native is the value that call returned.
int32_t KxNetSocket::fail(int32_t code, int32_t native) {
    setFatal(code, pn::lastError(), native);
    return code;
}

void KxNetSocket::open() {
    // Also does nothing when a handle is already held, which would otherwise be lost without being
    // closed.
    if (isFatal() || mHandle != pn::kInvalidSocket) return;
    mHandle = pn::openSocket(mType == kStream);
    if (mHandle == pn::kInvalidSocket) fail(kFatalOpen, -1);
}

void KxNetSocket::configure() {
    if (isFatal() || mHandle == pn::kInvalidSocket) return;
    struct Step {
        pn::Option option;
        int32_t value;
        bool wanted;
    };
    const bool stream = mType == kStream;
    const Step steps[] = {
        {pn::kNonBlocking, 1, true},
        {pn::kReuseAddress, 1, true},
        {pn::kNoDelay, 1, stream && (mOptions & kOptionNoDelay)},
        {pn::kSendBuffer, 32768, stream},
        {pn::kReceiveBuffer, 32768, stream},
        {pn::kBroadcast, 1, !stream},
    };
    for (const Step& s : steps) {
        if (!s.wanted) continue;
        if (pn::setOption(mHandle, s.option, s.value) != 0) {
            fail(kFatalOption, -1);
            // Stops at the first refused option, so the recorded error belongs to that one.
            return;
        }
    }
}

void KxNetSocket::setAnyAddress(KxNetAddress* address) {
    if (address) address->setIPv4(0);
}

bool KxNetSocket::isAnyAddress(const KxNetAddress* address) { return address && address->getIPv4() == 0; }

void KxNetSocket::setBroadcastAddress(KxNetAddress* address) {
    if (address) address->setIPv4(0xFFFFFFFFu);
}

bool KxNetSocket::isBroadcastAddress(const KxNetAddress* address) {
    return address && address->getIPv4() == 0xFFFFFFFFu;
}

bool KxNetSocket::isReady() { return mReady; }

KxNetAddress* KxNetSocket::getLocalAddress(KxNetAddress* out) {
    if (out) *out = mLocal;
    return out;
}

KxNetAddress* KxNetSocket::getRemoteAddress(KxNetAddress* out) {
    if (out) *out = mRemote;
    return out;
}

int32_t KxNetSocket::getType() { return mType; }

int32_t KxNetSocket::connect(const KxNetAddress* remote) {
    if (isFatal()) return fatalCode();
    if (mType == kDatagram) {
        // kKxNetNoNativeCall marks a misuse found here, before any system call was made, so there
        // is no system error to report.
        setFatal(kFatalNeedsStream, 0, kKxNetNoNativeCall);
        return kFatalNeedsStream;
    }
    if (!remote) {
        setFatal(kFatalNoAddress, 0, kKxNetNoNativeCall);
        return kFatalNoAddress;
    }
    mRemote = *remote;
    if (pn::connectSocket(mHandle, remote->getIPv4(), remote->mPort) != 0) {
        const int32_t e = pn::lastError();
        // A non-blocking connect normally reports that it would block while the handshake goes on.
        // The other two codes come from asking again during or after it. None of the three is a
        // failure.
        if (e != pn::kErrorWouldBlock && e != pn::kErrorAlready && e != pn::kErrorIsConnected)
            return fail(kFatalConnect, -1);
    }
    uint32_t a = 0;
    uint16_t p = 0;
    // The system picks the local port during connect, so the address is read back only now.
    if (pn::getSocketName(mHandle, &a, &p) != 0) return fail(kFatalLocalAddress, -1);
    mLocal.setIPv4(a);
    mLocal.mPort = p;
    // Means the connect was started, not that it is finished; pollConnect() tells when the stream
    // can be used.
    return 1;
}

int32_t KxNetSocket::pollConnect() {
    if (isFatal()) return fatalCode();
    if (mType == kDatagram) {
        setFatal(kFatalNeedsStream, 0, kKxNetNoNativeCall);
        return kFatalNeedsStream;
    }
    bool writable = false, failed = false;
    int32_t pending = 0;
    const int32_t n = pn::pollWriteOrError(mHandle, &writable, &failed, &pending);
    if (n < 0) return fail(kFatalConnect, -1);
    // Tested before writable, because a failed connect can make a socket writable too. The error
    // recorded is the one pending on the socket, not the last error of the call.
    if (failed) {
        setFatal(kFatalConnect, pending, n);
        return kFatalConnect;
    }
    if (writable) {
        mReady = true;
        return 1;
    }
    return 0;
}

int32_t KxNetSocket::bind(const KxNetAddress* local) {
    if (isFatal()) return fatalCode();
    if (!local) {
        setFatal(kFatalNoAddress, 0, kKxNetNoNativeCall);
        return kFatalNoAddress;
    }
    mLocal = *local;
    if (pn::bindSocket(mHandle, local->getIPv4(), local->mPort) != 0) return fail(kFatalBind, -1);
    // A datagram socket can be used as soon as it is bound. A stream goes on to listen and is not
    // marked ready.
    if (mType == kDatagram) {
        mReady = true;
        return 1;
    }
    if (pn::listenSocket(mHandle, 3) != 0) return fail(kFatalListen, -1);
    return 1;
}

int32_t KxNetSocket::accept(KxNetAddress*) {
    if (isFatal()) return fatalCode();
    const int32_t code = mType == kDatagram ? kFatalNeedsStream : kFatalNoAddress;
    setFatal(code, 0, kKxNetNoNativeCall);
    return code;
}

int32_t KxNetSocket::receive(KxNetAddress* source, void* buffer, int32_t capacity) {
    if (isFatal()) return fatalCode();
    // With no usable buffer the capacity is 0: a waiting datagram is then taken and dropped, and a
    // stream returns 0 without reading.
    if (!buffer || capacity < 0) capacity = 0;
    if (mType == kDatagram) {
        uint32_t a = 0;
        uint16_t p = 0;
        bool truncated = false;
        // Read into the socket's own buffer first, so the length is known before the caller's
        // buffer is touched.
        const int32_t n = pn::receiveDatagram(mHandle, mBuffer, kReceiveBufferSize, &a, &p, &truncated);
        if (n < 0) {
            const int32_t e = pn::lastError();
            // The refusal that follows a datagram to a closed port is no failure.
            if (e == pn::kErrorWouldBlock || e == pn::kErrorConnectionReset) return 0;
            return fail(kFatalReceive, -1);
        }
        // An empty datagram looks the same to the caller as none waiting.
        if (n == 0) return 0;
        if (!source) {
            setFatal(kFatalNoAddress, 0, kKxNetNoNativeCall);
            return kFatalNoAddress;
        }
        // A datagram longer than the caller can take (or than 1460 bytes) is
        // dropped whole: a cut one would pass for a whole shorter message.
        if (truncated || n > capacity) return 0;
        std::memcpy(buffer, mBuffer, size_t(n));
        source->setIPv4(a);
        source->mPort = p;
        return n;
    }
    // A stream reads no more than the caller takes, so no byte is lost.
    const int32_t want = capacity < kReceiveBufferSize ? capacity : kReceiveBufferSize;
    // Must return before the read: a read of zero bytes also yields 0, which below would be taken
    // for the peer closing.
    if (want == 0) return 0;
    const int32_t n = pn::receiveStream(mHandle, mBuffer, want);
    if (n < 0) {
        if (pn::lastError() == pn::kErrorWouldBlock) return 0;
        return fail(kFatalReceive, -1);
    }
    // On a stream, 0 bytes means the peer has ended the connection in order, so no more data will
    // come.
    if (n == 0) {
        setFatal(kFatalPeerClosed, 0, kKxNetNoNativeCall);
        return kFatalPeerClosed;
    }
    std::memcpy(buffer, mBuffer, size_t(n));
    // The sender of stream data is known from connect(), so here source is optional, unlike for
    // datagrams.
    if (source) *source = mRemote;
    return n;
}

int32_t KxNetSocket::send(const KxNetAddress* destination, const void* data, int32_t length) {
    int32_t n;
    if (mType == kDatagram) {
        if (!destination) {
            setFatal(kFatalNoAddress, 0, kKxNetNoNativeCall);
            return kFatalNoAddress;
        }
        n = pn::sendDatagram(mHandle, destination->getIPv4(), destination->mPort, data, length);
    } else {
        n = pn::sendStream(mHandle, data, length);
    }
    // A stream may accept fewer bytes than asked. If 1000 are passed and 400 returned, the caller
    // must send the remaining 600 again.
    if (n >= 0) return n;
    const int32_t e = pn::lastError();
    // A full send buffer loses the datagram, as a dropped packet is lost;
    // the socket stays sound.
    if (mType == kDatagram && e == pn::kErrorWouldBlock) return 0;
    // These two get a code of their own, so the caller can tell a peer that can't be reached from
    // other send errors.
    if (e == pn::kErrorShutDown || e == pn::kErrorHostUnreachable) return fail(kFatalUnreachable, -1);
    return fail(kFatalSend, -1);
}
