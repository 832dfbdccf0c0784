/*
 * Gives a movie's player its source: an owned block with the whole file, or a path to stream from.
 * load picks the path for a KxFileStream and copies other streams into a block of the class's
 * allocator. load and setData drop the old block first, so after a failure no data is left in
 * memory.
 */
#include "engine/sound/rMovie.h"

#include "engine/app/sResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxStream.h"

#include <cstdio>
#include <cstring>

KX_IMPLEMENT_CLASS(rMovie, cResource)

rMovie::~rMovie() { freeData(); }

void rMovie::freeData() {
    if (mpData)
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpData);
    mpData = nullptr;
    mDataSize = 0;
}

bool rMovie::setData(const void* data, uint32_t size) {
    freeData();
    if (!data || !size) return false;
    KxAllocator* a = DTI.getAllocator();
    mpData = a ? static_cast<uint8_t*>(a->alloc(size, 16)) : nullptr;
    if (!mpData) return false;
    std::memcpy(mpData, data, size);
    mDataSize = size;
    return true;
}

void rMovie::setFilePath(const char* path) { std::snprintf(mFilePath, sizeof mFilePath, "%s", path ? path : ""); }

bool rMovie::load(KxStream* stream) {
    freeData();
    if (!stream) return false;
    if (auto* fs = kxCast<KxFileStream>(stream)) {
        // A movie is streamed from its file while it plays.
        if (KxFile* f = fs->getFile()) setFilePath(f->getName());
        mSize = stream->getSize();
        return true;
    }
    const uint32_t size = stream->getSize();
    KxAllocator* a = DTI.getAllocator();
    uint8_t* data = size && a ? static_cast<uint8_t*>(a->alloc(size, 16)) : nullptr;
    if (!data) return false;
    // The block is sized for the whole stream, so the read starts at its beginning wherever the
    // stream stood.
    stream->seek(0, KxStream::ORIGIN_BEGIN);
    if (stream->read(data, size) != size) {
        a->free(data);
        return false;
    }
    mpData = data;
    mDataSize = size;
    mSize = size;
    return true;
}

void rMovie::unload() {
    freeData();
    cResource::unload();
}

const char* rMovie::getFilePath() {
    // A path made here is stored, so later calls return it without asking the resource system
    // again.
    if (!mFilePath[0])
        if (sResource* r = IResource()) {
            char path[sResource::kFileNameSize];
            if (r->makeFilePath(path, this)) setFilePath(path);
        }
    return mFilePath;
}
