// How the C library's allocator is set up for reading a large account.
//
// Opening a replica parses every stored record on two threads: hundreds of thousands of small
// allocations. With glibc's defaults each thread's heap grows a few pages at a time and every 4 KiB
// page is faulted in on its own, which costs more than the parsing itself. Huge pages for the heap
// and a growth step of a whole thread heap (64 MiB of address space, used only as it is touched)
// make the same open three to four times faster (bench_replica prints both). Two heaps for all
// threads keep the huge pages from costing memory: a heap per thread held a 2 MiB page each, 20 MB
// more resident on an empty account, against about 2 MB with two. glibc reads these settings only
// when a process starts, from GLIBC_TUNABLES, so the program sets them for itself by starting again
// at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

inline constexpr std::string_view kAllocatorTunables =
    "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864:glibc.malloc.arena_max=2";

// The GLIBC_TUNABLES value to start with, given the current one (null when unset): ours first, so
// that any of the same names the user set, which come after, win. Nothing when the current value
// already names the huge-page setting (ours or the user's own choice).
std::optional<std::string> allocatorTunablesFor(const char* current);

// The GLIBC_TUNABLES value without ours in front (null when nothing else is left), for the
// programs this one starts: they keep the defaults, or the user's own settings.
std::optional<std::string> tunablesWithoutOurs(const char* current);

}  // namespace vorsel
