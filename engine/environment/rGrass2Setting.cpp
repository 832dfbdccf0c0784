/*
 * Loads and saves a fixed table of grass settings as a count followed by the records, all of them
 * passing through one reader or writer made after the count.
 */
#include "engine/environment/rGrass2Setting.h"

#include "engine/core/KxDataReader.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"

KX_IMPLEMENT_CLASS(rGrass2Setting, cResource)

rGrass2Setting::rGrass2Setting() { mAttr = 22; }

rGrass2Setting::~rGrass2Setting() = default;

void rGrass2Setting::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    for (uint32_t i = 0; i < kSettings; ++i) list->addField(this, PT_CLASS, "mSettingList", &mSettingList[i]);
}

bool rGrass2Setting::load(KxStream* stream) {
    if (!stream) return false;
    uint32_t count = 0;
    if (stream->read(&count, 4) != 4 || count != kSettings) return false;
    KxDataReader r(stream, 4096);
    bool ok = true;
    // The read stands left of && so that it runs even after a failure; the other way round, the
    // first bad setting would keep the later ones from being read.
    for (rGrass::cSetting& s : mSettingList) ok = s.read(r) && ok;
    return ok;
}

bool rGrass2Setting::save(KxStream* stream) {
    if (!stream) return false;
    // A lost count would make the file unreadable: it fails the save.
    const uint32_t count = kSettings;
    bool ok = stream->write(&count, 4) == 4;
    KxDataWriter w(stream, 4096, 4096);
    for (rGrass::cSetting& s : mSettingList) ok = s.write(w) && ok;
    return ok;
}
