// Writers of the sound resources: packages "spc" (with a mono ADPCM
// encoder and "smpl" loops), request tables "srq", random tables "srd",
// directional sets "sds", curve sets "scs", EQ "equ" and reverb "rev_win",
// stream request tables "stq", Ogg Vorbis sources "sngw" and "envw" (through
// the Vorbis encoder) and ADPCM sources "xsew". Each writes the bytes the
// system's own save gives for the same data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {
class ArcWriter;
}

namespace nSoundWriter {

using Bytes = std::vector<uint8_t>;

// ---- ADPCM ----
constexpr uint32_t kBlockBytes = 70;
constexpr uint32_t kBlockSamples = 128;
constexpr uint32_t kSampleRate = 48000;
extern const int16_t kAdpcmCoef[7][2];
extern const int16_t kAdpcmAdapt[16];

// Mono ADPCM blocks of 128 samples; the last block is padded with silence.
Bytes encodeAdpcm(const std::vector<int16_t>& pcm);
// A sine tone of the given frequency, length and peak, with short fades.
std::vector<int16_t> tone(double hz, double seconds, double peak = 0.5);

// ---- "spc" ----
struct SpcWave {
    bool present = true;   // false: the place holds 0xFFFFFFFF
    Bytes samples;         // ADPCM blocks
    bool loop = false;     // a "smpl" chunk with one loop
    uint32_t loopStart = 0, loopEnd = 0;   // in samples, the end inclusive
    uint32_t loopCount = 1;                // the chunk's loop count
};
// The RIFF image of a wave without its sample bytes.
Bytes waveHeader(const SpcWave& w);

struct SpcEntry {
    uint32_t request = 0, key = 0;
    float volumeDb = 0;
    int32_t pitchCents = 0;
    uint32_t attack = 0, decay = 0;
    int32_t sustainSlope = 0, sustainLevel = 0;
    uint32_t release = 0, retrigger = 0;
    int32_t wave = -1;
};
struct SpcRequest {
    uint32_t number = 0;
    uint32_t entryCount = 0;
    float volumeDb = 0;
    int32_t pitchCents = 0;
};
struct SpcPackage {
    std::vector<SpcWave> waves;   // the system's save keeps the waves in order of first reference
    std::vector<SpcRequest> requests;
    std::vector<SpcEntry> entries;
};
Bytes writeSpc(const SpcPackage& p);

// ---- "srq" ----
struct SrqRequest {
    uint16_t requestNo = 0;
    uint32_t category = 0, kind = 1;
    uint8_t matchMode = 0;
    int16_t groupKey[3] = {-1, -1, -1};
    uint8_t priority = 128, stealEqual = 0;
    uint32_t instanceLimit = 0;
    int16_t nextRequest = -1, packageRequest = 0, packageKey = 0, pan = -1;
    float volumeDb = 0;
    int32_t pitchCents = 0;
    float sendDb = -96, lfeDb = -96;
    uint32_t randomEntry = 0, delay = 0, blockTime = 0, centrePercent = 100;
    int32_t volumeCurve = -1, sendCurve = -1, lfeCurve = -1, directionalCurve = -1;
    int16_t output = -1, sendRoute = -1, reverbGroup = 0;
    float spreadDistance = 0, dopplerFactor = 0;
    float randomVolumeMaxDb = 0, randomVolumeMinDb = 0;
    int16_t randomPitchMax = 0, randomPitchMin = 0;
    int32_t packageName = 0, emitterSet = -1;
};
struct SrqEmitterSet { uint32_t mode = 0, reserved = 0; int32_t first = -1; };
struct SrqEmitter { float offset[3] = {}, rotation[3] = {}; int32_t curve = -1; };
struct SrqCurve { uint32_t pointCount = 0; float frontDb = 0, backDb = 0; int32_t first = -1; };
struct SrqPoint { float angle = 0, gainDb = 0; };
// What the effect and stream request tables hold alike after their records.
struct SrqShared {
    bool hasRandom = false;
    std::string random;   // resource path of the random table
    std::vector<SrqEmitterSet> sets;
    std::vector<SrqEmitter> emitters;
    std::vector<SrqCurve> curves;
    std::vector<SrqPoint> points;
};
struct SrqTable : SrqShared {
    std::vector<SrqRequest> requests;
    std::vector<std::string> packages;   // resource paths of the packages
};
Bytes writeSrq(const SrqTable& t);

// ---- "stq" ----
struct StqStream {
    std::string name;   // resource path of the music source
    uint32_t size = 0, totalSamples = 0, channels = 2;
    int32_t loopStart = -1, loopEnd = -1;
};
struct StqRequest {
    uint16_t requestNo = 0;
    uint32_t category = 1, kind = 1, storageKind = 0, loadVariant = 0;
    uint8_t matchMode = 0;
    int16_t groupKey[3] = {-1, -1, -1};
    uint8_t priority = 64, stealEqual = 0;
    uint32_t instanceLimit = 0;
    int16_t nextRequest = -1, pan = -1;
    float volumeDb = 0;
    int32_t pitchCents = 0;
    float sendDb = -96, lfeDb = -96;
    uint32_t randomEntry = 0, delay = 0, blockTime = 0, centrePercent = 100;
    int32_t volumeCurve = -1, sendCurve = -1, lfeCurve = -1, directionalCurve = -1;
    int16_t output = -1, sendRoute = -1, reverbGroup = 0;
    float spreadDistance = 0, dopplerFactor = 0;
    uint32_t fadeTime = 0, stealFadeTime = 0;
    float randomVolumeMaxDb = 0, randomVolumeMinDb = 0;
    int16_t randomPitchMax = 0, randomPitchMin = 0;
    int32_t streamIndex = -1, emitterSet = -1;
};
struct StqTable : SrqShared {
    std::vector<StqStream> streams;
    std::vector<StqRequest> requests;
};
Bytes writeStq(const StqTable& t);

// ---- Ogg Vorbis sources ("sngw", "envw") ----
struct OggWave {
    uint32_t channels = 2;        // 1, 2 or 6
    std::vector<float> frames;    // interleaved, -1..1
    std::vector<std::string> comments;
    float quality = 0.3f;         // the encoder's VBR quality
    int serial = 1;               // the logical stream's serial number
};
// A whole Ogg Vorbis file at 48000 Hz; empty when the encoder refuses. The
// frames are stored in the order given and a stream voice plays stored
// channel k on output k, so six channels must come in the system's order,
// front left, front right, centre, LFE, rear left, rear right, not in
// Vorbis's own (front left, centre, front right, rear left, rear right,
// LFE): a file in that order plays with centre and front right swapped and
// the rears and the LFE moved. The encoder still codes the last of six
// channels as Vorbis's LFE: the rear right keeps little above 250 Hz and
// comes out up to 3 dB louder.
Bytes writeOgg(const OggWave& w);
// "LoopStart=", "LoopEnd=" (each only when not -1), "PeriodNum=" and one
// "P=start,length" a mark.
std::vector<std::string> loopComments(int32_t loopStart, int32_t loopEnd,
                                      const std::vector<std::pair<uint32_t, uint32_t>>& marks = {});
// Frames of a chord, interleaved: every frequency is moved to a whole number
// of cycles in `period` frames, so that the sound repeats seamlessly with
// that period; channel c swells (c + 1) times a period, so the channels are
// heard apart.
std::vector<float> chordFrames(uint32_t channels, uint32_t frames, const std::vector<double>& hz, double peak,
                               uint32_t period);
// The entry of a stream written by writeOgg.
StqStream streamOf(const std::string& name, const OggWave& w, const Bytes& file, int32_t loopStart, int32_t loopEnd);

// ---- "xsew" ----
// A mono ADPCM WAVE file of the samples.
Bytes writeXsew(const std::vector<int16_t>& pcm);

// ---- "srd" ----
struct SrdEntry {
    uint32_t id = 0;
    uint32_t choice[16] = {}, weight[16] = {};
    uint8_t repeat = 1;
    uint32_t last = 0;
};
Bytes writeSrd(const std::vector<SrdEntry>& entries);

// ---- "sds" ----
struct SdsPoint { float x, db; };
struct SdsCurve { float zeroDb = 0, piDb = 0; std::vector<SdsPoint> points; bool hasPoints = true; };
struct SdsEntry { uint32_t number = 0; int32_t curve = -1; };
Bytes writeSds(const std::vector<SdsEntry>& entries, const std::vector<SdsCurve>& curves);

// ---- "scs" ----
struct ScsEntry { uint16_t unused = 0; int16_t volume = -1, send = -1, lfe = -1; };
struct ScsCurve {
    float maxDistance = 1000;
    float startDb[2] = {0, 0}, endDb[2] = {-96, -96};
    std::vector<SdsPoint> points[2];   // position (fraction of the maximum distance), dB
};
Bytes writeScs(const std::vector<ScsEntry>& entries, const std::vector<ScsCurve>& curves);

// ---- "equ" and "rev_win" ----
struct EquRecord {
    uint32_t id = 0xFFFFFFFFu;
    uint32_t effectType = 1, category = 0, enable = 0, lowType = 0, highType = 0;
    float band[4][3] = {{100, 0, 0.70710677f}, {400, 0, 0.70710677f}, {1000, 0, 0.70710677f}, {4000, 0, 0.70710677f}};
};
struct RevRecord {
    uint32_t id = 0xFFFFFFFFu, kind = 0, group = 0;
    float outputLevel = 1, wetDry = 100;
    int32_t room = -10000, roomHF = 0;
    float rolloff = 0, decay = 1, decayHF = 0.5f;
    int32_t reflections = -10000;
    float reflectionsDelay = 0.02f;
    int32_t reverb = -10000;
    float reverbDelay = 0.04f, diffusion = 100, density = 100, hfReference = 5000;
};
// The count word is the number of records unless given.
Bytes writeEqu(const std::vector<EquRecord>& records, int32_t count = -1);
Bytes writeRev(const std::vector<RevRecord>& records, int32_t count = -1);

// ---- the sample pack ----
// The common station banks: each of requests 0-31 a short tone of its own
// pitch at 0 dB with no low-frequency share, all from one package; of all
// four banks' tones at most kSampleInstanceLimit sound at once for a
// station (one group, kSampleToneGroup). Paths are resource paths of the
// native folder, with their extensions.
constexpr double kSampleTonePeak = 0.5;
constexpr uint32_t kSampleInstanceLimit = 1;
constexpr int16_t kSampleToneGroup = 0;
extern const char* const kCommonBanks[4];
extern const char* const kSamplePackage;
// The event areas' banks (the party and jackpot areas' rows of the sound
// unit), each the tones of a common bank; they follow the common banks in
// the pack.
constexpr uint32_t kEventBankCount = 12;
extern const char* const kEventBanks[kEventBankCount];
// The reel rounds' tones the banks above lack, by the station's sound
// rows of the main area (bank 4 "SE_SLOT", 5 "SE_STEP_GET", written here
// with only these requests; 1 and 2 gain theirs beside requests 0-31).
struct ToneKey {
    uint32_t bank, request;
};
extern const ToneKey kReelTones[];
extern const uint32_t kReelToneCount;
extern const char* const kReelBanks[2];
// A tone's pitch (0 for a pair no bank plays).
double sampleToneHz(uint32_t bank, uint32_t request);
struct PackFile {
    std::string path;
    Bytes bytes;
};
std::vector<PackFile> soundSamplePack();
// The main system's sound archive, "QD\arch\qd7_sound" (native), holding
// the banks, so that the game's look-up-only loader finds them once the
// archive is loaded; their package stays a loose file the banks load.
extern const char* const kSoundArchive;
Bytes soundSampleArchive();
// Adds the banks (what the archive holds) to an archive being built.
bool addSoundSampleBanks(content::ArcWriter& arc);

} // namespace nSoundWriter
