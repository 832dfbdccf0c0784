#include "engine/network/sNetwork.h"

#include "engine/network/system/NetPacket.h"
#include "platform/base/System.h"

KX_IMPLEMENT_CLASS(sNetwork, cSystem)

namespace {
constinit sNetwork* gNetwork = nullptr;
} // namespace

sNetwork* INetwork() { return gNetwork; }

// The packet key has no built-in value: an installation sets it (README).
sNetwork::sNetwork() {
    gNetwork = this;
    if (const char* key = plat::getSetting("QD7_NET_PACKET_KEY")) nNetwork::setPacketKey(key);
}

sNetwork::~sNetwork() {
    if (gNetwork == this) gNetwork = nullptr;
}
