#include "search/search.h"

#include "model/values.h"
#include "store/entity_store.h"

#include <unicode/locid.h>
#ifdef _WIN32
#include "portability/posix_without_windows_h.h"  // memmem, localtime_r
#endif
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace vorsel {

namespace {

// The lower case of the letters the app's two languages write, without a trip through ICU:
// ASCII, and Cyrillic with "ё" read as "е". Other characters that change in lower case are left
// to ICU (`false`).
bool foldFast(char32_t& c) {
  if (c < 0x80) {
    if (c >= 'A' && c <= 'Z') c += 0x20;
    return true;
  }
  if (c >= 0x410 && c <= 0x42F) {
    c += 0x20;
    return true;
  }
  if (c >= 0x400 && c <= 0x40F) c += 0x50;
  if (c >= 0x430 && c <= 0x45F) {
    if (c == 0x451) c = 0x435;
    return true;
  }
  return !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED);
}

// Lower case with Russian rules (full case mapping), "ё" read as "е".
std::string icuFold(const std::string& text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale("ru"));
  s.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x451)), icu::UnicodeString(static_cast<UChar32>(0x435)));
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Folded Cyrillic text begins nearly every other byte with 0xD0 or 0xD1, so a search that looks for
// the needle's first byte and then compares stops everywhere; the C library's memmem skips by pairs
// of bytes and is several times faster on such text.
std::size_t findIn(std::string_view haystack, std::string_view needle, std::size_t from = 0) {
  if (from > haystack.size()) return std::string_view::npos;
  const void* at = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
  return at == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(at) - haystack.data());
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.size() >= needle.size() && findIn(haystack, needle) != std::string_view::npos;
}

}  // namespace

std::string searchNormalize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pendingSpace = false;
  bool needsIcu = false;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t c = decodeUtf8(text, at);
    if (isTextSpace(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    if (!foldFast(c)) needsIcu = true;
    appendUtf8(out, c);
  }
  return needsIcu ? icuFold(out) : out;
}

