/*
 * Mixes eight music layers over four stations and plays sound effects per station. Callers raise
 * and lower the counters mLayerDemand and mAccent, and once a frame move() turns them into layer
 * states. It steps the running fades first, then applies the start rules, the stop rules and the
 * accent swaps, which share mLayerState and mLayerLevel and see each other's changes within the
 * frame. Those rules send nothing to the stream themselves: a layer they change is heard from the
 * next stepLevels() on.
 */
#include "game/cabinet/cQdUnitSound.h"

#include "engine/core/KxPropertyList.h"
#include "engine/sound/sSound.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS(cQdUnitSound, cUnit)

namespace {

constexpr uint32_t kMaxSetting = 16;
// Layer levels count frames: a fade moves by 1.0 per move(), so a full fade takes 30 frames, and
// level / 30 is what the stream channel receives.
constexpr float kFullLevel = 30.0f;
// This table and the next are indexed by station, so their length must follow kStations.
constexpr int32_t kPan[4] = {32, 96, 224, 160};
constexpr int32_t kChannel[4] = {0, 1, 4, 5};

const char* const kCommonBanks[4] = {"Sound\\SE\\SYSTEM\\SE_SYSTEM", "Sound\\SE\\COMMON\\SE_COMMON",
                                     "Sound\\SE\\CHARA\\PLC\\SE_PLC", "Sound\\SE\\VOICE\\COMMON\\SE_VOICE_COMMON"};
// Seven of the sixteen entries are named and the rest are null, which leaves their slots empty.
// The position matters: entry i becomes bank 4 + i.
const char* const kMainAreaBanks[16] = {
    "Sound\\SE\\SLOT\\SE_SLOT", "Sound\\SE\\STEP_GET\\SE_STEP_GET", "Sound\\SE\\CHARA\\EM\\EM_GENERAL\\SE_EM_GENERAL",
    "Sound\\SE\\CHARA\\NPC\\SE_NPC", "Sound\\SE\\CHARA\\EM\\EM_DRAXO\\SE_EM_DRAXO",
    "Sound\\SE\\VOICE\\EM\\DRAXO_JR\\SE_VOICE_DRAXO_JR", "Sound\\SE\\PUCHI_GAME\\PUCHI_GAME"};
// The same bank can sit under another number here: SE_NPC is entry 1, so bank 5, but entry 3 of
// the main area, so bank 7.
const char* const kEventBanks[16] = {"Sound\\SE\\JP\\SE_JP",
                                     "Sound\\SE\\CHARA\\NPC\\SE_NPC",
                                     "Sound\\SE\\CHARA\\EM\\EM_DRAXO\\SE_EM_DRAXO",
                                     "Sound\\SE\\VOICE\\EM\\DRAXO\\SE_VOICE_DRAXO",
                                     "Sound\\SE\\VOICE\\EM\\DRAXO_JR\\SE_VOICE_DRAXO_JR",
                                     "Sound\\SE\\VOICE\\EM\\GORVIN\\SE_VOICE_GORVIN",
                                     "Sound\\SE\\PARTY_GAME\\FIRE\\SE_PARTY_FIRE",
                                     "Sound\\SE\\CHARA\\EM\\EM_GENERAL\\SE_EM_GENERAL",
                                     "Sound\\SE\\CHARA\\EM\\EM_TESHITA\\SE_EM_TESHITA",
                                     "Sound\\SE\\VOICE\\EM\\MURLA\\SE_VOICE_MURLA",
                                     "Sound\\SE\\VOICE\\NPC\\RED_PELKWIT\\SE_VOICE_RED_PELKWIT",
                                     "Sound\\SE\\ENDING\\SE_ENDING"};

uint32_t clampSetting(uint32_t v) { return v > kMaxSetting ? kMaxSetting : v; }

template <class T>
void releaseSlot(T*& r) {
    // The pointer comes in by reference and is cleared below, so releasing the same slot twice
    // releases the object once.
    if (r) r->release();
    r = nullptr;
}

rSoundRequest* loadBank(const char* name) {
    // The cast is unchecked and relies on the resource having been requested with the DTI of
    // rSoundRequest.
    return static_cast<rSoundRequest*>(cHvtSysUtility::loadResource(name, &rSoundRequest::DTI));
}

} // namespace

// Setting 16 gives 1.0 and setting 8 gives 0.5, so effects are never amplified.
float cQdUnitSound::seGain(uint32_t setting) { return float(clampSetting(setting)) / 16.0f; }
// Music has twice the range of the effects: setting 8 gives 1.0 and setting 16 gives 2.0.
float cQdUnitSound::bgmGain(uint32_t setting) { return float(clampSetting(setting)) / 8.0f; }

cQdUnitSound::cQdUnitSound() {
    if (sSound* snd = ISound()) snd->setStreamVoiceNum(8);
    setBits(FLAG_FIX, true);
    // The member initialisers leave the layer states at 0, which is no LayerState value. The start
    // rules look for LAYER_OFF, so without this call they would start nothing.
    resetLayers();
}

cQdUnitSound::~cQdUnitSound() {
    releaseSlot(mpBgm);
    for (auto& station : mpBank)
        for (rSoundRequest*& b : station) releaseSlot(b);
}

void cQdUnitSound::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "VOLUME SETTING", PF_NOSAVE);
    // Edits go straight into the members but are picked up at different times: effect volumes at
    // the next play, the music volume once BGM_UPDATE is set or a fade runs, the demo volume at
    // the next applyDemoVolume(true).
    list->addField(this, PT_U32, "SE VOL SET", &mVolumeSe);
    list->addField(this, PT_U32, "BGM VOL SET", &mVolumeBgm);
    list->addField(this, PT_U32, "SE JP VOL SET", &mVolumeSeJp);
    list->addField(this, PT_U32, "BGM JP VOL SET", &mVolumeBgmJp);
    list->addField(this, PT_U32, "ERROR VOL SET", &mVolumeError);
    list->addField(this, PT_U32, "DEMO VOL SET", &mVolumeDemo);
    list->addField(this, PT_BOOL, "BGM_UPDATE", &mBgmUpdate);
    list->addMarker(PT_GROUPEND, nullptr, PF_NOSAVE);
}

void cQdUnitSound::resetLayers() {
    for (uint32_t& r : mLayerRequest) r = 0;
    for (uint32_t s = 0; s < kStations; ++s) {
        mAccent[s] = 0;
        for (uint32_t j = 0; j < kLayers; ++j) {
            mLayerDemand[s][j] = 0;
            mLayerState[s][j] = LAYER_OFF;
            mLayerLevel[s][j] = 0.0f;
        }
    }
}

void cQdUnitSound::start() {
    for (uint32_t s = 0; s < kStations; ++s)
        for (uint32_t b = 0; b < 4; ++b) {
            // Releasing first lets start() run again without losing a reference. Only slots 0 to 3
            // are touched; the area banks stay.
            releaseSlot(mpBank[s][b]);
            mpBank[s][b] = loadBank(kCommonBanks[b]);
        }
    mBgmFadeMode = 0;
}

void cQdUnitSound::loadAreaSeBank(uint32_t row) {
    // Row 0 is the main area and rows 1 to 5 share the event banks. A higher row has no names, so
    // the loop then only empties slots 4 to 19.
    const char* const* names = row == 0 ? kMainAreaBanks : row <= 5 ? kEventBanks : nullptr;
    for (uint32_t s = 0; s < kStations; ++s)
        for (uint32_t i = 0; i < 16; ++i) {
            releaseSlot(mpBank[s][4 + i]);
            if (names && names[i]) mpBank[s][4 + i] = loadBank(names[i]);
        }
}

float cQdUnitSound::seVolumeFor(uint32_t bank, int32_t no) const {
    // This one request follows the error setting, even in jackpot mode.
    if (bank == 3 && no == 5) return seGain(mVolumeError);
    return seGain(mJackpotMode ? mVolumeSeJp : mVolumeSe);
}

// Station screen units may carry any station number: one outside the
// cabinet's four plays nothing.
void cQdUnitSound::playStationSe(uint32_t station, uint32_t bank, int32_t no) {
    sSound* snd = ISound();
    if (!snd || station >= kStations || bank >= kBanks) return;
    rSoundRequest* r = mpBank[station][bank];
    // The station number doubles as the owner, so request, pan and volume address this station's
    // sound, and stopStationSe() must pass the same number to find it.
    const int32_t owner = int32_t(station);
    snd->requestSe(r, no, owner);
    snd->setSePan(r, no, owner, kPan[station], 1);
    snd->setSeVolume(r, no, owner, seVolumeFor(bank, no), 1);
}

