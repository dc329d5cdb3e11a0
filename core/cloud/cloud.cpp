// Where cloud notes stand, which lines join them, and what a drag or a new note changes.
#include "cloud/cloud.h"

#include "model/values.h"
#include "prefs/preferences.h"
#include "store/entity_store.h"
#include "store/ordering_keys.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vorsel {

namespace {

// A dropped note lands this far right of the target's left edge and below its bottom edge.
constexpr double kPinStep = 36;
// A note made at the view centre steps aside while another note is this close on both axes.
constexpr double kCrowded = 24;

// Titles are matched without surrounding spaces and without regard to case; ICU lowercasing also
// handles letters beyond ASCII.
std::string lowerTrimmed(std::string_view text) {
  const std::string_view t = trimText(text);
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<int32_t>(t.size()))).toLower().toUTF8String(out);
  return out;
}

// Any JSON number counts; a missing, non-numeric or non-finite value counts as absent, so the note
// falls back to its default place.
std::optional<double> numberField(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (v == nullptr) return std::nullopt;
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  if (v->is_double() && std::isfinite(v->get_double())) return v->get_double();
  return std::nullopt;
}

}  // namespace

CloudSize cloudItemSize(const json::object& look) {
  const json::value* view = look.if_contains("view");
  if (view != nullptr && view->is_string() && view->get_string() == "graph") {
    // The graph square is twice the dot size plus 12, never under 28: nodeSize 8 gives 28 and
    // nodeSize 20 gives 52.
    const double side = std::max(28.0, cloudLookNumber(look, "nodeSize").value_or(8) * 2 + 12);
    return {side, side};
  }
  const double width = cloudLookNumber(look, "cardWidth").value_or(220);
  // A card keeps the 220:120 shape, so a width of 330 gives a height of 180.
  return {width, std::round(width * 120 / 220)};
}

CloudPoint defaultCloudPosition(std::size_t index, CloudSize size) {
  // With the default size, index 5 is column 1 and row 1: (80+270, 80+180) = (350, 260).
  return {80 + static_cast<double>(index % 4) * (size.width + 50), 80 + static_cast<double>(index / 4) * (size.height + 60)};
}

CloudPoint clampCloudPoint(CloudPoint point, CloudSize size) {
  auto clamp = [](double v, double extent) {
    // NaN is set to 0 first, because comparisons with NaN are false and min and max would not keep
    // it on the canvas.
    if (std::isnan(v)) v = 0;
    // The upper bound leaves room for the box: with width 220, x is at most 999780.
    return std::round(std::max(-kCloudLimit, std::min(kCloudLimit - extent, v)));
  };
  return {clamp(point.x, size.width), clamp(point.y, size.height)};
}

std::vector<std::string> wikiLinkTitles(std::string_view body) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  std::size_t from = 0;
  while ((from = body.find("[[", from)) != std::string_view::npos) {
    const std::size_t start = from + 2;
    std::size_t at = start;
    // The name: no "]", "|", "#" or line break.
    while (at < body.size() && body[at] != ']' && body[at] != '|' && body[at] != '#' && body[at] != '\n' && body[at] != '\r') ++at;
    const std::size_t nameEnd = at;
    bool closed = false;
    // An empty name or a reference cut off at the end of the body is not closed.
    if (at > start && at < body.size()) {
      if (body[at] == '|' || body[at] == '#') {
        // The shown part or the heading: anything up to the closing brackets but a line break.
        ++at;
        while (at < body.size() && body[at] != ']' && body[at] != '\n' && body[at] != '\r') ++at;
      }
      // A shown part or heading that runs into a line break never reaches "]]", so the reference
      // does not count.
      closed = body.substr(at, 2) == "]]";
    }
    if (!closed) {
      // Moving on by only one character lets a later reference still be found: in "[[A" followed
      // by a line break and then "[[B]]", B is returned.
      from += 1;
      continue;
    }
    const std::string_view name = trimText(body.substr(start, nameEnd - start));
    // Duplicates are dropped by exact trimmed text, so "[[a]]" and "[[A]]" both come out; they are
    // lowercased only when matched.
    if (!name.empty() && seen.insert(std::string(name)).second) out.emplace_back(name);
    from = at + 2;
  }
  return out;
}

