// A development unit that exercises the network storage from pad 0: Y
// opens an access for the file "test", B writes the four-byte word, A
// writes "test", X reads. The storage is a child of the network system's
// context; its operations are not implemented in this program, so nothing
// comes of them.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxString.h"
#include "engine/network/KxNetContext.h"

class uNetStorage : public cUnit {
    KX_DECLARE_CLASS(uNetStorage, cUnit)
public:
    static constexpr uint32_t kReadBuffers = 64;
    static constexpr uint32_t kReadBufferSize = 256;

    uNetStorage() = default;
    ~uNetStorage() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    virtual void resetResult();

    // False, with nothing changed, while the network system has no context.
    bool startAccess(int32_t type, int32_t accessTo, const char* fileName);

    static uint32_t& writeWord();
    static uint8_t (&readBuffers())[kReadBuffers][kReadBufferSize];

    KxString mFilename;
    int32_t mType = 0;
    int32_t mAccessTo = 0;
    KxNetStorage* mpStorage = nullptr;
    KxNetStorage::Result mResult = {0, 0};
};
