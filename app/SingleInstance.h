#pragma once
// One running copy of the program at a time.

// Creates the program's named mutex and keeps it for the life of the process. False when
// another process (or an earlier call) already holds one of that name.
bool AcquireSingleInstance();