std::vector<std::string_view> searchWords(std::string_view normalized) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < normalized.size()) {
    std::size_t end = normalized.find(' ', start);
    if (end == std::string_view::npos) end = normalized.size();
    if (end > start) words.push_back(normalized.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

int searchScore(std::string_view title, std::string_view body, const std::vector<std::string_view>& words) {
  if (words.empty()) return 0;
  int score = 0;
  for (std::string_view word : words) {
    if (title.starts_with(word)) {
      score += 40;
      continue;
    }
    const std::size_t at = findIn(title, word);
    if (at != std::string_view::npos) {
      // The title holds the word; is some occurrence at the start of one of its words?
      bool wordStart = false;
      for (std::size_t p = at; p != std::string_view::npos && !wordStart; p = findIn(title, word, p + 1))
        wordStart = p > 0 && title[p - 1] == ' ';
      score += wordStart ? 30 : 20;
      continue;
    }
    if (contains(body, word)) {
      score += 5;
      continue;
    }
    return 0;
  }
  return score;
}

// ---- The index ----------------------------------------------------------------------------------

struct SearchIndex::Impl {
  struct Item {
    Record record;
    std::string title;
    std::string body;
    int bonus = 0;
    bool searchable = false;
  };
  struct Ref {
    std::uint32_t list;  // 0 tasks, 1 notes
    std::uint32_t index;
  };

  const EntityStore& store;
  std::vector<Item> lists[2];
  std::uint64_t versions[2] = {~0ull, ~0ull};
  // Raised whenever an item changed: the remembered matches of the last query are stale then.
  std::uint64_t generation = 0;
  std::string lastQuery;
  std::uint64_t lastGeneration = ~0ull;
  std::vector<Ref> lastMatches;

  explicit Impl(const EntityStore& s) : store(s) {}

  static constexpr EntityType typeOf(std::size_t list) { return list == 0 ? EntityType::Task : EntityType::Note; }

  static Item digest(EntityType type, Record r) {
    Item item;
    const json::object& o = *r;
    if (type == EntityType::Task) {
      const std::string_view status = textOr(o, "status");
      item.searchable = isLive(r) && status != "canceled";
      item.bonus = status.empty() || status == "open" || status == "in_progress" ? 10 : 0;
      if (item.searchable) {
        item.title = searchNormalize(textOr(o, "title"));
        item.body = searchNormalize(textOr(o, "description"));
      }
    } else {
      item.searchable = isLive(r) && textOr(o, "space") != "vault";
      if (item.searchable) {
        item.title = searchNormalize(textOr(o, "title"));
        item.body = searchNormalize(textOr(o, "body"));
      }
    }
    item.record = std::move(r);
    return item;
  }

  // Records replaced in place keep their slot and are folded again only when their object changed;
  // new records are added at the end; a removal (slots shifted) rebuilds, reusing unchanged items.
  void refreshList(std::size_t list) {
    const EntityType type = typeOf(list);
    const std::uint64_t version = store.getTypeVersion(type);
    if (version == versions[list]) return;
    versions[list] = version;
    std::vector<Item>& items = lists[list];
    const std::size_t old = items.size();
    bool rebuild = store.size(type) < old;
    bool changed = false;
    if (!rebuild) {
      std::size_t i = 0;
      store.forEach(type, [&](const Record& r) {
        if (rebuild) return;
        if (i < old) {
          if (r != items[i].record) {
            if (textOr(*r, "id") != textOr(*items[i].record, "id")) {
              rebuild = true;
            } else {
              items[i] = digest(type, r);
              changed = true;
            }
          }
        } else {
          items.push_back(digest(type, r));
          changed = true;
        }
        ++i;
      });
    }
    if (rebuild) {
      std::vector<Item> next;
      next.reserve(store.size(type));
      std::unordered_map<std::string_view, std::size_t> byId;
      byId.reserve(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) byId.emplace(textOr(*items[i].record, "id"), i);
      store.forEach(type, [&](const Record& r) {
        auto it = byId.find(textOr(*r, "id"));
        if (it != byId.end() && items[it->second].record == r) {
          next.push_back(std::move(items[it->second]));
        } else {
          next.push_back(digest(type, r));
        }
      });
      items = std::move(next);
      changed = true;
    }
    if (changed) ++generation;
  }

  void scan(const std::vector<std::string_view>& words, const std::vector<Ref>* candidates, std::vector<Ref>& matches,
            std::vector<SearchHit>& hits) const {
    auto visit = [&](std::uint32_t list, std::uint32_t index) {
      const Item& item = lists[list][index];
      if (!item.searchable) return;
      const int score = searchScore(item.title, item.body, words);
      if (score == 0) return;
      matches.push_back(Ref{list, index});
      hits.push_back(SearchHit{typeOf(list), item.record, score + item.bonus});
    };
    if (candidates) {
      for (const Ref& ref : *candidates) visit(ref.list, ref.index);
      return;
    }
    for (std::uint32_t list = 0; list < 2; ++list)
      for (std::uint32_t i = 0; i < lists[list].size(); ++i) visit(list, i);
  }
};

SearchIndex::SearchIndex(const EntityStore& store) : impl_(std::make_unique<Impl>(store)) { refresh(); }

SearchIndex::~SearchIndex() = default;

void SearchIndex::refresh() {
  impl_->refreshList(0);
  impl_->refreshList(1);
}

std::size_t SearchIndex::searchable() const {
  std::size_t n = 0;
  for (const auto& list : impl_->lists)
    for (const auto& item : list) n += item.searchable ? 1 : 0;
  return n;
}

std::vector<SearchHit> SearchIndex::search(std::string_view query) {
  refresh();
  Impl& m = *impl_;
  std::string normalized = searchNormalize(query);
  const std::vector<std::string_view> words = searchWords(normalized);
  std::vector<SearchHit> hits;
  if (words.empty()) return hits;

  // Typing on only narrows the matches: an item that holds every word of the longer query holds
  // every word of the shorter one.
  const bool narrows = m.lastGeneration == m.generation && !m.lastQuery.empty() && normalized.starts_with(m.lastQuery);
  std::vector<Impl::Ref> matches;
  m.scan(words, narrows ? &m.lastMatches : nullptr, matches, hits);
  m.lastQuery = std::move(normalized);
  m.lastMatches = std::move(matches);
  m.lastGeneration = m.generation;

  auto newer = [](const SearchHit& a, const SearchHit& b) {
    if (a.score != b.score) return a.score > b.score;
    const std::string_view au = textOr(*a.record, "updatedAt");
    const std::string_view bu = textOr(*b.record, "updatedAt");
    if (au != bu) return au > bu;
    return textOr(*a.record, "id") < textOr(*b.record, "id");
  };
  if (hits.size() > kLimit) {
    std::partial_sort(hits.begin(), hits.begin() + kLimit, hits.end(), newer);
    hits.resize(kLimit);
  } else {
    std::sort(hits.begin(), hits.end(), newer);
  }
  return hits;
}

}  // namespace vorsel
