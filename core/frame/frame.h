// The main window's frame rules: which page a fresh window restores, which pages are remembered as
// the last page, and where a signed-out user is sent.
//
// The last page is kept in local storage under "vorsel-last-page". It is restored only on the first
// load of a window (its session storage has no "vorsel-opened" yet), only when the address has no
// query and no fragment and shows "/" or "/today", and only when the stored path is one of the
// restorable pages: "/today", "/inbox", "/upcoming", "/calendar", "/notes", "/logbook", "/trash",
// "/settings", or "/projects/" followed by letters, digits, underscores or dashes. The quick-add
// window never restores anything.
//
// Pure functions over their arguments; safe on any thread.
#pragma once

#include "prefs/local_keys.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

namespace frame_keys {
inline constexpr std::string_view kLastPage = "vorsel-last-page";
}  // namespace frame_keys

// True when `path` is a whole restorable page path (see above).
bool isRestorablePage(std::string_view path);

// What a window's first address is replaced with before its router starts, or nothing.
//   path, search, hash: the address as loaded ("/today", "?x", "#y"; empty when absent)
//   firstLoad: the window's session storage had no "vorsel-opened"
//   stored: the stored last page, if any
std::optional<std::string> pageToRestore(std::string_view path, std::string_view search, std::string_view hash,
                                         bool firstLoad, const std::optional<std::string>& stored);

// Remembers `path` as the last page when it is restorable; true when it was stored.
bool rememberPage(LocalKeyStore& local, std::string_view path);

// Where a signed-out user goes: "/signin" when an account was ever used on this device (a cached
// user or "vorsel:had-account" = "1"), else "/signup".
std::string signedOutRoute(const LocalKeyStore* local);

}  // namespace vorsel
