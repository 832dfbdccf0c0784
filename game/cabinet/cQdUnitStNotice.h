// A station's notices: short text presentations (an event word, the medals
// just won, a JP step, a countdown) that play their layout's begin, loop
// and end through a fixed sequence, hold for a minimum time and can drive
// a linked sync item in step. Each station has one notice unit, which
// shows at most one notice at a time and removes it once it has finished.
#pragma once
#include "engine/core/KxString.h"
#include "game/cabinet/cQdUnitSatelliteObject.h"

#include <cstdint>

class cResource;
class cUnitGuiEx;
class cQdUnitStSyncItem;
class rGUI;

class cQdUnitStNoticeObject : public cQdUnitSatelliteObject {
    KX_DECLARE_CLASS(cQdUnitStNoticeObject, cQdUnitSatelliteObject)
public:
    enum : int32_t {
        STATE_NOTHING = -1,
        STATE_CONSTRUCTED = 0,
        STATE_BEGIN = 1,
        STATE_LOOP = 2,
        STATE_WAITING = 3,
        STATE_END = 4,
        STATE_FINISHED = 5,
    };

    void createPropertyList(KxPropertyList* list) override;
    KxDTI* getParentDTI() override;
    void kill() override;
    virtual bool requestClose() { return true; }

    cQdUnitStSyncItem* mpLinked = nullptr;
    int32_t mState = STATE_CONSTRUCTED;
    int32_t mValue = 0;
    cUnitGuiEx* mpLayout = nullptr;   // of the subclass that shows one

protected:
    cQdUnitStNoticeObject() = default;
    // Forgets the linked item once it is no longer alive.
    void dropDeadLink();
};

// The layout and the animation base that the standard and the medal
// notice take before they start.
class QdNoticeLayout {
public:
    QdNoticeLayout() = default;
    QdNoticeLayout(const QdNoticeLayout&) = delete;
    QdNoticeLayout& operator=(const QdNoticeLayout&) = delete;
    ~QdNoticeLayout();
    // The layout gains a reference of its own; an empty name keeps the base.
    void set(rGUI* layout, const char* name);
    // The held layout, whose reference passes to the caller.
    rGUI* take();
    KxString anim(const char* suffix) const;

    KxString mBase;
    rGUI* mpHeld = nullptr;
};

// What the standard and the medal notice share: the layout they are set
// up with and the close request. No record of its own.
class QdNoticeWithLayout : public cQdUnitStNoticeObject {
public:
    // Refused once the notice has left its constructed state.
    bool setup(rGUI* layout, const char* name);
    bool requestClose() override;

    QdNoticeLayout mLayout;
    uint8_t mCloseRequested = 0;
    int32_t mFrameCounter = 0;
};

class cQdUnitStNoticeStandard : public QdNoticeWithLayout {
    KX_DECLARE_CLASS(cQdUnitStNoticeStandard, QdNoticeWithLayout)
public:
    cQdUnitStNoticeStandard() = default;
    void start() override;
    void move() override;

    int32_t mHoldFrames = 90;
};

class cQdUnitStNoticeMedal : public QdNoticeWithLayout {
    KX_DECLARE_CLASS(cQdUnitStNoticeMedal, QdNoticeWithLayout)
public:
    static constexpr int32_t kMinimumFrames = 55;
    cQdUnitStNoticeMedal() = default;
    void start() override;
    void move() override;

    int32_t mShownCount = 0;
    int32_t mY = 0;   // 0 or 64
    uint8_t mCounting = 0;
};

// Plays one animation, named whole, once; no operation of the stations
// creates it, so it is made through its type record.
class cQdUnitStNoticeSingle : public cQdUnitStNoticeObject {
    KX_DECLARE_CLASS(cQdUnitStNoticeSingle, cQdUnitStNoticeObject)
public:
    cQdUnitStNoticeSingle() = default;
    ~cQdUnitStNoticeSingle() override;
    void start() override;
    void move() override;

    KxString mAnimName;
    rGUI* mpHeld = nullptr;
    int32_t mShownValue = 0;
};

class cQdUnitStNotice : public cQdUnitSatelliteObject {
    KX_DECLARE_CLASS(cQdUnitStNotice, cQdUnitSatelliteObject)
public:
    static constexpr uint32_t kObjectLine = 8;
    // Event kinds handled apart from the table.
    enum : int32_t { KIND_JP_STEP_M = 4, KIND_JP_STEP_P = 5, KIND_GET_ITEM = 17, KIND_COUNT_10 = 19, KIND_COUNT_3 = 20 };

    cQdUnitStNotice() = default;
    void createPropertyList(KxPropertyList* list) override;
    KxDTI* getParentDTI() override;
    void move() override;
    void kill() override;

    bool showEvent(int32_t kind, cQdUnitStSyncItem* linked);
    bool showMedalGet(int32_t count, bool autoClose, int32_t placement);
    bool setMedalCount(int32_t count);
    void showGuiNotice(cResource* layout, const char* name, int32_t bank, int32_t request, bool autoClose);
    bool closeNotice(bool force);
    bool isNoticeEnded() const;

    cQdUnitStNoticeObject* mpCurrent = nullptr;

private:
    // Gives the notice the station, the views and the linked item, puts it
    // on its line and keeps it; false (and the notice gone) when it cannot
    // be added.
    bool open(cQdUnitStNoticeObject* notice, cQdUnitStSyncItem* linked);
};
