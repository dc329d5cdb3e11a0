/*
 * Decides which stored page a fresh window opens, which paths are remembered, and the signed-out
 * route. isRestorablePage is the gate for both pageToRestore and rememberPage, so only the fixed
 * pages or a project path with a word-or-dash id is ever stored or restored.
 */
#include "frame/frame.h"

#include "session/session_state.h"

namespace vorsel {

namespace {

constexpr std::string_view kPages[] = {"today", "inbox", "upcoming", "calendar", "notes", "logbook", "trash", "settings"};
constexpr std::string_view kProjects = "projects/";

// ASCII letters only; any byte of a multi-byte character fails.
bool isWordOrDash(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

bool isRestorablePage(std::string_view path) {
  if (!path.starts_with('/')) return false;
  // Only a whole match counts: "/today/" matches no page and lacks the projects prefix.
  std::string_view rest = path.substr(1);
  for (std::string_view page : kPages)
    if (rest == page) return true;
  if (!rest.starts_with(kProjects)) return false;
  std::string_view id = rest.substr(kProjects.size());
  // "/projects/" with no id is rejected.
  if (id.empty()) return false;
  for (char c : id)
    if (!isWordOrDash(c)) return false;
  return true;
}

std::optional<std::string> pageToRestore(std::string_view path, std::string_view search, std::string_view hash,
                                         bool firstLoad, const std::optional<std::string>& stored) {
  // Checked before firstLoad: "quick-add" anywhere in the query blocks a restore on any load.
  if (search.find("quick-add") != std::string_view::npos) return std::nullopt;
  if (!firstLoad) return std::nullopt;
  // "?" or "#" alone still count as present: the address asked for something.
  if (!search.empty() || !hash.empty()) return std::nullopt;
  if (path != "/" && path != "/today") return std::nullopt;
  // A stored page equal to the current path needs no replacement.
  if (!stored || *stored == path || !isRestorablePage(*stored)) return std::nullopt;
  return *stored;
}

bool rememberPage(LocalKeyStore& local, std::string_view path) {
  if (!isRestorablePage(path)) return false;
  // An unchanged value skips the write and still reports success.
  if (local.get(frame_keys::kLastPage) == std::optional<std::string>(path)) return true;
  return local.set(frame_keys::kLastPage, std::string(path));
}

std::string signedOutRoute(const LocalKeyStore* local) {
  if (local) {
    // The flag must be exactly "1"; any cached session user also sends the user to sign-in. With
    // no store, the route is "/signup".
    if (local->get(session_keys::kHadAccount) == std::optional<std::string>("1")) return "/signin";
    if (local->get(session_keys::kSessionUser)) return "/signin";
  }
  return "/signup";
}

}  // namespace vorsel
