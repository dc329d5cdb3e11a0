// How the C library's allocator is set up for reading a large account.
//
// Opening a replica parses every stored record on two threads: hundreds of thousands of small
// allocations. With glibc's defaults each thread's heap grows a few pages at a time and every 4 KiB
// page is faulted in on its own, which costs more than the parsing itself. Huge pages for the heap
// and a growth step of a whole thread heap (64 MiB of address space, used only as it is touched)
// make the same open three to four times faster (bench_replica prints both). Two heaps for all
// threads keep the huge pages from costing memory: a heap per thread held a 2 MiB page each.
// glibc reads these settings only when a process starts, from GLIBC_TUNABLES, so the program sets
// them by starting itself again at once — which costs a second loading of its libraries, so it
// does so only when an account stored on this device is large enough to gain more than that.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

inline constexpr std::string_view kAllocatorTunables =
    "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864:glibc.malloc.arena_max=2";

// From this size of the largest stored account on, the settings are worth a start-over (about
// 20,000 records; the start-over costs what opening some 10,000 records saves).
inline constexpr std::uintmax_t kTunedOpenFromBytes = std::uintmax_t{24} << 20;

// The GLIBC_TUNABLES value to start with, given the current one (null when unset): ours first, so
// that any of the same names the user set, which come after, win. Nothing when the current value
// already names the huge-page setting (ours or the user's own choice).
std::optional<std::string> allocatorTunablesFor(const char* current);

// The size of the largest account database (with its write-ahead log) in `dir`; 0 when none.
std::uintmax_t largestStoredAccount(const std::filesystem::path& dir);

// Gives the memory a large load has freed back to the system (the settings above keep up to a
// growth step of it otherwise). Does nothing where the C library has no such call.
void releaseFreedMemory();

// The GLIBC_TUNABLES value without ours in front (null when nothing else is left), for the
// programs this one starts: they keep the defaults, or the user's own settings.
std::optional<std::string> tunablesWithoutOurs(const char* current);

}  // namespace vorsel
