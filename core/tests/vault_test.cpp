// The notes vault: the fingerprint, the offline fallback with its pause, and the gate's states,
// form rules and automatic lock on a manual clock. The notes page shows vault notes only through
// an open gate.
#include "notes_support.h"
#include "prefs/local_keys.h"

namespace vorsel {
namespace {

using namespace vorsel::testing;

// A second account id. The offline test builds a VaultClient for it over the same key store to
// show that a fingerprint saved for kUser does not open the vault for it.
constexpr const char* kOtherUser = "0190a5b2-7c3d-7e4f-8a1b-0000000000c3";

// Checks the fingerprint format. It starts with "pbkdf2-sha256$", does not contain the plain
// secret, differs on each call, and matches only the exact user and secret pair. Malformed prints
// must all fail to match: empty, wrong scheme, truncated, a zero field, or a non-numeric field.
TEST(VaultFingerprint, MatchesOnlyTheSecretOfItsUser) {
  const std::string print = vaultFingerprint("user-a", "1234");
  ASSERT_TRUE(print.starts_with("pbkdf2-sha256$"));
  EXPECT_EQ(print.find("1234"), std::string::npos);
  // Hashing one pair twice gives two different strings, so prints can't be compared with ==; only
  // vaultFingerprintMatches can check one against a secret.
  EXPECT_NE(print, vaultFingerprint("user-a", "1234")) << "salted";
  EXPECT_TRUE(vaultFingerprintMatches(print, "user-a", "1234"));
  // Each case changes one input: a neighbouring pin, another user with the same pin, and an empty
  // secret.
  for (auto [user, secret] : std::vector<std::pair<std::string, std::string>>{{"user-a", "1235"}, {"user-b", "1234"}, {"user-a", ""}})
    EXPECT_FALSE(vaultFingerprintMatches(print, user, secret)) << user << " " << secret;
  // Dropping the last two characters keeps the valid prefix but damages the trailing field, so a
  // print that looks right at the start must still be rejected.
  for (std::string broken : {std::string(""), std::string("sha256$abc"), print.substr(0, print.size() - 2),
                             std::string("pbkdf2-sha256$0$00$00"), std::string("pbkdf2-sha256$x$00$00")})
    EXPECT_FALSE(vaultFingerprintMatches(broken, "user-a", "1234")) << broken;
}

// Drives the vault through engine calls on the loop. open returns a gate id, and gate and state
// read that gate back. submit sends the form, and answer makes the fake service reply to whatever
// is outstanding.
class VaultTest : public NotesTest {
 protected:
  std::string open() { return std::string(call("vault.open").at("gate").as_string()); }
  json::value gate(const std::string& id) { return query("vault.gate", {{"gate", id}}); }
  std::string state(const std::string& id) { return std::string(gate(id).at("state").as_string()); }

