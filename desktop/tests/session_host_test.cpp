// The account side of the host against a real vorsel-server with a mail directory: signing up and in
// with mailed codes, the messages of failed steps, profile changes, signing out with and without
// wiping, and starting without the service.
#include "bridge/commands.h"
#include "engine_loop.h"
#include "frame/frame.h"
#include "prefs/local_keys.h"
#include "prefs/locale.h"
#include "prefs/preferences.h"
#include "server_binary.h"
#include "session/session_state.h"
#include "session/token_store.h"
#include "session_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <set>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace vorsel::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A directory of its own for one test, removed with everything in it at the end.
class Scratch {
 public:
  // mkdtemp replaces the trailing XXXXXX in place, so `pattern` ends up holding the created
  // directory's path.
  explicit Scratch(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string("vorsel-") + name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const char* part) const { return path_ / part; }

 private:
  fs::path path_;
};

// vorsel-server on a free loopback port with its mail written to files; stopped by its pid.
class Server {
 public:
  // The service directory is created before start, because the database and mail directory are
  // placed inside it.
  explicit Server(fs::path dir) : dir_(std::move(dir)) {
    fs::create_directories(dir_);
    start();
  }
  ~Server() { stop(); }

  void start() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    // On the first start port_ is 0. After that it holds the port read back, so a restart after
    // stop() listens at the same origin that existing Devices were given.
    std::vector<std::string> args = {VORSEL_SERVER_BINARY, "--port", std::to_string(port_), "--db",
                                     "sqlite:" + (dir_ / "service.db").string(), "--mail-dir", mailDir().string()};
    pid_ = fork();
    if (pid_ == 0) {
      // Only the child's stdout goes to the pipe, which is where the listening line is read from.
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only if execv fails. _exit leaves the forked copy without running the parent's
      // atexit handlers or flushing its buffers.
      _exit(127);
    }
    // The parent closes its copy of the write end so that read() returns 0 once the child exits,
    // instead of blocking forever.
    close(out[1]);
    std::string seen;
    char buffer[256];
    std::smatch m;
    static const std::regex listening(R"(listening on (http://127\.0\.0\.1:(\d+)))");
    // Output can arrive in pieces, so it is accumulated and searched again after each read.
    while (!std::regex_search(seen, m, listening)) {
      ssize_t n = read(out[0], buffer, sizeof buffer);
      // End of stream or a read error before the line appears means the server did not come up;
      // the text seen so far goes into the exception.
      if (n <= 0) throw std::runtime_error("vorsel-server did not start: " + seen);
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // The groups are copied out while `seen` is still alive, since the match refers into it.
    origin_ = m[1];
    port_ = std::stoi(m[2]);
  }

  void stop() {
    // A pid of -1 marks a stopped server, so stop() from the destructor after an explicit stop
    // does nothing.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waiting reaps the child, so the port and the database are released before the test goes on.
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  const std::string& origin() const { return origin_; }
  fs::path mailDir() const { return dir_ / "mail"; }

  // The newest mail to `email` whose text matches `pattern`; the first group. Waits up to 5 s.
  std::string mailed(const std::string& email, const std::regex& pattern) const {
    // 100 polls 50 ms apart give the 5-second limit.
    for (int i = 0; i < 100; ++i) {
      std::vector<fs::path> files;
      std::error_code ec;
      // The error_code keeps a not-yet-created mail directory from throwing; the poll just finds
      // no files.
      for (const auto& e : fs::directory_iterator(mailDir(), ec))
        if (e.path().extension() == ".eml" && e.path().filename().string().find(email) != std::string::npos)
          files.push_back(e.path());
      // Names are tried from the last in sort order backwards.
      std::sort(files.begin(), files.end());
      for (auto it = files.rbegin(); it != files.rend(); ++it) {
        std::ifstream in(*it);
        std::stringstream text;
        text << in.rdbuf();
        std::string body = text.str();
        std::smatch m;
        // insert().second is true only the first time a file is seen, so each mail answers once; a
        // repeated request needs a new mail.
        if (std::regex_search(body, m, pattern) && seenMails_.insert(it->string()).second) return m[1];
      }
      std::this_thread::sleep_for(50ms);
    }
    throw std::runtime_error("no new mail to " + email);
  }

  std::string code(const std::string& email) const {
    // Six digits after either the English or the Russian label, since tests switch the locale.
    static const std::regex code(R"((?:Your code|Ваш код): (\d{6}))");
    return mailed(email, code);
  }

 private:
  fs::path dir_;
  int port_ = 0;
  int pid_ = -1;
  std::string origin_;
  // Mutable because mailed() is const but must remember which files it has handed out.
  mutable std::set<std::string> seenMails_;
};

// One device: its app data directory, stores, engine loop and session host, with the events it sent.
class Device {
 public:
  // The members are built in declaration order, and loop_ comes before host_, so the loop's
  // context exists when the host is given a pointer to it.
  Device(const fs::path& appData, const std::string& origin)
      : storage_(appData), preferences_(storage_), locale_(storage_),
        host_({&loop_.context(), origin, false, appData, &storage_, &preferences_, &locale_, {}}) {
    // Only events for the "main" window are kept. The list is locked because the host sends them
    // from the loop thread while the test thread reads them in heard().
    host_.setEmitter([this](std::string_view label, std::string_view event, const json::value& payload) {
      if (label != "main") return;
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), payload);
    });
    // Window-bound work runs inline on the caller; the third executor posts work onto the engine
    // loop.
    auto noWindow = [](std::function<void()> f) { f(); };
    dispatcher_ = std::make_unique<Dispatcher>(host_.commands(),
                                               Executors{noWindow, noWindow, [this](std::function<void()> f) { loop_.post(std::move(f)); }});
    // The host is started on the loop thread, like the work the dispatcher posts there.
    loop_.post([this] { host_.start(); });
  }

  ~Device() {
    std::promise<void> closed;
    // Shutdown runs on the loop, and the loop is stopped only after shutdown reports back or 5 s
    // pass.
    loop_.post([&] { host_.shutdown([&] { closed.set_value(); }); });
    closed.get_future().wait_for(5s);
    loop_.stop();
  }

  Outcome call(const std::string& cmd, json::object args = {}) {
    // A shared promise keeps the callback's target alive if the answer comes after the wait has
    // given up and this frame is gone.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    BridgeCall c;
    c.cmd = cmd;
    c.args = std::move(args);
    c.window = "main";
    dispatcher_->dispatch(std::move(c), [promise](Outcome o) { promise->set_value(std::move(o)); });
    // A command that never answers fails the test with an exception instead of hanging it.
    if (answer.wait_for(30s) != std::future_status::ready) throw std::runtime_error(cmd + " did not answer");
    return answer.get();
  }

  json::object ok(const std::string& cmd, json::object args = {}) {
    Outcome o = call(cmd, std::move(args));
    EXPECT_TRUE(o.ok) << cmd << ": " << json::serialize(o.error);
    // A failed or non-object result becomes an empty object, so a chained at() throws for the
    // missing key instead of reading a bad value.
    return o.ok && o.result.is_object() ? o.result.get_object() : json::object();
  }

  // The message of a failed call.
  std::string failure(const std::string& cmd, json::object args = {}) {
    Outcome o = call(cmd, std::move(args));
    EXPECT_FALSE(o.ok) << cmd << " succeeded: " << json::serialize(o.result);
    // A success, or an error that is not an object, yields an empty string; otherwise the error's
    // "message" field.
    if (o.ok || !o.error.is_object()) return {};
    return std::string(o.error.get_object().at("message").as_string());
  }

  // The session state as session.refresh reports it, for example "signed-out" or "signed-in".
  std::string state() { return std::string(ok("session.refresh").at("state").as_string()); }

  // Whether an event of that name whose payload passes `check` was sent; waits up to 5 s.
  bool heard(std::string_view event, const std::function<bool(const json::value&)>& check) {
    // Polls every 50 ms for up to 5 s. The lock is released during each sleep so the emitter can
    // append.
    for (int i = 0; i < 100; ++i) {
      {
        std::lock_guard lock(mutex_);
        for (const auto& [name, payload] : events_)
          if (name == event && check(payload)) return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  LocalKeyStore& storage() { return storage_; }
  LocaleStore& locale() { return locale_; }

 private:
  LocalKeyStore storage_;
  PreferencesStore preferences_;
  LocaleStore locale_;
  EngineLoop loop_;
  SessionHost host_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, json::value>> events_;
};

json::object signUpArgs(const std::string& email, const std::string& username) {
  // The email is padded with spaces and the nickname left empty, so tests see trimming and the
  // nickname filled in from the address.
  return json::object{{"name", ""}, {"username", username}, {"email", "  " + email + " "}, {"password", "Correct-Horse-9"},
                      {"consent", true}};
}

TEST(SessionHost, SignUpSignOutSignInAndTheMessagesOfFailedSteps) {
  Scratch dir("session-host");
  Server server(dir / "service");
  Device device(dir / "app", server.origin());
  // The Russian locale makes every checked message below the Russian text.
  device.locale().setLocale(Locale::Ru);
  const std::string email = "anna@example.org";

  EXPECT_EQ(device.state(), "signed-out");
  EXPECT_EQ(device.ok("session.state").at("home"), "/signup");

  // Checks made before any request, in their order.
  auto args = signUpArgs(email, "@Anna");
  // Both checks fail here. The consent message comes first, and with consent given the 7-character
  // password then fails the 8-character minimum.
  args["consent"] = false;
  args["password"] = "1234567";
  EXPECT_EQ(device.failure("auth.signUpStart", args), "Чтобы создать аккаунт, согласитесь с политикой конфиденциальности");
  args["consent"] = true;
  EXPECT_EQ(device.failure("auth.signUpStart", args), "Пароль слишком короткий — нужно минимум 8 символов");

  // A free name, then the code step with a kept record that never holds the password.
  EXPECT_EQ(device.ok("account.usernameCheck", {{"value", "@Anna"}}).at("state"), "free");
  EXPECT_EQ(device.ok("account.usernameCheck", {{"value", "an na"}}).at("state"), "invalid");
  json::object started = device.ok("auth.signUpStart", signUpArgs(email, "@Anna"));
  // codeless false means a mailed code is needed before the account exists.
  EXPECT_EQ(started.at("codeless"), false);
  json::object pending = started.at("pending").as_object();
  EXPECT_EQ(pending.at("email").as_string(), email);
  EXPECT_EQ(pending.at("username"), "anna");
  EXPECT_FALSE(pending.contains("password"));
  // The stored pending record is accepted back only in the mode it was made for.
  EXPECT_FALSE(device.ok("auth.pending", {{"mode", "signup"}, {"stored", pending}}).at("pending").is_null());
  EXPECT_TRUE(device.ok("auth.pending", {{"mode", "signin"}, {"stored", pending}}).at("pending").is_null());
  std::string code = server.code(email);

  // Asking again within the minute is refused with its own message.
  EXPECT_EQ(device.failure("auth.signUpStart", signUpArgs(email, "anna")), "Новый код можно запросить через минуту");

  auto verify = signUpArgs(email, pending.at("username").as_string().c_str());
  // A code guaranteed to differ from the mailed one: "111111" if the mailed code is "000000",
  // otherwise "000000".
  verify["code"] = code == "000000" ? "111111" : "000000";
  EXPECT_EQ(device.failure("auth.signUpVerify", verify), "Неверный код");
  verify["code"] = code;
  json::object signedUp = device.ok("auth.signUpVerify", verify);
  EXPECT_EQ(signedUp.at("session").at("state"), "signed-in");
  const std::string userId(signedUp.at("session").at("user").at("id").as_string());
  // The empty nickname became the address's local part.
  EXPECT_EQ(signedUp.at("session").at("user").at("name"), "anna");
  // The device remembers that an account existed and which user is signed in.
  EXPECT_EQ(device.storage().get(session_keys::kHadAccount), "1");
  EXPECT_TRUE(device.storage().get(session_keys::kSessionUser));
  // The token is kept in its own private file, never in the shared local storage.
  EXPECT_TRUE(fs::exists(dir / "app" / FileTokenStore::kFileName));
  // No key in the shared storage carries a token.
  for (const auto& key : device.storage().keys()) EXPECT_EQ(key.find("token"), std::string::npos) << key;

  // The session opens; the user's own name reads as free to them.
  json::object opened = device.ok("session.open", {{"userId", userId}});
  // The username given as "@Anna" is kept as "anna".
  EXPECT_EQ(opened.at("profile").at("username"), "anna");
  EXPECT_EQ(opened.at("storageNotice"), "");
  EXPECT_FALSE(opened.at("sync").is_null());
  // "ANNA" matches the user's own name without regard to case, and it is reported as free to them.
  EXPECT_EQ(device.ok("account.usernameCheck", {{"value", "ANNA"}}).at("state"), "free");

  // A new nickname shows at once and is announced to the windows.
  EXPECT_EQ(device.failure("account.changeName", {{"name", "   "}}), "Впишите ник");
  json::object renamed = device.ok("account.changeName", {{"name", "  Аня  "}});
  EXPECT_EQ(renamed.at("message"), "Ник изменён");
  EXPECT_EQ(renamed.at("profile").at("name"), "Аня");
  // The change also goes out as an "account.profile" event carrying the new name.
  EXPECT_TRUE(device.heard("account.profile", [](const json::value& p) {
    const auto* name = p.as_object().at("profile").as_object().if_contains("name");
    return name && *name == "Аня";
  }));
  EXPECT_EQ(device.ok("account.profile").at("profile").at("name"), "Аня");

  // Signing out by hand wipes and forgets the user; the next screen is the sign-in.
  EXPECT_EQ(device.ok("session.signOut", {{"wipe", true}}).at("state"), "signed-out");
  EXPECT_EQ(device.ok("session.state").at("home"), "/signin");
  // Wiping forgets the signed-in user. The token file is either gone or left empty.
  EXPECT_FALSE(device.storage().get(session_keys::kSessionUser));
  EXPECT_FALSE(fs::exists(dir / "app" / FileTokenStore::kFileName) &&
               fs::file_size(dir / "app" / FileTokenStore::kFileName) > 0);
  // To everybody else the name is taken.
  EXPECT_EQ(device.ok("account.usernameCheck", {{"value", "ANNA"}}).at("state"), "taken");

  // Sign in again: a wrong password, then the code; five wrong codes use the code up.
  EXPECT_EQ(device.failure("auth.signInStart", {{"email", email}, {"password", "wrong-password"}}), "Неверный email или пароль");
  device.ok("auth.signInStart", {{"email", email}, {"password", "Correct-Horse-9"}});
  std::string signInCode = server.code(email);
  std::string wrong = signInCode == "123456" ? "654321" : "123456";
  // Five wrong codes in a row. After them even the right code is reported as expired.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(device.failure("auth.signInVerify", {{"email", email}, {"password", "Correct-Horse-9"}, {"code", wrong}}),
              "Неверный код");
  }
  EXPECT_EQ(device.failure("auth.signInVerify", {{"email", email}, {"password", "Correct-Horse-9"}, {"code", signInCode}}),
            "Код устарел — запросите новый");
}