void cQdUnitSound::playAllStationsSe(int32_t no, uint32_t bank) {
    sSound* snd = ISound();
    if (!snd || bank >= kBanks) return;
    const float v = seGain(mJackpotMode ? mVolumeSeJp : mVolumeSe);
    for (uint32_t s = 0; s < kStations; ++s) {
        rSoundRequest* r = mpBank[s][bank];
        snd->requestSe(r, no, int32_t(s));
        snd->setSePan(r, no, int32_t(s), kPan[s], 1);
        snd->setSeVolume(r, no, int32_t(s), v, 1);
    }
}

void cQdUnitSound::stopStationSe(uint32_t station, uint32_t bank, int32_t no) {
    sSound* snd = ISound();
    if (!snd || station >= kStations || bank >= kBanks) return;
    snd->stopSe(mpBank[station][bank], no, int32_t(station), 0);
}

// Bank 0, the system sounds, keeps playing.
void cQdUnitSound::stopAllSe() {
    sSound* snd = ISound();
    if (!snd) return;
    for (uint32_t s = 0; s < kStations; ++s)
        for (uint32_t b = 1; b < kBanks; ++b)
            if (mpBank[s][b]) snd->stopSe(mpBank[s][b], -1, -1, 0);
    snd->stopStreamImmediately(nullptr, -1, -1, 0);
}

void cQdUnitSound::playBgm(int32_t no) {
    if (sSound* snd = ISound()) snd->requestStream(mpBgm, no, 0);
}

void cQdUnitSound::setStationLayerLevel(uint32_t station, int32_t no, float level) {
    sSound* snd = ISound();
    if (!snd || station >= kStations) return;
    // Stations map to channels through the table, not by their number: station 2 plays on channel
    // 4.
    snd->setStreamChannelLevel(mpBgm, no, 0, kChannel[station], level, 0, false);
}

void cQdUnitSound::raiseStationLevel(uint32_t station) {
    // The count saturates at kMaxDemand and a further raise is forgotten: five raises followed by
    // four lowers leave 0, not 1.
    if (station < kStations && mAccent[station] < int32_t(kMaxDemand)) ++mAccent[station];
}

void cQdUnitSound::lowerStationLevel(uint32_t station) {
    if (station < kStations && mAccent[station] > 0) --mAccent[station];
}

void cQdUnitSound::raiseLayerDemand(uint32_t station, uint32_t layer) {
    if (station < kStations && layer < kLayers && mLayerDemand[station][layer] < int32_t(kMaxDemand))
        ++mLayerDemand[station][layer];
}

void cQdUnitSound::lowerLayerDemand(uint32_t station, uint32_t layer) {
    if (station < kStations && layer < kLayers && mLayerDemand[station][layer] > 0) --mLayerDemand[station][layer];
}

void cQdUnitSound::cutStationAccent(uint32_t station) {
    // A station that still holds an accent keeps its layer.
    if (station >= kStations || mAccent[station] > 0) return;
    // Layer 3 is tried before layer 1 and only the first active one is cut. As it is then off,
    // runAccents() no longer swaps it back to layer 2 or 0.
    for (uint32_t j : {3u, 1u}) {
        if (!isLayerActive(station, j)) continue;
        mLayerState[station][j] = LAYER_OFF;
        mLayerLevel[station][j] = 0.0f;
        // The silence must be sent here, because stepLevels() sends nothing for a layer that is
        // off.
        setStationLayerLevel(station, int32_t(mLayerRequest[j]), 0.0f);
        return;
    }
}

void cQdUnitSound::applyDemoVolume(bool on) {
    mDemo = on ? 1 : 0;
    // The demo setting uses the music scale, so its default of 0 mutes the total volume; leaving
    // the demo puts it back to 1.0.
    if (sSound* snd = ISound()) snd->setTotalVolume(on ? bgmGain(mVolumeDemo) : 1.0f, false);
}

float cQdUnitSound::bgmTarget() const { return bgmGain(mJackpotMode ? mVolumeBgmJp : mVolumeBgm); }

