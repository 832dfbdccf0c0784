/*
 * Holds the state that GUI code shares: a fixed pool of layout nodes, the font slots and icon
 * font, the language used in resource paths, and one alpha mask for all its users. The constructor
 * registers the object for IGUI and fills the pool. Nodes then leave through allocNode or
 * appendNode and return through freeNodes. The destructor gives up the references and frees the
 * pool, so no node list may be used after it.
 */
#include "engine/gui/sGUI.h"
#include "engine/gui/GUIMemory.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/gui/GUITables.h"
#include "engine/gui/rGUIFont.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(sGUI, cSystem)

namespace {
// Null from program start, so IGUI answers null until an sGUI is constructed.
constinit sGUI* gGUI = nullptr;

using kxprop::as;
} // namespace

sGUI* IGUI() { return gGUI; }

sGUI::sGUI(uint32_t capacity) {
    gGUI = this;
    if (capacity) {
        mpNodes = static_cast<GUILayoutNode*>(allocBlock(uint32_t(sizeof(GUILayoutNode) * capacity)));
        mpFree = static_cast<GUILayoutNode**>(allocBlock(uint32_t(sizeof(GUILayoutNode*) * capacity)));
        if (mpNodes && mpFree) {
            mCapacity = capacity;
            // mpFree is a stack of unused nodes and mTop the index of its top entry. With capacity
            // 3 mTop starts at 2, and node 2 is handed out first.
            for (uint32_t i = 0; i < capacity; ++i) mpFree[i] = &mpNodes[i];
            mTop.store(int32_t(capacity) - 1);
        }
    }
}

sGUI::~sGUI() {
    if (mpAlphaMask) mpAlphaMask->release();
    mpAlphaMask = nullptr;
    for (uint32_t i = 0; i < kFontSlots; ++i) setFontSlot(nullptr, i);
    setIconFont(nullptr);
    freeBlock(mpNodes);
    freeBlock(mpFree);
    // Clears the global only if it still names this object, so one constructed later stays
    // registered.
    if (gGUI == this) gGUI = nullptr;
}

void sGUI::createPropertyList(KxPropertyList* list) {
    list->addAccessor(
        this, PT_U32, "Language", +[](void* o, uint32_t) -> uint32_t { return as<sGUI>(o)->getLanguage(); },
        +[](void* o, uint32_t v, uint32_t) { as<sGUI>(o)->setLanguage(v); }, PF_ACCESSOR);
    KxPropertyNode icon;
    icon.initCustomAccessor(
        this, "IconFont", "resource", kxPropFn(+[](void* o, uint32_t) -> KxObject* { return as<sGUI>(o)->mpIconFont; }),
        kxPropFn(+[](void* o, KxObject* v, uint32_t) { as<sGUI>(o)->setIconFont(kxCast<rGUIFont>(v)); }), 0, nullptr,
        nullptr);
    list->addProperty(icon);
    list->addMarker(PT_GROUP, "Font");
    KxPropertyNode slots;
    slots.initCustomAccessor(
        this, "FontSlot", "resource",
        kxPropFn(+[](void* o, uint32_t i) -> KxObject* { return as<sGUI>(o)->getFontSlot(i); }),
        kxPropFn(+[](void* o, KxObject* v, uint32_t i) {
            rGUIFont* f = kxCast<rGUIFont>(v);
            // setFontSlot takes over a reference, so one is added here for the slot to own.
            if (f) f->addRef();
            as<sGUI>(o)->setFontSlot(f, i);
        }),
        PF_ARRAY, +[](void*) -> uint32_t { return kFontSlots; }, nullptr);
    list->addProperty(slots);
    list->addMarker(PT_GROUPEND, "");
}

// The table ends at an entry with a null name. The comparison is case-sensitive and the first
// match wins; a stored value of -1 looks the same as no match.
int32_t sGUI::findName(const char* text, const GUINameEntry* table) {
    if (!table || !text) return -1;
    for (; table->mpName; ++table)
        if (std::strcmp(table->mpName, text) == 0) return table->mValue;
    return -1;
}

void* sGUI::allocBlock(uint32_t size) { return nGUI::allocFromClass(DTI, size); }

void sGUI::freeBlock(void* block) { nGUI::freeToClass(DTI, block); }

