// The program's time scale: how many times faster its own waits run, so that test environments
// can run the player's clock faster, as the local station's TIME_SCALE runs its own.
// Leaves out: the waits themselves (each part scales its own).
#pragma once

// How many times faster the program's own waits run (the stream watchdog's outage judgments and
// back-off, the crash pause): ORMELUND_TIME_SCALE, a whole number from 1 to 100 that test
// environments set, as the local station's TIME_SCALE runs its clock faster; 1 otherwise.
int ProgramTimeScale();
