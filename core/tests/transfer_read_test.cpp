// Reading import files: bytes to text, CSV rows, which format a file is, and each format's rules
// shown on small hand-written files. Today is Monday 2026-09-14, 12:00 in Moscow.
#include "transfer/detail/csv.h"
#include "transfer/detail/readers.h"
#include "transfer/transfer.h"
#include "transfer_support.h"

#include <gtest/gtest.h>

namespace vorsel::transfer::detail {
// gtest prints a DateCell in failure messages as "{date time rule/mode}", with "-" for each absent
// part. It sits in DateCell's own namespace because gtest finds PrintTo by argument-dependent
// lookup.
void PrintTo(const DateCell& cell, std::ostream* os) {
  *os << "{" << cell.date.value_or("-") << " " << cell.time.value_or("-") << " "
      << (cell.repeat ? cell.repeat->rule + "/" + cell.repeat->mode : std::string("-")) << "}";
}
}  // namespace vorsel::transfer::detail

namespace vorsel::testing {
namespace {

using transfer::ImportResult;

// The one reading context every test here shares: today's date, the current time and the zone.
// Relative phrases such as "tomorrow" or "every monday", and dates written without a year, are
// resolved against it, so the expected dates below follow from it.
const transfer::ReadContext kContext{"2026-09-14", "12:00", "Europe/Moscow"};

ImportResult read(const std::string& file, const std::string& name) {
  return transfer::readImportFile(fixture(file), name, kContext);
}

// The reason a text is refused, or "read" when it is not.
std::string refusal(std::string_view text) {
  // A refusal surfaces as a thrown VorselError; any other exception type is not caught here and
  // fails the test.
  try {
    // The name is always "file.csv", yet the JSON case below reads, so the format is judged from
    // the content and not from the extension.
    transfer::readImportFile(text, "file.csv", kContext);
    return "read";
  } catch (const VorselError& e) {
    EXPECT_EQ(e.code(), codes::kValidation);
    // Only the first detail's rule is compared; "no detail" tells a validation error with an empty
    // detail list apart from every named rule.
    return e.details().empty() ? "no detail" : e.details().front().rule;
  }
}

// Each case takes one branch of decodeImportText. Valid UTF-8 passes unchanged, including a
// replacement character it already holds. Bytes that are not valid UTF-8, such as an overlong
// sequence, are read as Windows-1251. A byte with no Windows-1251 letter becomes U+FFFD, whose
// UTF-8 bytes are EF BF BD.
TEST(TransferDecoding, TriesUtf8ThenWindows1251ThenReplacesBadBytes) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"Привет, мир", "Привет, мир"},
      {"\xCF\xF0\xE8\xE2\xE5\xF2 \xA8\xEB\xEA\xE8 \xB9""5", "Привет Ёлки №5"},  // Windows-1251
      {"\xC0\xAF", "АЇ"},                                                        // overlong UTF-8 is not UTF-8
      {"ok \x98\xFF", "ok \xEF\xBF\xBD\xEF\xBF\xBD"},                            // 0x98 has no Windows-1251 letter
      {"real \xEF\xBF\xBD stays", "real \xEF\xBF\xBD stays"},
  };
  // The expected text is streamed as the failure label, so a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(transfer::decodeImportText(c.bytes), c.text) << c.text;
}

