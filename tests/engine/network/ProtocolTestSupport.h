// A stand-in for the transport around the protocols: one direct group per
// packet, packed from a protocol's queue and parsed back into the
// protocols by the slot in each message header; and a network system
// that records what the protocols deliver.
#pragma once
#include "engine/network/sNetwork.h"
#include "engine/network/system/NetPacket.h"
#include "engine/collision/KxRandom.h"
#include "engine/network/system/NetProtocol.h"
#include "platform/net/TestNet.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace nettest {

struct Delivered {
    uint32_t channel, index;
    std::vector<uint8_t> payload;
};

class CaptureNetwork : public sNetwork {
public:
    bool dispatch(uint32_t channel, uint32_t index, const void* payload, uint32_t length) override {
        const auto* p = static_cast<const uint8_t*>(payload);
        got.push_back({channel, index, std::vector<uint8_t>(p, p + length)});
        return true;
    }
    std::vector<Delivered> got;
};

// The sealed datagram of one pass, empty when the protocol wrote nothing.
inline std::vector<uint8_t> pack(nNetwork::Protocol& p, uint32_t index, uint32_t mtu, uint32_t sequence,
                                 uint32_t mode = 2) {
    auto w = std::make_unique<nNetwork::PacketWriter>(mtu);
    w->mCheck.mMode = mode;
    const uint32_t at = w->getPosition();
    w->pushByte(0x80);
    const uint32_t n = p.writeMessages(index, w.get(), nNetwork::Protocol::kMaxMessagesPerPass);
    if (n == 0) return {};
    const uint8_t group = uint8_t(0x80 | n);
    w->writeAt(&group, 1, at, false);
    w->mCheck.mSequence = sequence;
    if (!w->seal()) return {};
    return {w->mpData, w->mpData + w->mLength};
}

// Opens and parses a datagram: false when the check fails or parsing
// stops early.
inline bool unpack(nNetwork::Protocol* const slots[16], uint32_t index, const uint8_t* data, uint32_t length,
                   uint32_t mode = 2, uint32_t* sequence = nullptr) {
    nNetwork::PacketReader r(data, length);
    r.mCheck.mMode = mode;
    if (!r.open()) return false;
    if (sequence) *sequence = r.mCheck.mSequence;
    while (!r.atHeadEnd()) {
        const uint8_t group = r.readByte();
        if (!(group & 0x80)) {
            uint32_t origin = 0, target = 0;
            if (!r.readVarint(&origin)) return false;
            if (origin < 16 && !r.readVarint(&target)) return false;
        }
        for (uint32_t i = 0; i < (group & 0x7Fu); ++i) {
            const uint8_t* h = r.peekHead();
            if (!h || r.mHeadLimit - r.mHead < 3) return false;
            nNetwork::Protocol* p = slots[h[2] >> 4];
            if (!p || !p->receive(index, &r)) return false;
        }
    }
    return true;
}

// Faults chosen per datagram from a fixed sequence: 20 % drops, 10 %
// duplicates, 10 % reordering, 5 % truncation, 10 % delay.
inline plat::net::test::Faults faultFor(KxRandom& r) {
    plat::net::test::Faults f;
    const uint32_t v = r.next() % 100;
    if (v < 20) f.drop = true;
    else if (v < 30) f.duplicate = true;
    else if (v < 40) f.reorder = true;
    else if (v < 45) f.truncateTo = 30;
    else if (v < 55) f.delayMs = 35;
    return f;
}

} // namespace nettest
