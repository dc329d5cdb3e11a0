// Who is signed in, the Me record, the device id and where the token is kept.
#include "session/me.h"
#include "session/session_state.h"
#include "session/token_store.h"
#include "test_loop.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

namespace vorsel {
namespace {

using testing::TempDir;

constexpr const char* kUser = "0190a5b2-7c3d-7e4f-8a1b-00000000000a";
constexpr const char* kPersonal = "0190a5b2-7c3d-7e4f-8a1b-00000000000b";
constexpr const char* kTeam = "0190a5b2-7c3d-7e4f-8a1b-00000000000c";

// Each row sets whether a user was remembered before and what the answer says. It then gives the
// state, the offline flag and whether a remembered user is still stored afterwards.
TEST(SessionState, DerivedFromTheAnswerAndTheRememberedUser) {
  using A = SessionAnswer::Kind;
  using S = SessionState::Kind;
  struct Case {
    const char* name;
    bool remembered;
    A answer;
    S state;
    bool offline;
    bool rememberedAfter;
  };
  const Case cases[] = {
      {"asking, nobody remembered", false, A::Asking, S::Loading, false, false},
      {"asking, remembered", true, A::Asking, S::SignedIn, false, true},
      {"failed, remembered", true, A::Failed, S::SignedIn, true, true},
      {"failed, nobody remembered", false, A::Failed, S::SignedOut, false, false},
      {"nobody", true, A::Nobody, S::SignedOut, false, false},
      {"a user", false, A::User, S::SignedIn, false, true},
  };
  // Asking with a remembered user shows SignedIn from the stored copy. A failed answer with one
  // remembered is SignedIn but offline. Nobody erases a remembered user.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory per case keeps one row's stored user out of the next row.
    TempDir dir;
    LocalKeyStore local(dir.path());
    // The remembered user is u-old and the answer carries u-new, so the id check below shows which
    // of the two the signed-in user came from.
    if (c.remembered) local.set(session_keys::kSessionUser, R"({"id":"u-old","name":"Аня","email":"a@x.ru"})");
    SessionAnswer answer;
    answer.kind = c.answer;
    answer.user = {"u-new", "Боря", "b@x.ru", std::nullopt, std::nullopt};
    SessionState state = deriveSessionState(answer, &local);
    EXPECT_EQ(state.kind, c.state);
    EXPECT_EQ(state.offline, c.offline);
    EXPECT_EQ(local.get(session_keys::kSessionUser).has_value(), c.rememberedAfter);
    if (c.state == S::SignedIn) {
      // Only a User answer replaces the remembered copy; the asking and failed rows show u-old.
      EXPECT_EQ(state.user->id, c.answer == A::User ? "u-new" : "u-old");
    }
    // kHadAccount is expected only on the User row, even when a user was remembered beforehand.
    EXPECT_EQ(local.get(session_keys::kHadAccount).has_value(), c.answer == A::User);
  }
}

TEST(SessionState, DeviceIdIsMadeOnceAndKept) {
  TempDir dir;
  std::string first;
  {
    LocalKeyStore local(dir.path());
    first = deviceId(&local);
    // Thirty-six characters is the hyphenated UUID text form, and index 14 is its version digit,
    // so this expects a version-4 UUID.
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(first[14], '4');
    EXPECT_EQ(deviceId(&local), first);
  }
  // A second store over the same directory must read the id the first one wrote, so the id
  // outlives the store object.
  LocalKeyStore again(dir.path());
  EXPECT_EQ(deviceId(&again), first);
  // Storage that cannot hold it: one id for the run.
  LocalKeyStore full(dir.path() / "full", 8);
  // Even when the id cannot be saved, repeated calls on the same store agree, and nothing is found
  // under kDevice.
  EXPECT_EQ(deviceId(&full), deviceId(&full));
  EXPECT_FALSE(full.get(session_keys::kDevice));
}

// The workspaces text is pasted in verbatim, so callers pass a JSON array literal.
std::string meJson(std::string workspaces) {
  return std::string(R"({"user":{"id":")") + kUser +
         R"(","name":"Аня","username":null,"avatarUrl":null,"email":"a@x.ru","locale":"ru","timezone":"Europe/Moscow"},"workspaces":)" +
         workspaces + "}";
}

