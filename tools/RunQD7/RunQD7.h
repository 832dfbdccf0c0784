// The power-on launcher: the firmware sender, the backup dump tool and the
// game, one after the other, each to its end.
#pragma once

int runQd7Main();
