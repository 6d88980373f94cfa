#pragma once
// The allocator settings the core runs with. Converting a large subscription builds a few hundred
// megabytes of short-lived heap; every fresh 4 KiB page costs a page fault, which on a virtual
// machine made the first conversion after a start twice as slow as the ones after it. One heap for
// all threads, grown 32 MiB at a time and backed by transparent huge pages where the system allows
// them on request, takes most of that cost away. glibc reads these settings from the environment
// only when a program starts, so the core starts itself once more with them.

namespace quorvane::refcore {

// Replaces this process with the same program and arguments under the heap settings, once; in
// the second start it puts the environment back as it was, so the programs the core runs do not
// inherit the settings, and returns. Returns at once with another C library or when the restart
// fails.
void restartWithHeapSettings(char **argv);

} // namespace quorvane::refcore