TEST(MeRecord, WorkspaceChoiceAndShape) {
  std::string personal = std::string(R"({"id":")") + kPersonal + R"(","name":"Личное","kind":"personal","role":"owner"})";
  std::string team = std::string(R"({"id":")") + kTeam + R"(","name":"Команда","kind":"team","role":"member"})";
  // The team workspace comes first in the array yet the personal one is chosen, so the choice is
  // by kind, not by position.
  auto both = parseMeRecord(json::parse(meJson("[" + team + "," + personal + "]")));
  ASSERT_TRUE(both);
  EXPECT_EQ(chooseWorkspace(*both)->id, kPersonal);
  auto teamOnly = parseMeRecord(json::parse(meJson("[" + team + "]")));
  EXPECT_EQ(chooseWorkspace(*teamOnly)->id, kTeam);
  auto none = parseMeRecord(json::parse(meJson("[]")));
  ASSERT_TRUE(none);
  // With no workspaces the choice is nullptr, not an error.
  EXPECT_EQ(chooseWorkspace(*none), nullptr);
  // Round trip through the stored copy.
  EXPECT_EQ(json::serialize(parseMeRecord(both->toJson())->toJson()), json::serialize(both->toJson()));

  // An empty user object, an array or null in place of the record, and a user with only an id are
  // all rejected.
  for (const char* broken : {R"({"user":{},"workspaces":[]})", "[]", "null",
                             R"({"user":{"id":"x"},"workspaces":[]})"}) {
    SCOPED_TRACE(broken);
    EXPECT_FALSE(parseMeRecord(json::parse(broken)));
  }
  // One workspace of an unknown kind makes the whole record fail to parse.
  EXPECT_FALSE(parseMeRecord(json::parse(meJson(R"([{"id":"x","name":"n","kind":"club","role":"owner"}])"))));
}

TEST(MeRecord, TheStoredCopyMustBeOfThatUser) {
  TempDir dir;
  LocalKeyStore local(dir.path());
  local.set(storedMeKey(kUser), meJson("[]"));
  // The record filed under kUser names kUser, so it is accepted.
  EXPECT_TRUE(storedMe(&local, kUser));
  local.set(storedMeKey(kTeam), meJson("[]"));  // a copy filed under someone else
  // The kTeam slot holds a record whose user is kUser, so storedMe refuses it.
  EXPECT_FALSE(storedMe(&local, kTeam));
}

TEST(TokenFile, PrivateDurableAndRemovable) {
  TempDir dir;
  {
    FileTokenStore store(dir.path());
    EXPECT_FALSE(store.get());
    EXPECT_TRUE(store.set("tok-1"));
#ifndef _WIN32  // file modes; on Windows the profile folder's ACL keeps the file private
    struct stat st {};
    ASSERT_EQ(::stat(store.filePath().c_str(), &st), 0);
    // Only the owner read and write bits may be set; group and others get nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    // A second set overwrites the first; the reread below must see tok-2.
    EXPECT_TRUE(store.set("tok-2"));
  }
  FileTokenStore reread(dir.path());
  EXPECT_EQ(reread.get(), "tok-2");
  reread.remove();
  EXPECT_FALSE(reread.get());
  // remove deletes the file itself, and a fresh store afterwards finds no token.
  EXPECT_FALSE(std::filesystem::exists(reread.filePath()));
  EXPECT_FALSE(FileTokenStore(dir.path()).get());
}

// A keyring that lives in memory: enough to see where selection puts the token.
class MemoryKeyring final : public TokenStore {
 public:
  std::optional<std::string> get() const override { return token; }
  // set never fails here, so selection can always move a token into this keyring.
  bool set(std::string t) override {
    token = std::move(t);
    return true;
  }
  void remove() override { token.reset(); }
  std::string_view kind() const override { return "keyring"; }
  std::optional<std::string> token;
};

TEST(TokenFile, AKeyringTakesOverATokenLeftInTheFile) {
  TempDir dir;
  FileTokenStore(dir.path()).set("from-file");
  auto keyring = std::make_unique<MemoryKeyring>();
  auto* raw = keyring.get();
  // With a keyring offered, selection copies the file's token into it, deletes the file and
  // returns the keyring. With nullptr it returns the file store.
  auto chosen = selectTokenStore(std::move(keyring), dir.path());
  EXPECT_EQ(chosen->kind(), "keyring");
  EXPECT_EQ(raw->token, "from-file");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / FileTokenStore::kFileName));
  EXPECT_EQ(selectTokenStore(nullptr, dir.path())->kind(), "file");
}

TEST(TokenOrigin, TheTokenIsReadOnlyForTheOriginItWasIssuedFor) {
  TempDir dir;
  auto slot = std::make_shared<FileTokenStore>(dir.path());
  // The origin is bound with a trailing slash and read back below without one, and the token is
  // still found.
  auto here = bindTokenToOrigin(slot, "https://vorsel.example/");
  EXPECT_TRUE(here->set("tok"));
  EXPECT_EQ(bindTokenToOrigin(std::make_shared<FileTokenStore>(dir.path()), "https://vorsel.example")->get(), "tok")
      << "kept for the next run";

  struct Case {
    const char* origin;
    bool sent;
  };
  // Extra trailing slashes still match. A different scheme, a port, a longer host, another host or
  // an empty origin gets no token.
  for (const auto& c : {Case{"https://vorsel.example", true}, Case{"https://vorsel.example//", true},
                        Case{"http://vorsel.example", false}, Case{"https://vorsel.example:8443", false},
                        Case{"https://vorsel.example.evil", false}, Case{"https://evil.example", false},
                        Case{"", false}}) {
    EXPECT_EQ(bindTokenToOrigin(slot, c.origin)->get().has_value(), c.sent) << c.origin;
  }

  // A token kept before tokens carried their origin, or a slot that cannot be read, sends nothing.
  for (const char* kept : {"bare-token", R"({"token":"tok"})", R"({"origin":"https://vorsel.example"})",
                           R"({"origin":"https://vorsel.example","token":""})", R"(["tok"])"}) {
    // These raw values go through the unbound slot, past the wrapper. Each is not an object, lacks
    // the origin or the token, or has an empty token.
    slot->set(kept);
    EXPECT_FALSE(here->get()) << kept;
  }

  // Signing out clears the slot whichever origin it was kept for.
  here->set("tok");
  // A wrapper bound to another origin still clears the shared slot on remove.
  bindTokenToOrigin(slot, "https://other.example")->remove();
  EXPECT_FALSE(slot->get());
}

}  // namespace
}  // namespace vorsel
