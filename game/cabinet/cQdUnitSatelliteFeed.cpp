// The cockpit and telop feed arrives with the cockpit.
#include "game/cabinet/cQdUnitSatelliteManager.h"

void cQdUnitSatelliteManager::move() {}
void cQdUnitSatelliteManager::startPrompt(const char*) {}
void cQdUnitSatelliteManager::chooseTelop() {}
void cQdUnitSatelliteManager::disableTelop() {}