  // Sends the form; the answer arrives once the fake service has answered (or at once).
  struct Pending {
    // Empty until the completion callback runs. A form the gate settles by itself fills it at
    // once; one waiting on the service fills it only after answer().
    std::optional<json::value> answer;
  };
  // The same arguments go to every call that vaultAsyncCalls returns. The shared_ptr keeps Pending
  // alive for a callback that fires after submit has returned. Any error passed to the callback
  // fails the test.
  std::shared_ptr<Pending> submit(const std::string& id, std::string secret, std::string repeat = "", std::string password = "") {
    auto pending = std::make_shared<Pending>();
    onLoop([&] {
      for (AsyncEngineCall& c : vaultAsyncCalls([this]() -> NotesSession& { return *notes; })) {
        c.run(json::object{{"gate", id}, {"secret", secret}, {"repeat", repeat}, {"password", password}},
              [pending](json::value result, std::optional<VorselError> error) {
                ASSERT_FALSE(error.has_value());
                pending->answer = std::move(result);
              });
      }
    });
    return pending;
  }
  // An empty rule is a successful reply. hasPin tells the gate whether the account already has a
  // secret, which picks between the create and enter states.
  void answer(std::string rule = {}, bool hasPin = true) {
    onLoop([&] { vault->answer(std::move(rule), hasPin); });
  }
  // Opens a gate on an account that has a secret and unlocks it online.
  std::string unlocked(const std::string& secret = "2468") {
    // Two replies are needed. The first settles the status check that open starts, and the second
    // settles the unlock sent by submit.
    const std::string id = open();
    answer();
    submit(id, secret);
    answer();
    EXPECT_EQ(gate(id).at("unlocked"), true);
    return id;
  }
};

// Walks the create path. hasPin false moves the gate from loading to create. A three-digit secret
// is refused locally with no message, and a mismatched repeat clears only the repeat field. A
// matching pair goes to setSecret with no password and leaves a fingerprint for kUser in the keys.
TEST_F(VaultTest, AFirstVisitCreatesTheSecret) {
  const std::string id = open();
  EXPECT_EQ(state(id), "loading");
  answer({}, false);
  EXPECT_EQ(state(id), "create");

  auto shortOne = submit(id, "123", "123");
  ASSERT_TRUE(shortOne->answer);
  EXPECT_EQ(shortOne->answer->at("error"), nullptr) << "too short: nothing happens, no message";
  // Shows the short secret never reached the service.
  EXPECT_TRUE(vault->pending.empty());

  auto mismatch = submit(id, "1234", "1243");
  EXPECT_EQ(mismatch->answer->at("clearRepeat"), true);
  EXPECT_EQ(mismatch->answer->at("clearSecret"), false);
  EXPECT_EQ(gate(id).at("error"), "Не совпадает — введите ещё раз");

  auto made = submit(id, "1234", "1234");
  // While setSecret is outstanding the gate reports busy and the form's answer is still empty. The
  // answer arrives only after answer().
  EXPECT_EQ(gate(id).at("busy"), true);
  EXPECT_FALSE(made->answer);
  EXPECT_EQ(gate(id).at("error"), nullptr) << "the error is cleared on submit";
  answer();
  EXPECT_EQ(made->answer->at("unlocked"), true);
  EXPECT_EQ(vault->calls.back().name, "setSecret");
  EXPECT_FALSE(vault->calls.back().password.has_value());
  EXPECT_TRUE(vaultFingerprintMatches(*keys->get("vorsel.vaultPrint"), kUser, "1234"));
}

// Each failure rule from the service maps to its own message line, and "boom", an unknown rule,
// falls back to the generic one. Then forgot moves the gate to reset, where the account password
// travels with the new secret.
TEST_F(VaultTest, WrongCodesPausesAndTheResetWithTheAccountPassword) {
  const std::string id = open();
  answer({}, true);
  ASSERT_EQ(state(id), "enter");

  struct Case {
    std::string rule;
    std::string line;
  };
  for (const Case& c : {Case{"vault_wrong_pin", "Неверный пин-код"}, Case{"vault_paused", "Слишком много попыток. Подождите минуту"},
                        Case{"boom", "Что-то пошло не так"}}) {
    auto sent = submit(id, "0000");
    auto second = submit(id, "1111");  // one request in flight: ignored while busy
    ASSERT_TRUE(second->answer);
    EXPECT_EQ(second->answer->at("unlocked"), false);
    // The failed reply clears the secret field and sets the mapped line, and the gate stays
    // locked.
    answer(c.rule);
    EXPECT_EQ(sent->answer->at("clearSecret"), true) << c.rule;
    EXPECT_EQ(gate(id).at("error"), json::value(c.line)) << c.rule;
    EXPECT_EQ(gate(id).at("unlocked"), false);
  }
  EXPECT_FALSE(keys->get("vorsel.vaultPrint").has_value()) << "no fingerprint from a failed unlock";

  call("vault.forgot", {{"gate", id}});
  EXPECT_EQ(state(id), "reset");
  EXPECT_EQ(gate(id).at("error"), nullptr);
  // Only the error line of this failed reset is checked; its form answer is not kept.
  submit(id, "4321", "", "wrong password");
  answer("invalid_credentials");
  EXPECT_EQ(gate(id).at("error"), "Неверный email или пароль");
  auto reset = submit(id, "4321", "", "correct horse");
  answer();
  EXPECT_EQ(reset->answer->at("unlocked"), true);
  EXPECT_EQ(vault->calls.back().password, std::optional<std::string>("correct horse"));
}

// Offline unlocking rests on the stored fingerprint. Before any online unlock there is none, so
// the gate only shows the no-connection line. After one, the right pin opens offline.
// kOfflineAttempts wrong tries start a pause that survives a new client over the flushed store and
// ends once the clock passes kOfflinePauseMs.
TEST_F(VaultTest, OfflineTheFingerprintOpensTheVaultAndWrongTriesPauseAcrossRestarts) {
  // Without a fingerprint nothing opens offline.
  std::string id = open();
  answer("offline");
  EXPECT_EQ(state(id), "enter");
  EXPECT_EQ(gate(id).at("error"), "Нет связи с сервером — сейф откроется, когда она появится");
  submit(id, "2468");
  answer("offline");
  EXPECT_EQ(gate(id).at("error"), "Нет связи с сервером — сейф откроется, когда она появится");

  // This online unlock saves the fingerprint that every later offline check uses.
  unlocked("2468");
  // Offline from now on: the status says "has a secret" without an error.
  id = open();
  answer("offline");
  EXPECT_EQ(state(id), "enter");
  EXPECT_EQ(gate(id).at("error"), nullptr);
  submit(id, "2468");
  answer("offline");
  EXPECT_EQ(gate(id).at("unlocked"), true);

  id = open();
  answer("offline");
  for (int i = 0; i < VaultClient::kOfflineAttempts; ++i) {
    submit(id, "1357");
    answer("offline");
    EXPECT_EQ(gate(id).at("error"), "Неверный пин-код") << i;
  }
  // Paused: even the right secret waits, also on a new page and after a restart of the program.
  submit(id, "2468");
  answer("offline");
  EXPECT_EQ(gate(id).at("error"), "Слишком много попыток. Подождите минуту");
  // The flush writes the store to dir, so reopened reads the pause left by the wrong tries.
  ASSERT_TRUE(keys->flush());
  LocalKeyStore reopened(dir.path());
  FakeVaultService service;
  VaultClient restarted(service, reopened, kUser, clock);
  std::string rule = "unset";
  restarted.unlock("2468", [&](std::string r) { rule = std::move(r); });
  service.answer("offline");
  EXPECT_EQ(rule, "vault_paused");

  // One millisecond past the pause, so the exact boundary is not what is tested.
  clock.advance(VaultClient::kOfflinePauseMs + 1);
  submit(id, "2468");
  answer("offline");
  EXPECT_EQ(gate(id).at("unlocked"), true);

  // Another user on this device: the fingerprint is not theirs.
  VaultClient other(service, *keys, kOtherUser, clock);
  other.unlock("2468", [&](std::string r) { rule = std::move(r); });
  service.answer("offline");
  EXPECT_EQ(rule, "vault_wrong_pin");
}

// The idle countdown runs on the fake clock. Activity restarts it, and idleMs moves the restart
// back in time. After a report with 2000 ms idle, the gate stays open for kIdleLockMs − 2001 more
// ms and is locked 2 ms later. A locked gate goes back to loading and needs a new status reply.
TEST_F(VaultTest, ItLocksAfterFiveIdleMinutesAndOnRequest) {
  const std::string id = unlocked();
  // Two waits, each 1 s short of the limit, add up to almost twice the limit. The gate stays open
  // only because the press between them restarted the count.
  advance(VaultGate::kIdleLockMs - 1000);
  call("vault.activity", {{"gate", id}, {"idleMs", 0}});
  advance(VaultGate::kIdleLockMs - 1000);
  EXPECT_EQ(gate(id).at("unlocked"), true) << "a press restarted the countdown";
  // A press reported late counts from when it happened.
  call("vault.activity", {{"gate", id}, {"idleMs", 2000}});
  advance(VaultGate::kIdleLockMs - 2001);
  EXPECT_EQ(gate(id).at("unlocked"), true);
  advance(2);
  EXPECT_EQ(gate(id).at("unlocked"), false);
  EXPECT_EQ(state(id), "loading") << "a locked gate starts over";
  answer();
  EXPECT_EQ(state(id), "enter");

  const std::string again = unlocked();
  // vault.lock locks at once. vault.close then removes the gate, so its state reads gone.
  call("vault.lock", {{"gate", again}});
  EXPECT_EQ(gate(again).at("unlocked"), false);
  call("vault.close", {{"gate", again}});
  EXPECT_EQ(gate(again).at("state"), "gone");
}

// Vault-space notes are hidden from notes.page and notes.note unless the id of an unlocked gate is
// passed. A live watch of the open page is pushed a locked, empty result when the gate locks.
// Deleting a vault note adds nothing to the task trash.
TEST_F(VaultTest, VaultNotesShowOnlyThroughAnOpenGate) {
  NoteDraft draft;
  draft.space = "vault";
  const std::string secret = note("Пароли", "тайное", draft);
  // A note in the default space, which must not appear on the vault page.
  note("Обычная");

  json::value closed = query("notes.page", {{"space", "vault"}});
  EXPECT_EQ(closed.at("locked"), true);
  EXPECT_TRUE(closed.at("rows").as_array().empty());
  EXPECT_EQ(query("notes.note", {{"id", secret}}).at("found"), false);

  const std::string id = unlocked();
  json::value open = query("notes.page", {{"space", "vault"}, {"gate", id}});
  EXPECT_EQ(open.at("locked"), false);
  EXPECT_EQ(titles(open.at("rows")), (std::vector<std::string>{"Пароли"}));
  EXPECT_EQ(open.at("selected"), nullptr) << "the vault opens with no note picked";
  EXPECT_EQ(query("notes.note", {{"id", secret}, {"gate", id}}).at("body"), "тайное");

  // A watch of the open vault goes empty when the gate locks.
  std::vector<json::value> pushed;
  // The watch is created on the loop. settle lets the recompute triggered by the lock run and push
  // before the checks.
  onLoop([&] {
    return live->watch("notes.page", {{"space", "vault"}, {"gate", id}},
                       [&](const LiveQueries::Result& r) { pushed.push_back(json::parse(*r)); });
  });
  call("vault.lock", {{"gate", id}});
  settle();
  ASSERT_FALSE(pushed.empty());
  EXPECT_EQ(pushed.back().at("locked"), true);
  EXPECT_TRUE(pushed.back().at("rows").as_array().empty());

  // Vault notes stay out of the trash.
  onLoop([&] { return noteActions().remove(secret); });
  EXPECT_TRUE(query("tasks.trash").at("entries").as_array().empty());
}

}  // namespace
}  // namespace vorsel
