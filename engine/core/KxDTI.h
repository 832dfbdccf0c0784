// KxObject, the base of every reflected class, and KxDTI, its type record.
//
// Records are constant-initialised: their fields are fixed at compile time
// and a registrar links them into the class tree during static
// initialisation. A subclass may register before its base; it then links
// itself into the base record's child list, which the base's own later
// registration leaves alone.
#pragma once
#include "engine/core/KxCrc.h"

#include <cstddef>
#include <cstdint>
#include <new>

class KxObject;
class KxAllocator;
class KxPropertyList;

class KxDTI {
public:
    using Factory = KxObject* (*)();

    enum : uint32_t {
        FLAG_ABSTRACT = 1,   // packed-word bit 29
        FLAG_HIDDEN = 2,     // packed-word bit 30
        kSizeMask = 0x7FFFFF,
        kCategoryShift = 23,
        kCategoryMask = 0x3Fu << 23,
        kFlagShift = 29,
    };

    constexpr KxDTI() = default;   // the root record
    constexpr KxDTI(const char* name, KxDTI* parent, uint32_t size, uint32_t classId, uint32_t flags,
                    uint32_t category, Factory factory)
        : mFactory(factory), mName(name), mpParent(parent),
          mPacked((size & kSizeMask) | ((category & 0x3F) << kCategoryShift) | ((flags & 7) << kFlagShift)),
          mClassId(classId ? classId : kxClassIdOf(name)) {}

    // Links the record under its parent (the root when none) and into the
    // id hash. Runs once per record, at static initialisation.
    void registerRecord();
    // The exit handler: from now on the record creates nothing.
    void retire() { mFactory = nullptr; }

    // Allocates and constructs an instance; null for an abstract or retired
    // record, or when the allocator gives no memory.
    KxObject* newInstance() const { return mFactory ? mFactory() : nullptr; }

    static KxDTI* findById(uint32_t classId);
    static KxDTI* findByName(const char* name, KxDTI* start);
    static KxDTI* findChildByName(KxDTI* record, const char* name);
    static void sortChildren(KxDTI* record);
    static void sortAll();
    static void propagateAllocatorCategory(KxDTI* record);
    static KxDTI* root();

    KxAllocator* getAllocator() const;

    constexpr const char* getName() const { return mName; }
    constexpr uint32_t getSize() const { return mPacked & kSizeMask; }
    constexpr uint32_t getCategory() const { return (mPacked & kCategoryMask) >> kCategoryShift; }
    void setCategory(uint32_t c) { mPacked = (mPacked & ~uint32_t(kCategoryMask)) | ((c & 0x3F) << kCategoryShift); }
    constexpr uint32_t getFlags() const { return mPacked >> kFlagShift; }
    constexpr bool isAbstract() const { return (getFlags() & FLAG_ABSTRACT) != 0; }
    constexpr bool isHidden() const { return (getFlags() & FLAG_HIDDEN) != 0; }
    constexpr uint32_t getPacked() const { return mPacked; }
    constexpr uint32_t getClassId() const { return mClassId; }
    KxDTI* getParent() const { return mpParent; }
    KxDTI* getChild() const { return mpChild; }
    KxDTI* getNext() const { return mpNext; }
    KxDTI* getBucketNext() const { return mpBucketNext; }
    bool isRetired() const { return mFactory == nullptr; }
    bool isKindOf(const KxDTI* base) const;

private:
    Factory mFactory = nullptr;
    const char* mName = nullptr;
    KxDTI* mpNext = nullptr;
    KxDTI* mpChild = nullptr;
    KxDTI* mpParent = nullptr;
    KxDTI* mpBucketNext = nullptr;
    uint32_t mPacked = 0;
    uint32_t mClassId = 0;
};

// Registers a record at static initialisation and retires it at exit.
class KxDTIRegistrar {
public:
    explicit KxDTIRegistrar(KxDTI& record) : mRecord(record) { record.registerRecord(); }
    ~KxDTIRegistrar() { mRecord.retire(); }
    KxDTIRegistrar(const KxDTIRegistrar&) = delete;
    KxDTIRegistrar& operator=(const KxDTIRegistrar&) = delete;
private:
    KxDTI& mRecord;
};

