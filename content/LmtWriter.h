// Writers of motion files: "lmt" motion lists and "mot" single motions,
// byte for byte as rMotionList and rMotion read them. Keys are given as
// values and encoded here in the track's codec.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace content {

// One key of a keyed track, or one frame entry of a per-frame track (frame
// is ignored there: entries run from frame 0).
struct MotionKeyValue {
    uint32_t frame = 0;
    float v[4] = {0, 0, 0, 1};   // x, y, z (w for rotations)
};

struct MotionTrackDesc {
    uint8_t codec = 1;
    uint8_t kind = 0;
    uint8_t jointType = 0;
    uint8_t jointNo = 0;
    float weight = 1.0f;
    float reference[4] = {0, 0, 0, 1};
    std::vector<MotionKeyValue> keys;   // keyed: ascending frames; per-frame: one per frame
    // Quantisation bounds of codecs 4, 5 and 7 (scale[4], base[4]); computed
    // from the keys when not given.
    bool hasBounds = false;
    float bounds[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

struct MotionSequenceDesc {
    int16_t target[32];
    std::vector<std::pair<uint32_t, uint32_t>> entries;   // bits, length in frames
    MotionSequenceDesc() {
        for (auto& t : target) t = -1;
    }
};

struct MotionKeyFrameKeyDesc {
    uint32_t frame = 0;
    uint32_t interp = 1;   // 0 step, 1 linear, 2 Hermite
    uint32_t value = 0;    // i32 or f32 bits
    float outTangent = 0, inTangent = 0;
};

struct MotionKeyFrameDesc {
    uint32_t type = 1;   // 0 i32, 1 f32
    uint32_t work = 0;
    std::vector<MotionKeyFrameKeyDesc> keys;
};

struct MotionDesc {
    uint32_t frameNum = 1;
    int32_t loopFrame = -1;
    std::vector<MotionTrackDesc> tracks;
    MotionSequenceDesc channels[4];
    std::vector<MotionKeyFrameDesc> keyFrames;
};

// Encodes one key in the codec (bounds for 4, 5 and 7); the bytes a key
// of that codec takes, with the key's length in frames where it has one.
std::vector<uint8_t> encodeMotionKey(uint8_t codec, const float v[4], uint32_t length, const float* bounds);
// Bounds that cover the keys of a codec 4, 5 or 7 track.
void computeMotionBounds(const MotionTrackDesc& track, float out[8]);

// A null entry in the list is a motion index without a motion. Empty when
// a key cannot be encoded (a gap longer than the codec's length field).
std::vector<uint8_t> writeMotionList(const std::vector<const MotionDesc*>& motions);

// Appends the tracks' records to out at its end and their key data and
// bounds after them, offsets from the start of out; false as above.
// frameNum is the per-frame entry count. Shared with the "mot" writer.
bool appendMotionTracks(std::vector<uint8_t>& out, const std::vector<MotionTrackDesc>& tracks, uint32_t frameNum);

} // namespace content
