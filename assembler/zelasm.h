// The assembler run, callable in-process (the fuzz target does).
#pragma once

// The room a run's state takes: large, so it is on the heap, not the
// stack. A caller that runs zelasm again and again (the fuzz target) makes
// one and passes it to each run, which still starts from a state of its
// own, so that the system does not map and fault in a megabyte a run.
struct RunRoom;
RunRoom* run_room_make();

// Runs zelasm with the command line `argv` (argv[0] the program name) in
// `room`; returns the exit status.
int zelasm(int argc, char** argv, RunRoom& room);

// The same in a room of its own.
int zelasm(int argc, char** argv);
