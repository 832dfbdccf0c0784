// How the party games' units find what they belong to: the running area
// (the top of the area stack), a station's sub-area through the station's
// line of that area, the station's manager and records, and the centre
// controller of the running area. No unit keeps its own reference to a
// centre controller.
#pragma once
#include <cstdint>

class cQdAreaBase;
class cQdUnitSubAreaBase;
class cQdUnitSatelliteManager;
class cQdBackupDataSatellite;
class cQdBackupDataCenter;
class cQdUnitSound;
class cQdUnitStTimer;
class cQdUnitPtJmpCenterCtrl;
class cQdUnitPtStgCenterCtrl;

namespace nQdParty {

// The area at the top of the area stack when it is a game area; else null.
cQdAreaBase* runningArea();
// The sub-area of the running area's line of the station; null outside 0-3.
cQdUnitSubAreaBase* stationSubArea(int32_t station);
cQdUnitSatelliteManager* manager(int32_t station);
cQdBackupDataSatellite* satRecord();
cQdBackupDataCenter* centreRecord();
cQdUnitSound* sound();
// A player is seated at the station (its in-play byte).
bool hasPlayer(int32_t station);
// The station's credit, above the ceiling set back to it.
uint16_t clampedCredit(int32_t station);
// Both lamps of the station to the value, unless its test mode runs.
void setLamps(int32_t station, int32_t value);
// The play-state code of the station in the game manager's statistics.
void setPlayState(int32_t station, int32_t code);
// The station's screen units, each when the station has it.
cQdUnitStTimer* stationTimer(int32_t station);
bool noticeOpen(int32_t station);
void endPrompt(int32_t station);
// The cockpit's game indicator: plays its loop, or stops.
void showIndicator(int32_t station, bool on);

// The running jump area's centre controller; null in any other area.
cQdUnitPtJmpCenterCtrl* jumpCentre();
// The shooting centre controller of the running area: the party shooting
// area's, or the one a jackpot area keeps; null in any other area.
cQdUnitPtStgCenterCtrl* shootingCentre();

} // namespace nQdParty
