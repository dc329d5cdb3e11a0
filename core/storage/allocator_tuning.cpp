/*
 * Builds and strips the GLIBC_TUNABLES value, finds the size of the largest stored account, and
 * hands freed heap memory back to the system where glibc allows it.
 */
#include "storage/allocator_tuning.h"

#include <algorithm>
#include <system_error>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vorsel {

std::optional<std::string> allocatorTunablesFor(const char* current) {
  const std::string_view now = current ? current : "";
  // Any huge-page setting already present means no new value, so the current one stands.
  if (now.find("glibc.malloc.hugetlb") != std::string_view::npos) return std::nullopt;
  std::string value(kAllocatorTunables);
  // Ours come first and the existing value follows after a colon: "X" becomes kAllocatorTunables +
  // ":X".
  if (!now.empty()) value.append(":").append(now);
  return value;
}

std::optional<std::string> tunablesWithoutOurs(const char* current) {
  std::string_view now = current ? current : "";
  // Only our exact prefix, with the colon after it, is removed; any other value is returned
  // unchanged.
  if (now.starts_with(kAllocatorTunables)) {
    now.remove_prefix(kAllocatorTunables.size());
    if (now.starts_with(':')) now.remove_prefix(1);
  }
  if (now.empty()) return std::nullopt;
  return std::string(now);
}


std::uintmax_t largestStoredAccount(const std::filesystem::path& dir) {
  std::error_code ec;
  std::uintmax_t largest = 0;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("vorsel-") || !name.ends_with(".sqlite3")) continue;
    std::error_code sizeError;
    std::uintmax_t size = it->file_size(sizeError);
    if (sizeError) continue;
    // The "-wal" log beside the database is added when it can be sized; a file whose own size
    // can't be read is skipped.
    std::uintmax_t log = std::filesystem::file_size(it->path().string() + "-wal", sizeError);
    if (!sizeError) size += log;
    largest = std::max(largest, size);
  }
  return largest;
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace vorsel
