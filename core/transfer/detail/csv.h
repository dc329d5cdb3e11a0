// Reading CSV as the import files are written: "," or ";" as the separator, fields optionally in
// double quotes with a doubled quote standing for one, line breaks allowed inside quoted fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel::transfer::detail {

using CsvRow = std::vector<std::string>;

// The separator is ";" when the first line holds more semicolons than commas, else ",". LF, CR or
// CR LF end a row; rows whose fields are all blank are dropped. Nothing when a quoted field is still
// open at the end of the text (a cut-off file).
std::optional<std::vector<CsvRow>> readCsv(std::string_view text);

// A header row's columns by name, matched case-insensitively after trimming.
class CsvColumns {
 public:
  explicit CsvColumns(const CsvRow& header);
  // The index of the column, or nothing.
  std::optional<std::size_t> find(std::string_view name) const;
  bool has(std::string_view name) const { return find(name).has_value(); }
  // The row's cell of the column; empty when the column or the cell is missing.
  std::string_view cell(const CsvRow& row, std::string_view name) const;

 private:
  std::vector<std::string> names_;
};

}  // namespace vorsel::transfer::detail
