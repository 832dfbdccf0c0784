// The application object: the program's window, its single-instance lock,
// the message loop, the main system and the configuration items.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/core/KxRegistry.h"

#include <cstdint>

class sMain;
namespace plat {
struct Window;
struct NamedMutex;
} // namespace plat

class sApp : public cSystem {
    KX_DECLARE_CLASS(sApp, cSystem)
public:
    static constexpr uint32_t kMaxItems = 256;
    static constexpr uint32_t kGroupCount = 8;
    static constexpr uint32_t kDescriptionSize = 512;

    // Configuration-item groups; their settings-file sections.
    enum GroupMask : uint16_t {
        GROUP_GAME = 1,
        GROUP_GRAPHICS = 2,
        GROUP_SOUNDS = 4,
        GROUP_DISPLAY = 8,
        GROUP_ETC = 16,
        GROUP_DEVELOP = 32,
        GROUP_CPU = 64,
        GROUP_JOYPAD = 128,
    };
    enum ItemKind : uint8_t { KIND_ENUM = 1, KIND_FLOAT = 3, KIND_INT = 4, KIND_BOOL = 5 };

    struct EnumValue {
        const char* name;   // a null name ends a table
        int32_t value;
    };
    using AvailableMaskFn = uint32_t (*)(void* owner);
    using EnabledFn = bool (*)(void* owner);

    // One named value of a system, reached through a copy of its node.
    class Item : public KxObject {
        KX_DECLARE_CLASS(Item, KxObject)
    public:
        void createPropertyList(KxPropertyList* list) override;
        // The debug menu's form: a page of events for an enumeration.
        void createMenu(KxPropertyList* list);
        void toText(char* out, uint32_t size) const;
        const char* getValueName() const;   // enumerations; "Unknown" when none
        void fromText(const char* text);
        bool isAllowed(int32_t v) const;
        bool isEnabled() const { return !mEnabled || mEnabled(mNode.mpOwner); }
        const char* getKey() const { return mNode.mName; }
        // Checked setters, as the debug menu and property pages use them.
        void setChecked(int32_t v);
        void setCheckedFloat(float v);
        void setCheckedBool(bool v);
        int32_t getInt() const;
        float getFloat() const;
        bool getBool() const;

        uint16_t mGroupMask = 0;
        uint8_t mKind = 0;
        KxPropertyNode mNode;
        AvailableMaskFn mAvailableMask = nullptr;
        EnabledFn mEnabled = nullptr;
        union {
            int32_t i;
            float f;
        } mMin{}, mMax{};
        const EnumValue* mValueTable = nullptr;
    };

    sApp();
    ~sApp() override;

    void createPropertyList(KxPropertyList* list) override;
    void createSysMenu(KxPropertyList* list) override;

    bool init(const char* title, const char* windowClass, KxDTI* mainRecord, void* instance, const char* commandLine,
              int showCommand);
    int run();

    plat::Window* getWindowHandle() const { return mHwnd; }
    void setBackgroundMove(bool on) { mBackgroundMove = on; }
    void setClientSize(const size& s);
    void applyWindowStyle();
    // Windowed: the captioned style at the stored rectangle, not topmost.
    void restoreWindowStyle();
    sMain* getMain() const { return mpMain; }
    void setActiveForTest(bool active) { mActive = active; }

    // Configuration items.
    Item* addItem(uint8_t kind, uint16_t groupMask, const KxPropertyNode& node, EnabledFn enabled);
    bool addEnumItem(uint16_t groupMask, const KxPropertyNode& node, const EnumValue* table,
                     AvailableMaskFn available, EnabledFn enabled);
    bool addFloatItem(uint16_t groupMask, const KxPropertyNode& node, float minimum, float maximum,
                      EnabledFn enabled);
    bool addIntItem(uint16_t groupMask, const KxPropertyNode& node, int32_t minimum, int32_t maximum,
                    EnabledFn enabled);
    bool addBoolItem(uint16_t groupMask, const KxPropertyNode& node, EnabledFn enabled);
    Item* getItem(uint32_t index) const { return index < mItemCount ? mpItems[index] : nullptr; }
    uint32_t getItemCount() const { return mItemCount; }
    void setGroupDescription(uint16_t groupMask, const char* text);
    const char* getGroupDescription(uint32_t groupIndex) const;
    void loadConfigItems(uint16_t groupMask);
    void saveConfigItems();
    KxRegistry& getRegistry() { return mRegistry; }

    static const char* getGroupName(uint32_t groupIndex);   // in load order
    static uint16_t getGroupMaskAt(uint32_t groupIndex);

    // The window procedure; public for tests that drive messages.
    static intptr_t windowProc(plat::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

    bool mActive = false;
    bool mBackgroundMove = false;
    rect mWindowRect{};
    size mWindowSize{1280, 720};
    uint32_t mWindowStyle = 0xCA0000;
    size mMinSize{640, 360};
    size mMaxSize{4096, 4096};
    size mScreenSize{};
    plat::NamedMutex* mMutex = nullptr;
    plat::Window* mHwnd = nullptr;
    plat::Window* mImeWindow = nullptr;
    void* mInstance = nullptr;
    int32_t mLanguage = 20;
    uint32_t mFramesRun = 0;   // idle-pass frames, for the loop's tests

private:
    bool createMainWindow(const char* title, const char* windowClass);
    void deleteItems();
    void listConfigGroups(KxPropertyList* list, uint16_t openType, uint16_t closeType, bool menu) const;
    intptr_t handleMessage(plat::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

    KxRegistry mRegistry;
    Item* mpItems[kMaxItems] = {};
    uint32_t mItemCount = 0;
    char mDescriptions[kGroupCount][kDescriptionSize] = {};
    sMain* mpMain = nullptr;
};

sApp* IApp();

// The language code of a Windows language identifier.
int32_t languageCodeOf(uint16_t languageId);
