// Figures for the app-wide search over 10,000 tasks and 5,000 notes of mixed Russian and English
// text, for the two index designs considered:
//
//   memory  the engine's SearchIndex: the folded title and body of every task and note kept in
//           memory beside the store, scanned per query, a query that extends the previous one
//           scanning only the previous matches;
//   fts5    an SQLite FTS5 table with the trigram tokenizer over the same folded texts, in a real
//           database file: MATCH (LIKE for words under three characters) finds the candidates, whose
//           folded texts are then read back and scored the same way.
//
// Printed per design: the build on account open, and the time per keystroke while typing queries
// letter by letter (median, 90th percentile, worst, and the first letter alone). For the engine's
// design also the whole live query ("search.results": index, scoring, grouping and the JSON the page
// gets) and the editor's query for a note of 100 KB. Goals: per keystroke ≤ 5 ms in the engine,
// index build ≤ 300 ms, opening a 100 KB note ≤ 50 ms (its engine share is printed here; the page
// side is measured by bench/notes_search.mjs). CPU time of the thread is printed beside wall time:
// on a shared machine it is the one that says what the code costs.
#include "bench_support.h"
#include "actions/feedback.h"
#include "clock/clock.h"
#include "domain/domain_mutations.h"
#include "live/live_queries.h"
#include "model/values.h"
#include "notes/notes.h"
#include "prefs/local_keys.h"
#include "replica/replica.h"
#include "search/search.h"
#include "storage/storage.h"
#include "sync/transport.h"
#include "views/task_queries.h"

#include <sqlite3.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace vorsel {
namespace {

using bench::SteadyClock;
using bench::benchId;
using bench::msSince;
using bench::threadCpuMs;

constexpr int kTasks = 10000;
constexpr int kNotes = 5000;
constexpr const char* kUser = "0190a5b2-7c3d-7e4f-8a1b-00000000000a";
constexpr const char* kWorkspace = "0190a5b2-7c3d-7e4f-8a1b-00000000000b";


// Collects one wall-clock and one thread-CPU sample per timed call and prints their spread.
struct Figures {
  std::vector<double> wall;
  std::vector<double> cpu;
  template <class F>
  void time(F f) {
    const double c0 = threadCpuMs();
    const auto w0 = SteadyClock::now();
    f();
    wall.push_back(msSince(w0));
    cpu.push_back(threadCpuMs() - c0);
  }
  // Sorts copies of the samples and takes the element at floor(q × (n − 1)), with max as the last
  // element. With 20 samples, p90 is index 17.
  void print(const char* name, double goal) {
    std::vector<double> w = wall, c = cpu;
    std::sort(w.begin(), w.end());
    std::sort(c.begin(), c.end());
    auto at = [](const std::vector<double>& v, double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))]; };
    std::printf("  %-44s wall median %7.3f p90 %7.3f max %7.3f | cpu median %7.3f p90 %7.3f max %7.3f ms", name, at(w, 0.5),
                at(w, 0.9), w.back(), at(c, 0.5), at(c, 0.9), c.back());
    // The goal is judged on the CPU p90, not on wall time, so load from other processes does not
    // decide "met".
    if (goal > 0) std::printf(" | goal %.0f ms: %s", goal, at(c, 0.9) <= goal ? "met" : "MISSED");
    std::printf("\n");
  }
};


// ---- The account: realistic mixed text ------------------------------------------------------------

const std::vector<std::string> kRussian = {
    "купить", "молоко", "хлеб", "отчёт", "проект", "встреча", "позвонить", "маме", "врачу", "записаться", "оплатить",
    "счёт", "квартира", "ремонт", "дача", "забор", "покрасить", "ёлка", "подарки", "день", "рождения", "командировка",
    "билеты", "поезд", "самолёт", "гостиница", "презентация", "клиент", "договор", "подписать", "прочитать", "книгу",
    "статья", "идея", "план", "неделю", "месяц", "квартал", "бюджет", "расходы", "налоги", "декларация", "машина",
    "шины", "поменять", "масло", "страховка", "собака", "ветеринар", "прививка", "школа", "собрание", "родители",
    "английский", "урок", "домашнее", "задание", "спортзал", "тренировка", "бег", "утром", "вечером", "ужин", "рецепт",
    "борщ", "пирог", "гости", "субботу", "воскресенье", "отпуск", "море", "горы", "палатка", "рюкзак", "список",
    "вещей", "заметки", "мысли", "ссылка", "видео", "курс", "программирование", "сервер", "база", "данных", "ошибка",
    "исправить", "релиз", "версия", "тесты", "ревью", "код", "задача", "срочно", "важно", "потом", "может", "быть",
    "ёжик", "туман", "лес", "грибы", "ягоды", "варенье", "зима", "лето", "весна", "осень", "снег", "дождь", "зонт",
    "телефон", "зарядка", "ноутбук", "монитор", "клавиатура", "мышь", "стол", "стул", "лампа", "окно", "дверь",
    "ключи", "почта", "письмо", "ответить", "коллеге", "начальнику", "созвон", "повестка", "протокол", "итоги"};
