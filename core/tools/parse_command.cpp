// `vorsel-cli parse`: the quick-add parser from the command line.
#ifdef _WIN32
#include "portability/posix_without_windows_h.h"  // memmem, localtime_r
#endif
#include "tools/cli.h"

#include "dates/dates.h"
#include "tasks/quick_add_parser.h"

#include <ctime>
#include <fstream>
#include <sstream>

namespace vorsel::cli {
namespace {

namespace json = boost::json;

constexpr std::string_view kUsage =
    "  vorsel-cli parse TEXT [--today DATE] [--now HH:mm] [--locale ru|en] [--context FILE]\n"
    "      Reads TEXT as the quick-add field does and prints the result: the title, the values and\n"
    "      the recognised spans (UTF-16 offsets into TEXT). FILE is a JSON object with the parser's\n"
    "      context (tags, projects, sections, weekStartsOn, literalRanges, and also today, nowTime and\n"
    "      locale); the options override it. Defaults: today's date and time on this machine, ru.\n";

// Reads the whole file as text; an unreadable file, invalid JSON or any JSON value other than an
// object is a usage error, so a bad file never reaches the parser.
json::object readContextFile(std::string_view path) {
  std::ifstream in{std::string(path)};
  if (!in) throw UsageError("cannot read the context file '" + std::string(path) + "'");
  std::stringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  json::value value = json::parse(text.str(), ec);
  if (ec || !value.is_object()) throw UsageError("the context file must hold one JSON object");
  return value.as_object();
}

// The machine's local date and time, for runs without --today and --now.
std::pair<std::string, std::string> localNow() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // The buffers hold "YYYY-MM-DD" (10 characters) and "HH:MM" (5) with their terminating null.
  char date[16], time[8];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::strftime(time, sizeof time, "%H:%M", &local);
  return {date, time};
}

// Builds the parser's context in three layers, each overriding the one before: the context file,
// then the machine's clock for today and nowTime only where the file lacks them, then the
// command-line options.
int runParse(std::span<const std::string_view> words, std::ostream& out) {
  Arguments args(words, {"today", "now", "locale", "context"});
  // TEXT must be a single word, so an unquoted phrase fails here.
  if (args.positional().size() != 1) throw UsageError("parse takes exactly one TEXT (quote it)");
  json::object context;
  if (auto file = args.option("context")) context = readContextFile(*file);
  // The clock is read even when both values come from the file or the options; its results are
  // then unused.
  auto [today, now] = localNow();
  if (!context.contains("today")) context["today"] = today;
  if (!context.contains("nowTime")) context["nowTime"] = now;
  // args.date checks the format, so an invalid --today is a usage error before it can replace the
  // file's value.
  if (args.option("today")) context["today"] = args.date("today");
  if (auto time = args.option("now")) {
    if (!isValidTime(*time)) throw UsageError("--now must be a time HH:mm, got '" + std::string(*time) + "'");
    context["nowTime"] = *time;
  }
  if (auto locale = args.option("locale")) {
    if (*locale != "ru" && *locale != "en") throw UsageError("--locale must be ru or en");
    context["locale"] = *locale;
  }
  // today is checked after all layers are merged because the context file may supply any JSON
  // value for it; a number there fails with this message.
  if (const auto* d = context.if_contains("today"); !d || !d->is_string() || !isValidDate(d->get_string()))
    throw UsageError("the context's today must be a date YYYY-MM-DD");
  std::string_view text = args.positional()[0];
  printJson(out, quick_add::toJson(quick_add::parse(text, quick_add::contextFromJson(context))));
  return 0;
}

}  // namespace

const Command kParseCommand{"parse", "the quick-add parser: title, values and spans of a typed line", kUsage,
                            runParse};

}  // namespace vorsel::cli
