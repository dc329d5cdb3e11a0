#include "model/values.h"
#include "transfer/detail/csv.h"
#include "transfer/detail/readers.h"
#include "transfer/detail/text_tools.h"
#include "transfer/transfer.h"

namespace vorsel::transfer {

namespace {

enum class Format { Google, Todoist, TickTick };

// The first `count` characters of a text.
std::string_view firstCharacters(std::string_view text, std::size_t count) {
  // Counts decoded characters, not bytes, so the view can be longer than count bytes; it ends
  // early at the end of the text.
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) decodeUtf8(text, at);
  return text.substr(0, at);
}

// A field of a header line: the word, optionally in double quotes.
bool readHeaderWord(std::string_view& line, std::string_view word) {
  // Matches ASCII letters in any case; a quoted word must close right after it, so "type" matches
  // TYPE but "TYPE " does not. On success the line has moved past the word.
  const bool quoted = !line.empty() && line.front() == '"';
  if (quoted) line.remove_prefix(1);
  if (line.size() < word.size() || !detail::equalsAsciiNoCase(line.substr(0, word.size()), word)) return false;
  line.remove_prefix(word.size());
  if (quoted) {
    if (line.empty() || line.front() != '"') return false;
    line.remove_prefix(1);
  }
  return true;
}

// TYPE and CONTENT, separated by "," or ";", at the start of a line.
bool hasTodoistHeader(std::string_view head) {
  for (std::string_view line : detail::splitLines(head)) {
    if (!readHeaderWord(line, "TYPE")) continue;
    // The separator may be a comma or a semicolon, so TYPE;CONTENT and "type","content" both
    // match; anything may follow CONTENT.
    if (line.empty() || (line.front() != ',' && line.front() != ';')) continue;
    line.remove_prefix(1);
    if (readHeaderWord(line, "CONTENT")) return true;
  }
  return false;
}

std::optional<Format> detect(std::string_view text) {
  std::string_view start = text;
  // Only the Google check skips leading whitespace. Checks run in order, so a text starting with
  // "{" is Google even if it mentions "List Name".
  while (!start.empty() && (start.front() == ' ' || start.front() == '\t' || start.front() == '\r' || start.front() == '\n'))
    start.remove_prefix(1);
  if (!start.empty() && start.front() == '{') return Format::Google;
  if (hasTodoistHeader(firstCharacters(text, 200))) return Format::Todoist;
  // The TickTick match is case-sensitive, unlike the header words.
  if (firstCharacters(text, 4000).find("List Name") != std::string_view::npos) return Format::TickTick;
  return std::nullopt;
}

void addTasks(std::vector<ImportTask>& into, std::vector<ImportTask>& from) {
  into.reserve(into.size() + from.size());
  // The tasks in from are left moved-from.
  for (ImportTask& task : from) into.push_back(std::move(task));
}

std::size_t countAll(const std::vector<ImportTask>& tasks) {
  std::size_t n = 0;
  // Counts each task plus all its subtasks at any depth.
  for (const ImportTask& task : tasks) n += 1 + countAll(task.subtasks);
  return n;
}

}  // namespace

namespace detail {

// Always throws, so callers use it as an exit: readImportFile dereferences format right after the
// call that checks it.
void unreadable(std::string_view reason) {
  throw VorselError(codes::kValidation, "Could not read the import file: " + std::string(reason),
                    {ErrorDetail{"file", std::string(reason)}});
}

}  // namespace detail

std::string_view importSourceName(ImportSource source) {
  switch (source) {
    case ImportSource::Todoist: return "todoist";
    case ImportSource::TickTick: return "ticktick";
    case ImportSource::Google: return "google";
  }
  return "todoist";
}

std::size_t countTasks(const ImportResult& result) {
  std::size_t n = 0;
  for (const ImportProject& project : result.projects) n += countAll(project.tasks);
  return n;
}

std::size_t countNamedProjects(const ImportResult& result) {
  std::size_t n = 0;
  for (const ImportProject& project : result.projects) n += project.name ? 1 : 0;
  return n;
}

ImportResult readImportFile(std::string_view bytes, std::string_view fileName, const ReadContext& context) {
  // Checked on the raw bytes, before any decoding work.
  if (bytes.size() > kMaxImportFileBytes) detail::unreadable(kTooLarge);
  std::string decoded = decodeImportText(bytes);
  std::string_view text = decoded;
  // The mark is cut after decoding, so detection and the readers never see it.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  std::optional<Format> format = detect(text);
  if (!format) detail::unreadable(kUnknownFormat);
  if (*format == Format::Google) return detail::readGoogle(text, context);
  std::optional<std::vector<detail::CsvRow>> rows = detail::readCsv(text);
  if (!rows) detail::unreadable(kDamaged);
  if (*format == Format::Todoist) return detail::readTodoist(*rows, fileName, context);
  return detail::readTickTick(*rows, context);
}

ImportResult mergeImports(std::vector<ImportResult> results) {
  ImportResult merged;
  // No results give the default result: no projects and nothing skipped.
  if (results.empty()) return merged;
  merged.source = results.front().source;
  ImportProject inbox;
  std::vector<ImportProject> named;
  for (ImportResult& result : results) {
    merged.skippedDone += result.skippedDone;
    for (ImportProject& project : result.projects) {
      // Named projects are kept apart even when two files give the same name.
      if (project.name) {
        named.push_back(std::move(project));
      } else {
        addTasks(inbox.tasks, project.tasks);
      }
    }
  }
  // The merged inbox is added only when it holds tasks, and it is always placed before the named
  // projects.
  if (!inbox.tasks.empty()) merged.projects.push_back(std::move(inbox));
  for (ImportProject& project : named) merged.projects.push_back(std::move(project));
  return merged;
}

}  // namespace vorsel::transfer
