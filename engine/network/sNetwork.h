// The network system. It exists only when a scene creates it; until the
// network system boots its context, it holds none.
#pragma once
#include "engine/app/cSystem.h"

class KxNetContext;

class sNetwork : public cSystem {
    KX_DECLARE_CLASS(sNetwork, cSystem)
public:
    sNetwork();
    ~sNetwork() override;

    // The context the system booted; storages become its children.
    KxNetContext* mpContext = nullptr;
};

// Null unless a scene has created the network system.
sNetwork* INetwork();
