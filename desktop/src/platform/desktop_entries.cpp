/*
 * Writes freedesktop .desktop files and edits mimeapps.list text to register the program for MIME
 * types. The directory helpers resolve XDG base directories, falling back to the home directory.
 * formatDesktopEntry builds an entry from a DesktopEntry, running each Exec argument through
 * quoteExecArgument and then escapeDesktopString. addAssociation and removeAssociation split the
 * list into lines, use locate to find the group and key, change or insert lines, and join the
 * lines back. When nothing needs changing, they return the original text as it was.
 */
#include "platform/desktop_entries.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace vorsel::host::platform {

namespace fs = std::filesystem;

namespace {

fs::path homeDirectory() {
  // HOME is used only when it is absolute; otherwise the password database entry for the real user
  // id is tried.
  if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute()) return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A fixed buffer for the passwd strings; if the entry doesn't fit, getpwuid_r fails and an empty
  // path is returned.
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      fs::path(found->pw_dir).is_absolute()) {
    return found->pw_dir;
  }
  return {};
}

fs::path xdgDirectory(const char* variable, const char* fallbackUnderHome) {
  if (const char* set = std::getenv(variable); set && *set && fs::path(set).is_absolute()) return set;
  fs::path home = homeDirectory();
  // An empty home propagates, so callers get an empty path rather than a relative one.
  return home.empty() ? fs::path() : home / fallbackUnderHome;
}

// Any two-character argument starting with '%' counts, e.g. "%F" or "%u", and skips quoting and
// escaping.
bool isFieldCode(std::string_view argument) { return argument.size() == 2 && argument[0] == '%'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  // A final newline produces no trailing empty line: "a\nb\n" gives {"a","b"}, and "" gives no
  // lines.
  while (from < text.size()) {
    std::size_t nl = text.find('\n', from);
    if (nl == std::string_view::npos) nl = text.size();
    lines.emplace_back(text.substr(from, nl - from));
    from = nl + 1;
  }
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    out += line;
    // Every line, the last included, gets a newline, so a list without a final newline gains one
    // when rewritten.
    out += '\n';
  }
  return out;
}

bool isHeader(std::string_view line) {
  line = trim(line);
  // Only a trimmed line enclosed in brackets counts; comments and key lines never do.
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// The key of a "key=value" line, trimmed; empty for other lines.
std::string_view keyOf(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty() || t.front() == '#' || t.front() == '[') return {};
  auto eq = t.find('=');
  // "text/plain = a.desktop;" gives "text/plain"; a line without '=' gives an empty key.
  return eq == std::string_view::npos ? std::string_view() : trim(t.substr(0, eq));
}

std::vector<std::string> valuesOf(std::string_view line) {
  std::vector<std::string> values;
  // Everything after the first '=' is split on ';' with empty items dropped: "a.desktop;
  // ;b.desktop" gives {"a.desktop","b.desktop"}.
  std::string_view rest = trim(line.substr(line.find('=') + 1));
  while (!rest.empty()) {
    auto semi = rest.find(';');
    std::string_view item = trim(rest.substr(0, semi));
    if (!item.empty()) values.emplace_back(item);
    if (semi == std::string_view::npos) break;
    rest = rest.substr(semi + 1);
  }
  return values;
}

std::string listLine(std::string_view key, const std::vector<std::string>& values) {
  std::string line(key);
  line += '=';
  for (const auto& v : values) {
    line += v;
    // Every value, the last included, is followed by ';', as in "text/plain=a.desktop;b.desktop;".
    line += ';';
  }
  return line;
}

// header is unset when the group is absent, and key is then unset too; key is also unset when the
// group lacks it. end equals the line count when the group is the last one.
struct Located {
  std::optional<std::size_t> header;  // the group's header line
  std::size_t end = 0;                // one past the group's last line
  std::optional<std::size_t> key;     // the key's line inside the group
};

Located locate(const std::vector<std::string>& lines, std::string_view group, std::string_view key) {
  Located at;
  const std::string wanted = "[" + std::string(group) + "]";
  at.end = lines.size();
  // Only headers are looked at: the first exact "[group]" sets header, and the next header after
  // it closes the group. Headers before the match, and later repeats of the same group, are passed
  // over.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!isHeader(lines[i])) continue;
    if (at.header) {
      at.end = i;
      break;
    }
    if (trim(lines[i]) == wanted) at.header = i;
  }
  if (!at.header) return at;
  for (std::size_t i = *at.header + 1; i < at.end; ++i) {
    // Only the first line with that key inside the group is used; later duplicates are left alone.
    if (keyOf(lines[i]) == key) {
      at.key = i;
      break;
    }
  }
  return at;
}

}  // namespace

