/*
 * Splits decoded import text into rows of fields for the import readers, and looks up cells in
 * those rows by header name. readCsv picks the separator from the first line. It then walks the
 * text once, gathering characters into a field, fields into a row and non-blank rows into the
 * result. A quote that opens a field switches to quoted reading until its closing quote.
 * CsvColumns is built from one header row and answers by column index, so rows passed to cell must
 * follow that header's layout.
 */
#include "transfer/detail/csv.h"

#include "transfer/detail/text_tools.h"

namespace vorsel::transfer::detail {

namespace {

// Only the first line is counted, so separators in later rows do not matter, while those inside a
// quoted first-line field do. A tie, including a line with neither character, gives ','. For
// example, "a;b;c,d" has 2 semicolons and 1 comma, so the result is ';'.
char separatorOf(std::string_view text) {
  std::size_t commas = 0;
  std::size_t semicolons = 0;
  for (char c : text) {
    if (c == '\n' || c == '\r') break;
    if (c == ',') ++commas;
    if (c == ';') ++semicolons;
  }
  return semicolons > commas ? ';' : ',';
}

// A row whose fields are all whitespace is blank. So is the single empty field left by an empty
// line. endRow drops such rows.
bool blankRow(const CsvRow& row) {
  for (const std::string& field : row) {
    if (!trimmed(field).empty()) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<CsvRow>> readCsv(std::string_view text) {
  const char sep = separatorOf(text);
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  // Closes the current field into the row and keeps the row only if some field is non-blank. Both
  // field and row are cleared so the next row starts empty.
  auto endRow = [&] {
    row.push_back(std::move(field));
    field.clear();
    if (!blankRow(row)) rows.push_back(std::move(row));
    row.clear();
  };

  const std::size_t n = text.size();
  std::size_t i = 0;
  bool pending = false;  // something of the current row has been read
  while (i < n) {
    pending = true;
    // A quote opens a quoted stretch only at the very start of a field. A quote later in the field
    // is an ordinary character, so a"b stays a"b.
    if (field.empty() && text[i] == '"') {
      // A quoted stretch; what follows its closing quote up to the separator is kept as written.
      ++i;
      for (;;) {
        // The text ended inside quotes, so the whole read fails rather than returning a half-read
        // row.
        if (i >= n) return std::nullopt;
        if (text[i] == '"') {
          // Inside the stretch, a doubled quote is one literal quote, while a single quote closes
          // the stretch.
          if (i + 1 < n && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
    }
    // The unquoted rest of the field.
    const std::size_t start = i;
    while (i < n && text[i] != sep && text[i] != '\n' && text[i] != '\r') ++i;
    field.append(text.substr(start, i - start));
    // The text ended without a line end, so the field is left open for the final endRow below.
    if (i >= n) break;
    if (text[i] == sep) {
      row.push_back(std::move(field));
      field.clear();
      ++i;
      continue;
    }
    // A line end: LF, CR or CR LF.
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    ++i;
    endRow();
    pending = false;
  }
  // pending is still true when the last line has no line end, so its last field is added here.
  // After a trailing newline nothing is added. Both "a,b" and "a,b\n" therefore give the single
  // row [a, b].
  if (pending || !row.empty()) endRow();
  return rows;
}

CsvColumns::CsvColumns(const CsvRow& header) {
  names_.reserve(header.size());
  for (const std::string& name : header) names_.push_back(trimmed(name));
}

std::optional<std::size_t> CsvColumns::find(std::string_view name) const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (equalsAsciiNoCase(names_[i], name)) return i;
  }
  return std::nullopt;
}

std::string_view CsvColumns::cell(const CsvRow& row, std::string_view name) const {
  auto index = find(name);
  // A row with fewer cells than the header reads as empty for the missing columns instead of
  // indexing out of range.
  if (!index || *index >= row.size()) return {};
  return row[*index];
}

}  // namespace vorsel::transfer::detail
