// Quick-add parser cases. Each row is one typed line with its context and what must come out: the
// title, the values, and the accepted spans as "kind:typed text".
//
// Unless a row says otherwise, today is Wednesday 2026-05-13, the time 10:00, the locale Russian,
// weeks start on Monday, and the context holds the tag "Работа", the projects "Домашние дела" (with
// the section "Кухня"), "Дом" and "Work".
#include "tasks/quick_add_parser.h"

#include "model/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorsel::quick_add {
namespace {

namespace json = boost::json;

// One case: the typed line, JSON that replaces fields of the default context, and JSON naming only
// the result fields to check.
struct Row {
  const char* text;
  const char* context;  // JSON fields laid over the default context, or ""
  const char* expect;   // JSON: result fields to compare; "spans" as ["kind:text", …]
};

// Kept as JSON so a row can replace any top-level field before contextFromJson builds the Context;
// it adds the section "Big plans" under "Work" to what the header lists.
json::object defaultContext() {
  return json::parse(R"({
    "today": "2026-05-13", "nowTime": "10:00", "locale": "ru", "weekStartsOn": 1,
    "tags": [{"id": "t1", "name": "Работа"}],
    "projects": [{"id": "p1", "name": "Домашние дела", "color": "red"},
                 {"id": "p2", "name": "Дом", "color": "blue"},
                 {"id": "p3", "name": "Work", "color": "ocean"}],
    "sections": [{"id": "s1", "projectId": "p1", "name": "Кухня"},
                 {"id": "s2", "projectId": "p3", "name": "Big plans"}]
  })").as_object();
}

json::object resultFor(const Row& row) {
  json::object context = defaultContext();
  // An empty override string starts with its terminator, so nothing is parsed.
  if (*row.context) {
    json::value overrides = json::parse(row.context);
    // Replacement is shallow: a row that sets "tags" drops the default tag list entirely, as the
    // Greek and "Ё" row relies on.
    for (const auto& [k, v] : overrides.as_object()) context[k] = v;
  }
  // Rows compare against toJson's output, so an unset value is checked as JSON null.
  return toJson(parse(row.text, contextFromJson(context)));
}

// Compares the fields the row names; spans are compared as "kind:text" in text order.
void check(const Row& row) {
  // Many rows run in one test; the trace names the row behind each failure.
  SCOPED_TRACE(std::string("text: ") + row.text + "  context: " + row.context);
  json::object got = resultFor(row);
  json::value wanted = json::parse(row.expect);
  const json::object& want = wanted.as_object();
  // Only keys the row names are compared, so a row can pin a single field.
  for (const auto& [key, value] : want) {
    if (key == "spans") {
      json::array spans;
      // Each span becomes "kind:text" from its value's kind and its typed text; comparing
      // serialized arrays checks order and count, so "spans":[] asserts that nothing was read.
      for (const auto& s : got.at("spans").as_array()) {
        const auto& so = s.as_object();
        std::string kind(so.at("value").as_object().at("kind").as_string());
        spans.push_back(json::value(kind + ":" + std::string(so.at("text").as_string())));
      }
      EXPECT_EQ(json::serialize(spans), json::serialize(value)) << "spans";
      continue;
    }
    // A missing key ends only this row's check, before at() below could throw; checkAll goes on
    // with the next row.
    ASSERT_TRUE(got.contains(key)) << key;
    EXPECT_EQ(json::serialize(got.at(key)), json::serialize(value)) << key << " in " << json::serialize(got);
  }
}

void checkAll(std::initializer_list<Row> rows) {
  for (const auto& row : rows) check(row);
}

// Each read part leaves the title and shows as a span with its lead word, as in "time:в 18:00";
// English lines read under the default Russian locale as well. "в пятницу" from a Wednesday is two
// days on. An unknown tag still becomes a tag with a null tagId, a line with nothing to read keeps
// its title whole with null values, and the empty line gives no spans or subtasks.
TEST(QuickAddParser, ReadsTheTypicalLines) {
  checkAll({
      {"завтра в 18:00 позвонить Ивану", "",
       R"({"title":"позвонить Ивану","dueDate":"2026-05-14","dueTime":"18:00","timeAmbiguous":false,
           "spans":["date:завтра","time:в 18:00"]})"},
      {"gym every mon, wed, fri at 8:00", R"({"nowTime":"07:00"})",
       R"({"title":"gym","dueDate":"2026-05-13","dueTime":"08:00",
           "recurrence":{"rule":"FREQ=WEEKLY;BYDAY=MO,WE,FR","mode":"schedule"},
           "spans":["recurrence:every mon, wed, fri","time:at 8:00"]})"},
      {"отчёт по проекту в пятницу ~2ч #Работа !!", "",
       R"({"title":"отчёт по проекту","dueDate":"2026-05-15","durationMin":120,"priority":2,
           "tags":[{"name":"Работа","tagId":"t1"}]})"},
      {"call John tomorrow at 6pm", "",
       R"({"title":"call John","dueDate":"2026-05-14","dueTime":"18:00"})"},
      {"записаться к врачу #здоровье", "",
       R"({"title":"записаться к врачу","dueDate":null,"tags":[{"name":"здоровье","tagId":null}]})"},
      {"купить хлеб", "",
       R"({"title":"купить хлеб","dueDate":null,"dueTime":null,"priority":null,"recurrence":null,
           "projectId":null,"durationMin":null,"spans":[]})"},
      {"", "", R"({"title":"","spans":[],"subtasks":[]})"},
  });
}

