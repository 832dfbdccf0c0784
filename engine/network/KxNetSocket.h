// One IPv4 socket that never blocks and reports every failure through its
// fatal record: datagram (the kind the network core opens) or stream.
#pragma once
#include "engine/network/KxNetObject.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// An IPv4 address in network order (as it lies in sin_addr) and a port in
// host order. 0.0.0.0 is any local address, 255.255.255.255 broadcast.
struct KxNetAddress {
    uint8_t mAddress[4];
    uint16_t mPort;

    uint32_t getIPv4() const {
        uint32_t v;
        std::memcpy(&v, mAddress, 4);
        return v;
    }
    void setIPv4(uint32_t v) { std::memcpy(mAddress, &v, 4); }
};
static_assert(sizeof(KxNetAddress) == 6 && offsetof(KxNetAddress, mAddress) == 0 &&
              offsetof(KxNetAddress, mPort) == 4);

class KxNetSocket : public KxNetObject {
public:
    enum : int32_t { kStream = 1, kDatagram = 2 };
    enum : uint32_t { kOptionNoDelay = 2 };
    static constexpr int32_t kReceiveBufferSize = 1460;

    static constexpr int32_t kFatalNoAddress = kxNetError(kKxNetModuleSocket, 0x02);
    static constexpr int32_t kFatalNeedsStream = kxNetError(kKxNetModuleSocket, 0x03);
    static constexpr int32_t kFatalOpen = kxNetError(kKxNetModuleSocket, 0x31);
    static constexpr int32_t kFatalOption = kxNetError(kKxNetModuleSocket, 0x32);
    static constexpr int32_t kFatalLocalAddress = kxNetError(kKxNetModuleSocket, 0x33);
    static constexpr int32_t kFatalConnect = kxNetError(kKxNetModuleSocket, 0x34);
    static constexpr int32_t kFatalBind = kxNetError(kKxNetModuleSocket, 0x35);
    static constexpr int32_t kFatalListen = kxNetError(kKxNetModuleSocket, 0x36);
    static constexpr int32_t kFatalSend = kxNetError(kKxNetModuleSocket, 0x38);
    static constexpr int32_t kFatalUnreachable = kxNetError(kKxNetModuleSocket, 0x39);
    static constexpr int32_t kFatalReceive = kxNetError(kKxNetModuleSocket, 0x3A);
    static constexpr int32_t kFatalPeerClosed = kxNetError(kKxNetModuleSocket, 0x3C);

    // A datagram socket, opened and configured.
    KxNetSocket();
    // A socket of either type (kStream with kOptionNoDelay as options to
    // send without the Nagle delay).
    KxNetSocket(int32_t type, uint32_t options);
    ~KxNetSocket() override;

    virtual void setAnyAddress(KxNetAddress* address);
    virtual bool isAnyAddress(const KxNetAddress* address);
    virtual void setBroadcastAddress(KxNetAddress* address);
    virtual bool isBroadcastAddress(const KxNetAddress* address);
    virtual bool isReady();
    virtual KxNetAddress* getLocalAddress(KxNetAddress* out);
    virtual KxNetAddress* getRemoteAddress(KxNetAddress* out);
    virtual int32_t getType();
    virtual int32_t connect(const KxNetAddress* remote);
    virtual int32_t pollConnect();
    virtual int32_t bind(const KxNetAddress* local);
    virtual int32_t accept(KxNetAddress* out);
    // At most capacity bytes into buffer; 0 when nothing was read.
    virtual int32_t receive(KxNetAddress* source, void* buffer, int32_t capacity);
    virtual int32_t send(const KxNetAddress* destination, const void* data, int32_t length);

    int getHandle() const { return mHandle; }

private:
    void open();
    void configure();
    int32_t fail(int32_t code, int32_t native);

    KxNetAddress mLocal{};
    KxNetAddress mRemote{};
    int mHandle = -1;
    int32_t mType = kDatagram;
    uint32_t mOptions = 0;
    uint8_t mBuffer[kReceiveBufferSize] = {};
    bool mReady = false;
};
