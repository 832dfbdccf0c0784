/*
 * Turns remote calls into frames and back. writeFrame puts the class id in front and lets the
 * call's mAttribute choose between the object serialisation, the delta image and the class's own
 * body. readFrame finds the class by id, makes a default instance, fills it from the body in the
 * same format and hands it to the caller. The delta path depends on the field tables below and on
 * both ends building the same default instance. The fill methods load Match and Terminate from the
 * session database.
 */
#include "engine/network/system/RemoteCall.h"

#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/network/SessionDatabase.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cRemoteCall, KxObject)
KX_IMPLEMENT_CLASS(RpcNetSystem_HealthCheck, cRemoteCall)
KX_IMPLEMENT_CLASS(RpcNetSystem_HealthReply, cRemoteCall)
KX_IMPLEMENT_CLASS(RpcNetSystem_Leave, cRemoteCall)
KX_IMPLEMENT_CLASS(RpcNetSystem_Entry, cRemoteCall)
KX_IMPLEMENT_CLASS(RpcNetSystem_Match, cRemoteCall)
KX_IMPLEMENT_CLASS(RpcNetSystem_Terminate, cRemoteCall)

using nNetwork::DeltaField;
using nNetwork::DeltaImage;

namespace {
namespace rpc_image {

// The serialised body's file tag.
constexpr uint16_t kBodyTag = 1;

// The casts hold because a table is fetched through the call's own getDeltaImage, so Call is the
// class of the object passed in.
template <class Call>
void* flagOf(cRemoteCall* c) { return &static_cast<Call*>(c)->mFlag; }
template <class Call>
void* maskOf(cRemoteCall* c) { return &static_cast<Call*>(c)->mMask; }

// Eight bytes and no fields: the body is all zeros and the whole frame is 4 + 8 = 12 bytes.
constexpr DeltaImage kBare{8, nullptr, 0};
constexpr DeltaField kEntryFields[] = {{8, 1, &flagOf<RpcNetSystem_Entry>}};
// The flag takes byte 8; bytes 9-11 belong to no field and travel as zero.
constexpr DeltaImage kEntryImage{12, kEntryFields, 1};
constexpr DeltaField kMatchFields[] = {{8, 1, &flagOf<RpcNetSystem_Match>}, {12, 4, &maskOf<RpcNetSystem_Match>}};
constexpr DeltaImage kMatchImage{16, kMatchFields, 2};
constexpr DeltaField kTerminateFields[] = {{8, 1, &flagOf<RpcNetSystem_Terminate>},
                                           {12, 4, &maskOf<RpcNetSystem_Terminate>}};
constexpr DeltaImage kTerminateImage{16, kTerminateFields, 2};

// A field's bytes as they lie in the image: little-endian, as the wire has them.
void loadField(const DeltaField& f, cRemoteCall* call, uint8_t* out) {
    const uint8_t* p = static_cast<const uint8_t*>(f.mMember(call));
    if (f.mSize == 1) {
        out[0] = p[0];
        return;
    }
    // Shifting fixes the byte order whatever the host's own is: a mask of 0x0102 gives 02 01 00
    // 00.
    uint32_t v;
    std::memcpy(&v, p, 4);
    for (uint32_t i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}

// On a field that still holds its default this yields the sender's value, since (value ^ default)
// ^ default = value.
void xorField(const DeltaField& f, cRemoteCall* call, const uint8_t* in) {
    uint8_t* p = static_cast<uint8_t*>(f.mMember(call));
    if (f.mSize == 1) {
        p[0] ^= in[0];
        return;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    v ^= uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
    std::memcpy(p, &v, 4);
}

// These limits protect the fixed buffers: kMaxImage bytes for the image and 4 for a field. Match's
// mask just fits, at 12 + 4 = 16. No field may start below 8, which keeps the class link and
// mAttribute out of reach.
bool tableFits(const DeltaImage* image) {
    if (!image || image->mSize < 8 || image->mSize > cRemoteCall::kMaxImage) return false;
    for (uint32_t i = 0; i < image->mCount; ++i) {
        const DeltaField& f = image->mpFields[i];
        if ((f.mSize != 1 && f.mSize != 4) || f.mOffset < 8 || f.mOffset + f.mSize > image->mSize) return false;
    }
    return true;
}

// Bit i stands for slot i, so flagged members in slots 0 and 2 give 0x5. db must not be null; the
// fill methods test it first.
uint32_t membersWith(const nNetwork::SessionDatabase* db, uint16_t flag) {
    uint32_t mask = 0;
    for (int32_t i = 0; i < nNetwork::SessionDatabase::kMembers; ++i)
        if (db->mMembers[i].isInUse() && (db->mMembers[i].mAttribute & flag)) mask |= 1u << i;
    return mask;
}

} // namespace rpc_image
} // namespace
using namespace rpc_image;

void cRemoteCall::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_U32, "mAttribute", &mAttribute, 1);
}

bool cRemoteCall::writeBody(KxStream* stream) {
    KxSerializer s(kObjectTable);
    return s.saveBinary(stream, kBodyTag, this, 0, getDTI());
}

bool cRemoteCall::readBody(KxStream* stream) {
    KxSerializer s(kObjectTable);
    // The loader fills this object as the root; any other result counts as a failure.
    return s.loadBinary(stream, kBodyTag, this) == this;
}