// At the default 10:00, "в 9" stays today as 21:00, while at 09:00 "в 11" keeps 11:00; at 22:00
// both 09:00 and 21:00 are past, so 09:00 moves to the next day. Given "сегодня" at 16:00, "в 3"
// keeps 03:00. "в 9 утра" is unambiguous and past at 10:00, so it also lands on the next day, and
// a time equal to now, as in the last row, counts as past.
TEST(QuickAddParser, GuessesAmbiguousHoursAndDatesTimesWithoutDate) {
  checkAll({
      // Another day: 1..7 are afternoon hours, 8..11 stay in the morning.
      {"позвонить маме завтра в 5", "",
       R"({"title":"позвонить маме","dueDate":"2026-05-14","dueTime":"17:00","timeAmbiguous":true})"},
      {"завтра в 9", "", R"({"dueDate":"2026-05-14","dueTime":"09:00","timeAmbiguous":true})"},
      {"в пятницу в 7", "", R"({"dueDate":"2026-05-15","dueTime":"19:00"})"},
      // Today: the afternoon when the morning hour has passed.
      {"в 9", "", R"({"dueDate":"2026-05-13","dueTime":"21:00","timeAmbiguous":true})"},
      {"в 11", R"({"nowTime":"09:00"})", R"({"dueDate":"2026-05-13","dueTime":"11:00"})"},
      {"в 9", R"({"nowTime":"22:00"})", R"({"dueDate":"2026-05-14","dueTime":"09:00"})"},
      {"сегодня в 3", R"({"nowTime":"16:00"})", R"({"dueDate":"2026-05-13","dueTime":"03:00"})"},
      // Not ambiguous: a part of day, minutes, or an hour past 11.
      {"в 9 утра", "", R"({"dueDate":"2026-05-14","dueTime":"09:00","timeAmbiguous":false})"},
      {"в 9:00", "", R"({"dueDate":"2026-05-14","dueTime":"09:00","timeAmbiguous":false})"},
      {"в 18", "", R"({"dueDate":"2026-05-13","dueTime":"18:00","timeAmbiguous":false})"},
      // A time alone: today while it is ahead, else tomorrow.
      {"купить молоко 18:30", R"({"nowTime":"18:00"})", R"({"dueDate":"2026-05-13","dueTime":"18:30"})"},
      {"купить молоко 18:30", R"({"nowTime":"18:30"})", R"({"dueDate":"2026-05-14","dueTime":"18:30"})"},
  });
}

// A number followed by a unit or counter word ("раз", "км", "этапа", "руб", "года"), a bare year,
// a number after "за" or "кв", or "50%" gives no span. "10.05" reads as a date when today is the
// first of May, while "10.30" and "10.00" read as times.
TEST(QuickAddParser, TellsNumbersThatAreNotTimes) {
  checkAll({
      {"встреча 10.05", R"({"today":"2026-05-01"})", R"({"dueDate":"2026-05-10","dueTime":null})"},
      {"встреча 10.30", "", R"({"dueDate":"2026-05-13","dueTime":"10:30","spans":["time:10.30"]})"},
      {"встреча 10.00", "", R"({"dueTime":"10:00"})"},
      {"2026", "", R"({"title":"2026","spans":[]})"},
      {"отжаться 1500 раз", "", R"({"title":"отжаться 1500 раз","spans":[]})"},
      {"в 3 раза", "", R"({"title":"в 3 раза","spans":[]})"},
      {"в 5 км", "", R"({"spans":[]})"},
      {"в 2 этапа", "", R"({"spans":[]})"},
      {"стоит 1500 руб", "", R"({"spans":[]})"},
      {"за 1500", "", R"({"spans":[]})"},
      {"книга 1830 года", "", R"({"spans":[]})"},
      {"кв 930 дом", "", R"({"spans":[]})"},
      {"at 50%", "", R"({"spans":[]})"},
  });
}

// "10:30", "10-30", "1030" and "930" are times after a word or "в", but "10-05" and a bare number
// opening the line are not. A space-separated pair like "10 30" is read beside date words and in
// "встреча 10 30 завт", where "завт" stays in the title, but not in "комната 10 30 человек". An
// hour of 25 gives nothing.
TEST(QuickAddParser, ReadsClockTimesWithAndWithoutSeparators) {
  checkAll({
      {"к 10:30", "", R"({"dueTime":"10:30","spans":["time:к 10:30"]})"},
      {"созвон 10-30", "", R"({"dueTime":"10:30"})"},
      {"созвон 10-05", "", R"({"spans":[]})"},
      {"by 17:45", "", R"({"dueTime":"17:45","spans":["time:by 17:45"]})"},
      {"встреча в 1030", "", R"({"dueTime":"10:30","spans":["time:в 1030"]})"},
      {"встреча 1030", "", R"({"dueTime":"10:30"})"},
      {"встреча 930", "", R"({"dueTime":"09:30"})"},
      {"930 встреча", "", R"({"spans":[]})"},
      {"завтра 10 30", "", R"({"dueDate":"2026-05-14","dueTime":"10:30","spans":["date:завтра","time:10 30"]})"},
      {"10 30 в пятницу", "", R"({"dueDate":"2026-05-15","dueTime":"10:30"})"},
      {"встреча 10 30 завт", "", R"({"dueTime":"10:30","title":"встреча завт"})"},
      {"комната 10 30 человек", "", R"({"spans":[]})"},
      {"25:00", "", R"({"spans":[]})"},
  });
}

