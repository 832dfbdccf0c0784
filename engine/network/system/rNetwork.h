// Network settings files ("net"): "NET", a zero byte and the version (u16
// little-endian, 57); the bytes after the header are kept as they are and
// read by nothing.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

class rNetwork : public cResource {
    KX_DECLARE_CLASS(rNetwork, cResource)
public:
    static constexpr uint16_t kVersion = 57;
    static constexpr uint32_t kHeaderSize = 6;

    rNetwork();
    ~rNetwork() override;
    const char* getExtension() override { return "net"; }
    // False, with no block kept, for an empty stream, a short one or a
    // wrong header or version.
    bool load(KxStream* stream) override;
    bool save(KxStream*) override { return true; }

    const uint8_t* getBlock() const { return mpBlock; }
    uint32_t getBlockSize() const { return mBlockSize; }

private:
    uint8_t* mpBlock = nullptr;
    uint32_t mBlockSize = 0;
};
