// Word tables of the quick-add parser (lower case). Weekdays are numbered 0 = Monday … 6 = Sunday,
// months 1 … 12.
//
// Internal to core/tasks.
#pragma once

#include "tasks/quick_add_text.h"

namespace vorsel::quick_add_detail {

// Counts that may be spelled out ("через пару дней", "in a week", "every two weeks").
inline constexpr WordValue kCountWords[] = {
    {U"один", 1},  {U"одну", 1},   {U"одна", 1},  {U"пару", 2},   {U"два", 2},   {U"две", 2},
    {U"три", 3},   {U"четыре", 4}, {U"пять", 5},  {U"шесть", 6},  {U"семь", 7},  {U"восемь", 8},
    {U"девять", 9}, {U"десять", 10}, {U"a", 1},   {U"an", 1},     {U"one", 1},   {U"two", 2},
    {U"three", 3}, {U"four", 4},   {U"five", 5},  {U"six", 6},    {U"seven", 7}, {U"eight", 8},
    {U"nine", 9},  {U"ten", 10},
};

// Each month has an abbreviation, a genitive ("января") and a nominative; "май" stands as both
// nominative and short form, and September and November have two abbreviations each. ruMonthDate
// takes a dot after any of them into the token.
inline constexpr WordValue kRuMonths[] = {
    {U"янв", 1},  {U"января", 1},   {U"январь", 1},  {U"фев", 2},     {U"февраля", 2},
    {U"февраль", 2}, {U"мар", 3},   {U"марта", 3},   {U"март", 3},    {U"апр", 4},
    {U"апреля", 4}, {U"апрель", 4}, {U"май", 5},     {U"мая", 5},     {U"июн", 6},
    {U"июня", 6}, {U"июнь", 6},     {U"июл", 7},     {U"июля", 7},    {U"июль", 7},
    {U"авг", 8},  {U"августа", 8},  {U"август", 8},  {U"сен", 9},     {U"сент", 9},
    {U"сентября", 9}, {U"сентябрь", 9}, {U"окт", 10}, {U"октября", 10}, {U"октябрь", 10},
    {U"ноя", 11}, {U"нояб", 11},    {U"ноября", 11}, {U"ноябрь", 11}, {U"дек", 12},
    {U"декабря", 12}, {U"декабрь", 12},
};

// Full English names and three-letter forms, plus "sept"; "may" serves as its own abbreviation.
inline constexpr WordValue kEnMonths[] = {
    {U"jan", 1},  {U"january", 1}, {U"feb", 2},   {U"february", 2}, {U"mar", 3},  {U"march", 3},
    {U"apr", 4},  {U"april", 4},   {U"may", 5},   {U"jun", 6},      {U"june", 6}, {U"jul", 7},
    {U"july", 7}, {U"aug", 8},     {U"august", 8}, {U"sep", 9},     {U"sept", 9}, {U"september", 9},
    {U"oct", 10}, {U"october", 10}, {U"nov", 11}, {U"november", 11}, {U"dec", 12}, {U"december", 12},
};

// Full Russian weekday names, nominative and accusative.
inline constexpr WordValue kRuWeekdays[] = {
    {U"понедельник", 0}, {U"вторник", 1}, {U"среда", 2},   {U"среду", 2},   {U"четверг", 3},
    {U"пятница", 4},     {U"пятницу", 4}, {U"суббота", 5}, {U"субботу", 5}, {U"воскресенье", 6},
};

// Two-letter abbreviations; ruWeekday also reads them glued to an hour, as in "пт18", and takes a
// dot after them.
inline constexpr WordValue kRuWeekdayAbbr[] = {
    {U"пн", 0}, {U"вт", 1}, {U"ср", 2}, {U"чт", 3}, {U"пт", 4}, {U"сб", 5}, {U"вс", 6},
};

// Genitive and dative: "до пятницы", "к понедельнику".
inline constexpr WordValue kRuWeekdayGenDat[] = {
    {U"понедельника", 0}, {U"понедельнику", 0}, {U"вторника", 1}, {U"вторнику", 1},
    {U"среды", 2},        {U"среде", 2},        {U"четверга", 3}, {U"четвергу", 3},
    {U"пятницы", 4},      {U"пятнице", 4},      {U"субботы", 5},  {U"субботе", 5},
    {U"воскресенья", 6},  {U"воскресенью", 6},
};

// Dative plural: "по понедельникам".
inline constexpr WordValue kRuWeekdayPlural[] = {
    {U"понедельникам", 0}, {U"вторникам", 1}, {U"средам", 2},      {U"четвергам", 3},
    {U"пятницам", 4},      {U"субботам", 5},  {U"воскресеньям", 6},
};

// Same numbering as the Russian tables, 0 = Monday … 6 = Sunday.
inline constexpr WordValue kEnWeekdays[] = {
    {U"monday", 0}, {U"tuesday", 1},  {U"wednesday", 2}, {U"thursday", 3},
    {U"friday", 4}, {U"saturday", 5}, {U"sunday", 6},
};

// Tuesday and Thursday have several short spellings, each carrying the same weekday number.
inline constexpr WordValue kEnWeekdayAbbr[] = {
    {U"mon", 0},   {U"tue", 1}, {U"tues", 1}, {U"wed", 2}, {U"thu", 3}, {U"thur", 3},
    {U"thurs", 3}, {U"fri", 4}, {U"sat", 5},  {U"sun", 6},
};

// Abbreviations that are not ordinary English words and so read as weekdays on their own.
inline constexpr WordValue kEnWeekdayAbbrBare[] = {
    {U"mon", 0}, {U"tue", 1}, {U"tues", 1}, {U"thu", 3}, {U"thur", 3}, {U"thurs", 3}, {U"fri", 4},
};

// Spelled-out numbers of the rewriting step.
inline constexpr WordValue kRuUnits[] = {
    {U"один", 1}, {U"одна", 1}, {U"два", 2},    {U"две", 2},  {U"три", 3},
    {U"четыре", 4}, {U"пять", 5}, {U"шесть", 6}, {U"семь", 7}, {U"восемь", 8}, {U"девять", 9},
};
// Ten to nineteen, each a single word.
inline constexpr WordValue kRuTeens[] = {
    {U"десять", 10},      {U"одиннадцать", 11}, {U"двенадцать", 12},   {U"тринадцать", 13},
    {U"четырнадцать", 14}, {U"пятнадцать", 15}, {U"шестнадцать", 16},  {U"семнадцать", 17},
    {U"восемнадцать", 18}, {U"девятнадцать", 19},
};
// The tens stop at fifty.
inline constexpr WordValue kRuTens[] = {
    {U"двадцать", 20}, {U"тридцать", 30}, {U"сорок", 40}, {U"пятьдесят", 50},
};
// Genitive forms of one to twelve, with both the "ё" and the "е" spellings of three and four.
inline constexpr WordValue kRuGenitiveHours[] = {
    {U"одного", 1},  {U"двух", 2},       {U"трёх", 3},      {U"трех", 3},      {U"четырёх", 4},
    {U"четырех", 4}, {U"пяти", 5},       {U"шести", 6},     {U"семи", 7},      {U"восьми", 8},
    {U"девяти", 9},  {U"десяти", 10},    {U"одиннадцати", 11}, {U"двенадцати", 12},
};
// Ordinal stems without their endings for 1 to 20 and 30; both "четверт" and "четвёрт" are listed.
inline constexpr WordValue kRuOrdinalStems[] = {
    {U"перв", 1},        {U"втор", 2},        {U"трет", 3},         {U"четверт", 4},
    {U"четвёрт", 4},     {U"пят", 5},         {U"шест", 6},         {U"седьм", 7},
    {U"восьм", 8},       {U"девят", 9},       {U"десят", 10},       {U"одиннадцат", 11},
    {U"двенадцат", 12},  {U"тринадцат", 13},  {U"четырнадцат", 14}, {U"пятнадцат", 15},
    {U"шестнадцат", 16}, {U"семнадцат", 17},  {U"восемнадцат", 18}, {U"девятнадцат", 19},
    {U"двадцат", 20},    {U"тридцат", 30},
};

// One to nine; ten and above are in kEnTeens and kEnTens.
inline constexpr WordValue kEnUnits[] = {
    {U"one", 1}, {U"two", 2},   {U"three", 3}, {U"four", 4}, {U"five", 5},
    {U"six", 6}, {U"seven", 7}, {U"eight", 8}, {U"nine", 9},
};
// Ten to nineteen.
inline constexpr WordValue kEnTeens[] = {
    {U"ten", 10},      {U"eleven", 11},   {U"twelve", 12},    {U"thirteen", 13},
    {U"fourteen", 14}, {U"fifteen", 15},  {U"sixteen", 16},   {U"seventeen", 17},
    {U"eighteen", 18}, {U"nineteen", 19},
};
// The tens stop at fifty, as in the Russian table.
inline constexpr WordValue kEnTens[] = {
    {U"twenty", 20}, {U"thirty", 30}, {U"forty", 40}, {U"fifty", 50},
};
// Ordinal words for one to nine.
inline constexpr WordValue kEnOrdinalUnits[] = {
    {U"first", 1}, {U"second", 2},  {U"third", 3}, {U"fourth", 4}, {U"fifth", 5},
    {U"sixth", 6}, {U"seventh", 7}, {U"eighth", 8}, {U"ninth", 9},
};
// Ordinal words for ten to twenty and thirty.
inline constexpr WordValue kEnOrdinalOthers[] = {
    {U"tenth", 10},       {U"eleventh", 11},    {U"twelfth", 12},   {U"thirteenth", 13},
    {U"fourteenth", 14},  {U"fifteenth", 15},   {U"sixteenth", 16}, {U"seventeenth", 17},
    {U"eighteenth", 18},  {U"nineteenth", 19},  {U"twentieth", 20}, {U"thirtieth", 30},
};

}  // namespace vorsel::quick_add_detail
