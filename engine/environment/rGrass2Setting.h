// Eight grass settings in one file ("gr2s"), named by painted grass: each
// setting is the grass resource's own (material, blade tables, sway).
//
// File: u32 count (8, machine order), then the eight settings in the
// grass file's setting form.
#pragma once
#include "engine/app/cResource.h"
#include "engine/environment/rGrass.h"

#include <cstdint>

class rGrass2Setting : public cResource {
    KX_DECLARE_CLASS(rGrass2Setting, cResource)
public:
    static constexpr uint32_t kSettings = 8;

    rGrass2Setting();
    ~rGrass2Setting() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "gr2s"; }
    // False on a count other than 8 (a short file included); a setting that
    // fails to read fails the load, the later ones are still read.
    bool load(KxStream* stream) override;
    // False when the count or a setting could not be written.
    bool save(KxStream* stream) override;

    rGrass::cSetting& getSetting(uint32_t i) { return mSettingList[i < kSettings ? i : 0]; }

private:
    rGrass::cSetting mSettingList[kSettings];
};
