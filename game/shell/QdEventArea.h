// The hand-over of a JP event to the area that plays it: the main area
// sets the centre's pending byte, and the event's area takes the centre's
// JP registrations once.
#pragma once

// Takes the centre's JP registrations once for the event the main area
// handed over (its pending byte set); false when none was pending.
bool takeHandedJpEntries();
