// vorsel-cli: engine functions from the command line, for scripts and for checking behaviour by hand.
//
// The program is a table of commands (main.cpp); each command lives in its own file and is declared
// below. A command prints one JSON value on standard output and returns 0, or throws: a UsageError or
// a VorselError becomes a message on standard error and exit code 2.
#pragma once

#include <boost/json.hpp>

#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel::cli {

// Wrong arguments: the message is printed with a pointer to --help.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Command {
  std::string_view name;
  std::string_view summary;  // one line in the command list
  std::string_view usage;    // the full text of `vorsel-cli NAME --help`
  // `args` are the words after the command's name.
  int (*run)(std::span<const std::string_view> args, std::ostream& out);
};

// The commands, one per file.
extern const Command kRuleCommand;
extern const Command kParseCommand;
extern const Command kReleaseCommand;

// The words of a command split into positional words and "--name value" options. Options not in
// `known` are a usage error, as is an option without its value.
class Arguments {
 public:
  Arguments(std::span<const std::string_view> words, std::initializer_list<std::string_view> known);

  const std::vector<std::string_view>& positional() const { return positional_; }
  std::optional<std::string_view> option(std::string_view name) const;
  std::string_view required(std::string_view name) const;
  // An integer option in [low, high]; `fallback` when absent.
  int integer(std::string_view name, int low, int high, int fallback) const;
  // A Date option ("YYYY-MM-DD").
  std::string date(std::string_view name) const;

 private:
  std::vector<std::string_view> positional_;
  std::vector<std::pair<std::string_view, std::string_view>> options_;
};

// Writes `value` as one line of JSON.
void printJson(std::ostream& out, const boost::json::value& value);

}  // namespace vorsel::cli