const std::vector<std::string> kEnglish = {
    "buy", "milk", "bread", "report", "project", "meeting", "call", "mom", "doctor", "book", "pay", "bill", "flat",
    "repair", "garden", "fence", "paint", "tree", "gifts", "birthday", "trip", "tickets", "train", "flight", "hotel",
    "presentation", "client", "contract", "sign", "read", "article", "idea", "plan", "week", "month", "quarter",
    "budget", "expenses", "taxes", "car", "tires", "change", "oil", "insurance", "dog", "vet", "school", "parents",
    "lesson", "homework", "gym", "workout", "run", "morning", "evening", "dinner", "recipe", "pie", "guests",
    "saturday", "sunday", "vacation", "sea", "mountains", "tent", "backpack", "list", "things", "notes", "thoughts",
    "link", "video", "course", "server", "database", "error", "fix", "release", "version", "tests", "review", "code",
    "task", "urgent", "important", "later", "maybe", "forest", "mushrooms", "winter", "summer", "spring", "autumn",
    "snow", "rain", "phone", "charger", "laptop", "keyboard", "desk", "lamp", "window", "keys", "mail", "reply",
    "colleague", "agenda", "minutes", "summary", "deadline", "roadmap", "design", "draft", "invoice", "schedule"};

// Produces the account's text from a seeded generator, so every run builds the same words, titles
// and bodies.
class Words {
 public:
  explicit Words(unsigned seed) : random_(seed) {}
  std::string word() {
    // About 35 of every 100 words come from the English list, the rest from the Russian one.
    const bool english = random_() % 100 < 35;
    const auto& list = english ? kEnglish : kRussian;
    std::string w = list[random_() % list.size()];
    // One word in 12 gets its first byte uppercased. With no locale set, std::toupper works in the
    // C locale and changes only ASCII letters, so only English words are capitalised.
    if (random_() % 12 == 0 && !w.empty()) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
    return w;
  }
  std::string words(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      // Words are joined by a space, or by a comma and space about one time in nine.
      if (i) out += random_() % 9 == 0 ? ", " : " ";
      out += word();
    }
    return out;
  }
  // Paragraphs of sentences: a note body.
  std::string text(int words) {
    std::string out;
    int inLine = 0;
    for (int i = 0; i < words; ++i) {
      out += word();
      // A line ends after 8 to 17 words with a period. One line break in four is doubled, making a
      // paragraph.
      if (++inLine >= 8 + static_cast<int>(random_() % 10)) {
        out += random_() % 4 == 0 ? ".\n\n" : ".\n";
        inLine = 0;
      } else {
        out += ' ';
      }
    }
    return out;
  }
  // Inclusive on both ends: between(2, 7) returns 2 + r mod 6.
  int between(int low, int high) { return low + static_cast<int>(random_() % static_cast<unsigned>(high - low + 1)); }

 private:
  std::mt19937 random_;
};

json::object base(const std::string& id, const std::string& at) {
  return json::object{{"id", id}, {"workspaceId", kWorkspace}, {"createdBy", kUser}, {"createdAt", at}, {"updatedAt", at}, {"deletedAt", nullptr}};
}

