// The backup dump tool: copies the card's SRAM and the game's message log
// into the folder QD7 of the first removable drive, with a log of the run
// on drive D.
#pragma once

// Always 0.
int getKrd700Main();