bool isCloudNote(const json::object& note) {
  // Notes in a project are never cloud notes, whatever their space.
  if (!isLive(&note) || !textOr(note, "projectId").empty()) return false;
  const std::string_view space = textOr(note, "space");
  if (space == "cloud") return true;
  const json::value* inCloud = note.if_contains("inCloud");
  // inCloud counts only for list notes or notes with no space; a note in any other space stays out
  // even with inCloud true.
  return (space.empty() || space == "list") && inCloud != nullptr && inCloud->is_bool() && inCloud->get_bool();
}

const CloudNote* CloudScene::find(std::string_view id) const {
  for (const CloudNote& n : notes) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

CloudScene cloudScene(const EntityStore& store, CloudSize size, bool wikiLinks) {
  std::vector<Record> records;
  store.forEach(EntityType::Note, [&](const Record& r) {
    if (isCloudNote(*r)) records.push_back(r);
  });
  // Sorted by key, largest first; this order fixes the default slot of every unplaced note.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return compareByKey(a, b) > 0; });

  CloudScene scene;
  scene.notes.reserve(records.size());
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < records.size(); ++i) {
    CloudNote n;
    n.record = records[i];
    n.id = std::string(textOr(*records[i], "id"));
    const auto x = numberField(*records[i], "cloudX");
    const auto y = numberField(*records[i], "cloudY");
    n.placed = x && y;
    // A note counts as placed only when both coordinates are stored.
    n.at = n.placed ? CloudPoint{*x, *y} : defaultCloudPosition(i, size);
    scene.notes.push_back(std::move(n));
  }
  // The index is built only after the vector is complete, because its keys are views into the
  // notes' id strings; with a repeated id, the first note wins.
  for (std::size_t i = 0; i < scene.notes.size(); ++i) index.emplace(scene.notes[i].id, i);

  // Joined pairs, either way round, so that a double-bracket link never doubles a line.
  std::set<std::pair<std::string_view, std::string_view>> joined;
  auto join = [&](std::size_t a, std::size_t b, bool stored) {
    CloudNote& from = scene.notes[a];
    CloudNote& to = scene.notes[b];
    joined.emplace(from.id, to.id);
    joined.emplace(to.id, from.id);
    // Degree counts stored and double-bracket lines alike.
    ++from.degree;
    ++to.degree;
    scene.links.push_back({from.id, to.id, stored});
  };
  for (std::size_t i = 0; i < scene.notes.size(); ++i) {
    const json::value* ids = scene.notes[i].record->if_contains("linkedIds");
    if (ids == nullptr || !ids->is_array()) continue;
    for (const json::value& v : ids->get_array()) {
      if (!v.is_string()) continue;
      auto it = index.find(std::string_view(v.get_string()));
      // Links to notes outside the cloud (deleted, moved away) are not drawn.
      if (it == index.end() || it->second == i) continue;
      const std::string_view target = scene.notes[it->second].id;
      // When two notes list each other, only the first in cloud order records the link and draws
      // the line.
      if (joined.contains({scene.notes[i].id, target})) continue;
      scene.notes[i].linked.emplace_back(target);
      join(i, it->second, true);
    }
  }
  if (!wikiLinks) return scene;

  std::unordered_map<std::string, std::size_t> byTitle;
  // With a repeated title, emplace keeps the first note in cloud order as the target.
  for (std::size_t i = 0; i < scene.notes.size(); ++i) byTitle.emplace(lowerTrimmed(textOr(*scene.notes[i].record, "title")), i);
  for (std::size_t i = 0; i < scene.notes.size(); ++i) {
    const std::string_view body = textOr(*scene.notes[i].record, "body");
    if (body.find("[[") == std::string_view::npos) continue;
    for (const std::string& title : wikiLinkTitles(body)) {
      auto it = byTitle.find(lowerTrimmed(title));
      if (it == byTitle.end() || it->second == i) continue;
      // A pair already joined by a stored link or an earlier reference gets no second line.
      if (joined.contains({scene.notes[i].id, scene.notes[it->second].id})) continue;
      join(i, it->second, false);
    }
  }
  return scene;
}