// Today is a Wednesday: "в среду" means a week on, "в эту среду" today, "ближайший вторник" six
// days on, "в следующую пятницу" nine. From a Sunday, "следующий понедельник" is the next day with
// weeks on Monday but eight days on with weekStartsOn 0. A day already past this year moves to the
// next, "29 февраля" to the next leap year; "через месяц" from the end of January ends on the last
// day of February, and "31-го" from April skips to May.
TEST(QuickAddParser, ReadsRussianDates) {
  checkAll({
      {"сегодня", "", R"({"dueDate":"2026-05-13"})"},
      {"послезавтра", "", R"({"dueDate":"2026-05-15"})"},
      {"в пятницу", "", R"({"dueDate":"2026-05-15","spans":["date:в пятницу"]})"},
      {"в среду", "", R"({"dueDate":"2026-05-20"})"},
      {"в эту среду", "", R"({"dueDate":"2026-05-13"})"},
      {"ближайший вторник", "", R"({"dueDate":"2026-05-19"})"},
      {"в следующую пятницу", "", R"({"dueDate":"2026-05-22"})"},
      {"в следующий понедельник", R"({"today":"2026-05-17"})", R"({"dueDate":"2026-05-18"})"},
      {"в следующий понедельник", R"({"today":"2026-05-17","weekStartsOn":0})", R"({"dueDate":"2026-05-25"})"},
      {"пн", "", R"({"dueDate":"2026-05-18"})"},
      {"сдать отчёт пт.", "", R"({"title":"сдать отчёт","dueDate":"2026-05-15","spans":["date:пт."]})"},
      {"пт18", "", R"({"dueDate":"2026-05-15","dueTime":"18:00","spans":["datetime:пт18"]})"},
      {"пн9:30", "", R"({"dueDate":"2026-05-18","dueTime":"09:30"})"},
      {"до пятницы", "", R"({"dueDate":"2026-05-15","spans":["date:до пятницы"]})"},
      {"к понедельнику", "", R"({"dueDate":"2026-05-18"})"},
      {"среду", "", R"({"spans":[]})"},
      {"на среду", "", R"({"dueDate":"2026-05-20"})"},
      {"на выходных", "", R"({"dueDate":"2026-05-16"})"},
      {"в эти выходные", R"({"today":"2026-05-17"})", R"({"dueDate":"2026-05-17"})"},
      {"на следующих выходных", "", R"({"dueDate":"2026-05-23"})"},
      {"на следующей неделе", "", R"({"dueDate":"2026-05-18"})"},
      {"в конце месяца", "", R"({"dueDate":"2026-05-31"})"},
      {"через 3 дня", "", R"({"dueDate":"2026-05-16"})"},
      {"через неделю", "", R"({"dueDate":"2026-05-20"})"},
      {"через пару дней", "", R"({"dueDate":"2026-05-15"})"},
      {"через 2 недели", "", R"({"dueDate":"2026-05-27"})"},
      {"через месяц", R"({"today":"2026-01-31"})", R"({"dueDate":"2026-02-28"})"},
      {"через год", "", R"({"dueDate":"2027-05-13"})"},
      {"через 2 часа", "", R"({"dueDate":"2026-05-13","dueTime":"12:00","spans":["datetime:через 2 часа"]})"},
      {"через час", R"({"nowTime":"23:30"})", R"({"dueDate":"2026-05-14","dueTime":"00:30"})"},
      {"через полчаса", "", R"({"dueTime":"10:30"})"},
      {"через полтора часа", "", R"({"dueTime":"11:30"})"},
      {"через минуту", "", R"({"dueTime":"10:01"})"},
      {"через день", "", R"({"spans":[]})"},
      {"через минуты", "", R"({"spans":[]})"},
      {"5 мая", R"({"today":"2026-05-01"})", R"({"dueDate":"2026-05-05"})"},
      {"5 мая", "", R"({"dueDate":"2027-05-05"})"},
      {"15 янв", "", R"({"dueDate":"2027-01-15"})"},
      {"на 5-е мая", R"({"today":"2026-05-01"})", R"({"dueDate":"2026-05-05","spans":["date:на 5-е мая"]})"},
      {"к 1 июня 2027 года", "", R"({"dueDate":"2027-06-01","spans":["date:к 1 июня 2027 года"]})"},
      {"29 февраля", "", R"({"dueDate":"2028-02-29"})"},
      {"31 февраля", "", R"({"spans":[]})"},
      {"5 и 6 мая", R"({"today":"2026-05-01"})", R"({"dueDate":"2026-05-05","extraDates":["2026-05-06"]})"},
      {"5 числа", R"({"today":"2026-05-05"})", R"({"dueDate":"2026-05-05"})"},
      {"оплатить интернет 5 числа", R"({"today":"2026-05-10"})", R"({"title":"оплатить интернет","dueDate":"2026-06-05"})"},
      {"к 20-му", "", R"({"dueDate":"2026-05-20","spans":["date:к 20-му"]})"},
      {"до 10-го числа", "", R"({"dueDate":"2026-06-10"})"},
      {"31-го", R"({"today":"2026-04-10"})", R"({"dueDate":"2026-05-31"})"},
  });
}

// The ISO form must be a real day, so "2026-02-30" reads nothing. "3/4" is day then month under
// the default Russian locale and month then day under "en": the third of April versus the fourth
// of March. "27" as a year reads as 2027, "29.02" goes to the next year that has that day, and
// version-like or four-part shapes read nothing.
TEST(QuickAddParser, ReadsNumericDates) {
  checkAll({
      {"2026-06-01", "", R"({"dueDate":"2026-06-01","spans":["date:2026-06-01"]})"},
      {"2026-02-30", "", R"({"spans":[]})"},
      {"до 20.05", "", R"({"dueDate":"2026-05-20","spans":["date:до 20.05"]})"},
      {"10.05.2027", "", R"({"dueDate":"2027-05-10"})"},
      {"10.05.27", "", R"({"dueDate":"2027-05-10"})"},
      {"29.02", "", R"({"dueDate":"2028-02-29"})"},
      {"версия 1.10.2", "", R"({"spans":[]})"},
      {"3/4", R"({"today":"2026-03-01"})", R"({"dueDate":"2026-04-03"})"},
      {"3/4", R"({"today":"2026-03-01","locale":"en"})", R"({"dueDate":"2026-03-04"})"},
      {"3/4/27", "", R"({"dueDate":"2027-04-03"})"},
      {"1/2/3/4", "", R"({"spans":[]})"},
  });
}

// "ночи" maps 12, 2 and 11 to 00:00, 02:00 and 23:00, and "дня" maps 2 to 14:00 and keeps 12; an
// hour that does not fit its part, "15 утра" or "3 вечера", gives no time at all. "в 10 часов"
// stays ambiguous and becomes 22:00 at 10:00, while "10.30" has minutes and does not. Alone,
// "утром" at 10:00 has passed and falls on the next day at 09:00, while "вечером" is still ahead
// today.
TEST(QuickAddParser, ReadsRussianTimes) {
  checkAll({
      {"к 7 вечера", "", R"({"dueTime":"19:00","spans":["time:к 7 вечера"]})"},
      {"около 9 утра", "", R"({"dueTime":"09:00"})"},
      {"в 12 ночи", "", R"({"dueTime":"00:00"})"},
      {"в 2 ночи", "", R"({"dueTime":"02:00"})"},
      {"в 11 ночи", "", R"({"dueTime":"23:00"})"},
      {"в 2 дня", "", R"({"dueTime":"14:00"})"},
      {"в 12 дня", "", R"({"dueTime":"12:00"})"},
      {"в 10 часов", "", R"({"dueTime":"22:00","timeAmbiguous":true,"spans":["time:в 10 часов"]})"},
      {"в 10:30 вечера", "", R"({"dueTime":"22:30"})"},
      {"в 10.30", "", R"({"dueTime":"10:30","timeAmbiguous":false})"},
      {"7 вечера", "", R"({"dueTime":"19:00","spans":["time:7 вечера"]})"},
      {"в 15 утра", "", R"({"dueTime":null})"},
      {"в 3 вечера", "", R"({"dueTime":null})"},
      {"18ч", "", R"({"dueTime":"18:00"})"},
      {"в 18ч30", "", R"({"dueTime":"18:30"})"},
      {"утром", "", R"({"dueDate":"2026-05-14","dueTime":"09:00"})"},
      {"днём", "", R"({"dueTime":"13:00"})"},
      {"вечером", "", R"({"dueDate":"2026-05-13","dueTime":"19:00"})"},
      {"в полдень", "", R"({"dueTime":"12:00"})"},
      {"в обед", "", R"({"dueTime":"13:00"})"},
  });
}

