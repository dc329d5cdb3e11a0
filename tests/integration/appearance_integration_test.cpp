// The appearance of one device reaching the account's other device through the real service: the
// push, the realtime notice that makes the other device pull, a look from a newer device read
// field by field, the pushing device not re-applying its own look, and a refused push.
#include "harness.h"

#include "appearance/appearance_sync.h"

#include <gtest/gtest.h>

namespace vorsel::integration {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kAppearancePath = "/api/v1/appearance";

// A device with its preferences and its appearance sync, which the session asks to pull.
struct LookDevice {
  std::unique_ptr<Device> device;
  std::unique_ptr<PreferencesStore> preferences;
  std::shared_ptr<AppearanceSync> sync;
  std::string userId;
  int pulls = 0;     // asked for
  int answered = 0;  // finished
  int applied = 0;

  bool idle() const { return answered == pulls; }

  json::object prefs() const { return *preferences->getPreferences(); }
  std::optional<std::string> version() const {
    return device->local().get(std::string(kAppearanceVersionPrefix) + userId);
  }
};

class AppearanceThroughService : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.start();
    proxy_ = std::make_unique<FaultProxy>("127.0.0.1", service_.port());
    make(a_, "a");
    make(b_, "b");
    std::string userId = a_.device->signUp("vera@example.com", "vera");
    EXPECT_EQ(b_.device->signIn("vera@example.com"), userId);
    a_.userId = b_.userId = userId;
    ASSERT_TRUE(a_.device->open(userId));
    ASSERT_TRUE(b_.device->open(userId));
    ASSERT_TRUE(runUntil(io_, [&] { return ready(a_) && ready(b_); }));
  }

  void TearDown() override {
    a_.sync.reset();
    b_.sync.reset();
    a_.device.reset();
    b_.device.reset();
    proxy_.reset();
    service_.stop();
  }

  void make(LookDevice& d, const std::string& name) {
    Device::Options options;
    options.refreshAppearance = [&d] {
      ++d.pulls;
      d.sync->pull(d.userId, [&d](bool applied) {
        ++d.answered;
        d.applied += applied;
      });
    };
    d.device = std::make_unique<Device>(io_, proxy_->origin(), dir_.path() / name, std::move(options));
    d.preferences = std::make_unique<PreferencesStore>(d.device->local());
    d.sync = AppearanceSync::create(d.device->api(), *d.preferences, d.device->local());
  }

  bool ready(LookDevice& d) { return d.device->session()->realtime()->ready(); }

  std::optional<std::string> push(LookDevice& d) {
    bool done = false;
    std::optional<std::string> version;
    boost::asio::post(io_, [&] {
      d.sync->push(d.userId, [&](std::optional<std::string> v) {
        version = std::move(v);
        done = true;
      });
    });
    EXPECT_TRUE(runUntil(io_, [&] { return done; }));
    return version;
  }

  TempDir dir_{"vorsel-look"};
  ServiceProcess service_{dir_.path() / "service"};
  std::unique_ptr<FaultProxy> proxy_;
  boost::asio::io_context io_;
  LookDevice a_;
  LookDevice b_;
};

TEST_F(AppearanceThroughService, APushedLookReachesTheOtherDeviceWithoutItsIconOrLanguage) {
  // Opening pulled once on each device: the account had no look yet, so nothing was applied.
  ASSERT_TRUE(runUntil(io_, [&] { return a_.pulls > 0 && b_.pulls > 0 && a_.idle() && b_.idle(); }));
  EXPECT_EQ(b_.applied, 0);

  a_.preferences->updatePreferences(
      {{"scheme", "dark"}, {"accent", "#3a7bff"}, {"base", "sepia"}, {"appIcon", "ocean"}, {"sidebarIcons", true}});
  auto version = push(a_);
  ASSERT_TRUE(version);
  EXPECT_EQ(a_.version(), version);

  ASSERT_TRUE(runUntil(io_, [&] { return b_.prefs().at("scheme") == "dark"; }, 10s));
  json::object b = b_.prefs();
  EXPECT_EQ(b.at("accent"), "#3a7bff");
  EXPECT_EQ(b.at("base"), "sepia");
  EXPECT_EQ(b.at("sidebarIcons"), true);
  EXPECT_EQ(b.at("appIcon"), "default");
  EXPECT_EQ(b_.version(), version);

  // The pushing device heard the same notice; its look is not applied again over a later change.
  ASSERT_TRUE(runUntil(io_, [&] { return a_.idle(); }));
  a_.preferences->updatePreferences({{"scheme", "light"}});
  int before = a_.pulls;
  a_.device->platform().setVisible(false);
  a_.device->platform().setVisible(true);  // coming back into view pulls
  ASSERT_TRUE(runUntil(io_, [&] { return a_.pulls > before && a_.idle(); }));
  EXPECT_EQ(a_.applied, 0);
  EXPECT_EQ(a_.prefs().at("scheme"), "light");
}

TEST_F(AppearanceThroughService, ALookFromANewerDeviceIsReadFieldByField) {
  b_.preferences->updatePreferences({{"accent", "ember"}, {"base", "plum"}, {"font", "serif"}});
  json::object look{{"scheme", "dark"},
                    {"accent", "rainbow"},
                    {"base", "aurora"},
                    {"density", "spacious"},
                    {"font", 7},
                    {"pearl", json::array{"#ff0000", "#FF0000", "iris", "glitter"}},
                    {"motion", json::object{{"all", false}, {"off", json::array{"drag", "warp"}}}},
                    {"projectBlocks", "no"},
                    {"hologram", true}};
  bool sent = false;
  boost::asio::post(io_, [&] {
    a_.device->api().call("POST", kAppearancePath, json::value(look), [&](HttpOutcome o) {
      EXPECT_TRUE(o.response && o.response->ok());
      sent = true;
    });
  });
  ASSERT_TRUE(runUntil(io_, [&] { return sent; }));
  ASSERT_TRUE(runUntil(io_, [&] { return b_.applied == 1; }, 10s));

  json::object b = b_.prefs();
  EXPECT_EQ(b.at("scheme"), "dark");
  EXPECT_EQ(b.at("accent"), "ember");
  EXPECT_EQ(b.at("base"), "plum");
  EXPECT_EQ(b.at("font"), "serif");
  EXPECT_EQ(b.at("density"), "spacious");
  EXPECT_EQ(b.at("pearl"), (json::array{"#ff0000", "iris"}));
  EXPECT_EQ(b.at("motion"), (json::object{{"all", false}, {"off", json::array{"drag"}}, {"on", json::array()}}));
  EXPECT_EQ(b.at("projectBlocks"), true);
  EXPECT_FALSE(b.contains("hologram"));
}

TEST_F(AppearanceThroughService, ARefusedPushChangesNothing) {
  // Only the push is refused: the devices' own reads of the look go on meanwhile.
  proxy_->failNext(std::string("POST ") + kAppearancePath, 1, {503, R"({"error":{"code":"UNAVAILABLE","message":"busy"}})"});
  a_.preferences->updatePreferences({{"scheme", "dark"}});
  EXPECT_FALSE(push(a_));
  EXPECT_FALSE(a_.version());
  // Nothing reached the service: the other device still has its own scheme after a pull.
  int pulls = b_.pulls;
  b_.device->platform().setVisible(false);
  b_.device->platform().setVisible(true);
  ASSERT_TRUE(runUntil(io_, [&] { return b_.pulls > pulls && b_.idle(); }));
  EXPECT_EQ(b_.prefs().at("scheme"), "system");
}

}  // namespace
}  // namespace vorsel::integration
