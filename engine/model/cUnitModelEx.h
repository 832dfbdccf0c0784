// cUnitModelEx, the animated model unit the game's model classes derive
// from: each frame the sequence words of motion layer 0, with per-unit
// overrides, switch model parts or go to four hooks, as a sequence
// setting says.
#pragma once
#include "engine/model/uModel.h"

class cResSeqSetting;

class cUnitModelEx : public uModel {
    KX_DECLARE_CLASS(cUnitModelEx, uModel)
public:
    cUnitModelEx();
    ~cUnitModelEx() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;

    virtual void setSeqSetting(cResSeqSetting* setting);
    virtual cResSeqSetting* getSeqSetting() { return mpSeqSetting; }
    // One hook per kind 0xF000 to 0xF003; nothing here.
    virtual void onSequenceChannel0(uint32_t, uint32_t) {}
    virtual void onSequenceChannel1(uint32_t, uint32_t) {}
    virtual void onSequenceChannel2(uint32_t, uint32_t) {}
    virtual void onSequenceChannel3(uint32_t, uint32_t) {}

    // Bits of channel i taken from the value instead of the motion.
    void setSequenceOverride(uint32_t channel, uint32_t mask, uint32_t value) {
        mSeqMask[channel & 3] = mask;
        mSeqValue[channel & 3] = value;
    }
    uint32_t sequenceWord(uint32_t channel) const;
    // Bits of channel i whose entry in the playing motion's table is 0-127;
    // every bit while no motion gives a table.
    uint32_t sequenceEntryBits(uint32_t channel) const;

    cResSeqSetting* mpSeqSetting = nullptr;
    uint32_t mSeqMask[4] = {0, 0, 0, 0};
    uint32_t mSeqValue[4] = {0, 0, 0, 0};
};