// Monthly and yearly rules without a day take today's: BYMONTHDAY=13 and BYMONTH=5. Weekdays come
// out in week order, so "пт, пн" gives MO,FR, and the due date is the first occurrence from today:
// that Friday, next month's 5th for "каждое 5-е число" since the 5th has passed, or the month's
// end for BYMONTHDAY=-1. "каждые 100 дней" reads no rule, and "на 25 часов", 1500 minutes, is over
// the 1440 the contract allows.
TEST(QuickAddParser, ReadsRussianRepeatsAndDurations) {
  checkAll({
      {"каждый день", "", R"({"recurrence":{"rule":"FREQ=DAILY","mode":"schedule"},"dueDate":"2026-05-13"})"},
      {"полить цветы ежедневно после выполнения", "",
       R"({"title":"полить цветы","recurrence":{"rule":"FREQ=DAILY","mode":"after_completion"},
           "spans":["recurrence:ежедневно после выполнения"]})"},
      {"по будням", "", R"({"recurrence":{"rule":"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR","mode":"schedule"}})"},
      {"каждый будний день", "", R"({"recurrence":{"rule":"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR","mode":"schedule"}})"},
      {"по выходным", "", R"({"recurrence":{"rule":"FREQ=WEEKLY;BYDAY=SA,SU","mode":"schedule"},"dueDate":"2026-05-16"})"},
      {"каждые выходные", "", R"({"recurrence":{"rule":"FREQ=WEEKLY;BYDAY=SA,SU","mode":"schedule"}})"},
      {"каждую неделю", "", R"({"recurrence":{"rule":"FREQ=WEEKLY","mode":"schedule"},"dueDate":"2026-05-13"})"},
      {"ежемесячно", "", R"({"recurrence":{"rule":"FREQ=MONTHLY;BYMONTHDAY=13","mode":"schedule"}})"},
      {"каждый год", "", R"({"recurrence":{"rule":"FREQ=YEARLY;BYMONTHDAY=13;BYMONTH=5","mode":"schedule"}})"},
      {"полить цветы каждые 3 дня", "",
       R"({"title":"полить цветы","recurrence":{"rule":"FREQ=DAILY;INTERVAL=3","mode":"schedule"}})"},
      {"каждые две недели после выполнения", "",
       R"({"recurrence":{"rule":"FREQ=WEEKLY;INTERVAL=2","mode":"after_completion"}})"},
      {"каждый 21 день", "", R"({"recurrence":{"rule":"FREQ=DAILY;INTERVAL=21","mode":"schedule"}})"},
      {"каждые 100 дней", "", R"({"recurrence":null})"},
      {"каждую среду и пятницу", "", R"({"recurrence":{"rule":"FREQ=WEEKLY;BYDAY=WE,FR","mode":"schedule"}})"},
      {"каждый пт, пн", "", R"({"recurrence":{"rule":"FREQ=WEEKLY;BYDAY=MO,FR","mode":"schedule"},"dueDate":"2026-05-15"})"},
      {"по понедельникам и средам", "", R"({"recurrence":{"rule":"FREQ=WEEKLY;BYDAY=MO,WE","mode":"schedule"}})"},
      {"каждое 5-е число", "", R"({"recurrence":{"rule":"FREQ=MONTHLY;BYMONTHDAY=5","mode":"schedule"},"dueDate":"2026-06-05"})"},
      {"каждый 20 числа", "", R"({"recurrence":{"rule":"FREQ=MONTHLY;BYMONTHDAY=20","mode":"schedule"}})"},
      {"5 числа каждого месяца", "", R"({"recurrence":{"rule":"FREQ=MONTHLY;BYMONTHDAY=5","mode":"schedule"},"spans":["recurrence:5 числа каждого месяца"]})"},
      {"в каждый последний день месяца", "", R"({"recurrence":{"rule":"FREQ=MONTHLY;BYMONTHDAY=-1","mode":"schedule"},"dueDate":"2026-05-31"})"},
      {"на 30 минут", "", R"({"durationMin":30})"},
      {"на час", "", R"({"durationMin":60})"},
      {"на полчаса", "", R"({"durationMin":30})"},
      {"на полтора часа", "", R"({"durationMin":90})"},
      {"на 2 часа", "", R"({"durationMin":120})"},
      {"на 25 часов", "", R"({"durationMin":null})"},
  });
}

