// The sound system. So far it keeps the "SeVoiceNum" item and the queued
// requests of the game's sound unit: sound-effect and stream commands are
// queued under the system's lock and carried out in its update. Voices
// come with the mixer; until then an update only takes the queues.
#pragma once
#include "engine/app/cResource.h"
#include "engine/app/cSystem.h"
#include "engine/sound/rSoundRequest.h"

#include <cstdint>

// A stream request table ("stq").
class rSoundStreamRequest : public cResource {
    KX_DECLARE_CLASS(rSoundStreamRequest, cResource)
public:
    rSoundStreamRequest() = default;
    const char* getExtension() override { return "stq"; }
};

struct SoundCommand {
    enum Kind : uint32_t {
        SE_START,
        SE_STOP,
        SE_VOLUME,
        SE_PAN,
        STREAM_START,
        STREAM_STOP,
        STREAM_LEVEL,
    };
    Kind kind;
    cResource* resource;   // null: any (stops) or no resource (starts on an empty slot)
    int32_t request;       // -1: any
    int32_t owner;         // -1: any
    int32_t arg0;          // start: the two ints; pan: direction; level: channel; stop: flag
    int32_t arg1;
    float value;           // volume or level, linear
    int32_t flag;
};

class sSound : public cSystem {
    KX_DECLARE_CLASS(sSound, cSystem)
public:
    static constexpr uint32_t kSeQueueSize = 1024;
    static constexpr uint32_t kStreamQueueSize = 128;
    static constexpr uint32_t kMaxStreamVoices = 8;
    static constexpr float kMaxMasterVolume = 1.9953f;   // +6 dB

    sSound();
    ~sSound() override;
    void update() override;

    // Each answers false when its queue is full and the command is dropped.
    bool requestSe(rSoundRequest* request, int32_t no, int32_t owner, int32_t a, int32_t b);
    bool stopSe(rSoundRequest* request, int32_t no, int32_t owner, int32_t flag);
    bool setSeVolume(rSoundRequest* request, int32_t no, int32_t owner, float volume, int32_t flag);
    bool setSePan(rSoundRequest* request, int32_t no, int32_t owner, int32_t direction, int32_t flag);
    bool requestStream(rSoundStreamRequest* request, int32_t no, int32_t owner, int32_t a, int32_t b);
    bool stopStreams(rSoundStreamRequest* request, int32_t no, int32_t owner, int32_t chain);
    bool setStreamChannelLevel(rSoundStreamRequest* request, int32_t no, int32_t owner, int32_t channel, float level,
                               int32_t a, bool dB);
    void setStreamVoiceCount(uint32_t n);
    void setBgmVolume(float volume, bool dB);
    void setTotalVolume(float volume, bool dB);

    int32_t mSeVoiceNum = 64;
    uint32_t mUpdateCount = 0;
    uint32_t mStreamVoiceCount = 0;
    float mBgmVolume = 1.0f;
    float mTotalVolume = 1.0f;

private:
    friend struct SoundQueueAccess;
    bool push(SoundCommand* queue, uint32_t capacity, uint32_t* count, const SoundCommand& c);

    SoundCommand mSeQueue[kSeQueueSize];
    uint32_t mSeCount = 0;
    SoundCommand mStreamQueue[kStreamQueueSize];
    uint32_t mStreamCount = 0;
};

sSound* ISound();