// Returns every task and then every note as stored entities, with versions 1 to 15,000 in that
// order. textBytes is set to the byte count of all titles, descriptions and bodies.
std::vector<StoredEntity> account(std::size_t& textBytes) {
  Words words(11);
  std::vector<StoredEntity> out;
  std::int64_t version = 0;
  textBytes = 0;
  auto add = [&](EntityType type, json::object o) {
    std::string id(o.at("id").get_string());
    out.push_back(StoredEntity{std::string(entityTypeName(type)), std::move(id), ++version, makeRecord(std::move(o))});
  };
  const std::int64_t start = *parseTimestamp("2026-01-01T08:00:00.000Z");
  for (int i = 0; i < kTasks; ++i) {
    // Creation times are one minute apart from the start moment; notes continue the sequence after
    // the last task.
    json::object o = base(benchId(4, i), formatTimestamp(start + i * 60'000LL));
    std::string title = words.words(words.between(2, 7));
    // Every third task (i divisible by 3) has a description of 8 to 60 words; the rest have an
    // empty one.
    std::string description = i % 3 == 0 ? words.text(words.between(8, 60)) : "";
    textBytes += title.size() + description.size();
    o["title"] = std::move(title);
    o["description"] = std::move(description);
    o["projectId"] = nullptr;
    o["sectionId"] = nullptr;
    o["parentId"] = nullptr;
    // Multiples of 4 are done, and other multiples of 41 are canceled; i = 164 is done, i = 41 is
    // canceled, and all others are open.
    o["status"] = i % 4 == 0 ? "done" : i % 41 == 0 ? "canceled" : "open";
    o["priority"] = 0;
    o["sortKey"] = "a" + std::to_string(1000 + i);
    add(EntityType::Task, std::move(o));
  }
  for (int i = 0; i < kNotes; ++i) {
    json::object o = base(benchId(6, i), formatTimestamp(start + (kTasks + i) * 60'000LL));
    std::string title = words.words(words.between(1, 6));
    std::string body = words.text(words.between(20, 500));
    textBytes += title.size() + body.size();
    o["title"] = std::move(title);
    o["body"] = std::move(body);
    o["projectId"] = nullptr;
    o["sortKey"] = "a" + std::to_string(1000 + i);
    // Every 50th note is in the vault; the FTS build leaves those out.
    o["space"] = i % 50 == 0 ? "vault" : "list";
    o["cloudX"] = nullptr;
    o["cloudY"] = nullptr;
    o["linkedTo"] = nullptr;
    o["linkedIds"] = json::array();
    o["inCloud"] = false;
    add(EntityType::Note, std::move(o));
  }
  return out;
}

// What a person types, letter by letter: common words, a rare one, a two-word query, an English
// word, and a word found nowhere.
const std::vector<std::string> kTyped = {"отчет по проекту", "ежик", "meeting notes", "купить молоко", "презентация",
                                         "deadline", "зонт", "qwxz"};

// The prefixes of a text that end on a whole character.
std::vector<std::string> keystrokes(const std::string& text) {
  // A prefix is skipped when the byte after it is a UTF-8 continuation byte (10xxxxxx). For
  // example, "ежик" is 8 bytes and yields prefixes at 2, 4, 6 and 8 bytes, while "qwxz" yields one
  // per byte.
  std::vector<std::string> out;
  for (std::size_t n = 1; n <= text.size(); ++n) {
    if (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) continue;
    out.push_back(text.substr(0, n));
  }
  return out;
}

// ---- The FTS5 design ------------------------------------------------------------------------------

class FtsIndex {
 public:
  // Any earlier file is deleted first, so every build starts from an empty table.
  explicit FtsIndex(const std::filesystem::path& file) {
    std::filesystem::remove(file);
    sqlite3_open(file.c_str(), &db_);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    // kind, id, bonus and updated are stored only; the trigram tokenizer indexes just the folded
    // title and body.
    exec("CREATE VIRTUAL TABLE search USING fts5(kind UNINDEXED, id UNINDEXED, title, body, bonus UNINDEXED, "
         "updated UNINDEXED, tokenize='trigram')");
  }
  ~FtsIndex() { sqlite3_close(db_); }

  // Inserts every searchable record in one transaction, reusing one prepared statement that is
  // reset after each row.
  void build(const EntityStore& store) {
    exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO search (kind, id, title, body, bonus, updated) VALUES (?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    auto put = [&](const char* kind, const json::object& r, std::string_view bodyKey, int bonus) {
      const std::string title = searchNormalize(textOr(r, "title"));
      const std::string body = searchNormalize(textOr(r, bodyKey));
      sqlite3_bind_text(insert, 1, kind, -1, SQLITE_STATIC);
      // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because title and body are
      // locals. Only the literal kind can be bound as SQLITE_STATIC.
      sqlite3_bind_text(insert, 2, textOr(r, "id").data(), static_cast<int>(textOr(r, "id").size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, title.data(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 5, bonus);
      sqlite3_bind_text(insert, 6, textOr(r, "updatedAt").data(), static_cast<int>(textOr(r, "updatedAt").size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    };
    store.forEach(EntityType::Task, [&](const Record& r) {
      const std::string_view status = textOr(*r, "status");
      // Canceled tasks are left out; open tasks get a bonus of 10 and done ones 0.
      if (isLive(r) && status != "canceled") put("task", *r, "description", status == "done" ? 0 : 10);
    });
    store.forEach(EntityType::Note, [&](const Record& r) {
      if (isLive(r) && textOr(*r, "space") != "vault") put("note", *r, "body", 0);
    });
    sqlite3_finalize(insert);
    exec("COMMIT");
  }

  // The same hits as the engine's design: candidates from the index, scored on their folded texts.
  std::size_t search(std::string_view query) {
    const std::string folded = searchNormalize(query);
    const std::vector<std::string_view> words = searchWords(folded);
    if (words.empty()) return 0;
    std::string match;
    std::vector<std::string> likes;
    for (std::string_view w : words) {
      // A word of at least three UTF-16 units becomes a quoted MATCH phrase, with any inner quote
      // doubled, and the phrases are joined by AND. Shorter words go to LIKE instead, because a
      // trigram needs three characters. In "отчет по", "по" is 4 bytes but only 2 units, so it
      // goes to LIKE.
      if (w.size() >= 3 && utf16Length(w) >= 3) {
        if (!match.empty()) match += " AND ";
        match += '"';
        for (char c : w) {
          if (c == '"') match += '"';
          match += c;
        }
        match += '"';
      } else {
        likes.push_back("%" + std::string(w) + "%");
      }
    }
    // The constant WHERE 1 lets every condition be appended with AND, whichever ones are present.
    std::string sql = "SELECT kind, title, body, bonus, updated FROM search WHERE 1";
    if (!match.empty()) sql += " AND search MATCH ?";
    for (std::size_t i = 0; i < likes.size(); ++i) sql += " AND (title LIKE ? OR body LIKE ?)";
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    int at = 1;
    // Parameters are bound in the order they appear: the MATCH string first, then each LIKE
    // pattern twice, for title and for body.
    if (!match.empty()) sqlite3_bind_text(stmt, at++, match.c_str(), -1, SQLITE_TRANSIENT);
    for (const std::string& like : likes) {
      sqlite3_bind_text(stmt, at++, like.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, at++, like.c_str(), -1, SQLITE_TRANSIENT);
    }
    struct Hit {
      int score;
      std::string updated;
    };
    std::vector<Hit> hits;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      auto col = [&](int i) {
        return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)), static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
      };
      // Every candidate is scored again on its folded texts; rows that score 0 are dropped, and
      // the stored bonus is added to the rest.
      const int score = searchScore(col(1), col(2), words);
      if (score > 0) hits.push_back(Hit{score + sqlite3_column_int(stmt, 3), std::string(col(4))});
    }
    sqlite3_finalize(stmt);
    // Only the top kLimit are put in order, by score, then by the later updatedAt, whose ISO
    // strings sort as text. The count returned is every scored hit.
    const std::size_t keep = std::min<std::size_t>(hits.size(), SearchIndex::kLimit);
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(keep), hits.end(),
                      [](const Hit& a, const Hit& b) { return a.score != b.score ? a.score > b.score : a.updated > b.updated; });
    return hits.size();
  }

  // One record changed: what every edit of a note costs the index.
  void replace(const json::object& note) {
    // Deletes the note's row by id and inserts it again as a note with bonus 0. Both statements
    // are prepared on each call, so preparing them is part of the time.
    sqlite3_stmt* del = nullptr;
    sqlite3_prepare_v2(db_, "DELETE FROM search WHERE id = ?", -1, &del, nullptr);
    sqlite3_bind_text(del, 1, textOr(note, "id").data(), static_cast<int>(textOr(note, "id").size()), SQLITE_TRANSIENT);
    sqlite3_step(del);
    sqlite3_finalize(del);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO search (kind, id, title, body, bonus, updated) VALUES ('note', ?, ?, ?, 0, ?)", -1, &ins, nullptr);
    const std::string title = searchNormalize(textOr(note, "title"));
    const std::string body = searchNormalize(textOr(note, "body"));
    sqlite3_bind_text(ins, 1, textOr(note, "id").data(), static_cast<int>(textOr(note, "id").size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, title.data(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 4, textOr(note, "updatedAt").data(), static_cast<int>(textOr(note, "updatedAt").size()), SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_finalize(ins);
  }

 private:
  // Reports a failed statement on stderr and goes on.
  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s: %s\n", sql, error ? error : "?");
      sqlite3_free(error);
    }
  }
  sqlite3* db_ = nullptr;
};

// Each wait is capped at 50 ms, and the context is restarted after each one, since it stops
// whenever it runs out of work.
template <class Done>
void runUntil(boost::asio::io_context& io, Done done) {
  io.restart();
  while (!done()) {
    io.run_one_for(std::chrono::milliseconds(50));
    io.restart();
  }
}

// The first field of /proc/loadavg, or −1 when it can't be read.
double loadAverage() {
  double load = -1;
  std::ifstream in("/proc/loadavg");
  in >> load;
  return load;
}

}  // namespace
}  // namespace vorsel

int main() {
  using namespace vorsel;
  boost::asio::io_context io;
  ManualClock clock(*parseTimestamp("2026-09-14T09:00:00.000Z"));

  std::size_t textBytes = 0;
  // The account is written to in-memory storage and the replica opens from it, so the engine's
  // part reads no disk.
  auto storage = makeMemoryStorage(io.get_executor());
  StorageChange seed;
  seed.upsert = account(textBytes);
  bool written = false;
  storage->write(std::move(seed), [&](StorageStatus) { written = true; });
  runUntil(io, [&] { return written; });
  ReplicaOptions options;
  options.userId = kUser;
  options.workspaceId = kWorkspace;
  options.storage = storage;
  // The full domain registry is used, since the notes session mutates notes later.
  options.registry = domainMutations();
  options.clock = &clock;
  options.log = [](std::string_view) {};
  std::shared_ptr<Replica> replica;
  Replica::open(io, options, [&](std::shared_ptr<Replica> r, StorageStatus) { replica = std::move(r); });
  runUntil(io, [&] { return replica != nullptr; });
  const EntityStore& store = replica->store();

  std::printf("bench_search: %d tasks and %d notes, %.1f MB of text (load average %.2f)\n", kTasks, kNotes,
              static_cast<double>(textBytes) / 1e6, loadAverage());

  // ---- memory ----
  std::printf("memory (the engine's index)\n");
  // Each fresh index is destroyed at the end of its lambda, so tearing it down is timed along with
  // building it.
  Figures build;
  for (int i = 0; i < 5; ++i) build.time([&] { SearchIndex fresh(store); });
  build.print("index build on account open", 300);
  SearchIndex index(store);
  Figures typing, first;
  std::size_t found = 0;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& text : kTyped) {
      // The empty query resets the index, so a query's first letter can't extend the previous
      // query's last matches.
      index.search("");  // the palette opens empty
      bool firstLetter = true;
      for (const std::string& prefix : keystrokes(text)) {
        (firstLetter ? first : typing).time([&] { found += index.search(prefix).size(); });
        firstLetter = false;
      }
    }
  }
  typing.print("per keystroke, typing on", 5);
  first.print("first letter (every item scanned)", 5);

  // The whole live query, as the palette watches it.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vorsel-bench-search-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The replica answers only on its engine loop: this part runs there, as the app's calls do.
  bool measured = false;
  // Everything that touches the replica runs inside one handler on its loop, and the outer loop
  // waits for measured to become true.
  boost::asio::post(io, [&] {
    LocalKeyStore keys(dir);
    UndoFeedback feedback([](const Toast&) {}, [] { return Locale::Ru; });
    ManualScheduler scheduler(clock);
    LiveEnvironment env;
    env.locale = Locale::Ru;
    LiveQueries live(io, replica->store(), {}, env);
    defineTaskQueries(live);
    Figures sessionOpen;
    std::unique_ptr<NotesSession> notes;
    // Building the notes session and defining its queries is timed as one sample, which includes
    // the notes side's index build.
    sessionOpen.time([&] {
      NotesSessionOptions o;
      o.replica = replica.get();
      o.feedback = &feedback;
      o.keys = &keys;
      o.scheduler = &scheduler;
      o.clock = &clock;
      notes = std::make_unique<NotesSession>(std::move(o));
      notes->define(live);
    });
    // A single sample, so median, p90 and max are all the same number.
    sessionOpen.print("notes side of the account opened (index built)", 300);
    Figures query;
    for (const std::string& text : kTyped) {
      // Starting each typed text from an empty query matches the palette opening empty.
      live.run("search.results", {{"query", ""}});
      for (const std::string& prefix : keystrokes(text)) query.time([&] { live.run("search.results", {{"query", prefix}}); });
    }
    query.print("per keystroke, the palette's whole query", 5);

    // An edit of a note while the palette is open: the index folds that note again.
    Figures edit;
    // The notes edited are benchId(6, 1 + 13i) for i = 0 to 29. Each mutation runs before the
    // timed query, so the query pays for refolding that note.
    for (int i = 0; i < 30; ++i) {
      const std::string id = benchId(6, 1 + i * 13);
      replica->mutate("note.update", json::object{{"id", id}, {"patch", json::object{{"title", "правка " + std::to_string(i)}}}});
      edit.time([&] { live.run("search.results", {{"query", "правка"}}); });
    }
    edit.print("a note edited, then the query (refolds one)", 5);

    // The editor's query for a note of 100 KB.
    std::string big;
    // Words keep being appended until the body is at least 100,000 bytes, and it is then cut to
    // exactly 100,000.
    Words words(3);
    while (big.size() < 100'000) big += words.text(40);
    big.resize(100'000);
    while (!big.empty() && (static_cast<unsigned char>(big.back()) & 0xC0) == 0x80) big.pop_back();
    if (!big.empty() && static_cast<unsigned char>(big.back()) >= 0xC0) big.pop_back();
    replica->mutate("note.create", json::object{{"id", benchId(7, 1)}, {"title", "Большая"}, {"body", big}, {"sortKey", "zz"}});
    Figures open;
    // Twenty runs of the editor's query for the 100 KB note created just above.
    for (int i = 0; i < 20; ++i) open.time([&] { live.run("notes.note", {{"id", benchId(7, 1)}}); });
    open.print("editor's query of a 100 KB note (engine share)", 50);
    // The session is released inside the handler, while the loop and the replica are still alive.
    notes.reset();
    measured = true;
  });
  runUntil(io, [&] { return measured; });
  std::filesystem::remove_all(dir);

  // ---- fts5 ----
  std::printf("fts5 (trigram table in an SQLite file)\n");
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("vorsel-bench-fts-" + std::to_string(::getpid()) + ".db");
  Figures ftsBuild;
  // Each of the two builds constructs a new FtsIndex, which deletes the file first, so both start
  // empty.
  for (int i = 0; i < 2; ++i) {
    ftsBuild.time([&] {
      FtsIndex fts(file);
      fts.build(store);
    });
  }
  ftsBuild.print("index build (one transaction)", 300);
  {
    FtsIndex fts(file);
    fts.build(store);
    std::printf("  database file %.1f MB\n", static_cast<double>(std::filesystem::file_size(file)) / 1e6);
    Figures ftsTyping, ftsFirst;
    std::size_t ftsFound = 0;
    // One pass over the typed texts. Each prefix is a separate SQL query, so no reset between
    // texts is needed.
    for (const std::string& text : kTyped) {
      bool firstLetter = true;
      for (const std::string& prefix : keystrokes(text)) {
        (firstLetter ? ftsFirst : ftsTyping).time([&] { ftsFound += fts.search(prefix); });
        firstLetter = false;
      }
    }
    ftsTyping.print("per keystroke, typing on", 5);
    ftsFirst.print("first letter (no trigram: LIKE scan)", 5);
    Figures ftsEdit;
    for (int i = 0; i < 30; ++i) {
      // These notes, benchId(6, 2 + 13i), are read unedited from the store and replaced with the
      // same content, so only the cost of the row swap is measured.
      Record note = store.get(EntityType::Note, benchId(6, 2 + i * 13));
      ftsEdit.time([&] { fts.replace(*note); });
    }
    ftsEdit.print("a note edited: its row replaced", 5);
  }
  // WAL mode leaves -wal and -shm files next to the database, and they are removed along with it.
  std::filesystem::remove(file);
  std::filesystem::remove(file.string() + "-wal");
  std::filesystem::remove(file.string() + "-shm");
  (void)found;

  bool closed = false;
  // The replica is closed on the loop and waited for before the final load average is printed.
  replica->close([&] { closed = true; });
  runUntil(io, [&] { return closed; });
  std::printf("load average at the end %.2f\n", loadAverage());
  return 0;
}