// Bare "wednesday" from a Wednesday is a week on, while "this wednesday" is today; "fri" reads but
// "wed" and "sun" alone do not. "the 5th" has passed and moves to next month, while "the 20th"
// stays in this one. "in 3 hours" from 10:00 gives 13:00 the same day, "at 9" is ambiguous and
// past so becomes 21:00, "13pm" gives nothing, and "tonight" is one datetime span for today at
// 19:00.
TEST(QuickAddParser, ReadsEnglishDatesAndTimes) {
  checkAll({
      {"today", "", R"({"dueDate":"2026-05-13"})"},
      {"tmrw", "", R"({"dueDate":"2026-05-14"})"},
      {"the day after tomorrow", "", R"({"dueDate":"2026-05-15","spans":["date:the day after tomorrow"]})"},
      {"on friday", "", R"({"dueDate":"2026-05-15"})"},
      {"next monday", "", R"({"dueDate":"2026-05-18"})"},
      {"this wednesday", "", R"({"dueDate":"2026-05-13"})"},
      {"wednesday", "", R"({"dueDate":"2026-05-20"})"},
      {"on sat.", "", R"({"dueDate":"2026-05-16"})"},
      {"fri", "", R"({"dueDate":"2026-05-15"})"},
      {"wed", "", R"({"spans":[]})"},
      {"sun", "", R"({"spans":[]})"},
      {"pay rent on the 5th", "", R"({"title":"pay rent","dueDate":"2026-06-05"})"},
      {"by the 20th", "", R"({"dueDate":"2026-05-20"})"},
      {"this weekend", "", R"({"dueDate":"2026-05-16"})"},
      {"next weekend", "", R"({"dueDate":"2026-05-23"})"},
      {"next week", "", R"({"dueDate":"2026-05-18"})"},
      {"at the end of the month", "", R"({"dueDate":"2026-05-31"})"},
      {"in 2 weeks", "", R"({"dueDate":"2026-05-27"})"},
      {"in a month", "", R"({"dueDate":"2026-06-13"})"},
      {"in 3 hours", "", R"({"dueDate":"2026-05-13","dueTime":"13:00"})"},
      {"in half an hour", "", R"({"dueTime":"10:30"})"},
      {"on May 5", R"({"today":"2026-05-01"})", R"({"dueDate":"2026-05-05","spans":["date:on May 5"]})"},
      {"jan. 5th, 2027", "", R"({"dueDate":"2027-01-05"})"},
      {"5 june", "", R"({"dueDate":"2026-06-05"})"},
      {"the 5th, 12th and 19th of May", R"({"today":"2026-05-01"})",
       R"({"dueDate":"2026-05-05","extraDates":["2026-05-12","2026-05-19"]})"},
      {"May 5 & 6", R"({"today":"2026-05-01"})", R"({"dueDate":"2026-05-05","extraDates":["2026-05-06"]})"},
      {"at 5pm", "", R"({"dueTime":"17:00","spans":["time:at 5pm"]})"},
      {"7:30 a.m.", "", R"({"dueTime":"07:30"})"},
      {"12 pm", "", R"({"dueTime":"12:00"})"},
      {"12am", "", R"({"dueTime":"00:00"})"},
      {"13pm", "", R"({"dueTime":null})"},
      {"at 17", "", R"({"dueTime":"17:00","timeAmbiguous":false})"},
      {"at 9", "", R"({"dueTime":"21:00","timeAmbiguous":true})"},
      {"at noon", "", R"({"dueTime":"12:00","spans":["time:at noon"]})"},
      {"in the evening", "", R"({"dueTime":"19:00"})"},
      {"afternoon", "", R"({"dueTime":"13:00"})"},
      {"tonight", "", R"({"dueDate":"2026-05-13","dueTime":"19:00","spans":["datetime:tonight"]})"},
  });
}

// "monthly" and "annually" take today's day and month as the Russian words do, "every other week"
// means INTERVAL=2, and "every 2 months after completion" puts INTERVAL before BYMONTHDAY. Plural
// weekdays and "&" join days. "every 15th of the month" is due this month because the 15th is
// still ahead of the 13th, and duration spans keep the lead word "for".
TEST(QuickAddParser, ReadsEnglishRepeatsAndDurations) {
  checkAll({
      {"every day", "", R"({"recurrence":{"rule":"FREQ=DAILY","mode":"schedule"}})"},
      {"daily after completion", "", R"({"recurrence":{"rule":"FREQ=DAILY","mode":"after_completion"}})"},
      {"every weekday", "", R"({"recurrence":{"rule":"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR","mode":"schedule"}})"},
      {"weekends", "", R"({"recurrence":{"rule":"FREQ=WEEKLY;BYDAY=SA,SU","mode":"schedule"}})"},
      {"weekly", "", R"({"recurrence":{"rule":"FREQ=WEEKLY","mode":"schedule"}})"},
      {"monthly", "", R"({"recurrence":{"rule":"FREQ=MONTHLY;BYMONTHDAY=13","mode":"schedule"}})"},
      {"annually", "", R"({"recurrence":{"rule":"FREQ=YEARLY;BYMONTHDAY=13;BYMONTH=5","mode":"schedule"}})"},
      {"every other week", "", R"({"recurrence":{"rule":"FREQ=WEEKLY;INTERVAL=2","mode":"schedule"}})"},
      {"water the plants every three days", "",
       R"({"title":"water the plants","recurrence":{"rule":"FREQ=DAILY;INTERVAL=3","mode":"schedule"}})"},
      {"every 2 months after completion", "",
       R"({"recurrence":{"rule":"FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=13","mode":"after_completion"}})"},
      {"every tuesday and thursday", "", R"({"recurrence":{"rule":"FREQ=WEEKLY;BYDAY=TU,TH","mode":"schedule"}})"},
      {"every mondays & fridays", "", R"({"recurrence":{"rule":"FREQ=WEEKLY;BYDAY=MO,FR","mode":"schedule"}})"},
      {"every 5th", "", R"({"recurrence":{"rule":"FREQ=MONTHLY;BYMONTHDAY=5","mode":"schedule"}})"},
      {"every 15th of the month", "", R"({"recurrence":{"rule":"FREQ=MONTHLY;BYMONTHDAY=15","mode":"schedule"},"dueDate":"2026-05-15"})"},
      {"every last day of the month", "", R"({"recurrence":{"rule":"FREQ=MONTHLY;BYMONTHDAY=-1","mode":"schedule"}})"},
      {"for 45 min", "", R"({"durationMin":45})"},
      {"for an hour", "", R"({"durationMin":60,"spans":["duration:for an hour"]})"},
      {"for half an hour", "", R"({"durationMin":30})"},
      {"for 2 hrs", "", R"({"durationMin":120})"},
  });
}

