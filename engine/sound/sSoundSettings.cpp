// The sound system's settings page: curve and output settings references,
// listeners, master volumes, Doppler, speakers, down-mix, requests and the
// voice counts, as the configuration file and the debug editor see them.
#include "engine/core/KxPropertyList.h"
#include "engine/sound/rSoundDirectionalSet.h"
#include "engine/sound/rSoundSetting.h"
#include "engine/sound/sSound.h"

#include <cstring>

namespace {

// The callbacks below get back the object their property was registered with, here the sound
// system.
sSound* as(void* o) { return static_cast<sSound*>(o); }

// The new reference is taken before the old one is let go: when both are the same object and the
// slot holds its last reference, the other order would destroy it. Null just empties the slot.
template <class T>
void swapRef(T*& slot, T* r) {
    if (r) r->addRef();
    if (slot) slot->release();
    slot = r;
}

// Field and setter are template arguments, so the lambdas capture nothing and can turn into plain
// function pointers. Writing goes through the setter, so that the references are counted.
template <class T, T* sSound::*Field, void (sSound::*Set)(T*)>
void addResource(KxPropertyList* list, sSound* s, const char* name) {
    KxPropertyNode n;
    n.initCustomAccessor(
        s, name, "resource", kxPropFn(+[](void* o, uint32_t) -> KxObject* { return as(o)->*Field; }),
        kxPropFn(+[](void* o, KxObject* v, uint32_t) { (as(o)->*Set)(kxCast<T>(v)); }), 0, nullptr, nullptr);
    list->addProperty(n);
}

// For properties that have no state behind them: they read as 0 and drop what is written.
uint8_t alwaysFalse(void*, uint32_t) { return 0; }
void ignoreBool(void*, uint8_t, uint32_t) {}

// L picks the names from tables of four, so it must be below 4.
template <uint32_t L>
void addListener(KxPropertyList* list, sSound* s) {
    static const char* const kGroup[4] = {"Listener0", "Listener1", "Listener2", "Listener3"};
    static const char* const kMatrix[4] = {"ListeningMatrix[0]", "ListeningMatrix[1]", "ListeningMatrix[2]",
                                           "ListeningMatrix[3]"};
    list->addMarker(PT_GROUP, kGroup[L]);
    // Active is one bit of the default listener mask: with a mask of 5, listeners 0 and 2 are
    // active.
    list->addAccessor(
        s, PT_BOOL, "Active", +[](void* o, uint32_t) -> uint8_t { return (as(o)->getDefaultListenerMask() >> L) & 1; },
        +[](void* o, uint8_t v, uint32_t) { as(o)->setListenerActive(L, v != 0); });
    list->addAccessor(s, PT_BOOL, "Mute", &alwaysFalse, &ignoreBool, PF_NOSAVE);
    list->addAccessor(
        s, PT_MATRIX44, kMatrix[L],
        +[](void* o, void*, uint32_t) -> const void* { return &as(o)->getListenerMatrix(L); },
        +[](void* o, const void* v, uint32_t) {
            // The value comes as a bare pointer, so it is copied into a real matrix44 first,
            // whatever its alignment.
            matrix44 m;
            std::memcpy(&m, v, sizeof m);
            as(o)->setListenerMatrix(m, L);
        });
    list->addMarker(PT_GROUPEND, "");
}

// V fixes the volume at compile time, since a lambda without captures could not remember it.
// Reading and writing both go by decibels.
template <uint32_t V>
void addMaster(KxPropertyList* list, sSound* s, const char* name) {
    list->addAccessor(
        s, PT_F32, name, +[](void* o, uint32_t) -> float { return as(o)->getMasterVolumeDb(V); },
        +[](void* o, float v, uint32_t) { as(o)->setMasterVolumeDb(V, v); });
}

template <uint32_t A>
void addSpeaker(KxPropertyList* list, sSound* s, const char* name) {
    list->addAccessor(
        s, PT_F32, name, +[](void* o, uint32_t) -> float { return as(o)->mSpeakerAngle[A]; },
        +[](void* o, float v, uint32_t) { as(o)->setSpeakerAngle(A, v); });
}

template <uint32_t G>
void addDownMix(KxPropertyList* list, sSound* s, const char* name) {
    list->addAccessor(
        s, PT_F32, name, +[](void* o, uint32_t) -> float { return as(o)->getDownMixGainDb(G); },
        +[](void* o, float v, uint32_t) { as(o)->setDownMixGainDb(G, v); });
}

} // namespace

// The four setters take a reference to the new resource; null drops the old one, which is how
// releaseAll() lets go of them.
void sSound::setSoundCurveSet(rSoundCurveSet* r) { swapRef(mpSoundCurveSet, r); }
void sSound::setSoundDirectionalSet(rSoundDirectionalSet* r) { swapRef(mpSoundDirectionalSet, r); }
void sSound::setSoundReverb(rSoundReverb* r) { swapRef(mpSoundReverb, r); }
void sSound::setSoundEQ(rSoundEQ* r) { swapRef(mpSoundEQ, r); }

