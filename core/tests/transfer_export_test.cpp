// The three exports of a small account compared byte for byte with files written by hand, and the
// CSV cell rule on hostile titles. The account is made at 12:00 Moscow time on 2026-09-14; the
// closed tasks are completed at 18:45.
#include "task_scenarios_support.h"
#include "transfer/transfer.h"
#include "transfer_support.h"

#include <gtest/gtest.h>

namespace vorsel::testing {
namespace {

// A creation context that puts the new task under the task with this id.
CreateContext under(const std::string& parentId) {
  CreateContext c;
  c.parentId = parentId;
  return c;
}

// A creation context for a project and, optionally, one of its sections.
CreateContext in(const std::string& projectId, std::optional<std::string> sectionId = std::nullopt) {
  CreateContext c;
  c.projectId = projectId;
  c.sectionId = std::move(sectionId);
  return c;
}

// Builds the account that every export test compares against the hand-written fixtures. Each step
// runs on the session loop, and the ids returned by add are kept for the later completions and
// removal.
class TransferExportTest : public SessionTest {
 protected:
  TransferExportTest() {
    ParsedTask milk;
    milk.priority = 1;
    milk.dueTime = "18:30";
    milk.tags.push_back({"дом", std::nullopt});
    // The milk task carries a priority, a due date and time, a tag and a multi-line description
    // with blank lines, all set through createFromParsed.
    const std::string buy = onLoop([&] {
      milk.title = "Купить молоко";
      milk.dueDate = "2026-09-15";
      milk.namedDate = true;
      CreateOverrides o;
      o.description = "2 литра\n\nобезжиренное\n";
      return *actions->createFromParsed(milk, {}, o);
    });
    const std::string check = add("Проверить срок", std::nullopt, under(buy));
    add("Взять пакет", std::nullopt, under(buy));
    // Each title either begins with a character the CSV cell rule treats specially, or holds
    // quotes, separators or markup.
    for (const char* title : {"=SUM(A1)", "-5 kg", "-2+3+cmd|' /C calc'!A0", "Сказать \"да\", потом; уйти", "@home",
                            "<i>Курсив</i> & co"})
      add(title);
    const std::string gone = add("Удалённая");

    const std::string work = *onLoop([&] { return actions->createProject("Работа"); });
    onLoop([&] { return actions->createProject("Пустой"); });
    const std::string meetings = *onLoop([&] { return actions->createSection(work, "Встречи"); });
    const std::string report = add("Отчёт", std::nullopt, in(work));
    onLoop([&] { return actions->setStatus(report, "in_progress"); });
    onLoop([&] { return actions->update(report, json::object{{"deadlineDate", "2026-09-30"}, {"description", "Итоги квартала"}}); });
    const std::string old = add("Старый отчёт", std::nullopt, in(work));
    ParsedTask standUp;
    standUp.dueTime = "10:00";
    standUp.recurrence = ParsedTask::Repeat{"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "schedule"};
    add("Планёрка", "2026-09-15", in(work, meetings), standUp);

    // 15:45 UTC is 18:45 in Moscow, the completion time the fixtures expect; the clock moves only
    // after every task exists.
    clock.set(*parseTimestamp("2026-09-14T15:45:00.000Z"));
    onLoop([&] { return actions->complete(check); });
    onLoop([&] { return actions->complete(old); });
    onLoop([&] { return actions->remove(gone); });
  }

  // The export day names the files, as in vorsel-2026-09-14.csv, and titles the printable page.
  transfer::ExportContext context(Locale locale) const { return {locale, "2026-09-14", "Europe/Moscow"}; }
};

TEST_F(TransferExportTest, CsvInRussianAndEnglish) {
  const transfer::ExportFile ru = onLoop([&] { return transfer::exportCsv(replica->store(), context(Locale::Ru)); });
  EXPECT_EQ(ru.name, "vorsel-2026-09-14.csv");
  EXPECT_EQ(ru.type, "text/csv;charset=utf-8");
  EXPECT_EQ(ru.text, fixture("export_ru.csv"));
  const transfer::ExportFile en = onLoop([&] { return transfer::exportCsv(replica->store(), context(Locale::En)); });
  EXPECT_EQ(en.text, fixture("export_en.csv"));
}

TEST_F(TransferExportTest, MarkdownOutline) {
  const transfer::ExportFile ru = onLoop([&] { return transfer::exportMarkdown(replica->store(), context(Locale::Ru)); });
  EXPECT_EQ(ru.name, "vorsel-2026-09-14.md");
  EXPECT_EQ(ru.type, "text/markdown;charset=utf-8");
  EXPECT_EQ(ru.text, fixture("export_ru.md"));
  const transfer::ExportFile en = onLoop([&] { return transfer::exportMarkdown(replica->store(), context(Locale::En)); });
  EXPECT_EQ(en.text, fixture("export_en.md"));
}

TEST_F(TransferExportTest, PrintablePage) {
  const transfer::PrintPage page = onLoop([&] { return transfer::printPage(replica->store(), context(Locale::Ru)); });
  EXPECT_EQ(page.title, "Vorsel — задачи на 2026-09-14");
  EXPECT_EQ(page.html, fixture("export_ru.html"));
}

// A leading =, +, @, tab or carriage return gets an apostrophe. A leading minus gets one only when
// letters or a formula follow; a lone minus, one before a space and a word, or one before a number
// is left alone. Cells with quotes, commas, semicolons or line breaks are wrapped in quotes with
// inner quotes doubled, after any apostrophe is added.
TEST(TransferCsvCell, NeutralisesFormulasAndQuotesSeparators) {
  struct Case {
    const char* cell;
    const char* written;
  } cases[] = {
      {"", ""},
      {"=SUM(A1)", "'=SUM(A1)"},
      {"+7 999 123-45-67", "'+7 999 123-45-67"},
      {"@home", "'@home"},
      {"\tindent", "'\tindent"},
      {"\rstart", "\"'\rstart\""},
      {"-abc", "'-abc"},
      {"-", "-"},
      {"- item", "- item"},
      {"-5 kg", "-5 kg"},
      {"-5", "-5"},
      {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
      {"- 1+1", "'- 1+1"},
      {"a = b", "a = b"},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a,b", "\"a,b\""},
      {"a;b", "\"a;b\""},
      {"two\nlines", "\"two\nlines\""},
      {"=\"quoted\",x", "\"'=\"\"quoted\"\",x\""},
  };
  for (const Case& c : cases) EXPECT_EQ(transfer::csvCell(c.cell), c.written) << c.cell;
}

}  // namespace
}  // namespace vorsel::testing
