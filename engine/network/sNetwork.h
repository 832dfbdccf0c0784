// The network system. It exists only when a scene creates it; until the
// network system boots its context, it holds none.
#pragma once
#include "engine/app/cSystem.h"

#include <cstdint>

class KxNetContext;

class sNetwork : public cSystem {
    KX_DECLARE_CLASS(sNetwork, cSystem)
public:
    sNetwork();
    ~sNetwork() override;

    // Hands a received message's payload to the callback of its channel.
    virtual void dispatch(uint32_t channel, uint32_t index, const void* payload, uint32_t length) {
        (void)channel, (void)index, (void)payload, (void)length;
    }

    // The context the system booted; storages become its children.
    KxNetContext* mpContext = nullptr;
};

// Null unless a scene has created the network system.
sNetwork* INetwork();
