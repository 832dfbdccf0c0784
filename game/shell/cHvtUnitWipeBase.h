// Screen wipes: a wipe covers a screen while what is behind it changes and
// uncovers it again; its manager, one per screen, creates it, closes it,
// and removes it once an area has opened it again.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cHvtUnitWipeBase : public cUnit {
    KX_DECLARE_CLASS(cHvtUnitWipeBase, cUnit)
public:
    enum : uint32_t {
        WIPE_OPEN = 0,       // the screen is visible
        WIPE_COVERED = 1,    // fully covered
        WIPE_OPENING = 2,
        WIPE_CLOSING = 3,
        WIPE_NOT_STARTED = 4,   // set by the concrete wipes' constructors
    };

    cHvtUnitWipeBase() = default;

    void start() override { mWipeState = WIPE_OPEN; }

    // What every concrete wipe implements. It sets the state to covered
    // when its covering is done and to open when its uncovering is.
    virtual bool isReady() = 0;
    virtual bool startOpening() = 0;
    virtual bool startClosing() = 0;
    virtual void hideNow() = 0;

    // Uncovering from covered, covering from open; refused in any other
    // state or when the wipe does not accept, leaving everything as it was.
    static bool beginOpen(cHvtUnitWipeBase* wipe);
    static bool beginClose(cHvtUnitWipeBase* wipe);

    uint32_t mWipeState = WIPE_NOT_STARTED;
};

class cHvtUnitWipeManagerBase : public cUnit {
    KX_DECLARE_CLASS(cHvtUnitWipeManagerBase, cUnit)
public:
    enum : uint32_t {
        MANAGER_IDLE = 0,
        MANAGER_CLOSE_REQUESTED = 2,
        MANAGER_CLOSING = 3,
        MANAGER_COVERED_PASSING = 4,
        MANAGER_OPENING = 5,
        MANAGER_OPENED = 6,
        MANAGER_COVERED = 7,
    };
    static constexpr uint32_t kWipeLine = 8;

    cHvtUnitWipeManagerBase() = default;

    void start() override {}
    void move() override;   // the manager's step

    // The concrete manager creates the wipe of its open pattern on the
    // wipe line with its draw views, keeps it and requests the close;
    // false while a wipe exists.
    virtual bool startWipe() = 0;

    // Busy while a close is requested or the wipe is between open and covered.
    bool isBusy() const;

    cHvtUnitWipeBase* mpWipe = nullptr;
    uint32_t mManagerState = MANAGER_IDLE;
};
