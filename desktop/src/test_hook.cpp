/*
 * Serves the control socket's line protocol. start binds a Unix socket with owner-only
 * permissions, and an accept thread gives each connection its own session thread. Each session
 * reads a line, parses it and posts handle to the GTK thread with runOnGtkThread, then blocks on a
 * promise that handle's answer callback fulfils. That callback may fire later, as script calls do
 * through onScriptDone. Once the answer is written, a true "quit" field posts the quit function to
 * the GTK thread. The destructor stops the accept thread, wakes the sessions and detaches them.
 */
#include "test_hook.h"

#include "notes_app/notes_app.h"
#include "window_set.h"

#include <boost/json.hpp>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>
#include <vector>
#include <cstring>
#include <future>
#include <thread>

namespace vorsel::host {

namespace json = boost::json;

// Shared by the accept thread, every session thread and the destructor. mutex guards clients and
// sessions, which only grow. windows is dereferenced only inside handle, on the GTK thread.
struct TestHook::State {
  int fd = -1;
  std::mutex mutex;
  std::vector<int> clients;
  std::vector<std::thread> sessions;
  std::filesystem::path path;
  std::thread thread;
  WindowSet* windows = nullptr;
  std::function<void()> quit;
};

namespace {

using Answer = std::function<void(json::value)>;

// Allocated once per script run and handed to onScriptDone, which takes it back into a unique_ptr,
// so it is freed once the script ends, whether it succeeds or fails.
struct ScriptCall {
  Answer answer;
  bool rawString;  // the result is a string to hand back as it is
};

// Turns the finished script into {"result": …} or {"error": …}. undefined becomes null, and other
// values go through the JS engine's JSON conversion. With rawString, a string result is read as
// JSON text instead.
void onScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    call->answer(json::object{{"error", error ? error->message : "script failed"}});
    if (error) g_error_free(error);
    return;
  }
  json::value out;
  // A bridge reply is JSON text: the string {"ok":true} becomes that object, while hello does not
  // parse and is returned as the string "hello".
  if (call->rawString && jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    boost::system::error_code ec;
    out = json::parse(s ? s : "null", ec);
    if (ec) out = json::string(s ? s : "");
    g_free(s);
  } else if (jsc_value_is_undefined(value)) {
    out = nullptr;
  } else {
    char* s = jsc_value_to_json(value, 0);
    boost::system::error_code ec;
    out = json::parse(s ? s : "null", ec);
    g_free(s);
  }
  g_object_unref(value);
  call->answer(json::object{{"result", out}});
}

// args, when given, is a GVariant dictionary whose keys become variables of the function body (m
// for call). The ScriptCall's ownership passes to onScriptDone.
void runScript(WebKitWebView* view, const std::string& body, GVariant* args, bool rawString, Answer answer) {
  webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), args, nullptr,
                                                 nullptr, nullptr, onScriptDone, new ScriptCall{std::move(answer), rawString});
}

// Runs on the GTK thread and calls answer once per request. Every op answers at once except call
// and eval, which answer from onScriptDone. Missing or non-string fields read as empty strings.
void handle(TestHook::State& s, const json::object& req, Answer answer) {
  auto str = [&](const char* key) {
    const auto* v = req.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
  };
  std::string op = str("op");
  WindowSet& w = *s.windows;
  if (op == "state") return answer(w.describe());
  if (op == "quick") {
    w.showQuick();
    return answer(json::object{{"ok", true}});
  }
  if (op == "close") {
    GtkWidget* win = w.windowOf(str("window"));
    if (!win) return answer(json::object{{"error", "unknown window"}});
    gtk_window_close(GTK_WINDOW(win));
    return answer(json::object{{"ok", true}});
  }
  if (op == "dialog") {
    auto shown = w.pendingDialog();
    if (!shown) return answer(json::object{{"shown", false}, {"name", nullptr}});
    return answer(json::object{
        {"shown", true}, {"window", shown->window}, {"save", shown->save}, {"name", shown->save ? shown->name : ""}});
  }
  if (op == "dialog_finish") {
    const auto* p = req.if_contains("path");
    std::optional<std::filesystem::path> path;
    // A missing or non-string path passes an empty optional.
    if (p && p->is_string()) path = std::string(p->get_string());
    return answer(json::object{{"ok", w.finishPendingDialog(path)}});
  }
  // Both quits end the program only once their answer is written (see the session loop): a program
  // that ended first would leave its caller waiting for an answer for ever.
  if (op == "tray_quit") {
    // The tray's quit item: ends the program unless a text window holds unsaved changes.
    const bool allowed = !w.notesApp() || w.notesApp()->quitAllowed();
    return answer(json::object{{"quit", allowed}});
  }
  if (op == "quit") return answer(json::object{{"ok", true}, {"quit", true}});
  if (op == "call" || op == "eval") {
    WebKitWebView* view = w.viewOf(str("window"));
    if (!view) return answer(json::object{{"error", "unknown window"}});
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    // The message is serialized and passed as m, and a missing message sends {}. rawString is set
    // because the bridge's reply comes back as JSON text.
    if (op == "call") {
      const auto* m = req.if_contains("message");
      std::string message = m ? json::serialize(*m) : "{}";
      g_variant_dict_insert(&dict, "m", "s", message.c_str());
      runScript(view, "return await window.webkit.messageHandlers.vorsel.postMessage(m);", g_variant_dict_end(&dict),
                true, std::move(answer));
    } else {
      // eval passes no arguments, so the unused dictionary is released here.
      g_variant_dict_clear(&dict);
      runScript(view, str("script"), nullptr, false, std::move(answer));
    }
    return;
  }
  answer(json::object{{"error", "unknown op"}});
}

