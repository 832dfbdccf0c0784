/*
 * Holds tables of weighted choices and draws one number from the entry with a given id. load
 * copies the file's entries into memory and builds a lookup by id, findEntry searches through it,
 * and pick draws from the entry found. pick may also write the entry's last number, so callers of
 * one table share that state and save stores it.
 */
#include "engine/sound/rSoundRandom.h"

#include "engine/collision/KxRandom.h"
#include "engine/sound/SoundFile.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rSoundRandom, cResource)

using namespace nSoundFile;

rSoundRandom::rSoundRandom() { mAttr = 16; }

rSoundRandom::~rSoundRandom() { releaseData(); }

void rSoundRandom::releaseData() {
    delete[] mpEntries;
    delete[] mpLookup;
    mpEntries = nullptr;
    mpLookup = nullptr;
    mEntryCount = 0;
    mLookupLength = 0;
}

bool rSoundRandom::load(KxStream* stream) {
    // Dropping the old table first means that a failed load leaves an empty table, not the
    // previous one.
    releaseData();
    uint32_t size = 0;
    uint8_t* b = readWhole(stream, DTI, &size);
    if (!b) return false;
    bool ok = size >= kHeaderSize && std::memcmp(b, "DNRS", 4) == 0 && loadLE<uint32_t>(b + 4) == kVersion;
    const uint32_t count = ok ? loadLE<uint32_t>(b + 8) : 0;
    // The count comes from the file, so it is checked against the block's size before it sizes the
    // allocation and drives the reads.
    ok = ok && fits(kHeaderSize, count, kEntrySize, size);
    if (ok && count) {
        mpEntries = new (std::nothrow) Entry[count];
        ok = mpEntries != nullptr;
    }
    if (ok) {
        mEntryCount = count;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = b + kHeaderSize + size_t(i) * kEntrySize;
            Entry& x = mpEntries[i];
            x.id = loadLE<uint32_t>(e);
            for (uint32_t c = 0; c < kChoices; ++c) {
                // Numbers and weights alternate: choice 3 is read from offset 28 and its weight
                // from 32.
                x.choice[c] = loadLE<uint32_t>(e + 4 + 8 * c);
                x.weight[c] = loadLE<uint32_t>(e + 8 + 8 * c);
            }
            x.repeat = e[132];
            std::memcpy(x.reserved, e + 133, 3);
            x.last = loadLE<uint32_t>(e + 136);
        }
        // A null lookup does not fail the load, as findEntry then searches the entries in order.
        mpLookup = buildLookup(count, [this](uint32_t i) { return mpEntries[i].id; }, &mLookupLength);
    }
    freeBlock(DTI, b);
    if (!ok) releaseData();
    return ok;
}

bool rSoundRandom::save(KxStream* stream) {
    // An empty table writes nothing, not even a header, and counts as success.
    if (!mEntryCount) return true;
    Out o(stream);
    o.bytes("DNRS", 4);
    o.u32(kVersion);
    o.u32(mEntryCount);
    // Fills a header word that load does not read.
    o.s32(-1);
    for (uint32_t i = 0; i < mEntryCount; ++i) {
        const Entry& x = mpEntries[i];
        o.u32(x.id);
        for (uint32_t c = 0; c < kChoices; ++c) {
            o.u32(x.choice[c]);
            o.u32(x.weight[c]);
        }
        o.bytes(&x.repeat, 1);
        o.bytes(x.reserved, 3);
        o.u32(x.last);
    }
    return o.ok;
}

rSoundRandom::Entry* rSoundRandom::findEntry(uint32_t id) const {
    if (mpLookup) {
        const int32_t i = lookup(mpLookup, mLookupLength, id);
        return i < 0 || uint32_t(i) >= mEntryCount ? nullptr : &mpEntries[i];
    }
    for (uint32_t i = 0; i < mEntryCount; ++i)
        if (mpEntries[i].id == id) return &mpEntries[i];
    return nullptr;
}

int32_t rSoundRandom::pick(rSoundRandom* table, uint32_t id) {
    Entry* e = table ? table->findEntry(id) : nullptr;
    if (!e) return -1;
    // Decided before any draw: an entry with no choice a draw can reach, or
    // whose every reachable choice is the forbidden repeat, gives -1 instead
    // of drawing for ever.
    const bool repeat = e->repeat == 1;
    bool reachable = false;
    uint64_t sum = 0;
    for (uint32_t c = 0; c < kChoices; ++c) {
        // A choice can be drawn only if it has weight and the weights before it total less than
        // 100. With 30, 70 and 20 the third is out of reach. The 64-bit sum keeps large weights
        // from wrapping.
        const bool drawn = e->weight[c] > 0 && sum < 100;
        sum += e->weight[c];
        if (drawn && (repeat || e->choice[c] != e->last)) reachable = true;
    }
    if (!reachable) return -1;
    for (;;) {
        // Draws from 1, not 0, so a leading choice of weight 0 never matches.
        const uint64_t d = gRandom.next() % 100 + 1;
        uint64_t running = 0;
        int32_t candidate = -1;
        for (uint32_t c = 0; c < kChoices; ++c) {
            running += e->weight[c];
            if (d <= running) {
                candidate = int32_t(c);
                break;
            }
        }
        // Weights totalling under 100 leave a gap: with 30 and 20, draws of 51 to 100 hit nothing
        // and are repeated, which keeps the 3 to 2 ratio.
        if (candidate < 0) continue;
        const uint32_t number = e->choice[candidate];
        if (repeat) return int32_t(number);
        if (number == e->last) continue;
        e->last = number;
        return int32_t(number);
    }
}
