// Remote calls: small reflected objects one member sends to others. A frame
// is the call's class id (u32, little-endian) and its body, written either
// with the binary object serialisation or as a delta image: the call's
// fields XORed with a default instance, so unchanged fields travel as zero.
// The image is built from a field table, never from raw object memory, so
// no received byte reaches the object's class link or any unlisted member.
#pragma once
#include "engine/core/KxDTI.h"

#include <cstdint>

class KxStream;
class cRemoteCall;

namespace nNetwork {
class SessionDatabase;

// One field of a delta image: where it lies in the image, its size, and
// where it lives in the call.
struct DeltaField {
    uint16_t mOffset;
    uint16_t mSize;
    void* (*mMember)(cRemoteCall* call);
};

struct DeltaImage {
    uint32_t mSize;   // bytes on the wire; 0-7 are the class link and mAttribute
    const DeltaField* mpFields;
    uint32_t mCount;
};
} // namespace nNetwork

class cRemoteCall : public KxObject {
    KX_DECLARE_CLASS(cRemoteCall, KxObject)
public:
    enum : uint32_t { kSerialised = 0x1, kDelta = 0x2 };
    static constexpr uint32_t kFrameCapacity = 2048;
    static constexpr uint32_t kMaxImage = 1024;
    static constexpr uint32_t kObjectTable = 65536;
    static constexpr uint32_t kHeader = 4;

    cRemoteCall() = default;
    void createPropertyList(KxPropertyList* list) override;

    // The binary serialisation of the call as root.
    virtual bool writeBody(KxStream* stream);
    // False when the body fails a check of the loader.
    virtual bool readBody(KxStream* stream);
    // The delta image's field table; null: the class cannot travel as one.
    virtual const nNetwork::DeltaImage* getDeltaImage() const { return nullptr; }
    // Whether the fields read from a frame hold values the call allows.
    virtual bool acceptsBody() const { return true; }

    static bool writeDelta(KxStream* stream, cRemoteCall* call);
    static bool readDelta(cRemoteCall* call, KxStream* stream);

    // The frame of the call into out; its length, or 0 when it cannot be
    // built (no room, no image table for a delta call, a failing write).
    static uint32_t writeFrame(cRemoteCall* call, void* out, uint32_t capacity);
    // A new call rebuilt from a frame, or null: unknown id, a class outside
    // the remote-call family, no instance, a short or failing body.
    static cRemoteCall* readFrame(const void* data, uint32_t size);

    uint32_t mAttribute = 0;
};

// Keeps a connection alive; the receiver only accepts its datagram.
class RpcNetSystem_HealthCheck : public cRemoteCall {
    KX_DECLARE_CLASS(RpcNetSystem_HealthCheck, cRemoteCall)
public:
    RpcNetSystem_HealthCheck() { mAttribute = kDelta; }
    const nNetwork::DeltaImage* getDeltaImage() const override;
};

class RpcNetSystem_HealthReply : public cRemoteCall {
    KX_DECLARE_CLASS(RpcNetSystem_HealthReply, cRemoteCall)
public:
    RpcNetSystem_HealthReply() { mAttribute = kDelta; }
    const nNetwork::DeltaImage* getDeltaImage() const override;
};

class RpcNetSystem_Leave : public cRemoteCall {
    KX_DECLARE_CLASS(RpcNetSystem_Leave, cRemoteCall)
public:
    RpcNetSystem_Leave() { mAttribute = kDelta; }
    const nNetwork::DeltaImage* getDeltaImage() const override;
};

class RpcNetSystem_Entry : public cRemoteCall {
    KX_DECLARE_CLASS(RpcNetSystem_Entry, cRemoteCall)
public:
    RpcNetSystem_Entry() { mAttribute = kDelta; }
    const nNetwork::DeltaImage* getDeltaImage() const override;
    bool acceptsBody() const override { return mFlag <= 1; }

    uint8_t mFlag = 0;
};

class RpcNetSystem_Match : public cRemoteCall {
    KX_DECLARE_CLASS(RpcNetSystem_Match, cRemoteCall)
public:
    RpcNetSystem_Match() { mAttribute = kDelta; }
    const nNetwork::DeltaImage* getDeltaImage() const override;
    bool acceptsBody() const override { return mFlag <= 1; }
    // Flag: a Match runs; mask: the members flagged Entry. Null: both 0.
    void fill(const nNetwork::SessionDatabase* db);

    uint8_t mFlag = 0;
    uint32_t mMask = 0;
};

class RpcNetSystem_Terminate : public cRemoteCall {
    KX_DECLARE_CLASS(RpcNetSystem_Terminate, cRemoteCall)
public:
    RpcNetSystem_Terminate() { mAttribute = kDelta; }
    const nNetwork::DeltaImage* getDeltaImage() const override;
    bool acceptsBody() const override { return mFlag <= 1; }
    // Flag: a Terminate runs; mask: the members flagged Match while a Match
    // runs, else those flagged Entry. Null: both 0.
    void fill(const nNetwork::SessionDatabase* db);

    uint8_t mFlag = 0;
    uint32_t mMask = 0;
};