void cQdUnitSound::move() {
    sSound* snd = ISound();
    // The flag is a one-shot request: it is cleared here and applies the current target without a
    // fade.
    if (mBgmUpdate) {
        mBgmUpdate = false;
        if (snd) snd->setBgmVolume(bgmTarget(), false);
    }
    // Each frame adds or takes 1/150 of the target, so a fade between silence and the target lasts
    // about 150 frames at any non-zero setting.
    const float target = bgmTarget();
    if (mBgmFadeMode == 1 || mBgmFadeMode == 2) {
        if (mBgmFadeMode == 1) {
            mBgmFadeLevel += target / 150.0f;
            if (mBgmFadeLevel >= target) mBgmFadeLevel = target, mBgmFadeMode = 0;
        } else {
            mBgmFadeLevel -= target / 150.0f;
            if (mBgmFadeLevel <= 0.0f) mBgmFadeLevel = 0.0f, mBgmFadeMode = 0;
        }
        if (snd) snd->setBgmVolume(mBgmFadeLevel, false);
    }
    // The fades step before the rules run, so a layer started below stays at level 0 this frame
    // and first sounds at 1/30 in the next. The accents come last so that they can swap a base
    // layer started in this same frame.
    stepLevels();
    runStartRules();
    runStopRules();
    runAccents();
}

void cQdUnitSound::stepLevels() {
    for (uint32_t s = 0; s < kStations; ++s)
        for (uint32_t j = 0; j < kLayers; ++j) {
            float& level = mLayerLevel[s][j];
            uint32_t& state = mLayerState[s][j];
            if (state == LAYER_FADE_IN) {
                level += 1.0f;
                float channel = level / kFullLevel;
                // State, level and channel are pinned together, so the last step of the fade sends
                // exactly 1.0. After that the layer is on and no more levels are sent.
                if (level >= kFullLevel) state = LAYER_ON, level = kFullLevel, channel = 1.0f;
                setStationLayerLevel(s, int32_t(mLayerRequest[j]), channel);
            } else if (state == LAYER_FADE_OUT) {
                level -= 1.0f;
                float channel = level / kFullLevel;
                if (level <= 0.0f) state = LAYER_OFF, level = 0.0f, channel = 0.0f;
                setStationLayerLevel(s, int32_t(mLayerRequest[j]), channel);
            }
        }
}

// A start on a station where the layer is already active leaves it as it
// plays: the shared rule must not cut a station's music back to silence.
void cQdUnitSound::startLayer(uint32_t s, uint32_t j) {
    // A layer that is still fading out counts as inactive, so it starts again from level 0 and not
    // from where its fade stood.
    if (isLayerActive(s, j)) return;
    mLayerState[s][j] = LAYER_FADE_IN;
    mLayerLevel[s][j] = 0.0f;
}

void cQdUnitSound::fadeOutLayer(uint32_t s, uint32_t j) {
    // The level is kept, so a layer caught at level 12 of its fade-in is silent after 12 frames.
    if (isLayerActive(s, j)) mLayerState[s][j] = LAYER_FADE_OUT;
}

void cQdUnitSound::runStartRules() {
    struct Rule {
        uint32_t layer;
        uint8_t blockers;   // bit mask of layers that must not be active
        uint8_t fadeOut;    // bit mask of layers that fade out on start
    };
    // Bit j stands for layer j: 0x78 blocks layer 2 while 3, 4, 5 or 6 is active, and 0x83 makes
    // it fade out 0, 1 and 7. Order counts, as later rules see what earlier ones did. With 0 and 2
    // both demanded from silence, layer 0 starts, then layer 2 starts and sends 0 back out.
    static constexpr Rule kRules[] = {
        {0, 0xFE, 0x00},
        {2, 0x78, 0x83},
        {4, 0x00, 0xCF},
        {6, 0x30, 0x8F},
        {7, 0x7C, 0x03},
    };
    for (const Rule& r : kRules) {
        bool due = false;
        for (uint32_t s = 0; s < kStations && !due; ++s) {
            // The layer must be fully off on the demanding station; one still fading out has to
            // finish first.
            if (mLayerState[s][r.layer] != LAYER_OFF || mLayerDemand[s][r.layer] <= 0) continue;
            bool blocked = false;
            for (uint32_t j = 0; j < kLayers; ++j)
                if ((r.blockers >> j & 1) && isLayerActive(s, j)) blocked = true;
            due = !blocked;
        }
        if (!due) continue;
        // One station with an unblocked demand is enough to start the layer on all four, including
        // stations that did not ask for it.
        for (uint32_t s = 0; s < kStations; ++s) {
            startLayer(s, r.layer);
            for (uint32_t j = 0; j < kLayers; ++j)
                if (r.fadeOut >> j & 1) fadeOutLayer(s, j);
        }
    }
}

