// Saves an object graph through the objects' property lists and loads it
// back: as a binary "ZVS" file or as an XML document. A serialiser lives on
// the caller's stack for one call and holds memory only during it.
#pragma once
#include <cstdint>

class KxDTI;
class KxObject;
class KxStream;
struct KxPropertyNode;

class KxSerializer {
public:
    static constexpr uint16_t kBinaryVersion = 8;
    static constexpr uint32_t kMaxClasses = 4096;
    static constexpr uint32_t kPoolBytes = 1048576;
    // Object indices are 16 bits in the binary form.
    static constexpr uint32_t kMaxBinaryObjects = 65536;
    // Object bodies nested in one another, the root's included; also the
    // levels of the XML loading handler.
    static constexpr uint32_t kMaxDepth = 64;
    static constexpr uint32_t kCustomValues = 4;
    static constexpr uint32_t kCustomValueBytes = 128;
    // Bit 31 of an object-table word: the object's contents are written.
    static constexpr uint32_t kWrittenBit = 0x80000000u;

    explicit KxSerializer(uint32_t maxObjects);
    ~KxSerializer();
    KxSerializer(const KxSerializer&) = delete;
    KxSerializer& operator=(const KxSerializer&) = delete;

    // False when the stream is not writable, or when the graph cannot be
    // written as a file that loads back (see the limits above).
    bool saveBinary(KxStream* stream, uint16_t tag, KxObject* root, uint32_t saveSet,
                    const KxDTI* rootClass = nullptr);
    // The root read, or null. A file that fails any check loads nothing.
    KxObject* loadBinary(KxStream* stream, uint16_t tag, KxObject* root);

    bool saveXml(KxStream* stream, const char* documentTag, KxObject* root, uint32_t saveSet, bool keepEncoding);
    KxObject* loadXml(KxStream* stream, const char* documentTag, KxObject* root, uint32_t saveSet,
                      bool keepEncoding);

    // Renders the object as XML into memory and discards the text.
    static bool traceObject(KxObject* object);

    // Whether a property with these flags belongs to the save set.
    static bool isInSaveSet(uint16_t flags, uint32_t saveSet);

    struct ObjectEntry {
        KxObject* object;
        uint32_t word;   // bit 31 contents written; bits 0-30 a count or state
    };

private:
    // An object's members copied out of its property list, so that no list
    // is held while the objects below it are walked: the shared node pool
    // stays free however deep the graph.
    class Members {
    public:
        Members() = default;
        ~Members() { release(); }
        Members(const Members&) = delete;
        Members& operator=(const Members&) = delete;

        bool take(KxObject* o);
        void release();
        uint32_t count() const { return mCount; }
        KxPropertyNode& operator[](uint32_t i);
        // Newest first; "custom" (128) matches every custom code.
        KxPropertyNode* find(uint32_t type, const char* name);

    private:
        KxPropertyNode* mpNodes = nullptr;
        uint32_t mCount = 0;
    };

    friend class KxBinarySaver;
    friend class KxBinaryLoader;
    friend class KxXmlSaver;
    friend class KxXmlLoadHandler;

    bool allocObjectTable(bool withIndex);
    void resetObjectTable();
    void freeTables();
    // Position of the object in the table, or -1.
    int32_t findObject(const KxObject* object) const;
    // Appends the object; -1 when the table is full.
    int32_t addObject(KxObject* object);

    char mScratch[256] = {};
    uint32_t mMaxObjects;
    uint32_t mObjectCount = 0;
    ObjectEntry* mpObjects = nullptr;
    // Open-addressed index over the table while saving: position + 1.
    uint32_t* mpObjectIndex = nullptr;
    uint32_t mIndexMask = 0;
    // Custom values on their way to and from their handlers.
    const char* mCustomPairs[2 * kCustomValues] = {};
    char mCustomValues[kCustomValues][kCustomValueBytes] = {};
};
