/*
 * Keeps four 32-bit sequence words and reads or writes them as one 24-byte little-endian record:
 * the magic, a zero word, then the values. load() and save() spell out the same layout separately,
 * so a change to one needs the same change in the other.
 */
#include "engine/gui/cResSeqSetting.h"

#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"

KX_IMPLEMENT_CLASS(cResSeqSetting, cResource)

void cResSeqSetting::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addMarker(PT_GROUP, "Sequence Control");
    list->addField(this, PT_S32, "Sequence0", &mSequence[0]);
    list->addField(this, PT_S32, "Sequence1", &mSequence[1]);
    list->addField(this, PT_S32, "Sequence2", &mSequence[2]);
    list->addField(this, PT_S32, "Sequence3", &mSequence[3]);
    list->addMarker(PT_GROUPEND, "");
}

bool cResSeqSetting::load(KxStream* stream) {
    // Clearing first means a short read or a wrong header leaves all four words at zero, not at
    // their old values.
    unload();
    uint8_t b[24];
    if (!stream || stream->read(b, sizeof b) != sizeof b) return false;
    if (loadLE<uint32_t>(b) != kMagic || loadLE<uint32_t>(b + 4) != 0) return false;
    for (int i = 0; i < 4; ++i) mSequence[i] = loadLE<int32_t>(b + 8 + 4 * i);
    return true;
}

bool cResSeqSetting::save(KxStream* stream) {
    if (!stream) return false;
    uint8_t b[24];
    storeLE<uint32_t>(b, kMagic);
    storeLE<uint32_t>(b + 4, 0);
    for (int i = 0; i < 4; ++i) storeLE<int32_t>(b + 8 + 4 * i, mSequence[i]);
    return stream->write(b, sizeof b) == sizeof b;
}

void cResSeqSetting::unload() {
    for (int32_t& s : mSequence) s = 0;
}
