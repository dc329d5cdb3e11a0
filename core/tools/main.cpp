/*
 * Runs the vorsel-cli program: main turns the process arguments into words, answers --help itself,
 * picks the command whose name matches the first word and hands it the remaining words. Each
 * command builds an Arguments from those words, which splits them into positional words and known
 * --name value options and throws UsageError on anything else; its typed getters add their own
 * format and range checks. A UsageError is printed with a pointer to --help and a VorselError with
 * its message alone, both with exit code 2, while help returns 0 and a command returns its own
 * code.
 */
#include "tools/cli.h"

#include "dates/dates.h"
#include "model/errors.h"
#include "portability/command_line.h"

#include <algorithm>

#include <array>
#include <iostream>
#include <string>
#include <vector>

namespace vorsel::cli {
namespace {

// Every command of the tool. A new command is a new file with its Command and one line here.
constexpr std::array kCommands = {&kRuleCommand, &kParseCommand, &kReleaseCommand};

// A linear search over kCommands by exact name; nullptr when none matches, which main turns into a
// usage failure.
const Command* findCommand(std::string_view name) {
  for (const Command* c : kCommands)
    if (c->name == name) return c;
  return nullptr;
}

void printHelp(std::ostream& out) {
  out << "Usage: vorsel-cli COMMAND ARGS...\n"
         "\n"
         "Runs engine functions and prints the result as JSON on standard output. A rejected input\n"
         "prints a message on standard error and exits with code 2.\n"
         "\n"
         "Commands:\n";
  // Pads each name so the summaries line up: 12 minus the name's length, with the length capped at
  // 10, so "rule" gets 8 spaces and "release" 5 and both summaries start at column 14; a name
  // longer than 10 still gets two spaces.
  for (const Command* c : kCommands) out << "  " << c->name << std::string(12 - std::min<std::size_t>(c->name.size(), 10), ' ') << c->summary << '\n';
  // After the list, every command's full usage text follows in table order.
  for (const Command* c : kCommands) out << '\n' << c->usage;
  out << "\n  vorsel-cli --help            this text\n  vorsel-cli COMMAND --help    one command's text\n";
}

// Used by main and for caught UsageErrors, so every usage failure exits with 2.
int usageFailure(std::string_view message) {
  std::cerr << "vorsel-cli: " << message << "\nTry 'vorsel-cli --help'.\n";
  return 2;
}

}  // namespace

Arguments::Arguments(std::span<const std::string_view> words, std::initializer_list<std::string_view> known) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view w = words[i];
    // Only words longer than two characters that start with -- are options; a bare -- or a -x word
    // is kept as positional.
    if (w.size() > 2 && w.substr(0, 2) == "--") {
      std::string_view name = w.substr(2);
      if (std::find(known.begin(), known.end(), name) == known.end())
        throw UsageError("unknown option --" + std::string(name));
      if (i + 1 >= words.size()) throw UsageError("option --" + std::string(name) + " needs a value");
      // option() searches what has been stored so far, so a second --name is caught here instead
      // of being shadowed by the first.
      if (option(name)) throw UsageError("option --" + std::string(name) + " given twice");
      // The word after an option is always its value, even when it starts with --: for "--count
      // --after" the value of count is "--after".
      options_.emplace_back(name, words[++i]);
    } else {
      positional_.push_back(w);
    }
  }
}

std::optional<std::string_view> Arguments::option(std::string_view name) const {
  for (const auto& [n, v] : options_)
    if (n == name) return v;
  return std::nullopt;
}

std::string_view Arguments::required(std::string_view name) const {
  auto v = option(name);
  if (!v) throw UsageError("missing option --" + std::string(name));
  return *v;
}

int Arguments::integer(std::string_view name, int low, int high, int fallback) const {
  auto v = option(name);
  // An absent option yields fallback without checking it against the range.
  if (!v) return fallback;
  long value = 0;
  // Only unsigned runs of one to nine digits pass, so a sign, an empty value or a longer value is
  // an error and stol cannot overflow before the range check; with low 1 and high 400, both "401"
  // and "-1" fail.
  bool digits = !v->empty() && v->size() <= 9;
  for (char c : *v) digits = digits && c >= '0' && c <= '9';
  if (digits) value = std::stol(std::string(*v));
  if (!digits || value < low || value > high)
    throw UsageError("--" + std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high));
  return static_cast<int>(value);
}

std::string Arguments::date(std::string_view name) const {
  // required makes the option mandatory, so an absent date and a malformed one both end in
  // UsageError.
  std::string_view v = required(name);
  if (!isValidDate(v)) throw UsageError("--" + std::string(name) + " must be a date YYYY-MM-DD, got '" + std::string(v) + "'");
  return std::string(v);
}

void printJson(std::ostream& out, const boost::json::value& value) { out << boost::json::serialize(value) << '\n'; }

}  // namespace vorsel::cli

int main(int argc, char** argv) {
  using namespace vorsel::cli;
  vorsel::portability::CommandLine commandLine(argc, argv);
  // The words leave out the program's own name.
  std::vector<std::string_view> words(commandLine.argv() + 1, commandLine.argv() + commandLine.argc());
  if (words.empty()) return usageFailure("no command given");
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    printHelp(std::cout);
    return 0;
  }
  const Command* command = findCommand(words[0]);
  if (command == nullptr) return usageFailure("unknown command '" + std::string(words[0]) + "'");
  std::span<const std::string_view> args(words.data() + 1, words.size() - 1);
  // A --help anywhere after the command name prints that command's usage before any of its other
  // words are checked.
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::cout << command->usage;
    return 0;
  }
  try {
    return command->run(args, std::cout);
  } catch (const UsageError& e) {
    return usageFailure(e.what());
  } catch (const vorsel::VorselError& e) {
    std::cerr << "vorsel-cli: " << e.message() << '\n';
    return 2;
  }
}
