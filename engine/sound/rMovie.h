// A movie file ("wmv", under the native folder) as the movie unit reads it:
// its whole data in memory when it was loaded from memory, else the path
// of its file, which the player streams from.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

class rMovie : public cResource {
    KX_DECLARE_CLASS(rMovie, cResource)
public:
    rMovie() { mAttr = ATTR_NATIVE; }
    ~rMovie() override;

    const char* getExtension() override { return "wmv"; }
    // A file stream is kept as a path to stream from later; any other
    // stream is copied whole into memory.
    bool load(KxStream* stream) override;
    void unload() override;

    // The file's data in memory (null when it is read from disk), its size,
    // and the file to read it from.
    virtual const void* getData() const { return mpData; }
    virtual uint32_t getDataSize() const { return mpData ? mDataSize : 0; }
    virtual const char* getFilePath();

    // Takes a copy of size bytes as the movie's data (false without memory).
    bool setData(const void* data, uint32_t size);
    // The file to read from when the data is not in memory.
    void setFilePath(const char* path);

private:
    void freeData();

    uint8_t* mpData = nullptr;
    uint32_t mDataSize = 0;
    char mFilePath[260] = {};
};
