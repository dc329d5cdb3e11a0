// `vorsel-cli rule`: repeat rules from the command line.
#include "tools/cli.h"

#include "dates/dates.h"
#include "i18n/i18n.h"
#include "tasks/recurrence.h"

namespace vorsel::cli {
namespace {

namespace json = boost::json;

constexpr std::string_view kUsage =
    "  vorsel-cli rule normalize RULE\n"
    "      The canonical text of RULE: {\"rule\"}.\n"
    "  vorsel-cli rule next RULE --after DATE --anchor DATE [--count N]\n"
    "      The first N (default 1, at most 400) occurrences after DATE of the series anchored at\n"
    "      --anchor: {\"rule\", \"after\", \"anchor\", \"occurrences\"}; fewer when the series ends.\n"
    "  vorsel-cli rule text RULE [--mode schedule|after_completion] [--locale ru|en] [--used U]\n"
    "      The rule as people read it (default: schedule, ru). With --used, the number of completed\n"
    "      occurrences, a COUNT rule tells how many are left: {\"rule\", \"mode\", \"locale\", \"text\"}.\n";

// Requires exactly one positional word; the options have already been separated out by Arguments.
std::string_view ruleArgument(const Arguments& args, std::string_view sub) {
  if (args.positional().size() != 1)
    throw UsageError("rule " + std::string(sub) + " takes exactly one RULE (quote it: it contains ';')");
  return args.positional()[0];
}

int normalize(std::span<const std::string_view> words, std::ostream& out) {
  // With no known options, any --word given to normalize is a usage error.
  Arguments args(words, {});
  printJson(out, json::object{{"rule", normalizeRecurrenceRule(ruleArgument(args, "normalize"))}});
  return 0;
}

int next(std::span<const std::string_view> words, std::ostream& out) {
  Arguments args(words, {"after", "anchor", "count"});
  RecurrenceRule rule = parseRecurrenceRule(ruleArgument(args, "next"));
  std::string after = args.date("after"), anchor = args.date("anchor");
  // count defaults to 1 and must lie in 1 to 400.
  int count = args.integer("count", 1, 400, 1);
  json::array occurrences;
  // Each found date becomes the new cursor, so the next call returns the occurrence after it; with
  // --count 3 at most three calls are made, and the loop stops early when nextOccurrence returns
  // nothing because the series has ended.
  std::string cursor = after;
  while (static_cast<int>(occurrences.size()) < count) {
    auto date = nextOccurrence(rule, cursor, anchor);
    if (!date) break;
    occurrences.emplace_back(*date);
    cursor = *date;
  }
  // The rule is echoed in its formatted form, not as typed.
  printJson(out, json::object{{"rule", formatRecurrenceRule(rule)},
                              {"after", after},
                              {"anchor", anchor},
                              {"occurrences", std::move(occurrences)}});
  return 0;
}

int text(std::span<const std::string_view> words, std::ostream& out) {
  Arguments args(words, {"mode", "locale", "used"});
  RecurrenceRule rule = parseRecurrenceRule(ruleArgument(args, "text"));
  // Mode and locale default to schedule and ru; the parsed values are printed back under their
  // canonical names.
  auto mode = parseRecurrenceMode(args.option("mode").value_or("schedule"));
  if (!mode) throw UsageError("--mode must be schedule or after_completion");
  auto locale = parseLocale(args.option("locale").value_or("ru"));
  if (!locale) throw UsageError("--locale must be ru or en");
  std::optional<int> used;
  // used stays empty unless --used is given, so an absent --used reaches recurrenceText as no
  // value rather than 0; a given value must be 0 to 9999.
  if (args.option("used")) used = args.integer("used", 0, 9999, 0);
  // When recurrenceText gives no phrase, text is printed as an empty string.
  std::optional<std::string> phrase = recurrenceText(rule, *mode, I18n(*locale), used);
  printJson(out, json::object{{"rule", formatRecurrenceRule(rule)},
                              {"mode", recurrenceModeName(*mode)},
                              {"locale", localeCode(*locale)},
                              {"text", phrase.value_or("")}});
  return 0;
}

struct Subcommand {
  std::string_view name;
  int (*run)(std::span<const std::string_view>, std::ostream&);
};

constexpr Subcommand kSubcommands[] = {{"normalize", normalize}, {"next", next}, {"text", text}};

// The same dispatch as release: the first word picks the subcommand and the rest are its words.
int runRule(std::span<const std::string_view> args, std::ostream& out) {
  if (args.empty()) throw UsageError("rule needs a subcommand: normalize, next or text");
  for (const auto& sub : kSubcommands)
    if (sub.name == args[0]) return sub.run(args.subspan(1), out);
  throw UsageError("unknown rule subcommand '" + std::string(args[0]) + "'");
}

}  // namespace

const Command kRuleCommand{"rule", "repeat rules: normalize, next occurrences, text for people", kUsage, runRule};

}  // namespace vorsel::cli