// Signs `email` up on `device` with the mailed code and opens the session; the user id.
std::string signUp(Device& device, const Server& server, const std::string& email, const char* username) {
  device.ok("auth.signUpStart", signUpArgs(email, username));
  auto verify = signUpArgs(email, username);
  verify["code"] = server.code(email);
  std::string userId(device.ok("auth.signUpVerify", verify).at("session").at("user").at("id").as_string());
  device.ok("session.open", {{"userId", userId}});
  return userId;
}

TEST(SessionHost, AccountChangesConfirmedWithMailedCodes) {
  Scratch dir("session-account");
  Server server(dir / "service");
  {
    Device other(dir / "other", server.origin());
    signUp(other, server, "olga@example.org", "olga");
  }
  Device device(dir / "app", server.origin());
  device.locale().setLocale(Locale::Ru);
  const std::string email = "dima@example.org";
  signUp(device, server, email, "dima");

  // Username: somebody else's is refused, a free one is taken lower-cased without its "@".
  EXPECT_EQ(device.failure("account.changeUsername", {{"username", "@olga"}}), "Это имя уже занято");
  json::object renamed = device.ok("account.changeUsername", {{"username", "@Dmitri"}});
  EXPECT_EQ(renamed.at("message"), "Имя пользователя изменено");
  // "@Dmitri" is stored without the "@" and lower-cased.
  EXPECT_EQ(renamed.at("profile").at("username"), "dmitri");

  // Password: checked on the device first, then the mailed code.
  device.ok("account.passwordCode");
  std::string code = server.code(email);
  std::string wrong = code == "123456" ? "654321" : "123456";
  // With the right code, the mismatched repeat and the short password are both refused with their
  // own messages before the code is used.
  EXPECT_EQ(device.failure("account.changePassword", {{"code", code}, {"newPassword", "Better-Horse-10"}, {"repeat", "Better-Horse-1"}}),
            "Пароли не совпадают");
  EXPECT_EQ(device.failure("account.changePassword", {{"code", code}, {"newPassword", "short"}, {"repeat", "short"}}),
            "Пароль слишком короткий — нужно минимум 8 символов");
  // Only once the passwords pass does the code get checked; the same unused code then succeeds
  // below.
  EXPECT_EQ(device.failure("account.changePassword", {{"code", wrong}, {"newPassword", "Better-Horse-10"}, {"repeat", "Better-Horse-10"}}),
            "Неверный код");
  EXPECT_EQ(device.ok("account.changePassword", {{"code", code}, {"newPassword", "Better-Horse-10"}, {"repeat", "Better-Horse-10"}})
                .at("message"),
            "Пароль изменён");
  // The old password no longer signs in.
  EXPECT_EQ(device.failure("auth.signInStart", {{"email", email}, {"password", "Correct-Horse-9"}}), "Неверный email или пароль");

  // E-mail: a code from the current mailbox, then one sent to the new address.
  device.ok("account.emailCode");
  std::string current = server.code(email);
  // The current address is refused, then an address another account holds.
  EXPECT_EQ(device.failure("account.emailNew", {{"code", current}, {"newEmail", email}}), "Это ваша текущая почта");
  EXPECT_EQ(device.failure("account.emailNew", {{"code", current}, {"newEmail", "olga@example.org"}}),
            "Аккаунт с таким email уже существует");
  // The new address comes back trimmed, and its confirmation code is mailed to it.
  EXPECT_EQ(device.ok("account.emailNew", {{"code", current}, {"newEmail", " dmitri@example.org "}}).at("email"), "dmitri@example.org");
  std::string confirm = server.code("dmitri@example.org");
  EXPECT_EQ(device.ok("account.changeEmail", {{"code", confirm}, {"newEmail", "dmitri@example.org"}}).at("message"),
            "Почта изменена на dmitri@example.org");
  // The old address no longer signs in.
  EXPECT_EQ(device.failure("auth.signInStart", {{"email", email}, {"password", "Better-Horse-10"}}), "Неверный email или пароль");

  // Deleting: the mailed code, then the device is signed out and keeps nothing of the account.
  device.ok("account.deleteCode");
  std::string deletion = server.code("dmitri@example.org");
  // A code guaranteed to differ from the mailed one fails first, and the account stays.
  EXPECT_EQ(device.failure("account.delete", {{"code", deletion == "111111" ? "222222" : "111111"}}), "Неверный код");
  device.ok("account.delete", {{"code", deletion}});
  // Deleting signs the device out and forgets the user.
  EXPECT_EQ(device.state(), "signed-out");
  EXPECT_FALSE(device.storage().get(session_keys::kSessionUser));
  EXPECT_EQ(device.failure("auth.signInStart", {{"email", "dmitri@example.org"}, {"password", "Better-Horse-10"}}),
            "Неверный email или пароль");
}

