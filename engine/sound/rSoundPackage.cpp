/*
 * Loads a package of waves, requests and entries from one file image, finds an entry by request
 * number and key, and writes the package back. The image is kept as long as the tables, because
 * the waves' headers and samples are read in place. parse links the tables: an entry points to its
 * wave, and a request to the first entry that bears its number. findEntry then searches only the
 * run that starts there. save builds a new file from the tables and leaves out waves that no entry
 * uses.
 */
#include "engine/sound/rSoundPackage.h"

#include "engine/sound/SoundFile.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rSoundPackage, cResource)
KX_IMPLEMENT_CLASS_FLAGS(rSoundPackage::cWaveData, KxObject, "rSoundPackage::cWaveData", 0)

using namespace nSoundFile;

namespace {
constexpr uint32_t kNoWave = 0xFFFFFFFFu;

// The first loop of a "smpl" chunk right after the data chunk header, as
// start and end plus one; none when the chunk is absent, short or has no
// loop, or when the loop does not lie inside the wave's samples.
void readLoop(rSoundPackage::cWaveData& w, uint32_t smplAt) {
    const uint8_t* h = w.mpHeader;
    // 60 bytes reach just past the first loop's end field at offset 56, so the reads below need no
    // check of their own.
    if (uint64_t(smplAt) + 60 > w.mHeaderSize || std::memcmp(h + smplAt, "smpl", 4) != 0) return;
    // The sum is made in 64 bits, as a chunk size near the 32-bit limit would otherwise wrap to a
    // small number.
    if (uint64_t(loadLE<uint32_t>(h + smplAt + 4)) + 8 < 60) return;
    if (loadLE<uint32_t>(h + smplAt + 36) < 1) return;
    const uint32_t start = loadLE<uint32_t>(h + smplAt + 52);
    const uint32_t end = loadLE<uint32_t>(h + smplAt + 56);
    if (end == 0) return;
    // A loop outside its wave would have the voice refused: it plays once.
    if (end >= w.getSampleCount() || start > end) return;
    // The file names the last sample of the loop, while mLoopEnd is one past it. In a wave of 1000
    // samples a loop from 200 to 999 becomes 200 and 1000.
    w.mLoopStart = start;
    w.mLoopEnd = end + 1;
}
} // namespace

rSoundPackage::rSoundPackage() { mAttr = 18; }

rSoundPackage::~rSoundPackage() { releaseData(); }

void rSoundPackage::releaseData() {
    delete[] mpWaves;
    delete[] mpRequests;
    delete[] mpEntries;
    delete[] mpLookup;
    mpWaves = nullptr;
    mpRequests = nullptr;
    mpEntries = nullptr;
    mpLookup = nullptr;
    mLookupLength = 0;
    freeBlock(DTI, mpBuffer);
    mpBuffer = nullptr;
    mBufferSize = 0;
    mWaveCount = mRequestCount = mEntryCount = 0;
}

// The old package goes first, so a refused file leaves this one empty. parse may stop with its
// tables half built, and releaseData clears those as well.
bool rSoundPackage::load(KxStream* stream) {
    releaseData();
    mpBuffer = readWhole(stream, DTI, &mBufferSize);
    if (!mpBuffer || !parse()) {
        releaseData();
        return false;
    }
    // Success does not depend on the look-up table: without it findRequest scans the requests.
    buildLookup();
    return true;
}

bool rSoundPackage::parse() {
    const uint8_t* b = mpBuffer;
    const uint32_t size = mBufferSize;
    if (size < kHeaderSize || std::memcmp(b, "SPAC", 4) != 0 || loadLE<uint32_t>(b + 4) != kVersion) return false;
    const uint32_t waves = loadLE<uint32_t>(b + 8);
    const uint32_t requests = loadLE<uint32_t>(b + 12);
    const uint32_t entries = loadLE<uint32_t>(b + 16);
    const uint32_t requestAt = loadLE<uint32_t>(b + 20);
    const uint32_t entryAt = loadLE<uint32_t>(b + 24);
    const uint32_t sampleAt = loadLE<uint32_t>(b + 28);
    // Every wave header takes at least 4 bytes.
    if (!fits(kHeaderSize, waves, 4, size) || !fits(requestAt, requests, kRequestSize, size) ||
        !fits(entryAt, entries, kEntrySize, size) || sampleAt > size)
        return false;

    // The counts have been checked against the file size by now, so a false count cannot ask for
    // far more memory than the file justifies.
    if (waves && !(mpWaves = new (std::nothrow) cWaveData[waves])) return false;
    if (requests && !(mpRequests = new (std::nothrow) Request[requests]())) return false;
    if (entries && !(mpEntries = new (std::nothrow) Entry[entries]())) return false;
    mWaveCount = waves;
    mRequestCount = requests;
    mEntryCount = entries;

    // The header walk and the running sample pointer stay inside the file.
    uint64_t at = kHeaderSize, sample = sampleAt;
    for (uint32_t i = 0; i < waves; ++i) {
        if (at + 4 > size) return false;
        // This mark stands in place of a header and takes 4 bytes. The wave stays without data but
        // keeps its index, which the entries refer to.
        if (loadLE<uint32_t>(b + at) == kNoWave) {
            at += 4;
            continue;
        }
        // 28 bytes are the RIFF header (12), the format chunk's header (8) and the data chunk's
        // header (8); the format bytes come between the last two.
        if (at + 28 > size) return false;
        const uint64_t riff = loadLE<uint32_t>(b + at + 4);
        const uint64_t fmt = loadLE<uint32_t>(b + at + 16);
        // The channel count is a u16 at image offset 22, inside the format bytes.
        if (fmt < 4 || at + 28 + fmt > size) return false;
        const uint64_t data = loadLE<uint32_t>(b + at + 24 + fmt);
        if (riff + 8 < data + 28 + fmt) return false;
        // The image holds the RIFF file without its samples, so its length is the file's length
        // less the data. With 16 format bytes, 1000 data bytes and a RIFF size of 1036, that is
        // 1044 - 1000 = 44.
        const uint64_t length = riff + 8 - data;
        if (at + length > size || sample + data > size) return false;
        cWaveData& w = mpWaves[i];
        w.mpHeader = b + at;
        w.mHeaderSize = uint32_t(length);
        w.mpSamples = b + sample;
        w.mSampleSize = uint32_t(data);
        w.mChannels = loadLE<uint16_t>(b + at + 22);
        // Comes after the fields are set, because readLoop uses the header and asks the wave for
        // its sample count.
        readLoop(w, uint32_t(28 + fmt));
        // Samples lie back to back in wave order with no offsets stored, so each wave's place
        // depends on the sizes of those before it.
        sample += data;
        at += length;
    }

    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = b + entryAt + size_t(i) * kEntrySize;
        Entry& x = mpEntries[i];
        x.request = loadLE<uint32_t>(e);
        x.key = loadLE<uint32_t>(e + 4);
        x.volumeDb = loadLE<float>(e + 8);
        x.pitchCents = loadLE<int32_t>(e + 12);
        x.attack = loadLE<uint32_t>(e + 16);
        x.decay = loadLE<uint32_t>(e + 20);
        x.sustainSlope = loadLE<int32_t>(e + 24);
        x.sustainLevel = loadLE<int32_t>(e + 28);
        x.release = loadLE<uint32_t>(e + 32);
        x.retrigger = loadLE<uint32_t>(e + 36);
        const int32_t wave = loadLE<int32_t>(e + 40);
        // A negative number means no wave; any other must name one in the table.
        if (wave >= 0 && uint32_t(wave) >= waves) return false;
        x.wave = wave < 0 ? nullptr : &mpWaves[wave];
    }

    // Requests come after the entries, since each one searches the filled entry table for its
    // number. Without a match it keeps a null first and a count of 0.
    for (uint32_t i = 0; i < requests; ++i) {
        const uint8_t* r = b + requestAt + size_t(i) * kRequestSize;
        Request& q = mpRequests[i];
        q.number = loadLE<uint32_t>(r);
        q.entryCount = 0;
        q.volumeDb = loadLE<float>(r + 8);
        q.pitchCents = loadLE<int32_t>(r + 12);
        q.first = nullptr;
        q.storedCount = loadLE<uint32_t>(r + 4);
        for (uint32_t k = 0; k < entries; ++k) {
            if (mpEntries[k].request != q.number) continue;
            q.first = &mpEntries[k];
            // The run the file names, cut at the end of the entry table.
            const uint32_t count = q.storedCount;
            // With 10 entries, a first match at 7 and a stored count of 5, the run is cut to 3.
            // storedCount stays 5 for save.
            q.entryCount = count < entries - k ? count : entries - k;
            break;
        }
    }
    return true;
}