// The separator is chosen per text. In "a;b;c,d" two semicolons beat one comma, so ';' splits and
// "c,d" stays one field. In "a;b,c" the tie of one against one keeps ','.
TEST(TransferCsv, ReadsQuotesLineEndsAndEitherSeparator) {
  using Rows = std::vector<std::vector<std::string>>;
  struct Case {
    std::string text;
    Rows rows;
  } cases[] = {
      {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"a;b;c,d\n1;2;3,4", {{"a", "b", "c,d"}, {"1", "2", "3,4"}}},
      {"a;b,c\n1;2,3", {{"a;b", "c"}, {"1;2", "3"}}},  // a tie keeps the comma
      {"\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
      {"\"two\nlines\",z\r\n\"cr\rinside\",w\r\nlast,\"q,r\"", {{"two\nlines", "z"}, {"cr\rinside", "w"}, {"last", "q,r"}}},
      {"a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}},
      {"a\n\n , \n;\nb", {{"a"}, {";"}, {"b"}}},  // blank rows go; a lone ";" is a value here
      {"a,b,", {{"a", "b", ""}}},
      {"\"ab\"c,d", {{"abc", "d"}}},
      {"x\"y,z", {{"x\"y", "z"}}},
  };
  // Every text here must read. A quoted field may hold "\n" or "\r". A lone "\r" ends a row like
  // "\n" does. Rows that are empty or hold only blank fields are dropped, while a lone ";" under
  // the comma separator is a value. A trailing separator adds an empty last field. Text after a
  // closing quote is joined to the field ("ab"c gives abc), and a quote inside an unquoted field
  // is kept as written.
  for (const Case& c : cases) {
    auto rows = transfer::detail::readCsv(c.text);
    ASSERT_TRUE(rows.has_value()) << c.text;
    EXPECT_EQ(*rows, c.rows) << c.text;
  }
  // A quote that is never closed makes readCsv return no value instead of partial rows.
  EXPECT_FALSE(transfer::detail::readCsv("a,\"open quote\nnever closed").has_value());
}

TEST(TransferFormats, RefusesWhatIsNotOneOfTheThreeFormats) {
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {"", "unknown_format"},
      {"Hello, world\nsecond line", "unknown_format"},
      {"[1, 2]", "unknown_format"},
      {std::string(250, 'x') + "\nTYPE,CONTENT\ntask,late header", "unknown_format"},
      {"{\"kind\": \"tasks#taskLists\"}", "not_google"},
      {"{\"items\": {}}", "not_google"},
      {"{\"items\": [{\"title\": \"A\", \"items\": [{\"title\": \"cut", "not_google"},
      {"Exported by a script\nTYPE,CONTENT\ntask,x", "not_todoist"},
      {"List Name: Work\nTitle: none", "not_ticktick"},
      {"\"List Name\",\"Title\"\n\"Inbox\",\"cut in the mid", "damaged"},
      {"\xEF\xBB\xBF\"TYPE\";\"CONTENT\"\ntask;ok", "read"},
      {"  \n{\"items\": []}", "read"},
  };
  // The label is cut to 60 characters because one text runs past 250.
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.reason) << c.text.substr(0, 60);
  // One byte over kMaxImportFileBytes is refused as too_large, even though the text is all spaces.
  EXPECT_EQ(refusal(std::string(transfer::kMaxImportFileBytes + 1, ' ')), "too_large");
}

// An empty or unreadable cell gives an empty DateCell. A "T00:00" time is dropped, leaving a
// date-only cell. In the context's zone the "+0300" offset leaves 14:30 as written. "every" gives
// a schedule repeat and "every!" an after_completion one, in either case and in Russian too. The
// start is the context's today, a Monday, and monthly and yearly rules take day 14 (and month 9)
// from it. "10/13" reads month first, while "13/10" has no month 13 and so reads day first. "wow!
// monday" is a plain weekday, so it gives the following Monday, day 21, with no repeat.
TEST(TransferDateCells, ReadsIsoDatesAndPhrasesWithTheirRepeats) {
  using transfer::detail::DateCell;
  using transfer::ImportRepeat;
  struct Case {
    const char* cell;
    DateCell expected;
  } cases[] = {
      {"", {}},
      {"2026-10-01", {"2026-10-01", std::nullopt, std::nullopt}},
      {"2026-09-20 14:30", {"2026-09-20", "14:30", std::nullopt}},
      {"2026-09-21T00:00", {"2026-09-21", std::nullopt, std::nullopt}},
      {"2026-09-20T14:30:00+0300", {"2026-09-20", "14:30", std::nullopt}},
      {"every monday", {"2026-09-14", std::nullopt, ImportRepeat{"FREQ=WEEKLY;BYDAY=MO", "schedule"}}},
      {"every! monday", {"2026-09-14", std::nullopt, ImportRepeat{"FREQ=WEEKLY;BYDAY=MO", "after_completion"}}},
      {"Every! Monday", {"2026-09-14", std::nullopt, ImportRepeat{"FREQ=WEEKLY;BYDAY=MO", "after_completion"}}},
      {"каждый! понедельник", {"2026-09-14", std::nullopt, ImportRepeat{"FREQ=WEEKLY;BYDAY=MO", "after_completion"}}},
      {"ежедневно!", {"2026-09-14", std::nullopt, ImportRepeat{"FREQ=DAILY", "after_completion"}}},
      {"every month", {"2026-09-14", std::nullopt, ImportRepeat{"FREQ=MONTHLY;BYMONTHDAY=14", "schedule"}}},
      {"every year", {"2026-09-14", std::nullopt, ImportRepeat{"FREQ=YEARLY;BYMONTHDAY=14;BYMONTH=9", "schedule"}}},
      {"tomorrow at 10:00", {"2026-09-15", "10:00", std::nullopt}},
      {"10/13", {"2026-10-13", std::nullopt, std::nullopt}},  // English reading first
      {"13/10", {"2026-10-13", std::nullopt, std::nullopt}},  // then Russian
      {"whenever I feel like it", {}},
      {"wow! monday", {"2026-09-21", std::nullopt, std::nullopt}},  // only "every" marks a repeat
  };
  for (const Case& c : cases) EXPECT_EQ(transfer::detail::readDateCell(c.cell, kContext), c.expected) << c.cell;
}

