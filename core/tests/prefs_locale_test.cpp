/*
 * Tests choosing the interface language: resolveLocale prefers a stored Locale and otherwise maps
 * a system language string, and systemLanguage reads the locale environment variables in priority
 * order. LocaleStore keeps the choice under kLocaleKey in a LocalKeyStore and notifies
 * subscribers. isFirstRun decides first start from the stored keys. The SystemLanguage fixture
 * clears the four variables so the host environment cannot change results.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include "portability/posix_without_windows_h.h"  // setenv, unsetenv
#endif

#include "prefs/locale.h"
#include "temp_dir.h"

namespace vorsel {
namespace {

using testing::TempDir;

// A stored locale always wins. Without one, "ru" as the first two letters in any case ("RU_ru")
// gives Ru, while another language, "C", an empty string or a single letter gives En.
TEST(ResolveLocale, StoredValueElseTheSystemLanguage) {
  struct Case {
    std::optional<Locale> stored;
    const char* system;
    Locale resolved;
  };
  const Case cases[] = {
      {Locale::En, "ru_RU.UTF-8", Locale::En},   {Locale::Ru, "en_US.UTF-8", Locale::Ru},
      {std::nullopt, "ru_RU.UTF-8", Locale::Ru}, {std::nullopt, "ru", Locale::Ru},
      {std::nullopt, "RU_ru", Locale::Ru},       {std::nullopt, "uk_UA.UTF-8", Locale::En},
      {std::nullopt, "C", Locale::En},           {std::nullopt, "", Locale::En},
      {std::nullopt, "r", Locale::En},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveLocale(c.stored, c.system), c.resolved) << c.system;
}

// Every variable is unset in SetUp after its value is saved, so each test starts from an empty
// environment.
class SystemLanguage : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Priority is LC_ALL, LC_MESSAGES, LANG, then LANGUAGE, and an empty value counts as unset.
// LANGUAGE is returned whole ("ru:en"). With nothing stored, LocaleStore::resolveLocale reads the
// environment on every call: "C.UTF-8" gives En, then ru_RU.UTF-8 gives Ru.
TEST_F(SystemLanguage, FirstNonEmptyVariableWins) {
  EXPECT_EQ(systemLanguage(), "");
  ::setenv("LANGUAGE", "ru:en", 1);
  EXPECT_EQ(systemLanguage(), "ru:en");
  ::setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(systemLanguage(), "en_US.UTF-8");
  ::setenv("LC_MESSAGES", "ru_RU.UTF-8", 1);
  EXPECT_EQ(systemLanguage(), "ru_RU.UTF-8");
  ::setenv("LC_ALL", "", 1);
  EXPECT_EQ(systemLanguage(), "ru_RU.UTF-8");
  ::setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(systemLanguage(), "C.UTF-8");

  TempDir dir;
  LocalKeyStore storage(dir.path());
  LocaleStore locale(storage);
  EXPECT_EQ(locale.resolveLocale(), Locale::En);
  ::unsetenv("LC_ALL");
  EXPECT_EQ(locale.resolveLocale(), Locale::Ru);
}

// Only the exact strings "en" and "ru" are recognised; uppercase, region forms, other languages
// and empty strings read as no choice.
TEST(LocaleStore, OtherStoredValuesCountAsAbsent) {
  TempDir dir;
  LocalKeyStore storage(dir.path());
  LocaleStore locale(storage);
  EXPECT_EQ(locale.getLocale(), std::nullopt);
  for (const char* stored : {"de", "RU", "ru-RU", ""}) {
    storage.set(kLocaleKey, stored);
    EXPECT_EQ(locale.getLocale(), std::nullopt) << stored;
  }
  storage.set(kLocaleKey, "ru");
  EXPECT_EQ(locale.getLocale(), Locale::Ru);
}

// The subscriber sees each setLocale made before unsubscribe, and nothing after. The last call is
// still stored as "en".
TEST(LocaleStore, SetStoresAndNotifies) {
  TempDir dir;
  LocalKeyStore storage(dir.path());
  LocaleStore locale(storage);
  std::vector<Locale> seen;
  auto subscription = locale.subscribe([&](Locale l) { seen.push_back(l); });
  locale.setLocale(Locale::En);
  locale.setLocale(Locale::Ru);
  locale.unsubscribe(subscription);
  locale.setLocale(Locale::En);
  EXPECT_EQ(seen, (std::vector<Locale>{Locale::En, Locale::Ru}));
  ASSERT_TRUE(storage.flush());
  EXPECT_EQ(LocalKeyStore(dir.path()).get(kLocaleKey), "en");
  EXPECT_EQ(locale.resolveLocale(), Locale::En);
}

// A recognised locale or any other "vorsel:" key means the app has run before. An unrecognised
// locale alone, or only dotted and dashed keys, still counts as a first run.
TEST(FirstRun, OnlyWithoutALocaleAndWithoutOtherColonKeys) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> keys;
    bool firstRun;
  };
  const Case cases[] = {
      {{}, true},
      {{{"vorsel:locale", "de"}}, true},
      {{{"vorsel.device", "id"}, {"vorsel-last-page", "/app"}}, true},
      {{{"vorsel:locale", "ru"}}, false},
      {{{"vorsel:preferences", "{}"}}, false},
      {{{"vorsel:locale", "xx"}, {"vorsel:had-account", "1"}}, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    LocalKeyStore storage(dir.path());
    for (const auto& [key, value] : c.keys) storage.set(key, value);
    EXPECT_EQ(isFirstRun(storage), c.firstRun) << (c.keys.empty() ? "(none)" : c.keys.front().first);
  }
}

}  // namespace
}  // namespace vorsel
