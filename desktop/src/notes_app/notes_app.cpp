/*
 * Joins the notepad's text windows to the window host and the bridge: files_ keeps one entry per
 * text-window label, holding its path and dirty flag, and NotesApp opens, presents and closes
 * windows around those entries. commands() gives the pages file reads and writes on the pool, and
 * dialog-driven open and save whose answers hop back to the pool. It also gives window state and
 * closing on the UI thread, and switching the mode through the notepad functions. A poisoned file
 * table (TextFilesPoisoned) is mostly swallowed so windows can still open and close, while
 * commands turn failures into text replies.
 */
#include "notes_app/notes_app.h"

#include "app_identity.h"
#include "command_rules.h"
#include "text_window/text_window.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

namespace vorsel::host {

namespace fs = std::filesystem;

namespace {

// Runs `f`; the text of the way it failed, if it did.
template <class F>
std::optional<std::string> failureOf(F&& f) {
  // Catches in this order: text-file errors, a poisoned table, native errors, then any
  // std::exception; other throws propagate.
  try {
    f();
    return std::nullopt;
  } catch (const TextFileError& e) {
    return e.text;
  } catch (const TextFilesPoisoned&) {
    return std::string(kPoisonedLock);
  } catch (const NativeError& e) {
    return e.text;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

// Answers with what `f` returns, or with the text of the way it failed.
template <class F>
void answer(const Reply& reply, F&& f) {
  json::value result;
  // On failure the success reply is skipped, so each call replies once; result stays null until f
  // returns.
  if (auto error = failureOf([&] { result = f(); })) return reply(Outcome::failure(*error));
  reply(Outcome::success(std::move(result)));
}

std::string textArg(const BridgeCall& call, std::string_view key, bool required) {
  const json::value* v = call.args.if_contains(key);
  // A present non-string value counts as absent; a required one missing throws NativeError, which
  // failureOf turns into "expected text".
  if (v && v->is_string()) return std::string(v->get_string());
  if (required) throw NativeError{"expected " + std::string(key)};
  return {};
}

}  // namespace

NotesApp::NotesApp(WindowHost& windows, NotesAppOptions options) : windows_(windows), options_(std::move(options)) {}

std::string NotesApp::openTextWindow(std::optional<fs::path> path) {
  std::string label;
  try {
    // The entry goes in before the window is created, so calls from the new page find it; a
    // poisoned table gives up with no window.
    label = files_.nextLabel();
    TextFileEntry entry;
    entry.path = path;
    files_.put(label, std::move(entry));
  } catch (const TextFilesPoisoned&) {
    std::fprintf(stderr, "Text window is unavailable: %s\n", std::string(kPoisonedLock).c_str());
    return {};
  }
  // The notepad icon is written again for every window, so a deleted one comes back.
  options_.pool([places = options_.places] { writeNotepadIcon(places); });
  const std::string title =
      path ? path->filename().string() + " — " + std::string(kProductName) : std::string(kProductName);
  if (auto error = windows_.createTextWindow(label, title)) {
    std::fprintf(stderr, "Text window is unavailable: %s\n", error->c_str());
    try {
      // The entry is dropped so no label stays without a window; the empty label tells callers
      // nothing opened.
      files_.remove(label);
    } catch (const TextFilesPoisoned&) {
    }
    return {};
  }
  return label;
}

void NotesApp::openNotepad() {
  try {
    // A clean untitled window is reused only when the host can present it; otherwise, or on a
    // poisoned table, a fresh untitled window opens.
    if (auto label = files_.cleanUntitled(); label && windows_.presentWindow(*label)) return;
  } catch (const TextFilesPoisoned&) {
  }
  openTextWindow(std::nullopt);
}

void NotesApp::openFiles(const std::vector<fs::path>& paths) {
  for (const auto& path : paths) {
    std::optional<std::string> showing;
    try {
      showing = files_.labelShowing(path);
    } catch (const TextFilesPoisoned&) {
    }
    // A path already shown brings that window forward; a poisoned lookup or a failed present opens
    // another window for it.
    if (showing && windows_.presentWindow(*showing)) continue;
    openTextWindow(path);
  }
}

bool NotesApp::quitAllowed() {
  std::vector<std::string> dirty;
  try {
    dirty = files_.dirtyLabels();
  } catch (const TextFilesPoisoned&) {
    // With a poisoned table the dirty state cannot be read, so quitting is allowed.
    return true;
  }
  // Each dirty window comes forward and receives the close event, so its page asks its save
  // question; quitting is allowed only when none is dirty.
  for (const auto& label : dirty) {
    windows_.presentWindow(label);
    windows_.emit(label, kTextCloseEvent, nullptr);
  }
  return dirty.empty();
}

void NotesApp::tabOpened(const std::string& label) {
  // Only labels starting with "txt-" get an empty entry, while tabClosed removes any label.
  if (!label.starts_with("txt-")) return;
  try {
    files_.put(label, {});
  } catch (const TextFilesPoisoned&) {
  }
}

void NotesApp::tabClosed(const std::string& label) {
  try {
    files_.remove(label);
  } catch (const TextFilesPoisoned&) {
  }
}

void NotesApp::registerAgainIfEnabled() {
  if (!notesAppEnabled(options_.places)) return;
  // The marker is checked on the calling thread; registration runs on the pool and its error is
  // dropped.
  options_.pool([places = options_.places] { (void)registerNotepad(places); });
}

std::vector<Command> NotesApp::commands() {
  // The calling window must have an entry; checked before any dialog opens.
  auto known = [this](const BridgeCall& call) {
    // Throwing TextFileError lets failureOf report an unknown window as kUnknownWindow.
    if (!files_.get(call.window)) throw TextFileError{std::string(kUnknownWindow)};
  };
  // Copies of the executors are captured by value because the dialog callbacks run after
  // commands() has returned.
  auto ui = options_.ui;
  auto pool = options_.pool;

  std::vector<Command> list{
      {"read_text_file", RunsOn::Pool,
       [this](BridgeCall& call, Reply reply) { answer(reply, [&] { return json::value(files_.read(call.window)); }); }},
      {"write_text_file", RunsOn::Pool,
       [this](BridgeCall& call, Reply reply) {
         answer(reply, [&] { return json::value(files_.write(call.window, textArg(call, "text", true))); });
       }},
      {"pick_text_file", RunsOn::Pool,
       [this, known, ui, pool](BridgeCall& call, Reply reply) {
         if (auto error = failureOf([&] { known(call); })) return reply(Outcome::failure(*error));
         WindowHost::TextFileDialog dialog{call.window, false, textArg(call, "filter", false), {}};
         windows_.chooseTextFile(dialog, [this, window = call.window, reply, ui, pool](WindowHost::DialogAnswer chosen) {
           if (chosen.error) return reply(Outcome::failure(*chosen.error));
           // A cancelled dialog answers null as success.
           if (!chosen.path) return reply(Outcome::success(nullptr));
           pool([this, window, reply, ui, path = *chosen.path] {
             answer(reply, [&]() -> json::value {
               // If the chosen file is already shown, that window is presented on the UI thread
               // and the reply is null; otherwise the file is read into the calling window.
               if (auto showing = files_.labelShowing(path)) {
                 ui([this, label = *showing] { windows_.presentWindow(label); });
                 return nullptr;
               }
               return files_.readInto(window, path);
             });
           });
         });
       }},
      {"save_text_file_as", RunsOn::Pool,
       [this, known, pool](BridgeCall& call, Reply reply) {
         std::string text;
         // The text is required before the dialog opens, so a missing text fails without showing
         // one.
         if (auto error = failureOf([&] {
               known(call);
               text = textArg(call, "text", true);
             })) {
           return reply(Outcome::failure(*error));
         }
         WindowHost::TextFileDialog dialog{call.window, true, textArg(call, "filter", false), textArg(call, "name", false)};
         // Held in a shared_ptr so the text is moved once and every copy of the callback shares
         // it.
         auto shared = std::make_shared<std::string>(std::move(text));
         windows_.chooseTextFile(dialog, [this, window = call.window, reply, pool, shared](WindowHost::DialogAnswer chosen) {
           if (chosen.error) return reply(Outcome::failure(*chosen.error));
           if (!chosen.path) return reply(Outcome::success(nullptr));
           pool([this, window, reply, shared, path = *chosen.path] {
             answer(reply, [&] { return json::value(files_.write(window, *shared, path)); });
           });
         });
       }},
      {"set_text_state", RunsOn::Ui,
       [this](BridgeCall& call, Reply reply) {
         const json::value* dirty = call.args.if_contains("dirty");
         try {
           // Dirty is set only by a boolean true; a missing or non-boolean value clears it, and
           // the title is set even when the table is poisoned.
           files_.update(call.window, [&](TextFileEntry& e) { e.dirty = dirty && dirty->is_bool() && dirty->get_bool(); });
         } catch (const TextFilesPoisoned&) {
         }
         windows_.setWindowTitle(call.window, textArg(call, "title", false));
         reply(Outcome::success(nullptr));
       }},
      {"close_text_window", RunsOn::Ui,
       [this](BridgeCall& call, Reply reply) {
         // Starting true means a poisoned table still destroys the window; only a known-missing
         // entry fails.
         bool had = true;
         try {
           had = files_.remove(call.window);
         } catch (const TextFilesPoisoned&) {
         }
         if (!had) return reply(Outcome::failure(kUnknownWindow));
         windows_.destroyWindow(call.window);
         reply(Outcome::success(nullptr));
       }},
      {"new_text_window", RunsOn::Ui,
       [this](BridgeCall&, Reply reply) {
         openTextWindow(std::nullopt);
         reply(Outcome::success(nullptr));
       }},
      {"open_notes_app", RunsOn::Ui,
       [this](BridgeCall&, Reply reply) {
         openNotepad();
         reply(Outcome::success(nullptr));
       }},
      {"notes_app_enabled", RunsOn::Ui,
       [this](BridgeCall&, Reply reply) { reply(Outcome::success(notesAppEnabled(options_.places))); }},
      {"set_notes_app", RunsOn::Ui,
       [this](BridgeCall& call, Reply reply) {
         const json::value* enabled = call.args.if_contains("enabled");
         // A missing or non-boolean "enabled" is rejected before any file is touched.
         if (!enabled || !enabled->is_bool()) return reply(Outcome::failure("expected enabled"));
         if (enabled->get_bool()) {
           if (auto error = enableNotesApp(options_.places)) return reply(Outcome::failure(*error));
           return reply(Outcome::success(true));
         }
         if (auto error = disableNotesApp(options_.places)) return reply(Outcome::failure(*error));
         // The notes window is hidden only after disabling succeeded, which fails only without a
         // settings folder.
         windows_.hideNotesWindow();
         reply(Outcome::success(false));
       }},
      {"open_text_defaults", RunsOn::Ui,
       [this](BridgeCall&, Reply reply) {
         if (auto error = makeNotepadDefaultForText(options_.places)) return reply(Outcome::failure(*error));
         reply(Outcome::success(nullptr));
       }},
  };

  // Engine calls are added only when both storage and clock are given; a VorselError replies with
  // its JSON, and other exceptions are wrapped with codes::kInternal.
  if (options_.storage && options_.clock) {
    for (auto& c : textWindowCalls(*options_.storage, *options_.clock)) {
      list.push_back({c.name, RunsOn::Engine, [run = c.run](BridgeCall& call, Reply reply) {
                        try {
                          reply(Outcome::success(run(call.args)));
                        } catch (const VorselError& e) {
                          reply(Outcome::failure(e.toJson()));
                        } catch (const std::exception& e) {
                          reply(Outcome::failure(VorselError(codes::kInternal, e.what()).toJson()));
                        }
                      }});
    }
  }
  return list;
}

}  // namespace vorsel::host