// Copies the path and replaces the first token that equals a language code with the current
// language's code. The length does not change, so out needs room for the path and its zero.
// Without a code for the current language the copy stays as it is.
void sGUI::makeLanguagePath(char* out, const char* path) const {
    const size_t n = std::strlen(path);
    std::memcpy(out, path, n + 1);
    const char* code = nGUI::GUILanguageCode(mLanguage);
    if (!code) return;
    const auto separator = [](char c) { return c == '\\' || c == '_' || c == '-' || c == '.' || (c >= '0' && c <= '9'); };
    size_t i = 0;
    while (i < n) {
        while (i < n && separator(path[i])) ++i;
        const size_t start = i;
        while (i < n && !separator(path[i])) ++i;
        // In "ui\font_abc_00" the tokens are "ui", "font" and "abc", and only "abc" is compared
        // with the codes.
        if (i - start != 3) continue;
        char token[4];
        for (int k = 0; k < 3; ++k) {
            const char c = path[start + k];
            token[k] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        }
        token[3] = 0;
        // Case-sensitive against the codes: "chT" and "chS" never match a
        // lower-cased token.
        for (uint32_t l = 0; l < nGUI::kLanguageCount; ++l)
            if (std::strcmp(token, nGUI::GUILanguageCode(l)) == 0) {
                std::memcpy(out + start, code, 3);
                return;
            }
    }
}

// The texture's reference count doubles as the number of users. Only the first user creates it, at
// the back buffer size of that moment or 1280 by 720 without a renderer; later users share it at
// that size.
void sGUI::addAlphaMaskUser() {
    if (mpAlphaMask) {
        mpAlphaMask->addRef();
        return;
    }
    uint32_t w = 1280, h = 720;
    if (sRender* r = IRender()) w = uint32_t(r->mBackBufferSize.width), h = uint32_t(r->mBackBufferSize.height);
    mpAlphaMask = nDraw::Texture::createEx(w, h, 1, 1, 39, 2, 0, nullptr, nullptr);
}

void sGUI::releaseAlphaMaskUser() {
    if (!mpAlphaMask) return;
    // The count is read before release, because the last release may destroy the texture; the
    // pointer is cleared only in that case.
    if (mpAlphaMask->RefCount > 1) {
        mpAlphaMask->release();
        return;
    }
    mpAlphaMask->release();
    mpAlphaMask = nullptr;
}

// Refreshes one shared view and returns its address, so the result is never null but its members
// are when there is no mask.
const nGUI::AlphaMaskTarget* sGUI::getAlphaMask() const {
    mMaskView.mpTexture = mpAlphaMask;
    mMaskView.mpView = mpAlphaMask ? mpAlphaMask->getRenderTargetView(0) : nullptr;
    return &mMaskView;
}

void sGUI::setFontSlot(rGUIFont* font, uint32_t index) {
    if (index >= kFontSlots) return;
    if (mpFontSlot[index]) mpFontSlot[index]->release();
    mpFontSlot[index] = font;
}

void sGUI::setIconFont(rGUIFont* font) {
    if (mpIconFont) mpIconFont->release();
    mpIconFont = font;
}

// Takes a node off the free stack and clears it. A failed exchange reloads top, so the loop
// retries until it has lowered mTop or finds the pool empty, which gives null and leaves mTop
// alone.
GUILayoutNode* sGUI::allocNode(uint32_t kind) {
    if (!mpFree) return nullptr;
    int32_t top = mTop.load();
    while (top >= 0 && !mTop.compare_exchange_weak(top, top - 1)) {
    }
    if (top < 0) return nullptr;
    GUILayoutNode* n = mpFree[top];
    std::memset(static_cast<void*>(n), 0, sizeof *n);
    n->mType = kind;
    return n;
}

// With a null *tail the new node starts a list, and the caller must keep that first pointer as the
// head for freeNodes.
void sGUI::appendNode(GUILayoutNode** tail, uint32_t kind) {
    if (!tail) return;
    GUILayoutNode* n = allocNode(0);
    if (n) n->mType = kind & 0xFF;
    if (*tail) (*tail)->mpNext = n;
    *tail = n;
}

void sGUI::freeNodes(GUILayoutNode** head) {
    if (!head) return;
    for (GUILayoutNode* n = *head; n;) {
        // The link is read before the node is pushed, since a node back on the stack can be handed
        // out and zeroed. Its value block is freed first for the same reason.
        GUILayoutNode* next = n->mpNext;
        if ((n->mType & 0xFF) == kNodeKindBlock && n->mpValue) freeNodeBlock(const_cast<void*>(n->mpValue));
        // fetch_add returns the old top, so with mTop at 1 the node goes into slot 2.
        const int32_t at = mTop.fetch_add(1) + 1;
        if (at >= 0 && uint32_t(at) < mCapacity) mpFree[at] = n;
        n = next;
    }
    *head = nullptr;
}