// acceptedRule drops an "RRULE:" prefix and surrounding spaces and upper-cases the rule. It
// refuses a frequency such as HOURLY, and any part outside what the repeat engine handles, like
// TT_SKIP.
TEST(TransferDateCells, AcceptsOnlyRulesTheRepeatEngineKnows) {
  EXPECT_EQ(transfer::detail::acceptedRule("RRULE:FREQ=WEEKLY;BYDAY=TU"), "FREQ=WEEKLY;BYDAY=TU");
  EXPECT_EQ(transfer::detail::acceptedRule(" rrule:freq=daily;interval=2 "), "FREQ=DAILY;INTERVAL=2");
  EXPECT_EQ(transfer::detail::acceptedRule("FREQ=HOURLY"), std::nullopt);
  EXPECT_EQ(transfer::detail::acceptedRule("FREQ=WEEKLY;TT_SKIP=HOLIDAY"), std::nullopt);
}

// The project takes the file name without ".csv"; its sections are listed in brackets, and each
// task's section follows "§". A note keeps its line feeds, shown as "⏎".
TEST(TransferTodoist, SectionsNotesAndTheIndentationContext) {
  EXPECT_EQ(outline(read("todoist_sections.csv", "Ремонт.csv")),
            "# Ремонт [Кухня, Ванная]\n"
            "  Купить краску «Белую матовую⏎⏎Банка 5 л»\n"
            "  Снять плитку P1 §Кухня\n"
            "    Вынести мусор §Кухня\n"
            "  Заказать ванну §Ванная\n"  // indented, but a section started anew
            "  Повесить шкафы §Кухня\n");
}

// However deep a row's level, it lands one level under the last top-level task, so "Выбрать рейс"
// and "Оплатить" sit beside "Билеты". A Windows path loses its folder up to the last backslash.
TEST(TransferTodoist, DeeperLevelsJoinTheLastTopLevelTask) {
  EXPECT_EQ(outline(read("todoist_subtasks.csv", "C:\\Exports\\Дела.csv")),
            "# Дела\n"
            "  Отпуск P1\n"
            "    Билеты P2\n"
            "    Выбрать рейс P3\n"
            "    Оплатить\n"
            "    Отель\n"
            "  Уборка\n"
            "  Пылесос\n");
  EXPECT_EQ(read("todoist_subtasks.csv", ".csv").projects.front().name, "Todoist");
}

// The deadline ("!") comes from its own column, apart from the due date ("@"). A schedule repeat
// prints without "/mode", and "Stand-up" shows a phrase naming several weekdays becoming one BYDAY
// list.
TEST(TransferTodoist, DatesRepeatsDeadlinesAndPriorities) {
  EXPECT_EQ(outline(read("todoist_dates.csv", "Home.csv")),
            "# Home\n"
            "  Pay rent P2 @2026-10-01 !2026-10-05\n"
            "  Call the bank P3 @2026-09-20 14:30\n"
            "  Midnight @2026-09-21\n"
            "  Water plants @2026-09-14 ~FREQ=WEEKLY;BYDAY=MO/after_completion\n"
            "  Отчёт @2026-09-14 ~FREQ=WEEKLY;BYDAY=MO/after_completion\n"
            "  Stand-up @2026-09-14 ~FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR\n"
            "  Dentist @2026-09-15 10:00\n"
            "  Passport @2026-10-13\n"
            "  Bills @2026-09-14 ~FREQ=MONTHLY;BYMONTHDAY=14\n"
            "  Someday\n");
}

// Labels become tags, and a description keeps its "\r\n" and the semicolon inside its quotes. The
// test expects rows with empty titles to come out as "—".
TEST(TransferTodoist, QuotingSemicolonsLabelsAndEmptyTitles) {
  EXPECT_EQ(outline(read("todoist_quoting.csv", "Дом.csv")),
            "# Дом\n"
            "  Купить \"Боржоми\" P1 #магазин #срочно_2 «Строка 1␍⏎Строка 2; с точкой с запятой»\n"
            "  Написать ivan@mail.ru про отчёт\n"
            "  —\n"
            "  — #дом\n");
}

// The fixture is Windows-1251 bytes; after decoding, the project and title read like any UTF-8
// file.
TEST(TransferTodoist, ReadsAWindows1251File) {
  EXPECT_EQ(outline(read("todoist_cp1251.csv", "Дача.csv")), "# Дача\n  Съездить на дачу — «Ёлки» P2\n");
}

