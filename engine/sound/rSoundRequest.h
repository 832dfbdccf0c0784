// The sound-effect request table ("srq"): what game code plays by number.
// Each request names its package, the package request and key, and every
// parameter of the play; the emitter tables are shared with the stream
// request table.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

class rSoundPackage;
class rSoundRandom;
namespace nSoundFile {
struct Out;
}

namespace nSoundEmitter {

struct CurvePoint {
    float angle;   // fraction of half a turn: 0 ahead, 1 behind
    float gainDb;
};

struct Curve {
    uint32_t pointCount;
    float frontDb;
    float backDb;
    const CurvePoint* points;   // null: none
};

struct Emitter {
    float offset[3];
    float rotation[3];   // radians about x, y and z
    const Curve* curve;  // null: none
};

struct EmitterSet {
    uint32_t mode;       // 0 around the listener, 1 world, 2 the sound's own frame
    uint32_t reserved;
    const Emitter* first;   // emitter i plays source channel i; null: none
    uint32_t available;     // emitters of the table from first on
    // The emitter of a source channel, or null past the table.
    const Emitter* get(uint32_t channel) const { return first && channel < available ? first + channel : nullptr; }
};

// The four tables as a file holds them: counts and the sizes of their records.
struct Tables {
    static constexpr uint32_t kSetSize = 12, kEmitterSize = 28, kCurveSize = 16, kPointSize = 8;
    EmitterSet* sets = nullptr;
    uint32_t setCount = 0;
    Emitter* emitters = nullptr;
    uint32_t emitterCount = 0;
    Curve* curves = nullptr;
    uint32_t curveCount = 0;
    CurvePoint* points = nullptr;
    uint32_t pointCount = 0;

    // Reads the tables at the given offsets (-1 none) of a file image;
    // false for a table or an index outside the image or its table.
    bool parse(const uint8_t* file, uint32_t size, int32_t setOffset, int32_t emitterOffset, int32_t curveOffset,
               int32_t pointOffset);
    void release();
    // Where a save puts the four tables from offset at on (-1 for an empty
    // one); at moves past them.
    void place(uint64_t* at, int32_t offsets[4]) const;
    // The four tables in file order.
    void write(nSoundFile::Out& o) const;
};

} // namespace nSoundEmitter

class rSoundRequest : public cResource {
    KX_DECLARE_CLASS(rSoundRequest, cResource)
public:
    static constexpr uint32_t kVersion = 19;
    static constexpr uint32_t kHeaderSize = 52;
    static constexpr uint32_t kRequestSize = 144;

    enum Kind : uint32_t { KIND_PLAY = 1, KIND_STOP_RELEASE = 2, KIND_STOP = 3, KIND_RANDOM = 4 };

    struct Request {
        uint16_t requestNo;
        uint16_t reserved0;
        uint32_t category;   // 0 SE, 1 environment, 2 voice, 3 system
        uint32_t kind;
        uint8_t matchMode;
        uint8_t reserved1;
        int16_t groupKey0;
        int16_t groupKey1;
        int16_t groupKey2;
        uint8_t priority;
        uint8_t stealEqual;
        uint16_t reserved2;
        uint32_t instanceLimit;
        int16_t nextRequest;
        int16_t packageRequest;
        int16_t packageKey;
        int16_t pan;
        float volumeDb;
        int32_t pitchCents;
        float sendDb;
        float lfeDb;
        uint32_t randomEntry;
        uint32_t delay;
        uint32_t blockTime;
        uint32_t centrePercent;
        int32_t volumeCurve;
        int32_t sendCurve;
        int32_t lfeCurve;
        int32_t directionalCurve;
        int16_t output;
        int16_t sendRoute;
        int16_t reverbGroup;
        uint16_t reserved3;
        float spreadDistance;
        float dopplerFactor;
        uint8_t reserved4[16];
        float randomVolumeMaxDb;
        float randomVolumeMinDb;
        int16_t randomPitchMax;
        int16_t randomPitchMin;
        int32_t packageName;   // index into the package names, -1 none
        int32_t emitterSet;    // index into the emitter sets, -1 single emitter
        // At load: the loaded package (referenced) and the emitter set.
        rSoundPackage* package;
        const nSoundEmitter::EmitterSet* emitters;
    };

    rSoundRequest();
    ~rSoundRequest() override;

    const char* getExtension() override { return "srq"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;

    const Request* findRequest(uint32_t number) const;

    uint32_t getRequestCount() const { return mRequestCount; }
    const Request* getRequest(uint32_t i) const { return i < mRequestCount ? &mpRequests[i] : nullptr; }
    rSoundRandom* getRandom() const { return mpRandom; }
    const nSoundEmitter::Tables& getEmitterTables() const { return mEmitters; }
    uint32_t getPackageNameCount() const { return mPackageNameCount; }
    const char* getPackageName(uint32_t i) const;
    const char* getRandomName() const { return mRandomName; }
    uint32_t getLookupLength() const { return mLookupLength; }

private:
    void releaseData();
    bool parse();
    void loadReferences();

    uint8_t* mpBuffer = nullptr;
    uint32_t mBufferSize = 0;
    Request* mpRequests = nullptr;
    uint32_t mRequestCount = 0;
    uint32_t mPackageNameCount = 0;   // names the requests reach: the largest index + 1
    uint32_t mPackageNameTable = 0;   // file offset of the name table
    const char* mRandomName = nullptr;
    rSoundRandom* mpRandom = nullptr;
    nSoundEmitter::Tables mEmitters;
    uint16_t* mpLookup = nullptr;
    uint16_t mLookupLength = 0;
};
