// The service as the desktop program embeds it: in process, codeless, on an ephemeral port.
#include "harness.h"
#include "service/service.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vorsel::testing;
namespace json = boost::json;

TEST(EmbeddedService, StartsOnAnEphemeralPortSignsUpWithoutCodesAndStops) {
  if (onPostgres()) GTEST_SKIP() << "the embedded service always keeps a SQLite file";
  char tmpl[] = "/tmp/vorsel-embedded-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::uint16_t port = 0;
  {
    // The embedded service keeps its SQLite file in the temp directory and chooses its own port.
    auto service = vorsel::service::startEmbedded(dir + "/service.db");
    port = service->port();
    // Zero would mean no port was bound.
    ASSERT_NE(port, 0);
    EXPECT_EQ(service->localOrigin(), "http://127.0.0.1:" + std::to_string(port));
    json::object fields{{"name", ""}, {"username", "me"}, {"email", "me@example.com"}, {"password", "Correct-Horse-9"},
                        {"locale", "ru"}, {"timezone", "UTC"}};
    auto start = httpCall(port, "POST", "/api/v1/auth/sign-up/start", json::serialize(fields));
    ASSERT_EQ(start.status, 200) << start.body;
    EXPECT_TRUE(start.json().at("codeless").as_bool());
    // In codeless mode the fixed code 000000 is accepted, the same one signUp sends.
    fields["code"] = "000000";
    auto verify = httpCall(port, "POST", "/api/v1/auth/sign-up/verify", json::serialize(fields));
    ASSERT_EQ(verify.status, 200);
    // The session token comes back in the set-auth-token header and is sent on as a bearer token.
    auto me = httpCall(port, "GET", "/api/v1/me", "", verify.header("set-auth-token")).json();
    // An empty nickname falls back to the address's local part.
    EXPECT_EQ(me.at("user").at("name"), "me");
    service->stop();
    // After stop nothing answers on the port, and httpCall reports that as status 0.
    EXPECT_EQ(httpCall(port, "GET", "/api/v1/health").status, 0);
  }
  std::error_code ec;
  // The error_code overload keeps the cleanup from throwing.
  std::filesystem::remove_all(dir, ec);
}
