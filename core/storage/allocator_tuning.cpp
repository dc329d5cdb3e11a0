#include "storage/allocator_tuning.h"

namespace vorsel {

std::optional<std::string> allocatorTunablesFor(const char* current) {
  const std::string_view now = current ? current : "";
  if (now.find("glibc.malloc.hugetlb") != std::string_view::npos) return std::nullopt;
  std::string value(kAllocatorTunables);
  if (!now.empty()) value.append(":").append(now);
  return value;
}

std::optional<std::string> tunablesWithoutOurs(const char* current) {
  std::string_view now = current ? current : "";
  if (now.starts_with(kAllocatorTunables)) {
    now.remove_prefix(kAllocatorTunables.size());
    if (now.starts_with(':')) now.remove_prefix(1);
  }
  if (now.empty()) return std::nullopt;
  return std::string(now);
}

}  // namespace vorsel