// Groups are opened and closed by markers in the order added, so each PT_GROUP needs its
// PT_GROUPEND before the next group starts. The accessors are registered with this, which as()
// casts back unchecked, so no other type of object may be passed here.
void sSound::createPropertyList(KxPropertyList* list) {
    addResource<rSoundCurveSet, &sSound::mpSoundCurveSet, &sSound::setSoundCurveSet>(list, this, "mpSoundCurveSet");
    addResource<rSoundDirectionalSet, &sSound::mpSoundDirectionalSet, &sSound::setSoundDirectionalSet>(
        list, this, "mpSoundDirectionalSet");
    addResource<rSoundReverb, &sSound::mpSoundReverb, &sSound::setSoundReverb>(list, this, "SoundReverb");
    addResource<rSoundEQ, &sSound::mpSoundEQ, &sSound::setSoundEQ>(list, this, "SoundEQ");
    addListener<0>(list, this);
    addListener<1>(list, this);
    addListener<2>(list, this);
    addListener<3>(list, this);
    // addField gets the field's own address, so no setter of this class sees a write to it.
    list->addField(this, PT_F32, "mSonicSpeed", &mSonicSpeed);

    list->addMarker(PT_GROUP, "Volume");
    addMaster<MV_TOTAL>(list, this, "TotalMasterVol");
    addMaster<MV_SE>(list, this, "SeMasterVol");
    addMaster<MV_BGM>(list, this, "BgmMasterVol");
    addMaster<MV_ENV>(list, this, "EnvMasterVol");
    addMaster<MV_VOICE>(list, this, "VoiceMasterVol");
    addMaster<MV_SYSTEM>(list, this, "SystemMasterVol");
    addMaster<MV_EVENT>(list, this, "EventMasterVol");
    list->addField(this, PT_BOOL, "CorrectVolume", &mCorrectVolume);
    list->addMarker(PT_GROUPEND, "");

    list->addMarker(PT_GROUP, "Doppler");
    list->addAccessor(
        this, PT_F32, "DopplerMasterScaler", +[](void* o, uint32_t) -> float { return as(o)->mDopplerScale; },
        +[](void* o, float v, uint32_t) {
            // Kept between 0 and 1: 1.5 is stored as 1 and -0.2 as 0.
            as(o)->mDopplerScale = v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;   // NaN too gives 0
        });
    list->addMarker(PT_GROUPEND, "");

    list->addMarker(PT_GROUP, "SpeakerAngle");
    addSpeaker<0>(list, this, "LeftFront");
    addSpeaker<1>(list, this, "RightFront");
    addSpeaker<2>(list, this, "LeftRear");
    addSpeaker<3>(list, this, "RightRear");
    // The angles count in half turns: 0.25 is 45 degrees and 0.75 is 135. Left and right take the
    // same number.
    list->addEvent(this, "Default Angle", +[](void* o) { as(o)->setSpeakerAngles(0.25f, 0.25f, 0.75f, 0.75f); });
    // 0.1666667 * 180 is 30 degrees for the front pair and 0.611111 * 180 is 110 for the rear, the
    // ITU-R placing.
    list->addEvent(this, "ITU-R Angle",
                   +[](void* o) { as(o)->setSpeakerAngles(0.1666667f, 0.1666667f, 0.611111f, 0.611111f); });
    list->addMarker(PT_GROUPEND, "");

    list->addMarker(PT_GROUP, "DownMix");
    list->addField(this, PT_BOOL, "EditEnable", &mDownMixEdit);
    // The same -3 dB as at construction (the level computation's 0.70710677 differs by a rounding).
    list->addEvent(this, "Default Gain", +[](void* o) {
        // Written as a linear gain, whereas the four properties below work in decibels.
        for (uint32_t i = 0; i < 4; ++i) as(o)->setDownMixGain(i, kDownMixDefaultGain);
    });
    addDownMix<0>(list, this, "CenterGain");
    addDownMix<1>(list, this, "LFEGain");
    addDownMix<2>(list, this, "LsGain");
    addDownMix<3>(list, this, "RsGain");
    list->addMarker(PT_GROUPEND, "");

    list->addMarker(PT_GROUP, "Request");
    list->addAccessor(this, PT_BOOL, "SeRequestKill", &alwaysFalse, &ignoreBool, PF_NOSAVE);
    list->addAccessor(this, PT_BOOL, "StreamRequestKill", &alwaysFalse, &ignoreBool, PF_NOSAVE);
    // A null table and -1 for request and owner are the wildcards, and 0 follows no chain. The
    // voices stop without passing through the command queue.
    list->addEvent(this, "SE All Stop", +[](void* o) { as(o)->stopSeImmediately(nullptr, -1, -1, 0); });
    list->addEvent(this, "Stream All Stop", +[](void* o) { as(o)->stopStreamImmediately(nullptr, -1, -1, 0); });
    list->addMarker(PT_GROUPEND, "");

    list->addMarker(PT_GROUP, "Mute Dry/Wet");
    list->addAccessor(this, PT_BOOL, "Dry", &alwaysFalse, &ignoreBool, PF_NOSAVE);
    list->addAccessor(this, PT_BOOL, "Wet", &alwaysFalse, &ignoreBool, PF_NOSAVE);
    list->addMarker(PT_GROUPEND, "");

    list->addMarker(PT_GROUP, "Quality");
    // This count bounds the frame's passes over the SE voices, so it is changed through its setter
    // and not as a plain field.
    list->addAccessor(
        this, PT_U32, "SeVoiceNum", +[](void* o, uint32_t) -> uint32_t { return as(o)->getSeVoiceNum(); },
        +[](void* o, uint32_t v, uint32_t) { as(o)->setSeVoiceNum(v); });
    list->addAccessor(
        this, PT_U32, "StreamVoiceNum", +[](void* o, uint32_t) -> uint32_t { return as(o)->getStreamVoiceNum(); },
        +[](void* o, uint32_t v, uint32_t) { as(o)->setStreamVoiceNum(v); });
    list->addMarker(PT_GROUPEND, "");
}