fs::path userApplicationsDirectory() {
  fs::path data = xdgDirectory("XDG_DATA_HOME", ".local/share");
  // An empty path stays empty, so callers never write into a relative "applications" directory.
  return data.empty() ? fs::path() : data / "applications";
}

fs::path userMimeAppsList() {
  fs::path config = xdgDirectory("XDG_CONFIG_HOME", ".config");
  return config.empty() ? fs::path() : config / "mimeapps.list";
}

std::optional<fs::path> programPath() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // Nothing is returned when /proc/self/exe can't be read or reads as empty.
  if (ec || self.empty()) return std::nullopt;
  return self;
}

std::string escapeDesktopString(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string quoteExecArgument(std::string_view argument) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument is quoted so it still counts as an argument and becomes a pair of double
  // quotes.
  bool quote = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : argument) {
    // Inside quotes only these four characters are backslash-escaped, while '%' is doubled whether
    // quoted or not: 50% off becomes "50%% off" with the quotes.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string execArgument(std::string_view argument) {
  if (isFieldCode(argument)) return std::string(argument);
  // Quoting comes first and string escaping second, so each backslash is doubled twice: a\b
  // becomes "a\\b" when quoted, then "a\\\\b" in the file.
  return escapeDesktopString(quoteExecArgument(argument));
}

std::string formatDesktopEntry(const DesktopEntry& entry) {
  // Type and Version, and Terminal=false below, are fixed; Exec is always written, and is empty
  // when entry.exec is empty.
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  out += "Name=" + escapeDesktopString(entry.name) + "\n";
  for (const auto& [locale, name] : entry.localizedNames) out += "Name[" + locale + "]=" + escapeDesktopString(name) + "\n";
  if (!entry.comment.empty()) out += "Comment=" + escapeDesktopString(entry.comment) + "\n";
  std::string exec;
  for (const auto& argument : entry.exec) {
    if (!exec.empty()) exec += ' ';
    exec += execArgument(argument);
  }
  out += "Exec=" + exec + "\n";
  if (!entry.icon.empty()) out += "Icon=" + escapeDesktopString(entry.icon) + "\n";
  out += "Terminal=false\n";
  if (!entry.wmClass.empty()) out += "StartupWMClass=" + escapeDesktopString(entry.wmClass) + "\n";
  auto list = [&out](std::string_view key, const std::vector<std::string>& items) {
    if (items.empty()) return;
    out += key;
    out += '=';
    // Items are string-escaped and each is followed by ';'; an empty list omits the key entirely.
    for (const auto& item : items) out += escapeDesktopString(item) + ";";
    out += '\n';
  };
  list("MimeType", entry.mimeTypes);
  list("Categories", entry.categories);
  return out;
}

std::string addAssociation(std::string_view list, std::string_view group, std::string_view mimeType,
                           std::string_view desktopId, bool first) {
  std::vector<std::string> lines = splitLines(list);
  Located at = locate(lines, group, mimeType);
  const std::string id(desktopId);
  if (!at.header) {
    // A blank line separates the previous last group from the new one; an empty file gets the
    // header on its first line.
    if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + std::string(group) + "]");
    lines.push_back(listLine(mimeType, {id}));
    return joinLines(lines);
  }
  if (!at.key) {
    // A new key goes right after the header, ahead of the group's existing keys.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*at.header + 1), listLine(mimeType, {id}));
    return joinLines(lines);
  }
  std::vector<std::string> values = valuesOf(lines[*at.key]);
  const bool present = std::find(values.begin(), values.end(), id) != values.end();
  // When the id is already present and either order doesn't matter or it already leads, the input
  // is returned untouched rather than re-joined.
  if (present && (!first || values.front() == id)) return std::string(list);
  // Removing before reinserting moves an existing id, so first=true turns "a;v;" into "v;a;"; it
  // also collapses duplicate copies of the id.
  std::erase(values, id);
  if (first) {
    values.insert(values.begin(), id);
  } else {
    values.push_back(id);
  }
  lines[*at.key] = listLine(mimeType, values);
  return joinLines(lines);
}

std::string removeAssociation(std::string_view list, std::string_view group, std::string_view mimeType,
                              std::string_view desktopId) {
  std::vector<std::string> lines = splitLines(list);
  Located at = locate(lines, group, mimeType);
  // An absent group or key leaves the text as it was.
  if (!at.key) return std::string(list);
  std::vector<std::string> values = valuesOf(lines[*at.key]);
  // When the list holds no copy of the id, the original text is returned as well.
  if (std::erase(values, std::string(desktopId)) == 0) return std::string(list);
  if (values.empty()) {
    // A list emptied of its last id loses the whole key line; the group header stays, even if the
    // group is now empty.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at.key));
  } else {
    lines[*at.key] = listLine(mimeType, values);
  }
  return joinLines(lines);
}

}  // namespace vorsel::host::platform
