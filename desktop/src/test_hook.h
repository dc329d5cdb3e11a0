// The test hook: when $VORSEL_CONTROL_SOCKET names a path, the program listens there for one JSON
// request per line and answers one JSON line, so window tests observe and drive real windows
// without reading the screen. Requests:
//   {"op":"state"}                                 windows (with X window ids), launches, efficiency mode
//   {"op":"call","window":L,"message":{...}}       a bridge call made from inside window L's page
//   {"op":"eval","window":L,"script":S}            runs S (an async function body) in L's page
//   {"op":"close","window":L}                      a close request, as from the title bar
//   {"op":"quick"}                                 shows the quick-add window as its shortcut does
//   {"op":"dialog"}                                the save dialog's proposed name, or null
//   {"op":"dialog_finish","path":P|null}           completes the save dialog (null cancels)
//   {"op":"quit"}
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace vorsel::host {

class WindowSet;

class TestHook {
 public:
  // Listens at `socketPath` (mode 0600). Requests run on the GTK thread.
  static std::unique_ptr<TestHook> start(const std::filesystem::path& socketPath, WindowSet& windows,
                                         std::function<void()> quit);
  ~TestHook();

  struct State;

 private:
  TestHook() = default;
  std::unique_ptr<State> state_;
};

}  // namespace vorsel::host