std::vector<std::string> cloudDragGroup(const CloudScene& scene, std::string_view id) {
  if (scene.find(id) == nullptr) return {};
  // Who links to whom, the other way round: a member pulls along every note linking to it.
  std::unordered_map<std::string_view, std::vector<std::string_view>> linkedFrom;
  for (const CloudLink& l : scene.links) {
    // Only stored links pull notes along; double-bracket lines never do.
    if (l.stored) linkedFrom[l.to].push_back(l.from);
  }
  std::vector<std::string> group{std::string(id)};
  std::unordered_set<std::string_view> in{group.front()};
  // Breadth-first walk; the group grows while it is walked by index, and `in` keeps each note from
  // being added twice.
  for (std::size_t next = 0; next < group.size(); ++next) {
    auto it = linkedFrom.find(group[next]);
    if (it == linkedFrom.end()) continue;
    for (std::string_view from : it->second) {
      if (in.insert(from).second) group.emplace_back(from);
    }
  }
  return group;
}

std::vector<CloudPlacement> cloudDrop(const CloudScene& scene, std::string_view id, CloudPoint offset,
                                      const std::optional<std::string>& target, CloudSize size) {
  const CloudNote* dragged = scene.find(id);
  if (dragged == nullptr) return {};
  const std::vector<std::string> group = cloudDragGroup(scene, id);
  const CloudNote* onto = target ? scene.find(*target) : nullptr;
  // A target inside the group is ignored, so the drop becomes a plain move.
  if (onto != nullptr && std::find(group.begin(), group.end(), onto->id) != group.end()) onto = nullptr;

  CloudPlacement first{dragged->id, {}, std::nullopt};
  if (onto != nullptr) {
    // A target at (100, 100) with height 120 puts the note at (136, 256).
    first.at = clampCloudPoint({onto->at.x + kPinStep, onto->at.y + size.height + kPinStep}, size);
    first.pinTo = onto->id;
  } else {
    first.at = clampCloudPoint({dragged->at.x + offset.x, dragged->at.y + offset.y}, size);
  }
  // The lead note's displacement after clamping, so the members follow the distance it really
  // moved.
  const CloudPoint moved{first.at.x - dragged->at.x, first.at.y - dragged->at.y};
  std::vector<CloudPlacement> out{std::move(first)};
  for (std::size_t i = 1; i < group.size(); ++i) {
    const CloudNote* member = scene.find(group[i]);
    // Each member is clamped on its own, so a member near an edge can stop short of the others.
    out.push_back({member->id, clampCloudPoint({member->at.x + moved.x, member->at.y + moved.y}, size), std::nullopt});
  }
  return out;
}

CloudPoint cloudNewNotePoint(const CloudScene& scene, CloudPoint centre, double shiftLeft, CloudSize size) {
  // Centred: a centre of (500, 300) with no shift and a 220x120 box gives (390, 240).
  CloudPoint at{centre.x - shiftLeft - size.width / 2, centre.y - size.height / 2};
  // A bounded walk: a crowded spot can only hold so many notes.
  for (std::size_t step = 0; step <= scene.notes.size(); ++step) {
    const bool crowded = std::any_of(scene.notes.begin(), scene.notes.end(), [&](const CloudNote& n) {
      return std::abs(n.at.x - at.x) < kCrowded && std::abs(n.at.y - at.y) < kCrowded;
    });
    if (!crowded) break;
    at.x += kPinStep;
    at.y += kPinStep;
  }
  // Clamped only at the end, so stepping can run past the edge and then be pulled back.
  return clampCloudPoint(at, size);
}

}  // namespace vorsel
