// How areas and sub-areas reach the screens' wipe managers: the centre's
// and the four stations', held by the cabinet's managers. A test rig may
// stand in its own managers.
#pragma once
#include <cstdint>

class cHvtUnitWipeManagerBase;

class QdScreenWipes {
public:
    static constexpr int32_t kCentre = -1;   // screens 0-3 are the stations

    virtual ~QdScreenWipes() = default;
    // Null while the screen has no wipe manager.
    virtual cHvtUnitWipeManagerBase* getManager(int32_t screen) = 0;
    // The open and close pattern numbers of the next wipe of the screen.
    virtual void setPatterns(int32_t screen, uint32_t open, uint32_t close) = 0;

    // The cabinet's, or the one a test put in (null puts the cabinet's back).
    static QdScreenWipes* get();
    static void setForTest(QdScreenWipes* wipes);
};

// Busy: a close requested, or the wipe between open and covered. A screen
// without a manager is still.
bool isScreenWipeBusy(int32_t screen);
// Uncovers a covered screen: false until its wipe accepts.
bool openScreenWipe(int32_t screen);
// Sets the patterns and asks the manager for its wipe: false while a wipe
// exists or the screen has no manager.
bool startScreenWipe(int32_t screen, uint32_t open, uint32_t close);
