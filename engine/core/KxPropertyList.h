// The list a class fills with its reflected members. Nodes come from one
// global pool of 8192, so building a list never calls an allocator.
#pragma once
#include "engine/core/KxPropertyNode.h"

#include <type_traits>

namespace kxprop {
// The object an accessor is called with, as its class.
template <class T>
T* as(void* o) {
    return static_cast<T*>(o);
}
} // namespace kxprop

class KxPropertyList {
public:
    static constexpr uint32_t kPoolSize = 8192;

    KxPropertyList() = default;
    virtual ~KxPropertyList();
    KxPropertyList(const KxPropertyList&) = delete;
    KxPropertyList& operator=(const KxPropertyList&) = delete;

    void clear();
    static KxPropertyNode* allocNode();
    KxPropertyNode* addProperty(const KxPropertyNode& node);
    // Shorthands: each builds one node with its KxPropertyNode builder and
    // adds it; they return the node in the list.
    KxPropertyNode* addField(void* owner, uint16_t type, const char* name, void* field, uint16_t flags = 0,
                             uint32_t count = 0);
    // Either accessor may be null (a typed null or nullptr).
    template <class G, class S>
    KxPropertyNode* addAccessor(void* owner, uint16_t type, const char* name, G getter, S setter, uint16_t flags = 0,
                                KxPropAccess::Count countGetter = nullptr, KxPropAccess::Resize resize = nullptr) {
        KxPropertyNode n;
        n.initAccessor(owner, type, name, toPropFn(getter), toPropFn(setter), flags, countGetter, resize);
        return addProperty(n);
    }
    // A classref field (or an array of count of them) that points to
    // objects of T (or of classes derived from it).
    template <class T>
    KxPropertyNode* addClassRef(void* owner, const char* name, T** field, uint16_t flags = 0, uint32_t count = 0) {
        return withPointee(addField(owner, PT_CLASSREF, name, field, flags, count), &T::DTI);
    }
    static KxPropertyNode* withPointee(KxPropertyNode* n, const KxDTI* pointee) {
        if (n) n->mpPointee = pointee;
        return n;
    }
    KxPropertyNode* addMarker(uint16_t type, const char* name, uint16_t flags = PF_NOSAVE);
    // An accessor node that calls fn and is not saved.
    KxPropertyNode* addEvent(void* owner, const char* name, KxPropAccess::Event fn);
    KxPropertyNode* getFirst() const;
    KxPropertyNode* getHead() const { return mpHead; }
    KxPropertyNode* getAt(uint32_t index) const;
    uint32_t getCount() const;
    KxPropertyNode* findByName(const char* name) const;
    KxPropertyNode* findByTypeAndName(uint16_t type, const char* name) const;
    KxPropertyNode* insertCopyAfter(const KxPropertyNode& node, KxPropertyNode* position);
    KxPropertyNode* insertListCopyAfter(const KxPropertyList& other, KxPropertyNode* position);

    // Pool statistics, for tests and the debug views.
    static uint32_t getPoolUsedCount();
    static const KxPropertyNode* getPoolBase();

private:
    template <class F>
    static KxPropFn toPropFn(F f) {
        if constexpr (std::is_null_pointer_v<F>) return nullptr;
        else return f ? kxPropFn(f) : nullptr;
    }

    KxPropertyNode* mpHead = nullptr;   // the newest node
};