// Reset by mailed link, checked with English messages.
TEST(SessionHost, ResetPasswordThroughTheMailedLink) {
  Scratch dir("session-reset");
  Server server(dir / "service");
  Device device(dir / "app", server.origin());
  device.locale().setLocale(Locale::En);
  const std::string email = "boris@example.org";
  device.ok("auth.signUpStart", signUpArgs(email, "boris"));
  auto verify = signUpArgs(email, "boris");
  verify["code"] = server.code(email);
  device.ok("auth.signUpVerify", verify);
  // Signing out without wiping, so the reset below runs from the signed-out state.
  device.ok("session.signOut", {{"wipe", false}});

  json::object sent = device.ok("auth.requestPasswordReset", {{"email", email}});
  // The reply does not reveal whether the address has an account.
  EXPECT_EQ(sent.at("message"), "If boris@example.org has a Vorsel account, we have sent it a letter with a link.");
  // An unknown address reads the same.
  EXPECT_EQ(device.ok("auth.requestPasswordReset", {{"email", "nobody@example.org"}}).at("message"),
            "If nobody@example.org has a Vorsel account, we have sent it a letter with a link.");
  // The token is the query value of the mailed reset link.
  std::string token = server.mailed(email, std::regex(R"(reset-password\?token=([A-Za-z0-9_\-]+))"));

  // The length and the repeat are checked before the token; a token that is not one is refused
  // with the expired-link message.
  EXPECT_EQ(device.failure("auth.resetPassword", {{"token", token}, {"newPassword", "short"}, {"repeat", "short"}}),
            "Password is too short — use at least 8 characters");
  EXPECT_EQ(device.failure("auth.resetPassword", {{"token", token}, {"newPassword", "Better-Horse-10"}, {"repeat", "Better-Horse-1"}}),
            "The passwords do not match");
  EXPECT_EQ(device.failure("auth.resetPassword", {{"token", "not-a-token"}, {"newPassword", "Better-Horse-10"}, {"repeat", "Better-Horse-10"}}),
            "This link has expired or was already used. Request a new one.");
  EXPECT_EQ(device.ok("auth.resetPassword", {{"token", token}, {"newPassword", "Better-Horse-10"}, {"repeat", "Better-Horse-10"}})
                .at("message"),
            "Password changed. Sign in with the new password on all your devices.");
  // After the reset the old password fails and the new one starts a sign-in.
  EXPECT_EQ(device.failure("auth.signInStart", {{"email", email}, {"password", "Correct-Horse-9"}}), "Wrong email or password");
  device.ok("auth.signInStart", {{"email", email}, {"password", "Better-Horse-10"}});
}

