// The game's sound unit: every station's sound effects on its own speaker
// direction, the six volume settings, and the area music mixed per
// station: the layer requests of one stream request fade in and out on
// each station's output channel by fixed priority rules.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class rSoundRequest;
class rSoundStreamRequest;

class cQdUnitSound : public cUnit {
    KX_DECLARE_CLASS(cQdUnitSound, cUnit)
public:
    static constexpr uint32_t kStations = 4;
    static constexpr uint32_t kBanks = 20;
    static constexpr uint32_t kLayers = 8;
    static constexpr uint32_t kMaxDemand = 4;
    enum LayerState : uint32_t { LAYER_FADE_IN = 1, LAYER_FADE_OUT = 2, LAYER_ON = 3, LAYER_OFF = 4 };
    enum Volume : uint32_t { VOL_SE, VOL_BGM, VOL_SE_JP, VOL_BGM_JP, VOL_ERROR, VOL_DEMO, VOL_COUNT };

    cQdUnitSound();
    ~cQdUnitSound() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;

    void resetLayers();
    void loadAreaSeBank(uint32_t row);
    void playStationSe(uint32_t station, uint32_t bank, int32_t no);
    // The request of a bank (0 unless named) on the four station outputs.
    void playAllStationsSe(int32_t no, uint32_t bank = 0);
    void stopStationSe(uint32_t station, uint32_t bank, int32_t no);
    void stopAllSe();
    void playBgm(int32_t no);
    void setStationLayerLevel(uint32_t station, int32_t no, float level);
    void raiseStationLevel(uint32_t station);
    void lowerStationLevel(uint32_t station);
    void cutStationAccent(uint32_t station);
    // A scene of the station asks for a music layer, or no longer does (0-4).
    void raiseLayerDemand(uint32_t station, uint32_t layer);
    void lowerLayerDemand(uint32_t station, uint32_t layer);
    void applyDemoVolume(bool on);

    // Gains of the tables at a setting (a setting above 16 plays as 16).
    static float seGain(uint32_t setting);
    static float bgmGain(uint32_t setting);

    // A layer is active while it fades in or is on.
    bool isLayerActive(uint32_t s, uint32_t j) const {
        return mLayerState[s][j] == LAYER_FADE_IN || mLayerState[s][j] == LAYER_ON;
    }

    float mBgmFadeLevel = 0.0f;
    uint32_t mBgmFadeMode = 0;   // 0 none, 1 in, 2 out
    uint8_t mDemo = 0;
    rSoundStreamRequest* mpBgm = nullptr;
    rSoundRequest* mpBank[kStations][kBanks] = {};
    uint32_t mVolumeSe = 16;
    uint32_t mVolumeBgm = 16;
    uint32_t mVolumeSeJp = 16;
    uint32_t mVolumeBgmJp = 16;
    uint32_t mVolumeError = 16;
    uint32_t mVolumeDemo = 0;
    bool mBgmUpdate = false;
    uint32_t mJackpotMode = 0;   // no scene sets it
    uint32_t mLayerRequest[kLayers] = {};
    int32_t mLayerDemand[kStations][kLayers] = {};
    int32_t mAccent[kStations] = {};
    uint32_t mLayerState[kStations][kLayers] = {};
    float mLayerLevel[kStations][kLayers] = {};

private:
    float seVolumeFor(uint32_t bank, int32_t no) const;
    float bgmTarget() const;
    void startLayer(uint32_t s, uint32_t j);
    void fadeOutLayer(uint32_t s, uint32_t j);
    void stepLevels();
    void runStartRules();
    void runStopRules();
    void runAccents();
    bool anyDemands(uint32_t j) const;
    void startPerStation(uint32_t variant, uint32_t base);
};