bool cRemoteCall::writeDelta(KxStream* stream, cRemoteCall* call) {
    const DeltaImage* image = call->getDeltaImage();
    if (!tableFits(image)) return false;
    // The base of the XOR is a default instance of the same class. The receiver uses its own, so a
    // constructor default that differs between the two ends would change the values received.
    KxObject* made = call->getDTI()->newInstance();
    cRemoteCall* fresh = kxCast<cRemoteCall>(made);
    if (!fresh) {
        delete made;
        return false;
    }
    // Zeroed, so bytes 0-7 and the gaps between fields go out as zero instead of stack contents.
    uint8_t bytes[kMaxImage] = {};
    for (uint32_t i = 0; i < image->mCount; ++i) {
        const DeltaField& f = image->mpFields[i];
        uint8_t mine[4], base[4];
        loadField(f, call, mine);
        loadField(f, fresh, base);
        for (uint32_t k = 0; k < f.mSize; ++k) bytes[f.mOffset + k] = uint8_t(mine[k] ^ base[k]);
    }
    delete fresh;
    return stream->write(bytes, image->mSize) == image->mSize;
}

// The call must still hold its defaults, as readFrame's new instance does; a second image would be
// XORed onto the result of the first.
bool cRemoteCall::readDelta(cRemoteCall* call, KxStream* stream) {
    const DeltaImage* image = call->getDeltaImage();
    if (!tableFits(image)) return false;
    uint8_t bytes[kMaxImage];
    if (stream->read(bytes, image->mSize) != image->mSize) return false;
    // Bytes 0-7 (class link, mAttribute) are read and left alone.
    for (uint32_t i = 0; i < image->mCount; ++i) xorField(image->mpFields[i], call, bytes + image->mpFields[i].mOffset);
    return true;
}

uint32_t cRemoteCall::writeFrame(cRemoteCall* call, void* out, uint32_t capacity) {
    if (!call || capacity < kHeader) return 0;
    if (capacity > kFrameCapacity) capacity = kFrameCapacity;
    uint8_t* p = static_cast<uint8_t*>(out);
    const uint32_t id = call->getDTI()->getClassId();
    for (uint32_t i = 0; i < 4; ++i) p[i] = uint8_t(id >> (8 * i));
    KxMemoryStream body(p + kHeader, capacity - kHeader, KxMemoryStream::FLAG_WRITE);
    bool ok;
    // kSerialised wins over kDelta. The qualified call runs the base serialisation even where a
    // class overrides writeBody; the override is used when neither bit is set.
    if (call->mAttribute & kSerialised) {
        ok = call->cRemoteCall::writeBody(&body);
    } else if (call->mAttribute & kDelta) {
        ok = writeDelta(&body, call);
    } else {
        ok = call->writeBody(&body);
    }
    // On failure out may already hold the id and part of a body, so the length alone tells whether
    // there is a frame.
    return ok ? kHeader + body.tell() : 0;
}

cRemoteCall* cRemoteCall::readFrame(const void* data, uint32_t size) {
    if (!data || size < kHeader) return nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint32_t id = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    KxDTI* record = KxDTI::findById(id);
    // Tested before an instance is made, so the id of a class outside the family creates nothing.
    if (!record || !record->isKindOf(&cRemoteCall::DTI)) return nullptr;
    KxObject* made = record->newInstance();
    cRemoteCall* call = kxCast<cRemoteCall>(made);
    if (!call) {
        delete made;
        return nullptr;
    }
    // The stream only reads; the bytes are not written through it.
    KxMemoryStream body(const_cast<uint8_t*>(p + kHeader), size - kHeader, KxMemoryStream::FLAG_READ);
    bool ok;
    // The frame does not name its format; the new instance's default mAttribute decides. A sender
    // must therefore keep the format bits its class constructor sets.
    if (call->mAttribute & kSerialised) {
        ok = call->cRemoteCall::readBody(&body);
    } else if (call->mAttribute & kDelta) {
        ok = readDelta(call, &body);
    } else {
        ok = call->readBody(&body);
    }
    // The values are checked once they are in place: an Entry flag of 2, for example, discards the
    // call. A call that passes belongs to the caller, who deletes it.
    if (!ok || !call->acceptsBody()) {
        delete call;
        return nullptr;
    }
    return call;
}

const DeltaImage* RpcNetSystem_HealthCheck::getDeltaImage() const { return &kBare; }
const DeltaImage* RpcNetSystem_HealthReply::getDeltaImage() const { return &kBare; }
const DeltaImage* RpcNetSystem_Leave::getDeltaImage() const { return &kBare; }
const DeltaImage* RpcNetSystem_Entry::getDeltaImage() const { return &kEntryImage; }
const DeltaImage* RpcNetSystem_Match::getDeltaImage() const { return &kMatchImage; }
const DeltaImage* RpcNetSystem_Terminate::getDeltaImage() const { return &kTerminateImage; }

// Takes no lock itself; Session calls it with the network system's lock held, because the state
// and the member flags have to match.
void RpcNetSystem_Match::fill(const nNetwork::SessionDatabase* db) {
    mFlag = 0;
    mMask = 0;
    if (!db) return;
    mFlag = (db->mState & nNetwork::SessionDatabase::kMatchRunning) ? 1 : 0;
    mMask = membersWith(db, nNetwork::Member::kEntry);
}

void RpcNetSystem_Terminate::fill(const nNetwork::SessionDatabase* db) {
    mFlag = 0;
    mMask = 0;
    if (!db) return;
    mFlag = (db->mState & nNetwork::SessionDatabase::kTerminateRunning) ? 1 : 0;
    const bool match = (db->mState & nNetwork::SessionDatabase::kMatchRunning) != 0;
    mMask = membersWith(db, match ? nNetwork::Member::kMatch : nNetwork::Member::kEntry);
}
