/*
 * Checks the plural rules and the Dictionary type: dotted key lookup over a JSON source, {name}
 * placeholders filled from text values, and plural entries chosen by pluralForm with a fallback to
 * "other". Texts sent by pages as JSON are turned into values with textValuesFromJson. The
 * embedded Russian and English sources are then parsed and compared: collectKeys walks each tree
 * into a set of key paths, both sets must be equal, every plural entry must have all four forms,
 * and the top-level groups must begin in a fixed order.
 */
#include <gtest/gtest.h>

#include <set>

#include "i18n/i18n.h"

namespace vorsel {
namespace {

namespace json = boost::json;

// Russian picks by the last digits of the magnitude: 21 and 1001 end in 1 but not 11, so one; 22
// and 104 end in 2–4 outside 12–14, so few; other integers such as 0, 11 and 111 are many;
// fractions are other. English gives one only for 1 and -1.
TEST(PluralForm, RussianAndEnglishRules) {
  struct Case {
    double count;
    const char* ru;
    const char* en;
  };
  const Case cases[] = {
      {1, "one", "one"},       {2, "few", "other"},  {5, "many", "other"},  {11, "many", "other"},
      {21, "one", "other"},    {22, "few", "other"}, {25, "many", "other"}, {111, "many", "other"},
      {1.5, "other", "other"}, {0, "many", "other"}, {12, "many", "other"}, {14, "many", "other"},
      {104, "few", "other"},   {-1, "one", "one"},   {-3, "few", "other"},  {1001, "one", "other"},
      {0.5, "other", "other"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pluralForm(Locale::Ru, c.count), c.ru) << c.count;
    EXPECT_EQ(pluralForm(Locale::En, c.count), c.en) << c.count;
  }
}

TEST(Dictionary, PluralFillsCountAndFallsBackToOther) {
  // "partial" has no many form, "text" is a plain string, and "none" has neither the needed form
  // nor other.
  Dictionary ru(
      Locale::Ru,
      R"({"counts":{"days":{"one":"{count} день","few":"{count} дня","many":"{count} дней","other":"{count} дня"},)"
      R"("partial":{"one":"{count} шт","other":"{count} штук {what}"},)"
      R"("text":"всего {count}","none":{"few":"x"}}})");
  EXPECT_EQ(ru.plural("counts.days", 1), "1 день");
  EXPECT_EQ(ru.plural("counts.days", 22), "22 дня");
  EXPECT_EQ(ru.plural("counts.days", 111), "111 дней");
  EXPECT_EQ(ru.plural("counts.days", 1.5), "1.5 дня");
  // For 5 the missing many form falls back to other; a placeholder with no value stays as written.
  EXPECT_EQ(ru.plural("counts.partial", 5, {{"what", "всего"}}), "5 штук всего");
  EXPECT_EQ(ru.plural("counts.partial", 5), "5 штук {what}");
  // A plain string serves every count, and an entry with neither the form nor other yields its
  // key.
  EXPECT_EQ(ru.plural("counts.text", 3), "всего 3");
  EXPECT_EQ(ru.plural("counts.none", 5), "counts.none");
  EXPECT_EQ(ru.plural("counts.missing", 5), "counts.missing");
  // A given value named count wins over the number.
  EXPECT_EQ(ru.plural("counts.days", 5, {{"count", "пять"}}), "пять дней");
}

// Only string leaves are texts: a group, a number, a path running past a leaf, or a key containing
// a dot such as "a.b" all give the key back, since the path is split on every dot.
TEST(Dictionary, LookupWalksDottedKeys) {
  Dictionary en(Locale::En, R"({"notes":{"title":"Notes","hello":"Hi {name}, {name}! {count} {a_1}",)"
                            R"("deep":{"er":{"text":"deep"}},"a.b":"hidden","num":5},"":{"":"empty"}})");
  EXPECT_EQ(en.t("notes.title"), "Notes");
  EXPECT_EQ(en.t("notes.deep.er.text"), "deep");
  EXPECT_EQ(en.t("notes.missing"), "notes.missing");
  EXPECT_EQ(en.t("notes"), "notes");
  EXPECT_EQ(en.t("notes.deep"), "notes.deep");
  EXPECT_EQ(en.t("notes.title.more"), "notes.title.more");
  EXPECT_EQ(en.t("notes.a.b"), "notes.a.b");
  EXPECT_EQ(en.t("notes.num"), "notes.num");
  // "." splits into two empty names, which reach the "" group and its "" entry.
  EXPECT_EQ(en.t("."), "empty");
  EXPECT_EQ(en.t("notes.hello"), "Hi {name}, {name}! {count} {a_1}");
  EXPECT_EQ(en.t("notes.hello", {{"name", "Ann"}, {"count", 3}, {"a_1", 2.5}}), "Hi Ann, Ann! 3 2.5");
  // Negative zero is printed as 0; names without a value are left in place.
  EXPECT_EQ(en.t("notes.hello", {{"count", -0.0}}), "Hi {name}, {name}! 0 {a_1}");
}

TEST(Dictionary, PlaceholdersAreBracedAsciiNames) {
  // Only the innermost {a} of "{{a}}" is replaced; a space, a hyphen, a non-ASCII letter, an empty
  // name or a missing close brace make no placeholder.
  Dictionary en(Locale::En, R"({"t":"{a}{{a}}{ a}{a-b}{}{й}{a"})");
  EXPECT_EQ(en.t("t", {{"a", "X"}, {"a-b", "Y"}}), "X{X}{ a}{a-b}{}{й}{a");
}

TEST(Dictionary, UnparsableSourceShowsKeys) {
  // Source that does not parse leaves the dictionary empty, so every lookup shows its key.
  Dictionary broken(Locale::En, R"({"a":)");
  EXPECT_EQ(broken.t("a"), "a");
  EXPECT_EQ(broken.plural("a", 1), "a");
}

TEST(TextValues, FromJsonAsPagesSendThem) {
  json::object values =
      json::parse(R"({"title":"Plan","count":3,"ratio":0.25,"big":1e21,"on":true,"gone":null})").as_object();
  auto args = textValuesFromJson(values);
  Dictionary en(Locale::En, R"({"t":"{title} {count} {ratio} {big} {on} {gone}"})");
  // Strings, integers, doubles and booleans become values; 1e21 prints as 1e+21 and the null is
  // dropped, so {gone} stays.
  EXPECT_EQ(en.t("t", args), "Plan 3 0.25 1e+21 true {gone}");
}

TEST(EmbeddedDictionaries, TextsOfThePreferencesAndLanguages) {
  EXPECT_EQ(t(Locale::Ru, "notes.missing"), "notes.missing");
  EXPECT_EQ(t(Locale::Ru, "settings.trayOpen"), "Открыть Vorsel");
  EXPECT_EQ(t(Locale::En, "settings.sections.tasks"), "Features");
  EXPECT_EQ(t(Locale::Ru, "errors.generic"), "Что-то пошло не так");
  // Each language's name appears in that language in both dictionaries.
  EXPECT_EQ(t(Locale::En, "settings.languages.ru"), "Русский");
  EXPECT_EQ(t(Locale::Ru, "settings.languages.en"), "English");
  EXPECT_EQ(plural(Locale::Ru, "counts.days", 21), "21 день");
  EXPECT_EQ(plural(Locale::Ru, "counts.days", 3), "3 дня");
  EXPECT_EQ(plural(Locale::Ru, "counts.days", 1.5), "1.5 дня");
  EXPECT_EQ(plural(Locale::En, "counts.days", 1), "1 day");
  EXPECT_EQ(plural(Locale::En, "counts.days", 0), "0 days");
  I18n ru(Locale::Ru);
  EXPECT_EQ(ru.t("duration.hoursMinutes", {{"h", 1}, {"m", 30}}), "1 ч 30 мин");
}

// Every key path of a dictionary, with "#plural" marking entries that hold plural forms.
void collectKeys(const json::object& group, const std::string& prefix, std::set<std::string>& out,
                 std::vector<std::string>& incompletePlurals) {
  // Records every path, groups included; an object with some but not all of one, few, many and
  // other is flagged. This holds for English too, so its plural entries also need few and many.
  for (const auto& [name, value] : group) {
    std::string key = prefix.empty() ? std::string(name) : prefix + "." + std::string(name);
    out.insert(key);
    if (!value.is_object()) continue;
    const json::object& inner = value.get_object();
    int forms = 0;
    for (const char* form : {"one", "few", "many", "other"}) forms += inner.contains(form) ? 1 : 0;
    if (forms > 0 && forms < 4) incompletePlurals.push_back(key);
    collectKeys(inner, key, out, incompletePlurals);
  }
}

TEST(EmbeddedDictionaries, BothLanguagesHaveTheSameShapeAndCompletePlurals) {
  std::set<std::string> ru;
  std::set<std::string> en;
  std::vector<std::string> incomplete;
  json::value ruRoot = json::parse(dictionarySource(Locale::Ru));
  json::value enRoot = json::parse(dictionarySource(Locale::En));
  ASSERT_TRUE(ruRoot.is_object());
  ASSERT_TRUE(enRoot.is_object());
  collectKeys(ruRoot.get_object(), "", ru, incomplete);
  collectKeys(enRoot.get_object(), "", en, incomplete);
  std::vector<std::string> onlyRu;
  std::vector<std::string> onlyEn;
  // set_difference needs sorted input, which std::set already is.
  std::set_difference(ru.begin(), ru.end(), en.begin(), en.end(), std::back_inserter(onlyRu));
  std::set_difference(en.begin(), en.end(), ru.begin(), ru.end(), std::back_inserter(onlyEn));
  EXPECT_EQ(onlyRu, std::vector<std::string>{});
  EXPECT_EQ(onlyEn, std::vector<std::string>{});
  EXPECT_EQ(incomplete, std::vector<std::string>{});

  // The groups the texts are filed under, in their fixed order.
  const std::vector<std::string> groups = {
      "app",       "nav",          "auth",   "quickAdd",  "task",         "priority", "dates",
      "today",     "inbox",        "bulk",   "upcoming",  "project",      "projects", "sort",
      "textFile",  "notes",        "stats",  "logbook",   "trash",        "sync",     "counts",
      "duration",  "recurrence",   "colors", "habits",    "repeatsAhead", "settings", "calendar",
      "shortcuts", "capabilities", "focus",  "reminders", "search",       "sessions", "pin",
      "motion",    "update",       "errors", "mobile"};
  // Only the first groups.size() names are compared, so groups added after these pass; the check
  // relies on json::object keeping insertion order.
  for (const json::value* root : {&ruRoot, &enRoot}) {
    std::vector<std::string> first;
    for (const auto& [name, value] : root->get_object()) {
      if (first.size() < groups.size()) first.emplace_back(name);
    }
    EXPECT_EQ(first, groups);
  }
}

}  // namespace
}  // namespace vorsel
