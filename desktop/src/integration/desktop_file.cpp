/*
 * Parses desktop entry text into lines that each keep their raw text, their group and, for
 * key=value lines, their key. Because of this, text() writes back unchanged everything set() did
 * not touch. get and set match by group and exact key, unescaping on read and escaping on write.
 * splitExec splits an unescaped Exec value into arguments, and replaceFile writes a file
 * atomically through a renamed temporary.
 */
#include "integration/desktop_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vorsel::host {

namespace {

bool isKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// "Key" or "Key[locale]" before the "=", spaces around it allowed; the key, or nothing.
std::optional<std::string> keyOf(std::string_view line) {
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view key = line.substr(0, eq);
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  if (key.empty()) return std::nullopt;
  std::size_t i = 0;
  while (i < key.size() && isKeyChar(key[i])) ++i;
  if (i == 0) return std::nullopt;
  // Anything after the key characters must be a locale suffix: "Name[ru] " yields "Name[ru]",
  // while "Na me" and "Name[ru" are rejected.
  if (i < key.size()) {
    if (key[i] != '[' || key.back() != ']') return std::nullopt;
  }
  return std::string(key);
}

std::string_view valueOf(std::string_view line) {
  // Called only on key lines, so an '=' is always present.
  std::string_view v = line.substr(line.find('=') + 1);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  return v;
}

std::string unescapeValue(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A lone trailing backslash and unknown escapes such as "\;" are kept as written; "a\sb"
    // becomes "a b".
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char next = v[++i];
    switch (next) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        out += '\\';
        out += next;
    }
  }
  return out;
}

std::string escapeValue(std::string_view v) {
  std::string out = platform::escapeDesktopString(v);
  // A leading space would be eaten by the reader.
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

}  // namespace

std::optional<DesktopFile> DesktopFile::parse(std::string_view text) {
  DesktopFile file;
  std::string group;
  bool sawGroup = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // CRLF lines are read, but text() writes every line back with a plain newline.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    Line l{std::string(line), group, {}};
    std::string_view trimmed = line;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
    if (trimmed.empty() || trimmed.front() == '#') {
      // blank or comment
    } else if (trimmed.front() == '[') {
      // A header needs at least one character between the brackets, so "[]" fails the whole parse.
      if (trimmed.back() != ']' || trimmed.size() < 3) return std::nullopt;
      group = std::string(trimmed.substr(1, trimmed.size() - 2));
      if (!sawGroup && group != kDesktopEntryGroup) return std::nullopt;
      sawGroup = true;
      l.group = group;
    } else {
      auto key = keyOf(line);
      // A key line before any group, or a line that is neither blank, comment, header nor key,
      // makes the whole text invalid.
      if (!key || !sawGroup) return std::nullopt;
      l.key = *key;
    }
    file.lines_.push_back(std::move(l));
  }
  if (!sawGroup) return std::nullopt;
  return file;
}

std::optional<std::string> DesktopFile::get(std::string_view key, std::string_view group) const {
  for (const auto& l : lines_)
    if (l.group == group && l.key == key) return unescapeValue(valueOf(l.text));
  return std::nullopt;
}

void DesktopFile::set(std::string_view key, std::string_view value, std::string_view group) {
  Line line{std::string(key) + "=" + escapeValue(value), std::string(group), std::string(key)};
  std::optional<std::size_t> lastOfGroup;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].group != group) continue;
    // The line is rewritten as Key=value, dropping any spaces around the '='. Later duplicates of
    // the key stay in place.
    if (lines_[i].key == key) {
      lines_[i] = std::move(line);
      return;
    }
    // Trailing blank lines of a group stay after the added key.
    if (!lines_[i].text.empty()) lastOfGroup = i;
  }
  // In "[Desktop Entry]", "Name=x", "", "[Other]", a new key goes after Name=x, which leaves the
  // blank line before [Other].
  if (lastOfGroup) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*lastOfGroup + 1), std::move(line));
    return;
  }
  // A blank separator is added before a new group unless the file already ends with one.
  if (!lines_.empty() && !lines_.back().text.empty()) lines_.push_back({"", lines_.back().group, {}});
  lines_.push_back({"[" + std::string(group) + "]", std::string(group), {}});
  lines_.push_back(std::move(line));
}

std::string DesktopFile::text() const {
  std::string out;
  for (const auto& l : lines_) out += l.text + "\n";
  return out;
}

std::optional<std::vector<std::string>> splitExec(std::string_view exec) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false, quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        current += exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (inArg) args.push_back(std::move(current));
      current.clear();
      inArg = false;
    } else if (c == '"') {
      // A quote marks an argument even when nothing follows, so "" yields one empty argument.
      quoted = inArg = true;
    } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
      current += '%';
      ++i;
      inArg = true;
    } else {
      current += c;
      inArg = true;
    }
  }
  if (quoted) return std::nullopt;
  if (inArg) args.push_back(std::move(current));
  // A value of only spaces has no arguments and counts as invalid.
  if (args.empty()) return std::nullopt;
  return args;
}

std::optional<std::string> readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool replaceFile(const std::string& path, std::string_view text) {
  std::string temporary = path + ".vorsel-new";
  struct stat old{};
  // The mode comes from the existing file, or is 0644 for a new one.
  mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // fchmod sets the mode exactly, because open applies the umask and leaves a leftover temporary's
  // mode unchanged.
  bool ok = ::fchmod(fd, mode) == 0;
  std::size_t written = 0;
  while (ok && written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n <= 0) ok = false;
    else written += static_cast<std::size_t>(n);
  }
  // Syncing before the rename keeps the name from ever pointing at partly written content. A
  // failed close also counts as failure.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // The temporary sits beside the target, so the rename replaces it in one step. On any failure
  // the temporary is removed and the old file stays.
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace vorsel::host
