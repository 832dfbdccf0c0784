// Sequence settings ("sqs"): what each of a model unit's four sequence
// channel words does (switch parts, or go to one of four handlers).
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

class cResSeqSetting : public cResource {
    KX_DECLARE_CLASS(cResSeqSetting, cResource)
public:
    static constexpr uint32_t kMagic = 0x00535153;   // "SQS"
    static constexpr int32_t kParts = 0x1000;
    static constexpr int32_t kHandler0 = 0xF000;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "sqs"; }
    bool createDefault() override {
        unload();
        return true;
    }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    int32_t mSequence[4] = {0, 0, 0, 0};
};
