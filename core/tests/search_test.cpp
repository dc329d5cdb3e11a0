// App-wide search: folding, scoring, what is never found, the order of hits, the palette's groups,
// and an index that follows the store as records change.
#include "notes_support.h"
#include "search/search.h"

#include <random>

namespace vorsel {
namespace {

using namespace vorsel::testing;

TEST(SearchText, Normalize) {
  struct Case {
    std::string text;
    std::string folded;
  };
  // Folding lowercases text, turns ё into е, collapses runs of whitespace (tabs, newlines,
  // no-break and em spaces) into one space and trims both ends. Other Cyrillic letters such as Ѐ
  // only lose their case, ß stays, and İ becomes i with a combining dot.
  for (const Case& c : std::vector<Case>{
           {"Ёжик в ТУМАНЕ", "ежик в тумане"},
           {"  ЁЛКА\t\n  Ель  ", "елка ель"},
           {"Meeting NOTES", "meeting notes"},
           {"ЀЅЇЉЎЏ", "ѐѕїљўџ"},
           {"ΣΟΦΙΑ Straße", "σοφια straße"},
           {"İstanbul", "i̇stanbul"},
           {"\u00a0неразрывный\u2003пробел\u00a0", "неразрывный пробел"},
       }) {
    EXPECT_EQ(searchNormalize(c.text), c.folded) << c.text;
  }
}

TEST(SearchText, ScoreTakesTheBestPlaceOfEachWord) {
  struct Case {
    std::string title, body, query;
    int score;
  };
  // Each query word scores by its best place: 40 if the title starts with it, 30 if a title word
  // starts with it, 20 inside the title, 5 in the body. The scores are summed, so "ежик лошадка"
  // gives 40+5=45. A word found nowhere makes the total 0, and repeats count once.
  for (const Case& c : std::vector<Case>{
           {"ежик в тумане", "", "ежик", 40},
           {"ежик в тумане", "", "туман", 30},
           {"ежик в тумане", "", "уман", 20},
           {"ежик в тумане", "лошадка", "лошад", 5},
           {"ежик в тумане", "лошадка", "ежик лошадка", 45},
           {"ежик в тумане", "лошадка", "ежик медведь", 0},
           {"а туман туман", "", "туман", 30},
           {"", "", "что-то", 0},
       }) {
    const std::string query = searchNormalize(c.query);
    EXPECT_EQ(searchScore(c.title, c.body, searchWords(query)), c.score) << c.title << " / " << c.query;
  }
}

class SearchTest : public NotesTest {
 protected:
  json::value results(std::string query) { return query_("search.results", std::move(query)); }
  // Wraps the text as the query's only argument, {"query": q}.
  json::value query_(std::string_view name, std::string q) { return NotesTest::query(name, {{"query", std::move(q)}}); }
  // Flattens the groups in the order returned, so task titles come before note titles.
  std::vector<std::string> hits(std::string q) {
    std::vector<std::string> out;
    const json::value found = results(std::move(q));
    for (const json::value& group : found.at("groups").as_array())
      for (const json::value& item : group.at("items").as_array()) out.emplace_back(item.at("title").as_string());
    return out;
  }
};

TEST_F(SearchTest, FindsByAnyCaseAndYoAsYeButNeverInTheVaultOrTheBin) {
  note("Ёжик в тумане", "сказка");
  NoteDraft vaultDraft;
  vaultDraft.space = "vault";
  note("Ёжик в тумане", "секрет", vaultDraft);
  const std::string gone = note("Ёжик удалённый");
  // A removed note goes to the bin and must not be found.
  onLoop([&] { return noteActions().remove(gone); });
  add("Позвонить ЁЖИКУ");
  // Tasks are canceled by other clients: the record arrives as it is.
  const std::string canceled = add("ёжик отменённый");
  // The canceled record is committed straight to the store, past the task actions, the way a
  // change from another client arrives.
  onLoop([&] {
    json::object record = *task(canceled);
    record["status"] = "canceled";
    const Change change{EntityType::Task, canceled, makeRecord(std::move(record))};
    replica->store().commit(std::span<const Change>(&change, 1));
  });

  json::value r = results("ежик");
  // empty is null whenever there are hits; otherwise it carries the message shown to the user.
  EXPECT_TRUE(r.at("empty").is_null());
  ASSERT_EQ(r.at("groups").as_array().size(), 2u);
  EXPECT_EQ(r.at("groups").at(0).at("title"), "Задачи");
  EXPECT_EQ(titles(r.at("groups").at(0).at("items")), (std::vector<std::string>{"Позвонить ЁЖИКУ"}));
  EXPECT_EQ(r.at("groups").at(1).at("title"), "Заметки");
  EXPECT_EQ(titles(r.at("groups").at(1).at("items")), (std::vector<std::string>{"Ёжик в тумане"}));
  EXPECT_TRUE(hits("секрет").empty()) << "vault notes are never found, not even by their body";

  // A blank query and a query without matches get different messages.
  EXPECT_EQ(results("   ").at("empty"), "Введите название задачи или заметки");
  EXPECT_EQ(results("медведь").at("empty"), "Ничего не найдено");
  EXPECT_TRUE(results("медведь").at("groups").as_array().empty());
}

TEST_F(SearchTest, OrderIsScoreThenNewestChangeAndOpenTasksCountMore) {
  auto later = [&] { clock.advance(60'000); };
  const std::string older = note("старая: отчёт");  // a word of the title starts with it: 30
  later();
  note("новая: отчёт");  // 30, newer
  later();
  note("Отчёт за месяц");  // the title starts with it: 40
  later();
  note("Квартальный", "внутри отчёт");  // in the body: 5
  later();
  const std::string doneTask = add("Отчёт сдан");  // 40, done: no bonus
  onLoop([&] { return actions->complete(doneTask); });
  later();
  add("Отчёт черновик");  // 40 + 10 while open
  // Tasks first, then notes, each in the order of the hits.
  EXPECT_EQ(hits("отчет"), (std::vector<std::string>{"Отчёт черновик", "Отчёт сдан", "Отчёт за месяц", "новая: отчёт",
                                                       "старая: отчёт", "Квартальный"}));
  // The completed task is still listed and marked done, but it loses the open-task bonus and ranks
  // below the open one.
  EXPECT_EQ(results("отчет").at("groups").at(0).at("items").at(1).at("done"), true);

  // An edit makes the older one the newest of its score.
  later();
  // The edit moves the older note's change time past the newer one's, so it sorts first among the
  // two notes scoring 30.
  onLoop([&] { return noteActions().update(older, json::object{{"body", "правка"}}); });
  const std::vector<std::string> after = hits("отчет");
  EXPECT_EQ(std::vector<std::string>(after.begin() + 3, after.begin() + 5),
            (std::vector<std::string>{"старая: отчёт", "новая: отчёт"}));
}

TEST_F(SearchTest, AtMostFortyHitsAndATaskShowsItsProject) {
  const std::string project = *onLoop([&] { return actions->createProject("Дача"); });
  CreateContext inProject;
  inProject.projectId = project;
  // 45 matching tasks, more than the group may hold.
  for (int i = 0; i < 45; ++i) add("грядка " + std::to_string(i), std::nullopt, inProject);
  json::value r = results("грядка");
  json::value items = r.at("groups").at(0).at("items");
  // The group is cut to SearchIndex::kLimit items.
  EXPECT_EQ(items.as_array().size(), SearchIndex::kLimit);
  EXPECT_EQ(items.at(0).at("project").at("name"), "Дача");
}

TEST_F(SearchTest, TheIndexFollowsEveryChangeOfTheStore) {
  const std::string a = note("Липа");
  add("Купить липовый мёд");
  EXPECT_EQ(hits("лип").size(), 2u);

  onLoop([&] { return noteActions().update(a, json::object{{"title", "Клён"}}); });
  EXPECT_EQ(hits("лип"), (std::vector<std::string>{"Купить липовый мёд"}));
  EXPECT_EQ(hits("клён"), (std::vector<std::string>{"Клён"}));
  // Moving the note to the vault hides it, and undo brings it back into the results.
  onLoop([&] { return noteActions().moveTo(a, "vault"); });
  EXPECT_TRUE(hits("клен").empty());
  call("undo.last");
  EXPECT_EQ(hits("клен"), (std::vector<std::string>{"Клён"}));

  // A watch of the palette hears a new task that matches.
  std::vector<json::value> pushed;
  onLoop([&] {
    // The watch re-runs the query as the store changes and pushes each new result.
    return live->watch("search.results", {{"query", "мёд"}}, [&](const LiveQueries::Result& r) { pushed.push_back(json::parse(*r)); });
  });
  add("Мёд с чаем");
  // Lets the live query's pending update run before the pushes are checked.
  settle();
  ASSERT_FALSE(pushed.empty());
  EXPECT_EQ(pushed.back().at("groups").at(0).at("items").as_array().size(), 2u);
}

// Typing on is answered from the previous matches; it must find exactly what a fresh search finds,
// also when the store changed between two keystrokes.
TEST_F(SearchTest, TypingOnFindsWhatAFreshSearchFinds) {
  const std::vector<std::string> words = {"кот", "котёл", "кошка", "окно", "кино", "cat", "catalog", "ёлка", "елка", "кол"};
  // A fixed seed makes the 60 random records the same on every run.
  std::mt19937 random(7);
  auto pick = [&] { return words[random() % words.size()]; };
  for (int i = 0; i < 60; ++i) {
    if (i % 2) {
      note(pick() + " " + pick(), pick());
    } else {
      add(pick() + " " + pick());
    }
  }
  for (const std::string& typed : {std::string("ко т"), std::string("кош"), std::string("cata"), std::string("ёл к")}) {
    for (std::size_t n = 1; n <= typed.size(); ++n) {
      // Skips lengths that end inside a multibyte UTF-8 character; continuation bytes have the
      // form 10xxxxxx.
      if (n < typed.size() && (static_cast<unsigned char>(typed[n]) & 0xC0) == 0x80) continue;  // not a whole character yet
      const std::string prefix = typed.substr(0, n);
      std::vector<std::string> narrowed;
      std::vector<std::string> fresh;
      onLoop([&] {
        // The shared index answers each longer prefix from its previous matches, while a new
        // SearchIndex over the same store searches from scratch.
        for (const SearchHit& h : notes->search().search(prefix)) narrowed.emplace_back(textOr(*h.record, "id"));
        SearchIndex other(replica->store());
        for (const SearchHit& h : other.search(prefix)) fresh.emplace_back(textOr(*h.record, "id"));
      });
      EXPECT_EQ(narrowed, fresh) << prefix;
      // A record added between keystrokes must appear in the narrowed results just as in a fresh
      // search.
      if (n == 2) add(typed + " новая");  // the store changes between two keystrokes
    }
  }
}

}  // namespace
}  // namespace vorsel
