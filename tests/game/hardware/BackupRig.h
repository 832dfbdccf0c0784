// A backup unit on its move line over the emulated card, stepped frame by
// frame as the main system would: unit passes, then the commit. The station
// test rig steps the same one.
#pragma once
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitBackupQuorv2.h"
#include "sim/cabinet/StationCabinet.h"

#include "tests/support/CardFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <unistd.h>

using BackupRig = sim::CardBackup;