// Reads one byte at a time up to a newline and drops the newline. End of stream or a read error
// returns what was read so far. A line past 16 MiB is cut there, leaving the rest for the next
// call. The session treats an empty result, an empty line included, as the end of the connection.
std::string readLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
    if (line.size() > (16u << 20)) break;
  }
  return line;
}

}  // namespace

std::unique_ptr<TestHook> TestHook::start(const std::filesystem::path& socketPath, WindowSet& windows,
                                          std::function<void()> quit) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path needs room for the terminating zero, so a path of exactly its size is refused too.
  if (socketPath.native().size() >= sizeof addr.sun_path) return nullptr;
  std::strcpy(addr.sun_path, socketPath.c_str());
  ::unlink(socketPath.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Under this umask the socket file that bind creates is accessible to the owner only. The
  // previous mask is put back straight after.
  mode_t old = ::umask(0077);
  bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 8) == 0;
  ::umask(old);
  if (!ok) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  std::unique_ptr<TestHook> hook(new TestHook());
  hook->state_ = std::make_unique<State>();
  State& s = *hook->state_;
  s.fd = fd;
  s.path = socketPath;
  s.windows = &windows;
  s.quit = std::move(quit);
  s.thread = std::thread([&s] {
    for (;;) {
      int client = ::accept4(s.fd, nullptr, nullptr, SOCK_CLOEXEC);
      // Any failure other than EINTR ends the accept thread, which is how the destructor's
      // shutdown of the listening socket stops it.
      if (client < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::lock_guard lock(s.mutex);
      s.clients.push_back(client);
      // Each connection gets its own thread, so a call waiting on a dialog does not hold up the
      // requests that finish the dialog.
      s.sessions.emplace_back([&s, client] {
        for (;;) {
          std::string line = readLine(client);
          if (line.empty()) break;
          boost::system::error_code ec;
          json::value req = json::parse(line, ec);
          // Every request, malformed or not, resolves through this future, so each line gets
          // exactly one answer line.
          std::promise<json::value> done;
          auto result = done.get_future();
          if (ec || !req.is_object()) {
            done.set_value(json::object{{"error", "malformed request"}});
          } else {
            // The promise is moved into a shared_ptr because the std::function answer must be
            // copyable and can run after this iteration has moved on.
            auto shared = std::make_shared<std::promise<json::value>>(std::move(done));
            runOnGtkThread([&s, req = std::move(req), shared] {
              handle(s, req.get_object(), [shared](json::value v) { shared->set_value(std::move(v)); });
            });
          }
          json::value answer = result.get();
          std::string out = json::serialize(answer) + "\n";
          // MSG_NOSIGNAL makes a vanished peer fail the send instead of raising SIGPIPE.
          const bool sent = ::send(client, out.data(), out.size(), MSG_NOSIGNAL) >= 0;
          const auto* quit = answer.is_object() ? answer.get_object().if_contains("quit") : nullptr;
          if (quit && quit->is_bool() && quit->get_bool()) runOnGtkThread(s.quit);
          // A quit is still posted when the send failed, and then the session ends.
          if (!sent) break;
        }
        ::shutdown(client, SHUT_RDWR);
      });
    }
  });
  return hook;
}

TestHook::~TestHook() {
  if (!state_) return;
  ::shutdown(state_->fd, SHUT_RDWR);
  if (state_->thread.joinable()) state_->thread.join();
  std::lock_guard lock(state_->mutex);
  // Shutting down each client makes readLine return empty in its session, ending those not waiting
  // on the GTK thread.
  for (int c : state_->clients) ::shutdown(c, SHUT_RDWR);
  // The GTK loop has stopped, so a session waiting for it would never return: sessions are
  // detached, and their sockets are left to the end of the process.
  for (auto& t : state_->sessions) t.detach();
  ::close(state_->fd);
  ::unlink(state_->path.c_str());
}

}  // namespace vorsel::host