bool cQdUnitSound::anyDemands(uint32_t j) const {
    for (uint32_t s = 0; s < kStations; ++s)
        if (mLayerDemand[s][j] > 0) return true;
    return false;
}

// Per station: the variant when the station demands it, else the base.
void cQdUnitSound::startPerStation(uint32_t variant, uint32_t base) {
    for (uint32_t s = 0; s < kStations; ++s) {
        // Only the choice of layer is per station. Unlike startLayer(), this restarts the layer
        // from level 0 even if it is already active. Later in the frame runAccents() may still
        // swap base and variant by mAccent.
        const uint32_t j = mLayerDemand[s][variant] > 0 ? variant : base;
        mLayerState[s][j] = LAYER_FADE_IN;
        mLayerLevel[s][j] = 0.0f;
    }
}

void cQdUnitSound::runStopRules() {
    for (uint32_t layer : {0u, 2u, 4u, 6u, 7u}) {
        // A layer stops for all stations at once, and only when it is fully on everywhere and
        // demanded nowhere. A station where it is off or fading holds the stop back.
        bool stops = true;
        for (uint32_t s = 0; s < kStations; ++s)
            if (mLayerState[s][layer] != LAYER_ON || mLayerDemand[s][layer] >= 1) stops = false;
        if (!stops) continue;
        for (uint32_t s = 0; s < kStations; ++s) {
            mLayerState[s][layer] = LAYER_FADE_OUT;
            // Level 1 is a single step above silence, so the next stepLevels() turns the layer off
            // instead of fading it over 30 frames.
            mLayerLevel[s][layer] = 1.0f;
        }
        auto whole = [&](uint32_t j) {
            for (uint32_t s = 0; s < kStations; ++s) {
                mLayerState[s][j] = LAYER_FADE_IN;
                mLayerLevel[s][j] = 0.0f;
            }
        };
        // Successors, the first condition that holds over the four stations.
        auto base0 = [&] {
            // The comma expression starts the layers and then yields true, which ends the chain of
            // || in the switch below.
            if (anyDemands(0)) return startPerStation(1, 0), true;
            return false;
        };
        auto seven = [&] {
            if (anyDemands(7)) return whole(7), true;
            return false;
        };
        auto two = [&] {
            if (anyDemands(2)) return startPerStation(3, 2), true;
            return false;
        };
        switch (layer) {
        case 2: seven() || base0(); break;
        // After layer 4 the candidates are 6, 2, 7 and 0 in that order, and the first one demanded
        // by any station wins. The successor is fading in, not on, so the remaining passes of this
        // loop cannot stop it again.
        case 4: (anyDemands(6) ? (whole(6), true) : false) || two() || seven() || base0(); break;
        case 6: two() || seven() || base0(); break;
        case 7: base0(); break;
        default: break;
        }
    }
}

void cQdUnitSound::runAccents() {
    for (uint32_t s = 0; s < kStations; ++s) {
        uint32_t* st = mLayerState[s];
        float* lv = mLayerLevel[s];
        auto inactive = [&](uint32_t j) { return st[j] == LAYER_OFF || st[j] == LAYER_FADE_OUT; };
        // Layer 3 is the accent of layer 2, and layer 1 that of layer 0. The pair 2 and 3 is
        // looked at first.
        if (mAccent[s] > 0) {
            if (isLayerActive(s, 2)) {
                // The accent rises from 0 over 30 frames while the base, set to level 1, is off
                // after the next step. The base is then inactive, so the swap is not repeated.
                if (inactive(3)) st[3] = LAYER_FADE_IN, lv[3] = 0.0f, st[2] = LAYER_FADE_OUT, lv[2] = 1.0f;
            } else if (isLayerActive(s, 0)) {
                if (inactive(1)) st[1] = LAYER_FADE_IN, lv[1] = 0.0f, st[0] = LAYER_FADE_OUT, lv[0] = 1.0f;
            }
        } else if (isLayerActive(s, 3)) {
            // With the last accent gone the base returns. It starts at level 1, so its next step
            // sends 2/30.
            st[3] = LAYER_FADE_OUT, lv[3] = 1.0f, st[2] = LAYER_FADE_IN, lv[2] = 1.0f;
        } else if (isLayerActive(s, 1)) {
            st[1] = LAYER_FADE_OUT, lv[1] = 1.0f, st[0] = LAYER_FADE_IN, lv[0] = 1.0f;
        }
    }
}