// Tags match the context in any case, Greek final sigma and "Ё" included, and take its spelling;
// repeats give one tag but a span each. "№" also marks a tag, while "#", "@" or "~" inside a word
// does nothing. Projects take "_" for a space and any case but not a prefix, and a section of
// another project stays in the title. "!!!" is 1 and "!!" is 2; four marks, or marks after a word,
// give nothing, and "!р" takes a Cyrillic letter. A tilde duration is minutes when bare and
// rejects 0 and 25 hours.
TEST(QuickAddParser, ReadsTagsProjectsPrioritiesAndTildeDurations) {
  checkAll({
      {"#работа #Работа", "", R"({"tags":[{"name":"Работа","tagId":"t1"}],"spans":["tag:#работа","tag:#Работа"]})"},
      {"#Новый и #новый", "", R"({"title":"и","tags":[{"name":"Новый","tagId":null}]})"},
      {"#тег- купить", "", R"({"title":"купить","tags":[{"name":"тег","tagId":null}]})"},
      {"#ΣΑΣ #ЁЛКА", R"({"tags":[{"id":"g","name":"σας"},{"id":"e","name":"ёлка"}]})",
       R"({"tags":[{"name":"σας","tagId":"g"},{"name":"ёлка","tagId":"e"}]})"},
      {"№5 задача", "", R"({"tags":[{"name":"5","tagId":null}]})"},
      {"a#b", "", R"({"tags":[]})"},
      {"@Домашние дела/Кухня помыть", "",
       R"({"title":"помыть","projectId":"p1","sectionId":"s1","spans":["project:@Домашние дела/Кухня"]})"},
      {"@домашние_дела помыть", "", R"({"projectId":"p1","sectionId":null})"},
      {"@дом помыть", "", R"({"projectId":"p2"})"},
      {"@домашний", "", R"({"projectId":null,"title":"@домашний"})"},
      {"@Дом/Кухня", "", R"({"projectId":"p2","sectionId":null,"title":"/Кухня"})"},
      {"@work/big plans review", "", R"({"projectId":"p3","sectionId":"s2","title":"review"})"},
      {"mail@work", "", R"({"projectId":null})"},
      {"задача !!!", "", R"({"priority":1,"title":"задача"})"},
      {"задача !! важная", "", R"({"priority":2,"title":"задача важная"})"},
      {"задача !!!!", "", R"({"priority":null})"},
      {"ура!!", "", R"({"priority":null})"},
      {"!1 задача", "", R"({"priority":1})"},
      {"задача !p2", "", R"({"priority":2})"},
      {"задача !р1", "", R"({"priority":1})"},
      {"!высокий", "", R"({"priority":2})"},
      {"!medium", "", R"({"priority":3})"},
      {"!критично !3", "", R"({"priority":1,"title":"!3"})"},
      {"~2ч", "", R"({"durationMin":120})"},
      {"~1h30", "", R"({"durationMin":90})"},
      {"~45", "", R"({"durationMin":45})"},
      {"~ 30 мин", "", R"({"durationMin":30,"spans":["duration:~ 30 мин"]})"},
      {"~1 час 15 минут", "", R"({"durationMin":75})"},
      {"~25ч", "", R"({"durationMin":null})"},
      {"~0", "", R"({"durationMin":null})"},
      {"a~5", "", R"({"durationMin":null})"},
  });
}

// Spelled-out numbers behave like digits: "в семь тридцать" has minutes and is not ambiguous,
// "завтра в семь" becomes 19:00 and is, and "к пяти" gives 17:00. "полшестого" means 17:30 with
// "вечера", and "половина первого" means 12:30. Ordinals read as days, "позвонить пятого" moving
// to next month's 5th; "съесть второе", "в три раза больше" and "may fifth" read nothing. Spans
// show the typed words.
TEST(QuickAddParser, RewritesSpelledOutNumbers) {
  checkAll({
      {"через пятнадцать минут", "",
       R"({"dueDate":"2026-05-13","dueTime":"10:15","spans":["datetime:через пятнадцать минут"]})"},
      {"в семь тридцать", "", R"({"dueTime":"07:30","timeAmbiguous":false})"},
      {"завтра в семь", "", R"({"dueDate":"2026-05-14","dueTime":"19:00","timeAmbiguous":true})"},
      {"к пяти", "", R"({"dueTime":"17:00","spans":["time:к пяти"]})"},
      {"в три раза больше", "", R"({"spans":[]})"},
      {"в семь вечера", "", R"({"dueTime":"19:00"})"},
      {"семь вечера", "", R"({"dueTime":"19:00"})"},
      {"полшестого вечера", "", R"({"dueTime":"17:30","spans":["time:полшестого вечера"]})"},
      {"половина первого", "", R"({"dueTime":"12:30"})"},
      {"пятого мая", R"({"today":"2026-05-01"})", R"({"dueDate":"2026-05-05"})"},
      {"двадцать пятого мая", R"({"today":"2026-05-01"})", R"({"dueDate":"2026-05-25","spans":["date:двадцать пятого мая"]})"},
      {"пять мая", R"({"today":"2026-05-01"})", R"({"dueDate":"2026-05-05"})"},
      {"позвонить пятого", "", R"({"title":"позвонить","dueDate":"2026-06-05"})"},
      {"к двадцатому", "", R"({"dueDate":"2026-05-20"})"},
      {"первого и третьего мая", "", R"({"dueDate":"2027-05-01","extraDates":["2027-05-03"]})"},
      {"съесть второе", "", R"({"spans":[]})"},
      {"на два часа", "", R"({"durationMin":120})"},
      {"каждые две недели", "", R"({"recurrence":{"rule":"FREQ=WEEKLY;INTERVAL=2","mode":"schedule"}})"},
      {"каждые двадцать дней", "", R"({"recurrence":{"rule":"FREQ=DAILY;INTERVAL=20","mode":"schedule"}})"},
      {"at seven thirty pm", "", R"({"dueTime":"19:30","spans":["time:at seven thirty pm"]})"},
      {"at five o'clock", "", R"({"dueTime":"17:00","timeAmbiguous":true,"spans":["time:at five o'clock"]})"},
      {"seven pm", "", R"({"dueTime":"19:00"})"},
      {"at twenty-one", "", R"({"dueTime":"21:00"})"},
      {"in twenty minutes", "", R"({"dueTime":"10:20"})"},
      {"the fifth of may", R"({"today":"2026-05-01"})", R"({"dueDate":"2026-05-05"})"},
      {"on the twenty-first", "", R"({"dueDate":"2026-05-21"})"},
      {"june fifth", "", R"({"dueDate":"2026-06-05"})"},
      {"may fifth", "", R"({"spans":[]})"},
      {"every twelve weeks", "", R"({"recurrence":{"rule":"FREQ=WEEKLY;INTERVAL=12","mode":"schedule"}})"},
  });
}

// Overlapping candidates keep the longest, and each slot takes its first value only; the rest stay
// in the title. "в 5 мая" reads the date and leaves "в". In "завтра пт18" the date slot is taken,
// so all of "пт18" is left, its time too. "в 10 в 11" keeps 10, ambiguous and past at 10:00, hence
// 22:00. "5-7" reads only "7 мая", and one impossible day, "31 июня", makes the whole list read
// nothing.
TEST(QuickAddParser, KeepsTheLongestCandidateAndOneValuePerSlot) {
  checkAll({
      {"завтра послезавтра", "", R"({"title":"послезавтра","dueDate":"2026-05-14","spans":["date:завтра"]})"},
      {"завтра в пятницу", "", R"({"title":"в пятницу","dueDate":"2026-05-14"})"},
      {"в 5 мая", R"({"today":"2026-05-01"})", R"({"title":"в","dueDate":"2026-05-05","dueTime":null})"},
      {"в 10 в 11", "", R"({"title":"в 11","dueTime":"22:00"})"},
      {"пт18 завтра", "", R"({"title":"завтра","dueDate":"2026-05-15"})"},
      {"завтра пт18", "", R"({"title":"пт18","dueDate":"2026-05-14","dueTime":null})"},
      {"!1 !2 ~5 ~10", "", R"({"priority":1,"durationMin":5,"title":"!2 ~10"})"},
      {"каждый день каждую неделю", "", R"({"recurrence":{"rule":"FREQ=DAILY","mode":"schedule"},"title":"каждую неделю"})"},
      {"@Дом @Work", "", R"({"projectId":"p2","title":"@Work"})"},
      {"#a #b #c", "", R"({"tags":[{"name":"a","tagId":null},{"name":"b","tagId":null},{"name":"c","tagId":null}]})"},
      {"5-7 мая", R"({"today":"2026-05-01"})", R"({"title":"5","dueDate":"2026-05-07","spans":["date:7 мая"]})"},
      {"5, 6 и 7 мая", R"({"today":"2026-05-01"})",
       R"({"title":"","dueDate":"2026-05-05","extraDates":["2026-05-06","2026-05-07"]})"},
      {"5, 6 и 31 июня", "", R"({"title":"5, 6 и 31 июня","spans":[]})"},
  });
}

// Without a date, a repeat is due on its first occurrence after now: at 07:00 the Monday,
// Wednesday and Friday rule at 8:00 is due today, a Wednesday, but at 08:00 it is due on Friday,
// since a time equal to now has passed; "каждую неделю в 8:00" at 10:00 falls a week on. Extra
// dates become an empty list once a repeat is read.
TEST(QuickAddParser, RepeatsDateThemselvesAndDropExtraDates) {
  checkAll({
      {"каждый пн, ср, пт в 8:00", R"({"nowTime":"07:00"})", R"({"dueDate":"2026-05-13","dueTime":"08:00"})"},
      {"каждый пн, ср, пт в 8:00", R"({"nowTime":"08:00"})", R"({"dueDate":"2026-05-15","dueTime":"08:00"})"},
      {"каждую неделю в 8:00", "", R"({"dueDate":"2026-05-20"})"},
      {"каждый день", "", R"({"dueDate":"2026-05-13","dueTime":null})"},
      {"каждый понедельник", "", R"({"dueDate":"2026-05-18"})"},
      // An explicit date wins over the first occurrence.
      {"каждую неделю завтра", "", R"({"dueDate":"2026-05-14"})"},
      {"каждую неделю завтра в 5", "", R"({"dueDate":"2026-05-14","dueTime":"17:00","timeAmbiguous":true})"},
      // Without a date the hour stays as typed: a repeating time of day is not guessed.
      {"каждый понедельник в 9", "", R"({"dueDate":"2026-05-18","dueTime":"09:00","timeAmbiguous":true})"},
      {"5 и 6 мая каждый год", R"({"today":"2026-05-01"})", R"({"dueDate":"2026-05-05","extraDates":[]})"},
  });
}

// Text in «», straight or curly quotes is not read and stays in the title, but an unclosed «
// protects nothing. Literal ranges are UTF-16 offsets: 0 to 6 covers "завтра", 3 to 4 touches only
// its middle yet still blocks it, and 6 to 7 covers the space after it, so the date is read.
// Reversed or out-of-bounds ranges, 4 to 2 and 100 to 200, are ignored.
TEST(QuickAddParser, ProtectsQuotedTextAndLiteralRanges) {
  checkAll({
      {"отчёт «до пятницы»", "", R"({"title":"отчёт «до пятницы»","dueDate":null,"spans":[]})"},
      {"встреча \"в пятницу\" завтра", "", R"({"title":"встреча \"в пятницу\"","dueDate":"2026-05-14"})"},
      {"фильм “Завтра” сегодня", "", R"({"title":"фильм “Завтра”","dueDate":"2026-05-13"})"},
      {"«незакрытая завтра", "", R"({"dueDate":"2026-05-14"})"},
      {"завтра купить хлеб", R"({"literalRanges":[[0,6]]})", R"({"title":"завтра купить хлеб","spans":[]})"},
      {"завтра купить хлеб", R"({"literalRanges":[[3,4]]})", R"({"spans":[]})"},
      {"завтра купить хлеб", R"({"literalRanges":[[6,7]]})", R"({"dueDate":"2026-05-14"})"},
      // A literal range inside a rewritten number covers the whole phrase.
      {"через пятнадцать минут", R"({"literalRanges":[[9,12]]})", R"({"spans":[]})"},
      {"завтра", R"({"literalRanges":[[4,2],[100,200]]})", R"({"dueDate":"2026-05-14"})"},
  });
}

// Removing a leading word capitalizes what follows when the line began with a capital, and leaves
// lowercase lines alone. Punctuation after a removed word joins the word before it, as in
// "позвонить, маме"; dashes at the ends go, ";, ;" collapses to one ";", and tabs and runs of
// spaces become one space.
TEST(QuickAddParser, CleansTheTitle) {
  checkAll({
      {"Завтра купить хлеб", "", R"({"title":"Купить хлеб"})"},
      {"  Завтра купить хлеб", "", R"({"title":"Купить хлеб"})"},
      {"завтра купить хлеб", "", R"({"title":"купить хлеб"})"},
      {"Купить завтра хлеб", "", R"({"title":"Купить хлеб"})"},
      {"В пятницу ёлка", "", R"({"title":"Ёлка"})"},
      {"Tomorrow buy milk", "", R"({"title":"Buy milk"})"},
      {"позвонить завтра, маме", "", R"({"title":"позвонить, маме"})"},
      {"купить, завтра, хлеб", "", R"({"title":"купить, хлеб"})"},
      {"купить хлеб завтра.", "", R"({"title":"купить хлеб."})"},
      {"купить хлеб завтра !", "", R"({"title":"купить хлеб!"})"},
      {"- завтра - купить -", "", R"({"title":"купить"})"},
      {"купить ;, ; хлеб", "", R"({"title":"купить ; хлеб"})"},
      {"a\tb  завтра   c", "", R"({"title":"a b c"})"},
  });
}

// A marker "подзадачи:" or "subtasks:" in any case, even with a space before the colon, starts the
// list; a bare colon, singular "subtask:" or a quoted marker does not. ";" splits items when
// present, leaving commas inside them, else "," does, and empty items are dropped. Later lines
// with "-", "*", "1." or "[x]" become items without the prefix, after a marker too; "-5 градусов"
// keeps its dash, and a list after an empty first line gives none.
TEST(QuickAddParser, ExtractsSubtasks) {
  checkAll({
      {"купить: молоко, хлеб", "", R"({"title":"купить: молоко, хлеб","subtasks":[]})"},
      {"купить подзадачи: молоко, хлеб", "", R"({"title":"купить","subtasks":["молоко","хлеб"]})"},
      {"купить Подзадачи : молоко; хлеб, белый;", "", R"({"title":"купить","subtasks":["молоко","хлеб, белый"]})"},
      {"plan subtasks: a, , b", "", R"({"title":"plan","subtasks":["a","b"]})"},
      {"plan subtask:", "", R"({"title":"plan subtask","subtasks":[]})"},
      {"planning subtasks: a", "", R"({"title":"planning","subtasks":["a"]})"},
      {"«подзадачи: a»", "", R"({"subtasks":[]})"},
      {"Ремонт завтра\n- обои\n* пол\n1. потолок\n[x] двери\n\n", "",
       R"({"title":"Ремонт","dueDate":"2026-05-14","subtasks":["обои","пол","потолок","двери"]})"},
      {"Ремонт подзадачи: свет\r\n- обои", "", R"({"title":"Ремонт","subtasks":["свет","обои"]})"},
      {"Ремонт\n-\n  ", "", R"({"title":"Ремонт","subtasks":[]})"},
      {"\n- обои", "", R"({"subtasks":[]})"},
      {"купить\n-5 градусов", "", R"({"subtasks":["-5 градусов"]})"},
  });
}

TEST(QuickAddParser, ReportsSpansInUtf16OffsetsOfTheTypedText) {
  Context context = contextFromJson(defaultContext());
  // An emoji outside the Basic Multilingual Plane takes two UTF-16 units.
  Result r = parse("🎉 завтра купить 🍞 в 18:00", context);
  ASSERT_EQ(r.spans.size(), 2u);
  // With the emoji as two units plus one space, "завтра" starts at 3 and ends six units later.
  EXPECT_EQ(r.spans[0].start, 3);
  EXPECT_EQ(r.spans[0].end, 9);
  EXPECT_EQ(r.spans[0].text, "завтра");
  // Counting on through " купить ", the second emoji's two units and a space, "в 18:00" runs from
  // 20 to 27.
  EXPECT_EQ(r.spans[1].start, 20);
  EXPECT_EQ(r.spans[1].end, 27);
  // The title keeps both emoji and closes the gap left by "завтра".
  EXPECT_EQ(r.title, "🎉 купить 🍞");

  // A literal range given in UTF-16 units after an emoji.
  context.literalRanges = {{3, 9}};
  // The range 3 to 9 covers exactly "завтра", so nothing is read.
  r = parse("🎉 завтра", context);
  EXPECT_TRUE(r.spans.empty());

  // Spans that came from rewritten numbers cover the typed words.
  r = parse("встреча в семь тридцать", contextFromJson(defaultContext()));
  ASSERT_EQ(r.spans.size(), 1u);
  // "встреча" and its space take 8 units and the typed phrase 15, so the span runs 8 to 23 over
  // the words, not their digit form.
  EXPECT_EQ(r.spans[0].start, 8);
  EXPECT_EQ(r.spans[0].end, 23);
  EXPECT_EQ(r.spans[0].text, "в семь тридцать");
}

TEST(QuickAddParser, ReadsInvalidUtf8AsReplacementCharacters) {
  Result r = parse(std::string("\xFF\xFE завтра \xC3"), contextFromJson(defaultContext()));
  ASSERT_EQ(r.spans.size(), 1u);
  // Each of the two leading bytes counts as one unit, so after the space "завтра" starts at 3; the
  // lone trailing byte does not stop the date.
  EXPECT_EQ(r.spans[0].start, 3);
  EXPECT_EQ(r.dueDate, "2026-05-14");
}

TEST(QuickAddParser, WithoutAValidTodayReadsNoDates) {
  // A default Context has no today, so no date is resolved and the repeat is dropped too, yet the
  // clock time and the tag are still read, and "завтра" and "каждый день" stay in the title.
  Context context;
  context.nowTime = "10:00";
  Result r = parse("завтра в 18:00 #tag каждый день", context);
  EXPECT_FALSE(r.dueDate);
  EXPECT_FALSE(r.recurrence);
  EXPECT_EQ(r.dueTime, "18:00");
  EXPECT_EQ(r.tags.size(), 1u);
  EXPECT_EQ(r.title, "завтра каждый день");
}

TEST(QuickAddParser, AnswersTheEngineCall) {
  json::object args{{"text", "завтра #дом в 5"}, {"context", defaultContext()}};
  json::value out = parseCall(args);
  const auto& o = out.as_object();
  // Every word of "завтра #дом в 5" is read, leaving an empty title.
  EXPECT_EQ(o.at("title").as_string(), "");
  EXPECT_EQ(o.at("dueTime").as_string(), "17:00");
  EXPECT_EQ(o.at("timeAmbiguous").as_bool(), true);
  const auto& spans = o.at("spans").as_array();
  ASSERT_EQ(spans.size(), 3u);
  // "завтра" and a space take units 0 to 7, so "#дом" spans 7 to 11; no tag of that name exists,
  // so tagId is null even though a project "Дом" does.
  EXPECT_EQ(json::serialize(spans[1]),
            R"({"start":7,"end":11,"text":"#дом","value":{"kind":"tag","name":"дом","tagId":null}})");
  // The span keeps the hour as typed, 05:00, with the ambiguity flag, while the result's dueTime
  // holds the guessed 17:00.
  EXPECT_EQ(json::serialize(spans[2].at("value")), R"({"kind":"time","time":"05:00","ambiguous":true})");

  // Without a context nothing date-like is read, but the call still answers.
  EXPECT_EQ(parseCall(json::object{{"text", "купить #хлеб"}}).at("title").as_string(), "купить");

  // No object, no text, a non-string text and a non-object context must each throw VorselError
  // with the validation code; a call that returns is flagged, and any other exception fails the
  // test.
  for (const json::value& bad : {json::value(nullptr), json::value(json::object{}),
                                 json::value(json::object{{"text", 5}}),
                                 json::value(json::object{{"text", "x"}, {"context", "y"}})}) {
    try {
      parseCall(bad);
      ADD_FAILURE() << "accepted " << json::serialize(bad);
    } catch (const VorselError& e) {
      EXPECT_EQ(e.code(), codes::kValidation);
    }
  }
}

}  // namespace
}  // namespace vorsel::quick_add