// Allocation of reflected instances through their record's allocator.
void* kxAllocInstance(const KxDTI& record, size_t size) noexcept;
void kxFreeInstance(const KxDTI& record, void* p) noexcept;

template <class T>
KxObject* kxCreateInstance() {
    return new T;   // T's operator new is non-throwing: null skips the constructor
}

// Inside a reflected class: its record, getDTI and the allocation through
// the record's category.
#define KX_DECLARE_CLASS(Class, Base)                                                              \
public:                                                                                            \
    using Super = Base;                                                                            \
    static KxDTI DTI;                                                                              \
    KxDTI* getDTI() const override { return &DTI; }                                               \
    static void* operator new(size_t n) noexcept { return kxAllocInstance(DTI, n); }               \
    static void* operator new(size_t, void* where) noexcept { return where; }                      \
    static void operator delete(void* p) noexcept { kxFreeInstance(DTI, p); }                      \
    static void operator delete(void*, void*) noexcept {}                                          \
private:

#define KX_CONCAT_(a, b) a##b
#define KX_CONCAT(a, b) KX_CONCAT_(a, b)

// In one source file: the record and its registrar. Flags: 0, or
// KxDTI::FLAG_HIDDEN; the ABSTRACT form leaves the record without a factory.
#define KX_IMPLEMENT_CLASS_FLAGS(Class, Base, Name, Flags)                                         \
    constinit KxDTI Class::DTI{Name, &Base::DTI, sizeof(Class), 0, (Flags), 0,                    \
                               &kxCreateInstance<Class>};                                         \
    static KxDTIRegistrar KX_CONCAT(kxRegistrar_, __COUNTER__){Class::DTI};

#define KX_IMPLEMENT_CLASS(Class, Base) KX_IMPLEMENT_CLASS_FLAGS(Class, Base, #Class, 0)

#define KX_IMPLEMENT_ABSTRACT_FLAGS(Class, Base, Name, Flags)                                      \
    constinit KxDTI Class::DTI{Name, &Base::DTI, sizeof(Class), 0, KxDTI::FLAG_ABSTRACT | (Flags), \
                               0, nullptr};                                                       \
    static KxDTIRegistrar KX_CONCAT(kxRegistrar_, __COUNTER__){Class::DTI};

#define KX_IMPLEMENT_ABSTRACT(Class, Base) KX_IMPLEMENT_ABSTRACT_FLAGS(Class, Base, #Class, 0)

// The record alone, for classes whose registrars stand together in one
// table that keeps their order whatever the link order of the files.
#define KX_IMPLEMENT_CLASS_RECORD(Class, Base)                                                     \
    constinit KxDTI Class::DTI{#Class, &Base::DTI, sizeof(Class), 0, 0, 0, &kxCreateInstance<Class>};
#define KX_IMPLEMENT_ABSTRACT_RECORD(Class, Base)                                                  \
    constinit KxDTI Class::DTI{#Class, &Base::DTI, sizeof(Class), 0, KxDTI::FLAG_ABSTRACT, 0, nullptr};

class KxObject {
public:
    static KxDTI DTI;

    constexpr KxObject() = default;
    virtual ~KxObject() = default;

    virtual void* getReserved(void* arg);
    virtual bool isValid();
    virtual void createPropertyList(KxPropertyList* list);
    virtual KxDTI* getDTI() const { return &DTI; }

    bool isKindOf(const KxDTI* record) const { return getDTI()->isKindOf(record); }
    KxObject* dynamicCast(const KxDTI* record) { return isKindOf(record) ? this : nullptr; }

    // KxObject's own instances come from category 1.
    static void* operator new(size_t n) noexcept;
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* p) noexcept;
    static void operator delete(void*, void*) noexcept {}
};

// Kind test through the type records, for any reflected class.
template <class T>
T* kxCast(KxObject* o) {
    return (o && o->isKindOf(&T::DTI)) ? static_cast<T*>(o) : nullptr;
}
