// Writer of "sdl" schedules, byte for byte as the schedule loader reads
// them. The move-line signature is the program's own: taken from the unit
// manager's line names, never written in as a constant.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class KxDTI;
class sUnit;

namespace content {

class SdlWriter {
public:
    struct Key {
        uint32_t frame;   // 24 bits
        uint8_t mode;     // 0 step, 1 and 4 add, 2 trigger, 3 linear, 5 Hermite
    };
    struct ResourceValue {
        uint32_t classId;
        std::string path;
    };

    // The signature of the running unit manager's lines; without a unit
    // manager there is none, and the writer builds nothing.
    SdlWriter();
    explicit SdlWriter(uint32_t signature) : mSignature(signature), mHasSignature(true) {}
    static uint32_t signatureOf(sUnit* units);
    // The running unit manager's, or outside the game that of a manager
    // like the game's, with its 32 lines of the default names.
    static uint32_t signatureOfGameLines();

    void setLength(uint32_t frames, bool floorFrame = false) {
        mLength = frames;
        mFloor = floorFrame;
    }
    void setMarkerTrack(uint32_t track) { mMarker = track; }
    void setSignature(uint32_t signature) {
        mSignature = signature;
        mHasSignature = true;
    }

    // Each returns the new track's index.
    uint32_t addPlain(const std::string& name, const std::vector<Key>& keys = {});
    uint32_t addUnit(const std::string& name, const KxDTI* type, uint32_t line);
    uint32_t addUnit(const std::string& name, uint32_t classId, uint32_t line);
    uint32_t addObject(const std::string& name, const KxDTI* type);
    uint32_t addUnnamed();
    uint32_t addMember(const std::string& name, uint32_t owner, uint8_t typeCode, uint32_t element = 0);
    uint32_t addInteger(const std::string& name, uint32_t owner, uint8_t typeCode, const std::vector<Key>& keys,
                        const std::vector<int32_t>& values, uint32_t element = 0);
    uint32_t addFloat4(const std::string& name, uint32_t owner, uint8_t typeCode, const std::vector<Key>& keys,
                       const std::vector<std::vector<float>>& values, uint32_t element = 0);
    uint32_t addFloat(const std::string& name, uint32_t owner, uint8_t typeCode, const std::vector<Key>& keys,
                      const std::vector<float>& values, uint32_t element = 0);
    uint32_t addFlag(const std::string& name, uint32_t owner, uint8_t typeCode, const std::vector<Key>& keys,
                     const std::vector<uint8_t>& values, uint32_t element = 0);
    uint32_t addUnitRef(const std::string& name, uint32_t owner, uint8_t typeCode, const std::vector<Key>& keys,
                        const std::vector<uint32_t>& tracks, uint32_t element = 0);
    uint32_t addResource(const std::string& name, uint32_t owner, uint8_t typeCode, const std::vector<Key>& keys,
                         const std::vector<ResourceValue>& values, uint32_t element = 0);
    // An empty text writes "none" (offset 0).
    uint32_t addString(const std::string& name, uint32_t owner, uint8_t typeCode, const std::vector<Key>& keys,
                       const std::vector<std::string>& values, uint32_t element = 0);
    uint32_t addEvent(const std::string& name, uint32_t owner, uint8_t typeCode, const std::vector<Key>& keys,
                      const std::vector<uint32_t>& arguments, uint32_t element = 0);
    uint32_t addMatrix(const std::string& name, uint32_t owner, uint8_t typeCode, const std::vector<Key>& keys,
                       const std::vector<std::vector<float>>& values, uint32_t element = 0);

    // Empty, and nothing written, without a signature.
    std::vector<uint8_t> build() const;
    bool write(const std::string& posixPath) const;

private:
    struct Track {
        uint8_t kind;
        uint8_t type;
        uint32_t lineOrOwner;
        std::string name;
        bool named;
        uint32_t word12;
        std::vector<Key> keys;
        std::vector<uint8_t> values;     // per key, the kind's value size
        std::vector<std::string> texts;  // string values, or resource paths
        std::vector<uint32_t> classIds;  // resource values
    };
    uint32_t push(Track t);
    uint32_t valueTrack(uint8_t kind, const std::string& name, uint32_t owner, uint8_t typeCode, uint32_t element,
                        const std::vector<Key>& keys, std::vector<uint8_t> values);

    uint32_t mSignature;
    bool mHasSignature;
    uint32_t mLength = 0;
    bool mFloor = false;
    uint32_t mMarker = 0;
    std::vector<Track> mTracks;
};

} // namespace content
