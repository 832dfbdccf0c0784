/*
 * Collects resources in memory and lays them out as archive files. ArcWriter::add checks an entry
 * against the limits of the file's fields and stores it, so build can pack the fields without
 * checking them again. build reserves the whole table first, then compresses the entries one by
 * one, filling in each table row as its stream is appended. ArcsWriter only lists keys and stores
 * no data. Both hand their finished bytes to writeFile.
 */
#include "content/ArcWriter.h"

#include "content/ByteWriter.h"
#include "engine/app/sResource.h"
#include "engine/core/KxDTI.h"

#include <cstring>
#include <fstream>
#include <zlib.h>

namespace content {

namespace {

constexpr uint16_t kVersion = 7;
// A 64-byte path field followed by four 32-bit fields: 64 + 4 * 4 = 80.
constexpr size_t kEntrySize = 80;

using bytes::put16;
using bytes::put32;

// Overwrites four bytes that already exist, low byte first; unlike put32 it does not append.
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> deflateAll(const std::vector<uint8_t>& data, int level) {
    // compressBound gives the largest size the stream can need. compress2 then replaces size with
    // the real one, and the vector is cut to it.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) return {};
    out.resize(size);
    return out;
}

} // namespace

uint64_t resourceKey(const KxDTI* type, const std::string& path) { return sResource::makeKey(type, path.c_str()); }

uint64_t resourceKey(uint32_t classId, const std::string& path) { return sResource::makeKey(classId, path.c_str()); }

bool writeFile(const std::string& posixPath, const std::vector<uint8_t>& bytes) {
    std::ofstream f(posixPath, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

bool ArcWriter::add(const std::string& path, uint32_t classId, std::vector<uint8_t> data, uint32_t qualityOffset,
                    int level) {
    // Each limit comes from a field: 63 bytes leave a closing zero in the 64-byte path, 0x1FFFFFFF
    // is the largest 29-bit size, 7 the largest 3-bit quality, and the count has 16 bits.
    // Duplicate paths are not refused.
    if (path.size() > 63 || path.find('\0') != std::string::npos || data.size() > 0x1FFFFFFF || qualityOffset > 7 ||
        mEntries.size() >= 0xFFFF)
        return false;
    Entry e;
    e.path = path;
    e.classId = classId;
    e.data = std::move(data);
    e.qualityOffset = qualityOffset;
    e.level = level;
    mEntries.push_back(std::move(e));
    return true;
}

bool ArcWriter::add(const std::string& path, const KxDTI* type, std::vector<uint8_t> data, uint32_t qualityOffset,
                    int level) {
    return type && add(path, type->getClassId(), std::move(data), qualityOffset, level);
}

std::vector<uint8_t> ArcWriter::build() const {
    std::vector<uint8_t> out = {'A', 'R', 'C', 0};
    put16(out, kVersion);
    put16(out, static_cast<uint16_t>(mEntries.size()));
    const size_t table = out.size();
    // The zero fill also pads and ends the paths copied in below.
    out.resize(table + kEntrySize * mEntries.size(), 0);
    for (size_t i = 0; i < mEntries.size(); ++i) {
        const Entry& e = mEntries[i];
        const std::vector<uint8_t> packed = deflateAll(e.data, e.level);
        const size_t at = table + i * kEntrySize;
        std::memcpy(&out[at], e.path.data(), e.path.size());
        set32(out, at + 64, e.classId);
        set32(out, at + 68, static_cast<uint32_t>(packed.size()));
        // Size and quality share one word: 100 bytes with quality 2 give 0x40000064.
        set32(out, at + 72, static_cast<uint32_t>(e.data.size()) | (e.qualityOffset << 29));
        // The current end of the file is where this stream starts, so it must be taken before the
        // insert. With the table at byte 8 and two entries, the first stream starts at 8 + 160 =
        // 168.
        set32(out, at + 76, static_cast<uint32_t>(out.size()));
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

bool ArcWriter::write(const std::string& posixPath) const { return writeFile(posixPath, build()); }

// Keys keep the order in which they were added, repeats included.
void ArcsWriter::add(const KxDTI* type, const std::string& path) { mKeys.push_back(resourceKey(type, path)); }

std::vector<uint8_t> ArcsWriter::build() const {
    std::vector<uint8_t> out = {'A', 'R', 'C', 'S'};
    put16(out, kVersion);
    put16(out, static_cast<uint16_t>(mKeys.size()));
    for (uint64_t k : mKeys) {
        put32(out, static_cast<uint32_t>(k));         // CRC of the path
        put32(out, static_cast<uint32_t>(k >> 32));   // class id
    }
    return out;
}

bool ArcsWriter::write(const std::string& posixPath) const { return writeFile(posixPath, build()); }

} // namespace content
