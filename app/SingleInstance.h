#pragma once
// One running copy of the program at a time.

// Creates the program's named mutex and keeps it until ReleaseSingleInstance. False when
// another process (or an earlier call) already holds one of that name.
bool AcquireSingleInstance();

// Lets the next copy start: the program's end calls it before it waits for its last writes.
void ReleaseSingleInstance();
