/*
 * Applies the chosen app icon variant: it writes the variant's embedded PNGs into the app data
 * folder, hands a tray icon to subscribers, and sets the Icon key of desktop entries whose Exec
 * runs this program. choose drives everything: it records the variant, calls listeners at once,
 * then starts a thread that scans the shortcut roots with updateShortcutIcons. A generation
 * counter lets only the newest choice scan, and updaterMutex_ keeps scans from overlapping. The
 * destructor joins every started thread.
 */
#include "integration/app_icons.h"

#include "integration/desktop_file.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

namespace vorsel::host {

namespace fs = std::filesystem;

namespace {

constexpr int kTraySize = 64;
constexpr int kShortcutDepth = 3;

bool writeBytes(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  return replaceFile(path.string(), bytes);
}

fs::path envDir(const char* name, const fs::path& fallback) {
  // Takes the variable only when it is set, non-empty and absolute; otherwise the fallback is
  // used.
  if (const char* v = std::getenv(name); v && *v && fs::path(v).is_absolute()) return v;
  return fallback;
}

// The desktop folder named in user-dirs.dirs (XDG_DESKTOP_DIR="$HOME/…"), if any.
std::optional<fs::path> userDesktopDir(const fs::path& config, const fs::path& home) {
  auto text = readText(config / "user-dirs.dirs");
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    constexpr std::string_view key = "XDG_DESKTOP_DIR=\"";
    if (!line.starts_with(key) || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // "$HOME/Desktop" becomes home / "Desktop": relative_path drops the leading slash so the join
    // does not replace home.
    if (value.starts_with("$HOME")) return home / fs::path(value.substr(5)).relative_path();
    if (fs::path(value).is_absolute()) return value;
  }
  return std::nullopt;
}

bool endsWithDesktop(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".desktop";
}

void collect(const fs::path& dir, int depth, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::directory_entry& e = *it;
    std::error_code kind;
    // Folder links are skipped so the scan cannot loop; links to entry files are still read.
    if (e.is_symlink(kind) && e.is_directory(kind)) continue;  // links to folders are not followed
    if (e.is_directory(kind)) {
      // Roots count as depth 1, so at most two levels of subfolders below a root are scanned.
      if (depth < kShortcutDepth) collect(e.path(), depth + 1, out);
    } else if (endsWithDesktop(e.path()) && e.is_regular_file(kind)) {
      out.push_back(e.path());
    }
  }
}

// The file an Exec's first argument names: itself when it holds a "/", else the first match on PATH.
std::optional<fs::path> commandFile(const std::string& command) {
  // A command holding a slash is taken as written; otherwise PATH is searched in order, skipping
  // empty entries.
  if (command.find('/') != std::string::npos) return fs::path(command);
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::istringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / command;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // Any error, such as a missing file, counts as a different file.
  bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

}  // namespace

bool isIconVariant(std::string_view name) {
  return std::find(kIconVariants.begin(), kIconVariants.end(), name) != kIconVariants.end();
}

std::vector<EmbeddedIcon> appIconImages(std::string_view name) {
  std::string_view variant = isIconVariant(name) ? name : kDefaultIcon;
  std::vector<EmbeddedIcon> out;
  for (const auto& icon : embeddedAppIcons())
    if (icon.variant == variant) out.push_back(icon);
  // Sorted smallest size first.
  std::sort(out.begin(), out.end(), [](const EmbeddedIcon& a, const EmbeddedIcon& b) { return a.size < b.size; });
  return out;
}

std::string_view appIconPng(std::string_view name, int size) {
  for (const auto& icon : appIconImages(name))
    if (icon.size == size) return icon.png;
  return {};
}

fs::path variantIconFile(const fs::path& appData, std::string_view name) {
  return appData / ("icon-" + std::string(name) + ".png");
}

std::vector<fs::path> shortcutRoots() {
  const char* homeEnv = std::getenv("HOME");
  fs::path home = homeEnv && *homeEnv ? fs::path(homeEnv) : fs::path();
  std::vector<fs::path> roots;
  fs::path data = envDir("XDG_DATA_HOME", home.empty() ? fs::path() : home / ".local" / "share");
  fs::path config = envDir("XDG_CONFIG_HOME", home.empty() ? fs::path() : home / ".config");
  if (!data.empty()) roots.push_back(data / "applications");
  if (!config.empty()) roots.push_back(config / "autostart");
  if (!home.empty()) {
    roots.push_back(home / "Desktop");
    if (auto desktop = userDesktopDir(config, home); desktop && *desktop != home / "Desktop" && *desktop != home)
      roots.push_back(*desktop);
  }
  return roots;
}

int updateShortcutIcons(const ShortcutIconJob& job) {
  std::vector<fs::path> files;
  for (const auto& root : job.roots) collect(root, 1, files);
  int saved = 0;
  std::set<fs::path> touched;
  for (const auto& file : files) {
    auto text = readText(file);
    if (!text) continue;
    auto entry = DesktopFile::parse(*text);
    if (!entry) continue;
    auto exec = entry->get("Exec");
    auto args = exec ? splitExec(*exec) : std::nullopt;
    if (!args) continue;
    auto command = commandFile(args->front());
    if (!command || !sameFile(*command, job.program)) continue;
    // Only arguments after the command count; "--notes" anywhere among them selects the notepad
    // icon.
    bool notes = std::find(args->begin() + 1, args->end(), "--notes") != args->end();
    const auto& icon = notes ? job.notepadIcon : job.appIcon;
    // Choosing the default writes no app icon file, so plain entries are left unchanged.
    if (!icon) continue;
    // Entries already naming the icon are not rewritten, so their folder's time is not touched for
    // them.
    if (entry->get("Icon") == icon->string()) continue;
    entry->set("Icon", icon->string());
    if (!replaceFile(file.string(), entry->text())) continue;
    ++saved;
    touched.insert(file.parent_path());
  }
  // Menus watch their folders: a new modification time makes them read the entries again.
  for (const auto& dir : touched) {
    std::error_code ec;
    fs::last_write_time(dir, fs::file_time_type::clock::now(), ec);
  }
  return saved;
}

AppIcons::AppIcons(fs::path appData, std::optional<fs::path> program, std::vector<fs::path> roots)
    : appData_(std::move(appData)), program_(std::move(program)), roots_(std::move(roots)) {}

AppIcons::~AppIcons() { waitForUpdaters(); }

void AppIcons::choose(std::string_view name) {
  current_ = isIconVariant(name) ? std::string(name) : std::string(kDefaultIcon);

  std::optional<fs::path> appIcon;
  if (current_ != kDefaultIcon) {
    fs::path file = variantIconFile(appData_, current_);
    if (writeBytes(file, appIconPng(current_, 256))) appIcon = file;
  }
  TrayIcon tray = trayIcon();
  // Iterates a copy of the map, so a listener may unsubscribe during its call.
  for (auto& [id, listener] : std::map(listeners_)) listener(tray);

  if (!program_) return;
  ShortcutIconJob job{*program_, appIcon, std::nullopt, roots_};
  fs::path notepad = appData_ / kNotepadIconFileName;
  std::error_code ec;
  if (fs::is_regular_file(notepad, ec)) job.notepadIcon = notepad;

  // The counter is raised under the same lock the threads read it with, so each check sees the
  // newest generation.
  std::lock_guard lock(threadsMutex_);
  std::uint64_t generation = ++generation_;
  threads_.emplace_back([this, job = std::move(job), generation] {
    // Scans run one at a time. A thread that waited behind an older scan checks its generation
    // again and quits if a later choice exists.
    std::lock_guard running(updaterMutex_);
    {
      std::lock_guard check(threadsMutex_);
      if (generation != generation_) return;  // a later choice does the work
    }
    updateShortcutIcons(job);
  });
}

TrayIcon AppIcons::trayIcon() const {
  TrayIcon icon;
  icon.themePath = appData_ / "tray";
  icon.name = "vorsel-" + current_;
  icon.file = icon.themePath / (icon.name + ".png");
  std::error_code ec;
  // The tray PNG is written once per variant; an existing file is reused.
  if (!fs::exists(icon.file, ec)) writeBytes(icon.file, appIconPng(current_, kTraySize));
  return icon;
}

std::function<void()> AppIcons::subscribe(std::function<void(const TrayIcon&)> listener) {
  std::uint64_t id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  // The closure captures this and erases only this listener's id.
  return [this, id] { listeners_.erase(id); };
}

void AppIcons::waitForUpdaters() {
  std::vector<std::thread> running;
  {
    std::lock_guard lock(threadsMutex_);
    // Joins happen outside threadsMutex_: each running thread takes that mutex to check its
    // generation and would otherwise block the join forever.
    running.swap(threads_);
  }
  for (auto& t : running)
    if (t.joinable()) t.join();
}

}  // namespace vorsel::host
