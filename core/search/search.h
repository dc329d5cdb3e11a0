// App-wide search over tasks and notes.
//
// Text is compared in a folded form (`searchNormalize`): lower-cased with Russian rules, "ё" read as
// "е", runs of white space collapsed to one space, trimmed. A query is folded and split at spaces
// into words. An item matches when every word is found in its title or its body, and scores per
// word, by the best place it is found: the title starts with it +40, a word of the title starts
// with it (a space followed by it) +30, the title contains it +20, the body contains it +5. A task
// scores on its title and description, plus 10 while it is open or in progress; canceled and
// deleted tasks are never found. A note scores on its title and body; deleted notes and notes in
// the vault are never found. Hits are ordered by score, then by last change, newest first, and cut
// to the first 40.
//
// `SearchIndex` keeps the folded texts of the store's tasks and notes. It is built once from the
// store and afterwards brought up to date by `refresh`, which folds again only the records whose
// stored object changed. A query that extends the previous one (the user typed on) is answered from
// the previous query's matches.
//
// Lives on the engine loop with its store.
#pragma once

#include "model/entity_types.h"
#include "model/record.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class EntityStore;

// The folded form of a text.
std::string searchNormalize(std::string_view text);
// The words of a folded query.
std::vector<std::string_view> searchWords(std::string_view normalizedQuery);
// The score of a folded title and body against the words, or 0 when some word is in neither.
int searchScore(std::string_view title, std::string_view body, const std::vector<std::string_view>& words);

struct SearchHit {
  EntityType type;
  Record record;
  int score = 0;
};

class SearchIndex {
 public:
  static constexpr std::size_t kLimit = 40;

  explicit SearchIndex(const EntityStore& store);
  ~SearchIndex();
  SearchIndex(const SearchIndex&) = delete;
  SearchIndex& operator=(const SearchIndex&) = delete;

  // Folds what changed in the store since the last call.
  void refresh();
  // The best hits for a query as typed (folded here), refreshed first. Empty for a blank query.
  std::vector<SearchHit> search(std::string_view query);

  // How many items can be found (live, not canceled, not in the vault).
  std::size_t searchable() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorsel
