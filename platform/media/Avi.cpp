/*
 * Writes uncompressed video frames into an AVI file through reference-counted file and stream
 * objects. A caller opens a file, creates its stream, may wrap that stream in a second one, sets
 * the frame format and then writes one frame per call. Streams hold no data of their own: they
 * work on the shared AviFile, which gathers the description, the format and the index. Frames
 * reach the disk at once, while headers and index wait until the last reference goes, whether a
 * stream or the caller held it.
 */
#include "platform/fs/File.h"
#include "platform/media/MediaInternal.h"

#include <cstring>
#include <new>
#include <vector>

namespace plat::media {

// One video stream per file. Frames go to the file as they come, after
// room kept for the headers; the last release of the file writes the
// headers (whose sizes are known by then) and the index:
//
//   RIFF "AVI " { LIST "hdrl" { avih, LIST "strl" { strh, strf, strn } },
//                 LIST "movi" { "00db" frames }, idx1 }

struct AviStream {
    // Set in a wrapping stream too, but there it is a plain copy of the source's pointer; the file
    // stays alive because the source holds the counted reference.
    AviFile* file = nullptr;
    AviStream* source = nullptr;   // of a compressed stream
    uint32_t refs = 1;
};

// State of one output file, shared by its creator and its streams. The count starts at 1 for the
// opener, and the stream created on the file adds one.
struct AviFile {
    plat::File* handle = nullptr;
    uint32_t refs = 1;
    // Set by the first seek or write that fails and not cleared again; from then on frames are
    // refused and finish() writes no headers.
    bool failed = false;
    bool hasStream = false;
    AviStreamInfo info{};
    std::vector<uint8_t> format;
    // Zero doubles as the mark that no frame has been written, which is safe because the RIFF
    // header occupies the start of the file.
    uint64_t moviStart = 0;   // the "movi" fourcc, once the first frame fixed it
    // File offset where the next frame chunk goes, and in the end where the index goes.
    uint64_t end = 0;
    struct Entry {
        // The offset counts from the "movi" fourcc, not from the start of the file, and the size
        // leaves out the chunk header and the padding byte.
        uint32_t flags, offset, size;
    };
    std::vector<Entry> index;
    uint32_t largest = 0;
};

namespace {

// Stores the low 16 bits, least significant byte first; higher bits are dropped.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Byte by byte: GCC 12 takes a range insert into an empty vector for an
// overflow (-Wstringop-overflow) once it is inlined.
void putFourCC(std::vector<uint8_t>& b, const char* f) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(f[i]));
}
// Overwrites four bytes that must already exist; used for sizes that were put down as 0 and are
// known only once the contents are in place.
void patch32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Stops one short of the array's size, so a name without a terminator is cut off rather than read
// past its end.
uint32_t nameLength(const AviStreamInfo& info) {
    uint32_t n = 0;
    while (n < sizeof info.szName - 1 && info.szName[n]) ++n;
    return n;
}

// hdrl with its sizes; the counts come from what was written.
std::vector<uint8_t> headerList(const AviFile& f) {
    const AviStreamInfo& s = f.info;
    const uint32_t frames = uint32_t(f.index.size());
    std::vector<uint8_t> b;
    putFourCC(b, "LIST");
    put32(b, 0);
    putFourCC(b, "hdrl");
    putFourCC(b, "avih");
    put32(b, 56);
    // Microseconds per frame, rounded to nearest: scale 1001 and rate 30000 give 33367. The 64-bit
    // product avoids overflow, and a zero rate gives 0 instead of a division by zero.
    const uint64_t micro = s.dwRate ? (uint64_t(s.dwScale) * 1000000 + s.dwRate / 2) / s.dwRate : 0;
    put32(b, uint32_t(micro));
    // Upper bound of bytes per second: the largest frame times the frame rate.
    put32(b, s.dwScale ? uint32_t(uint64_t(f.largest) * s.dwRate / s.dwScale) : 0);
    put32(b, 0);                 // padding granularity
    put32(b, 0x10);              // has an index
    put32(b, frames);
    put32(b, 0);
    put32(b, 1);                 // streams
    put32(b, f.largest);
    put32(b, uint32_t(s.rcFrame.right - s.rcFrame.left));
    put32(b, uint32_t(s.rcFrame.bottom - s.rcFrame.top));
    for (int i = 0; i < 4; ++i) put32(b, 0);
    // Remembered so that the inner list's size can be patched at the end.
    const size_t strl = b.size();
    putFourCC(b, "LIST");
    put32(b, 0);
    putFourCC(b, "strl");
    putFourCC(b, "strh");
    put32(b, 56);
    put32(b, s.fccType);
    put32(b, s.fccHandler);
    put32(b, s.dwFlags);
    put16(b, s.wPriority);
    put16(b, s.wLanguage);
    put32(b, s.dwInitialFrames);
    put32(b, s.dwScale);
    put32(b, s.dwRate);
    put32(b, s.dwStart);
    put32(b, frames);
    put32(b, f.largest);
    put32(b, s.dwQuality);
    put32(b, s.dwSampleSize);
    // The rectangle is stored as four 16-bit values here, so the mask keeps the low half of each
    // coordinate.
    put16(b, uint32_t(s.rcFrame.left) & 0xFFFF);
    put16(b, uint32_t(s.rcFrame.top) & 0xFFFF);
    put16(b, uint32_t(s.rcFrame.right) & 0xFFFF);
    put16(b, uint32_t(s.rcFrame.bottom) & 0xFFFF);
    putFourCC(b, "strf");
    put32(b, uint32_t(f.format.size()));
    b.insert(b.end(), f.format.begin(), f.format.end());
    // RIFF chunks start on even offsets; the padding byte is not counted in the chunk's size.
    if (f.format.size() & 1) b.push_back(0);
    const uint32_t n = nameLength(s);
    putFourCC(b, "strn");
    // The size counts the terminating zero: a three-letter name gives 4 and needs no padding, a
    // four-letter one gives 5 and gets a padding byte.
    put32(b, n + 1);
    b.insert(b.end(), s.szName, s.szName + n);
    b.push_back(0);
    if ((n + 1) & 1) b.push_back(0);
    // A list's size excludes its own fourcc and size field, hence the 8.
    patch32(b, 4, uint32_t(b.size() - 8));
    patch32(b, strl + 4, uint32_t(b.size() - strl - 8));
    return b;
}

// Seeks to an absolute position for each write, so headers can go in after the frames. A short
// write counts as a failure, and any failure marks the whole file as failed.
bool writeAt(AviFile* f, uint64_t at, const void* data, uint32_t bytes) {
    uint32_t done = 0;
    if (!plat::setFilePointer(f->handle, int64_t(at), kFileBegin, nullptr) ||
        !plat::writeFile(f->handle, data, bytes, &done) || done != bytes) {
        f->failed = true;
        return false;
    }
    return true;
}

// Completes and closes the file when its last reference goes. Without a stream, or after a failed
// write, it only closes the handle.
void finish(AviFile* f) {
    if (!f->handle) return;
    if (f->hasStream && !f->failed) {
        const std::vector<uint8_t> hdrl = headerList(*f);
        if (f->moviStart == 0) {   // no frame: the movie list follows the headers directly
            f->moviStart = 12 + hdrl.size() + 8;
            f->end = f->moviStart + 4;
        }
        // A gap left between the headers and the movie list becomes a JUNK chunk.
        const uint64_t hdrEnd = 12 + hdrl.size();
        // moviStart points at the "movi" fourcc, which follows the list's own 8-byte header.
        const uint64_t listAt = f->moviStart - 8;
        std::vector<uint8_t> head;
        putFourCC(head, "RIFF");
        put32(head, 0);
        putFourCC(head, "AVI ");
        head.insert(head.end(), hdrl.begin(), hdrl.end());
        if (listAt > hdrEnd) {
            putFourCC(head, "JUNK");
            // With a 40-byte format and a three-letter name the headers end at 224, so the filler
            // holds 2048 - 224 - 8 = 1816 bytes and the movie list starts at exactly 2048.
            put32(head, uint32_t(listAt - hdrEnd - 8));
            head.resize(size_t(listAt), 0);
        }
        putFourCC(head, "LIST");
        // Runs from the "movi" fourcc to the end of the last frame; with no frames it is 4, the
        // fourcc alone.
        put32(head, uint32_t(f->end - f->moviStart));
        putFourCC(head, "movi");
        std::vector<uint8_t> idx;
        putFourCC(idx, "idx1");
        put32(idx, uint32_t(f->index.size() * 16));
        for (const AviFile::Entry& e : f->index) {
            putFourCC(idx, "00db");
            put32(idx, e.flags);
            put32(idx, e.offset);
            put32(idx, e.size);
        }
        patch32(head, 4, uint32_t(f->end + idx.size() - 8));
        // The head ends exactly where the first frame chunk begins, so it overwrites no frame. The
        // index is written only if the head succeeded.
        writeAt(f, 0, head.data(), uint32_t(head.size())) && writeAt(f, f->end, idx.data(), uint32_t(idx.size()));
    }
    plat::closeFile(f->handle);
    f->handle = nullptr;
}

// Room kept for the headers before the first frame: enough for any name
// and a format of up to 1 KiB.
constexpr uint64_t kHeaderRoom = 2048;

} // namespace

namespace {
int32_t gInitCount = 0;
}

void aviFileInit() {
    ++gInitCount;
    traceLine("AVIFileInit");
}

void aviFileExit() {
    // An exit without a matching init leaves the count at zero.
    if (gInitCount > 0) --gInitCount;
    traceLine("AVIFileExit");
}

// Answers as if the user had accepted uncompressed frames, unless a cancelled choice is set. On
// cancel, or with null vars, it returns false and fills in nothing.
bool icCompressorChoose(Window*, uint32_t flags, const void*, const void*, CompVars* vars, const char*) {
    const bool cancelled = compressorChoiceCancelled();
    if (vars && !cancelled) {
        // No dialog: uncompressed frames.
        vars->dwFlags |= ICMF_COMPVARS_VALID;
        vars->fccType = makeFourCC('v', 'i', 'd', 'c');
        // This handler is one that aviMakeCompressedStream accepts.
        vars->fccHandler = makeFourCC('D', 'I', 'B', ' ');
        vars->lKey = 0;
        vars->lDataRate = 0;
        vars->lQ = int32_t(ICQUALITY_DEFAULT);
        vars->lpState = nullptr;
        vars->cbState = 0;
    }
    traceLine("ICCompressorChoose(flags 0x%x) = %d", flags, cancelled ? 0 : 1);
    return vars && !cancelled;
}

// Clears the codec handle but does not free the structure itself, which stays with the caller.
void icCompressorFree(CompVars* vars) {
    if (vars) vars->hic = nullptr;
    traceLine("ICCompressorFree");
}

Result aviFileOpen(AviFile** out, const char* path, uint32_t mode, const void*) {
    if (!out || !path) return AVIERR_BADPARAM;
    *out = nullptr;
    Result r = faultFor("AVIFileOpen");
    if (r == S_OK && !(mode & OF_CREATE)) r = AVIERR_UNSUPPORTED;   // files are only written here
    plat::File* handle = nullptr;
    if (r == S_OK) {
        // An existing file at this path is emptied, even if the allocation below then fails.
        handle = plat::createFile(path, kGenericRead | kGenericWrite, kShareRead | kShareWrite, kCreateAlways, 0);
        if (!handle) r = AVIERR_FILEOPEN;
    }
    if (r == S_OK) {
        auto* f = new (std::nothrow) AviFile();
        if (!f) {
            // No AviFile exists yet to own the handle, so it has to be closed here.
            plat::closeFile(handle);
            r = AVIERR_MEMORY;
        } else {
            f->handle = handle;
            gLiveObjects.fetch_add(1);
            *out = f;
        }
    }
    traceLine("AVIFileOpen(%s, 0x%x) = 0x%08x", path, mode, unsigned(r));
    return r;
}

// Gives the file its single video stream and copies the description into it. A second stream, or
// one that isn't video, is refused as unsupported.
Result aviFileCreateStream(AviFile* file, AviStream** out, const AviStreamInfo* info) {
    if (!out) return AVIERR_BADPARAM;
    *out = nullptr;
    Result r = file && info ? faultFor("AVIFileCreateStream") : AVIERR_BADHANDLE;
    if (r == S_OK && (file->hasStream || info->fccType != streamtypeVIDEO)) r = AVIERR_UNSUPPORTED;
    if (r == S_OK) {
        auto* s = new (std::nothrow) AviStream();
        if (!s) r = AVIERR_MEMORY;
        else {
            s->file = file;
            // Lets the caller release the file before the stream; the headers are then written
            // when the stream goes.
            ++file->refs;
            file->info = *info;
            file->hasStream = true;
            gLiveObjects.fetch_add(1);
            *out = s;
        }
    }
    traceLine("AVIFileCreateStream(scale %u, rate %u, length %u, %s) = 0x%08x", info ? info->dwScale : 0,
              info ? info->dwRate : 0, info ? info->dwLength : 0, info ? info->szName : "", unsigned(r));
    return r;
}

// Makes a stream that writes to the same file as its source. Nothing is compressed: the other
// options are only traced, and a handler other than 'DIB ' or 0 is refused.
Result aviMakeCompressedStream(AviStream** out, AviStream* source, const AviCompressOptions* options, const void*) {
    if (!out) return AVIERR_BADPARAM;
    *out = nullptr;
    Result r = source && options ? faultFor("AVIMakeCompressedStream") : AVIERR_BADPARAM;
    // Only uncompressed frames can be made here.
    if (r == S_OK && options->fccHandler != makeFourCC('D', 'I', 'B', ' ') && options->fccHandler != 0)
        r = AVIERR_UNSUPPORTED;
    if (r == S_OK) {
        auto* s = new (std::nothrow) AviStream();
        if (!s) r = AVIERR_MEMORY;
        else {
            s->file = source->file;
            s->source = source;
            // The reference is taken on the source, not on the file, and aviStreamRelease gives it
            // back the same way.
            ++source->refs;
            gLiveObjects.fetch_add(1);
            *out = s;
        }
    }
    traceLine("AVIMakeCompressedStream(handler 0x%08x, key every %u, quality %u, rate %u, flags 0x%x) = 0x%08x",
              options ? options->fccHandler : 0, options ? options->dwKeyFrameEvery : 0,
              options ? options->dwQuality : 0, options ? options->dwBytesPerSecond : 0,
              options ? options->dwFlags : 0, unsigned(r));
    return r;
}

Result aviStreamSetFormat(AviStream* stream, int32_t position, const void* format, int32_t size) {
    Result r = stream && stream->file ? faultFor("AVIStreamSetFormat") : AVIERR_BADHANDLE;
    // The 1024-byte limit keeps the finished headers within kHeaderRoom, so they cannot run into
    // the first frame.
    if (r == S_OK && (!format || size <= 0 || size > 1024)) r = AVIERR_BADFORMAT;
    if (r == S_OK && stream->file->moviStart) r = AVIERR_UNSUPPORTED;   // frames already written
    if (r == S_OK) {
        const auto* b = static_cast<const uint8_t*>(format);
        stream->file->format.assign(b, b + size);
    }
    traceLine("AVIStreamSetFormat(%d, %d bytes) = 0x%08x", position, size, unsigned(r));
    return r;
}

// Appends one frame per call, in call order; start is only traced and does not place the frame.
// The format must have been set first. Both output counts are zeroed up front, so they read 0 on
// any failure.
Result aviStreamWrite(AviStream* stream, int32_t start, int32_t samples, const void* data, int32_t bytes,
                      uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten) {
    if (samplesWritten) *samplesWritten = 0;
    if (bytesWritten) *bytesWritten = 0;
    Result r = stream && stream->file ? faultFor("AVIStreamWrite") : AVIERR_BADHANDLE;
    AviFile* f = r == S_OK ? stream->file : nullptr;
    if (r == S_OK && (!data || bytes < 0 || samples != 1)) r = AVIERR_BADPARAM;
    if (r == S_OK && (f->failed || f->format.empty())) r = AVIERR_FILEWRITE;
    if (r == S_OK) {
        if (!f->moviStart) {
            // The first frame fixes the layout: the list header at 2048, "movi" at 2056 and the
            // first chunk at 2060.
            f->moviStart = kHeaderRoom + 8;
            f->end = f->moviStart + 4;
        }
        std::vector<uint8_t> chunk;
        putFourCC(chunk, "00db");
        put32(chunk, uint32_t(bytes));
        const auto* b = static_cast<const uint8_t*>(data);
        chunk.insert(chunk.end(), b, b + bytes);
        if (bytes & 1) chunk.push_back(0);
        // Index, end and largest change only after a successful write, so they describe complete
        // frames.
        if (!writeAt(f, f->end, chunk.data(), uint32_t(chunk.size()))) r = AVIERR_FILEWRITE;
        else {
            // The first frame gets offset 4, just past the fourcc. If it holds 101 bytes, its
            // chunk takes 8 + 101 + 1 = 110 and the next offset is 114.
            f->index.push_back({flags & AVIIF_KEYFRAME, uint32_t(f->end - f->moviStart), uint32_t(bytes)});
            f->end += chunk.size();
            if (uint32_t(bytes) > f->largest) f->largest = uint32_t(bytes);
            if (samplesWritten) *samplesWritten = 1;
            if (bytesWritten) *bytesWritten = bytes;
        }
    }
    traceLine("AVIStreamWrite(%d, %d, %d bytes, 0x%x) = 0x%08x", start, samples, bytes, flags, unsigned(r));
    return r;
}

// Returns the references left. The last release passes on to the source for a wrapping stream,
// otherwise to the file, so dropping one stream can finish the whole file.
uint32_t aviStreamRelease(AviStream* stream) {
    if (!stream) return 0;
    const uint32_t n = --stream->refs;
    if (n == 0) {
        if (stream->source) aviStreamRelease(stream->source);
        else aviFileRelease(stream->file);
        gLiveObjects.fetch_sub(1);
        delete stream;
    }
    return n;
}

// The last release writes the headers and index before the object is deleted; until then the file
// on disk has no valid start.
uint32_t aviFileRelease(AviFile* file) {
    if (!file) return 0;
    const uint32_t n = --file->refs;
    if (n == 0) {
        finish(file);
        traceLine("AVIFileRelease: %u frames", unsigned(file->index.size()));
        gLiveObjects.fetch_sub(1);
        delete file;
    }
    return n;
}

} // namespace plat::media
