#include "engine/network/sNetwork.h"

KX_IMPLEMENT_CLASS(sNetwork, cSystem)

namespace {
constinit sNetwork* gNetwork = nullptr;
} // namespace

sNetwork* INetwork() { return gNetwork; }

sNetwork::sNetwork() { gNetwork = this; }

sNetwork::~sNetwork() {
    if (gNetwork == this) gNetwork = nullptr;
}