// A task without a list goes to the unnamed project, shown as "# inbox". Tags keep the order they
// were written in. "skipped 2" counts completed rows that were left out.
TEST(TransferTickTick, ListsColumnsStatusesPrioritiesAndTags) {
  EXPECT_EQ(outline(read("ticktick_lists.csv", "backup.csv")),
            "# inbox\n"
            "  Купить хлеб P1 #дом #магазин\n"
            "  Позвонить маме P2\n"
            "# Ремонт [Кухня]\n"
            "  Выбрать плитку P3 #ремонт #плитка §Кухня «Серая или белая»\n"
            "# Работа\n"
            "  Отчёт\n"
            "skipped 2\n");
}

// Instants are moved into the row's own time zone before the date and time are split; a midnight
// instant keeps only its date. A rule needs a date: "Repeat without date" keeps no repeat, and
// "Odd rule" keeps its date but drops the rule the engine refuses.
TEST(TransferTickTick, InstantsGoToTheRowsZoneAndRulesNeedADate) {
  EXPECT_EQ(outline(read("ticktick_dates.csv", "backup.csv")),
            "# inbox\n"
            "  Moscow midnight @2026-03-02\n"
            "  Morning call @2026-09-15 09:30\n"
            "  All day @2026-09-15\n"
            "  Device zone @2026-09-15 09:30\n"
            "  Start only @2026-09-16 16:00\n"
            "  Weekly @2026-09-15 ~FREQ=WEEKLY;BYDAY=TU\n"
            "  Repeat without date\n"
            "  Odd rule @2026-09-20 09:00\n"
            "  Words @2026-09-15\n");
}

// Checklist lines become subtasks of their task, while a description that merely starts with a box
// character stays a description. Parent ids nest "Купить фильтр" two levels deep.
TEST(TransferTickTick, ChecklistsAndSubtasksByParentId) {
  const ImportResult result = read("ticktick_checklists.csv", "backup.csv");
  EXPECT_EQ(outline(result),
            "# Покупки\n"
            "  Список в магазин «взять пакет»\n"
            "    Молоко\n"
            "    Сыр\n"
            "  Чемодан\n"
            "    Зарядка\n"
            "  Ремонт машины «▫ это не список»\n"
            "    Заменить масло\n"
            "      Купить фильтр\n");
  // 8 counts every level: 3 top-level tasks, plus Молоко, Сыр, Зарядка, Заменить масло and Купить
  // фильтр.
  EXPECT_EQ(transfer::countTasks(result), 8u);
}

// Google's list order and parent links give the nesting, and a scheduled time is kept beside the
// date. Both default-looking lists land in the unnamed project, and completed tasks count as
// skipped.
TEST(TransferGoogle, ListsPositionsStatusesAndScheduledTimes) {
  const ImportResult result = read("google_tasks.json", "Tasks.json");
  EXPECT_EQ(outline(result),
            "# inbox\n"
            "  First @2026-09-20 «Line 1⏎Line 2»\n"
            "    Child of first\n"
            "  Second\n"
            "  Meeting @2026-09-19 10:30\n"
            "  Orphan\n"
            "  Russian inbox\n"
            "# Покупки\n"
            "  Молоко\n"
            "skipped 2\n");
  // Only "Покупки" has a name; the unnamed inbox is not counted.
  EXPECT_EQ(transfer::countNamedProjects(result), 1u);
}

TEST(TransferMerge, InboxTasksOfAllFilesComeFirstAsOneProject) {
  std::vector<ImportResult> files;
  files.push_back(read("todoist_subtasks.csv", "Дела.csv"));
  files.push_back(read("todoist_sections.csv", "Ремонт.csv"));
  files.push_back(read("ticktick_lists.csv", "backup.csv"));
  files.push_back(read("google_tasks.json", "Tasks.json"));
  const ImportResult merged = transfer::mergeImports(std::move(files));
  std::vector<std::string> projects;
  // Only top-level tasks are counted, so "Дела" shows 3.
  for (const auto& p : merged.projects) projects.push_back(p.name.value_or("inbox") + " " + std::to_string(p.tasks.size()));
  EXPECT_EQ(projects, (std::vector<std::string>{"inbox 7", "Дела 3", "Ремонт 4", "Ремонт 1", "Работа 1", "Покупки 1"}));
  // 4 is the 2 skipped TickTick rows plus the 2 skipped Google ones.
  EXPECT_EQ(merged.skippedDone, 4u);
  EXPECT_EQ(merged.source, transfer::ImportSource::Todoist);
}

}  // namespace
}  // namespace vorsel::testing