TEST(SessionHost, StartsOfflineWithTheRememberedUserAndKeepsDataWhenTheSessionExpires) {
  Scratch dir("session-offline");
  Server server(dir / "service");
  std::string userId;
  {
    Device device(dir / "app", server.origin());
    const std::string email = "vera@example.org";
    device.ok("auth.signUpStart", signUpArgs(email, "vera"));
    auto verify = signUpArgs(email, "vera");
    verify["code"] = server.code(email);
    userId = std::string(device.ok("auth.signUpVerify", verify).at("session").at("user").at("id").as_string());
    device.ok("session.open", {{"userId", userId}});
    // One sync while the service is up, so the local database has this user's data before the
    // device shuts down.
    device.ok("sync.now");
  }
  // The server is stopped, so the next device starts with no service to reach.
  server.stop();
  {
    // No service: the remembered user, the stored Me record and the local database carry the start.
    Device device(dir / "app", server.origin());
    json::object state = device.ok("session.refresh");
    EXPECT_EQ(state.at("state"), "signed-in");
    // The remembered user counts as signed in, with offline set.
    EXPECT_EQ(state.at("offline"), true);
    // The host opens the remembered user's session by itself, before any window asks.
    bool prepared = false;
    // sync.status gives an object only once the host has prepared the session by itself; this
    // polls for up to 5 s.
    for (int i = 0; i < 100 && !prepared; ++i) {
      prepared = device.call("sync.status").result.is_object();
      if (!prepared) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(prepared);
    json::object opened = device.ok("session.open", {{"userId", userId}});
    EXPECT_EQ(opened.at("profile").at("id").as_string(), userId);
    json::object status = device.ok("sync.now");
    EXPECT_EQ(status.at("state"), "offline");
    EXPECT_EQ(status.at("indicator").at("icon"), "offline");
  }
  // Restarted on the same port, so the origin handed to the devices still reaches it.
  server.start();
  {
    // Another device of the same user signs the others out: this one hears that its session
    // expired, is signed out, and keeps its local data for the next sign-in.
    Device device(dir / "app", server.origin());
    device.locale().setLocale(Locale::En);
    EXPECT_EQ(device.state(), "signed-in");
    device.ok("session.open", {{"userId", userId}});
    {
      // A second device signs the same user in and revokes all other sessions, then shuts down.
      Device other(dir / "other", server.origin());
      other.locale().setLocale(Locale::Ru);
      other.ok("auth.signInStart", {{"email", "vera@example.org"}, {"password", "Correct-Horse-9"}});
      other.ok("auth.signInVerify", {{"email", "vera@example.org"}, {"password", "Correct-Horse-9"}, {"code", server.code("vera@example.org")}});
      EXPECT_EQ(other.ok("account.revokeOtherSessions").at("message"), "Другие устройства отключены");
    }
    // The next sync reaches the service with a revoked session.
    device.call("sync.now");
    // That shows up as a session-expired event in English, then a signed-out state, and the home
    // becomes the sign-in page.
    EXPECT_TRUE(device.heard("session.expired", [](const json::value& p) {
      return p.as_object().at("message") == "Your session expired — please sign in again";
    }));
    EXPECT_TRUE(device.heard("session.state", [](const json::value& p) { return p.as_object().at("state") == "signed-out"; }));
    EXPECT_EQ(device.ok("session.state").at("home"), "/signin");
  }
  bool kept = false;
  // Some non-empty file whose name contains the user id must remain under the accounts directory.
  for (const auto& e : fs::recursive_directory_iterator(dir / "app" / "accounts"))
    kept = kept || (e.path().filename().string().find(userId) != std::string::npos && fs::file_size(e.path()) > 0);
  EXPECT_TRUE(kept);
}

TEST(SessionHost, RemembersOnlyRestorablePagesAndRestoresThemOnAFreshStart) {
  Scratch dir("session-frame");
  // No server is started for this test; only frame commands are used.
  Device device(dir / "app", "http://127.0.0.1:9");
  device.ok("frame.pageShown", {{"path", "/projects/p-1"}});
  device.ok("frame.pageShown", {{"path", "/stats"}});
  // "/stats" was shown last but is not kept, so the first load restores "/projects/p-1"; the
  // first-run flag is set.
  json::object start = device.ok("frame.start", {{"path", "/today"}, {"search", ""}, {"hash", ""}, {"firstLoad", true}});
  EXPECT_EQ(start.at("restore"), "/projects/p-1");
  EXPECT_TRUE(start.at("locale").at("firstRun").as_bool());
  // The "today" value is a 10-character string.
  EXPECT_EQ(start.at("today").at("today").as_string().size(), 10u);
  // A load that is not the first restores nothing.
  start = device.ok("frame.start", {{"path", "/today"}, {"search", ""}, {"hash", ""}, {"firstLoad", false}});
  EXPECT_TRUE(start.at("restore").is_null());
}

}  // namespace
}  // namespace vorsel::host
