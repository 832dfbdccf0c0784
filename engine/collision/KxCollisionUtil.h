// The small reflective classes the collision code builds its data from: an
// array whose element class a type record names, function objects that call
// a member of an owner, holders of a type-record choice, and intrusive lists
// and trees of reflected objects.
#pragma once
#include "engine/core/KxArray.h"
#include "engine/core/KxDTI.h"
#include "engine/core/KxString.h"

#include <cstdint>

namespace KxCollisionUtil {

class KxDtiObject;

class KxArrayCustom : public KxArray {
    KX_DECLARE_CLASS(KxArrayCustom, KxArray)
public:
    // The most elements a file may ask for: the serialiser's object table.
    static constexpr uint32_t kMaxFileLength = 0x10000;

    KxArrayCustom() = default;
    ~KxArrayCustom() override;

    void createPropertyList(KxPropertyList* list) override;
    // Out-of-range indices are ignored (get: null).
    virtual void setElement(uint32_t index, KxObject* element);
    virtual KxObject* getElement(uint32_t index);
    // False, the array as it was, when the block cannot be had.
    bool setLength(uint32_t n);
    // The class name of the first element; "" when empty or null.
    const char* getArrayDTIName() const;

    KxDtiObject* mpElementClass = nullptr;   // owned
    bool mCreateOnGrow = false;
};

class KxDataBuffer : public KxObject {
    KX_DECLARE_CLASS(KxDataBuffer, KxObject)
public:
    KxDataBuffer() = default;
    ~KxDataBuffer() override;
    void* mpData = nullptr;   // class allocator
    uint16_t mValue0 = 0;
    uint16_t mValue1 = 0;
};

class KxFuncBase : public KxObject {
    KX_DECLARE_CLASS(KxFuncBase, KxObject)
public:
    KxFuncBase() = default;
    ~KxFuncBase() override;
    void createPropertyList(KxPropertyList* list) override;
    void setName(const char* text);
    const char* getName() const { return mpName ? mpName : ""; }

    char* mpName = nullptr;   // KxFuncBase's allocator; null when empty
    KxObject* mpOwner = nullptr;
};

class KxFunc : public KxFuncBase {
    KX_DECLARE_CLASS(KxFunc, KxFuncBase)
public:
    using Member = void (KxObject::*)();
    void call();
    Member mFunc = nullptr;
};

class KxFunc32 : public KxFuncBase {
    KX_DECLARE_CLASS(KxFunc32, KxFuncBase)
public:
    using Member = void (KxObject::*)(uint32_t);
    void call(uint32_t a);
    Member mFunc = nullptr;
    uint32_t mWord = 0;
};

class KxFunc32X2 : public KxFuncBase {
    KX_DECLARE_CLASS(KxFunc32X2, KxFuncBase)
public:
    using Member = void (KxObject::*)(uint32_t, uint32_t);
    void call(uint32_t a, uint32_t b);
    Member mFunc = nullptr;
    uint32_t mWord0 = 0;
    uint32_t mWord1 = 0;
};

class KxFuncPtr : public KxFuncBase {
    KX_DECLARE_CLASS(KxFuncPtr, KxFuncBase)
public:
    uint32_t mFunc = 0;
};

class KxFuncPtr32 : public KxFuncBase {
    KX_DECLARE_CLASS(KxFuncPtr32, KxFuncBase)
public:
    uint32_t mFunc = 0;
};

class KxDtiObject : public KxObject {
    KX_DECLARE_CLASS(KxDtiObject, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override;
    KxDTI* mpDTI = nullptr;
};

class KxDtiSelecter : public KxObject {
    KX_DECLARE_CLASS(KxDtiSelecter, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override;
    void select(KxDTI* record) {
        if (record != mpDTI) mpDTI = record;
    }
    KxDTI* mpDTI = nullptr;
};

class KxDtiArray : public KxObject {
    KX_DECLARE_CLASS(KxDtiArray, KxObject)
public:
    class KxDtiSave : public KxObject {
        KX_DECLARE_CLASS(KxDtiSave, KxObject)
    public:
        KxDtiSave() = default;
        ~KxDtiSave() override;
        void createPropertyList(KxPropertyList* list) override;
        // n spaces, then the text.
        void setName(uint32_t n, const char* text);
        char* mpName = nullptr;   // GLOBAL allocator
    };
    KxArray mArray;
};

class KxListElement : public KxObject {
    KX_DECLARE_CLASS(KxListElement, KxObject)
public:
    KxListElement() = default;
    // With mFlgAutoDelete: the object, then the rest of the chain (a loop,
    // not a recursion; each element once).
    ~KxListElement() override;
    void createPropertyList(KxPropertyList* list) override;

    KxString mName;
    KxObject* mpObject = nullptr;
    KxListElement* mpNext = nullptr;
    KxListElement* mpBack = nullptr;
    bool mFlgAutoDelete = true;
};

class KxList : public KxObject {
    KX_DECLARE_CLASS(KxList, KxObject)
public:
    KxList() = default;
    ~KxList() override;
    void createPropertyList(KxPropertyList* list) override;

    KxListElement* mpRoot = nullptr;
    KxListElement* mpTail = nullptr;
    bool mFlgAutoDelete = false;
};

class KxTreeElement : public KxObject {
    KX_DECLARE_CLASS(KxTreeElement, KxObject)
public:
    KxTreeElement() = default;
    // Object, next, child as their flags say, with a work list; each once.
    ~KxTreeElement() override;
    void createPropertyList(KxPropertyList* list) override;

    KxString mName;
    KxObject* mpObject = nullptr;
    KxTreeElement* mpNext = nullptr;
    KxTreeElement* mpBack = nullptr;
    KxTreeElement* mpParent = nullptr;
    KxTreeElement* mpChild = nullptr;
    uint8_t mDeleteObject = 1;
    uint8_t mDeleteChild = 1;
    uint8_t mDeleteNext = 1;
};

class KxTree : public KxObject {
    KX_DECLARE_CLASS(KxTree, KxObject)
public:
    KxTree() = default;
    ~KxTree() override;
    void createPropertyList(KxPropertyList* list) override;

    KxTreeElement* mpRoot = nullptr;
    bool mDeleteRoot = true;
};

class KxTreeDTI : public KxTree {
    KX_DECLARE_CLASS(KxTreeDTI, KxTree)
};

} // namespace KxCollisionUtil
