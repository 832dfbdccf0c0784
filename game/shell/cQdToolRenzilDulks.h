// The game's debug tool: the engine's tool as the game's main system keeps
// it ("QD7 Tool").
#pragma once
#include "engine/app/sTool.h"

class cQdToolRenzilDulks : public sTool {
    KX_DECLARE_CLASS(cQdToolRenzilDulks, sTool)
public:
    cQdToolRenzilDulks() : sTool(0x10000) {}
    ~cQdToolRenzilDulks() override = default;
};
