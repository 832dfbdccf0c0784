// Writers of resource archives: "ARC" files of zlib-compressed entries and
// "ARCS" files of resource keys, byte for byte as the archive loader reads
// them. Keys come from the resource manager's own key function.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class KxDTI;

namespace content {

// The key the resource manager gives (class, path).
uint64_t resourceKey(const KxDTI* type, const std::string& path);
uint64_t resourceKey(uint32_t classId, const std::string& path);

class ArcWriter {
public:
    struct Entry {
        std::string path;             // relative, '\' separators, no extension, at most 63 bytes
        uint32_t classId = 0;
        std::vector<uint8_t> data;    // the resource's file bytes
        uint32_t qualityOffset = 2;   // 2 keeps the archive's own quality
        int level = 6;                // zlib level of the entry
    };

    // False when the entry cannot be written (path too long, data too large).
    bool add(const std::string& path, uint32_t classId, std::vector<uint8_t> data, uint32_t qualityOffset = 2,
             int level = 6);
    bool add(const std::string& path, const KxDTI* type, std::vector<uint8_t> data, uint32_t qualityOffset = 2,
             int level = 6);
    size_t count() const { return mEntries.size(); }
    const std::vector<Entry>& entries() const { return mEntries; }

    // The file: header, table, then each entry's zlib stream in table order.
    std::vector<uint8_t> build() const;
    bool write(const std::string& posixPath) const;

private:
    std::vector<Entry> mEntries;
};

class ArcsWriter {
public:
    void add(const KxDTI* type, const std::string& path);
    void addKey(uint64_t key) { mKeys.push_back(key); }
    std::vector<uint8_t> build() const;
    bool write(const std::string& posixPath) const;

private:
    std::vector<uint64_t> mKeys;
};

bool writeFile(const std::string& posixPath, const std::vector<uint8_t>& bytes);

} // namespace content