void rSoundPackage::buildLookup() {
    mpLookup = nSoundFile::buildLookup(mRequestCount, [this](uint32_t i) { return mpRequests[i].number; },
                                       &mLookupLength);
}

const rSoundPackage::Request* rSoundPackage::findRequest(uint32_t number) const {
    // When the table exists its answer is final; the scan below serves only when there is none.
    if (mpLookup) {
        const int32_t i = lookup(mpLookup, mLookupLength, number);
        return i < 0 || uint32_t(i) >= mRequestCount ? nullptr : &mpRequests[i];
    }
    for (uint32_t i = 0; i < mRequestCount; ++i)
        if (mpRequests[i].number == number) return &mpRequests[i];
    return nullptr;
}

const rSoundPackage::Entry* rSoundPackage::findEntry(uint32_t number, uint32_t key) const {
    const Request* r = findRequest(number);
    if (!r || !r->first) return nullptr;
    // Entries belong to the run by position: only the key is compared here, not the request
    // number.
    for (uint32_t i = 0; i < r->entryCount; ++i)
        if (r->first[i].key == key) return &r->first[i];
    return nullptr;
}

bool rSoundPackage::save(KxStream* stream) {
    // The waves the entries reach, in order of first reference.
    cWaveData** used = mEntryCount ? new (std::nothrow) cWaveData*[mEntryCount] : nullptr;
    if (mEntryCount && !used) return false;
    uint32_t usedCount = 0;
    auto indexOf = [&](const cWaveData* w) -> int32_t {
        for (uint32_t i = 0; i < usedCount; ++i)
            if (used[i] == w) return int32_t(i);
        return -1;
    };
    uint64_t headers = 0;
    for (uint32_t i = 0; i < mEntryCount; ++i) {
        cWaveData* w = mpEntries[i].wave;
        if (!w || indexOf(w) >= 0) continue;
        // A wave's place in this list is its index in the new file. Entries that use waves 5, 2
        // and 5 give the list 5, 2 and are written with 0, 1 and 0.
        used[usedCount++] = w;
        // Must add up to what the header loop below writes, or the three offsets in the file
        // header would be wrong.
        headers += w->mpHeader ? w->mHeaderSize : 4;
    }
    const uint64_t requestAt = kHeaderSize + headers;
    const uint64_t entryAt = requestAt + uint64_t(kRequestSize) * mRequestCount;
    const uint64_t sampleAt = entryAt + uint64_t(kEntrySize) * mEntryCount;
    // The offsets are stored in 32 bits. This is checked before the first write, so a package that
    // is too large leaves the stream untouched.
    if (sampleAt > 0xFFFFFFFFu) {
        delete[] used;
        return false;
    }
    Out o(stream);
    o.bytes("SPAC", 4);
    o.u32(kVersion);
    o.u32(usedCount);
    o.u32(mRequestCount);
    o.u32(mEntryCount);
    o.u32(uint32_t(requestAt));
    o.u32(uint32_t(entryAt));
    o.u32(uint32_t(sampleAt));
    for (uint32_t i = 0; i < usedCount; ++i) {
        if (used[i]->mpHeader) o.bytes(used[i]->mpHeader, used[i]->mHeaderSize);
        else o.u32(kNoWave);
    }
    for (uint32_t i = 0; i < mRequestCount; ++i) {
        const Request& q = mpRequests[i];
        o.u32(q.number);
        o.u32(q.storedCount);
        o.f32(q.volumeDb);
        o.s32(q.pitchCents);
        // Fills the record's last word, which parse does not read.
        o.u32(0);
    }
    for (uint32_t i = 0; i < mEntryCount; ++i) {
        const Entry& x = mpEntries[i];
        o.u32(x.request);
        o.u32(x.key);
        o.f32(x.volumeDb);
        o.s32(x.pitchCents);
        o.u32(x.attack);
        o.u32(x.decay);
        o.s32(x.sustainSlope);
        o.s32(x.sustainLevel);
        o.u32(x.release);
        o.u32(x.retrigger);
        o.s32(x.wave ? indexOf(x.wave) : -1);
    }
    // A wave without samples takes no bytes, as the load reads it.
    for (uint32_t i = 0; i < usedCount; ++i) o.bytes(used[i]->mpSamples, used[i]->mSampleSize);
    delete[] used;
    return o.ok;
}
