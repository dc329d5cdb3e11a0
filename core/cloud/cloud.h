// The notes cloud: an endless canvas on which the cloud notes float as cards or as the dots of a
// graph, are dragged anywhere, pinned onto each other and linked by lines.
//
// Positions and links live on the notes themselves (`cloudX`, `cloudY`, `linkedIds`); this module
// works out where each note stands, which lines are drawn, what a drag or a new note does, and
// hands the changes to the note actions. Drawing, the camera and pointer handling are the page's.
//
// Cloud notes: live notes without a project whose space is `cloud`, or list notes also shown in the
// cloud (`inCloud`), newest first by key. A note's index in that order places it by default until
// it is placed for good.
//
// Live query:
//
//   notes.cloud   {}
//       {item: {width, height}, look, linkStyle, glow, live, hintHidden,
//        notes: [{id, title, untitled, preview, x, y, degree, attached: text | null}],
//        links: [{from, to, stored}]}
//       `look` is the cleaned cloud look with every number resolved to its value; `links` are the
//       lines to draw: stored links whose both ends are cloud notes, then the double-bracket links
//       of the bodies (only while the look asks for them). `degree` counts both kinds.
//
// Engine calls:
//
//   notes.cloudDrop   {id, dx, dy, target?}   → {ok}   the end of a drag by (dx, dy) canvas units
//   notes.cloudCreate {x, y, at: "pointer" | "centre", shift?} → {id} | null
//       a new cloud note under the pointer (centred on it, its top 30 units above) or at the view
//       centre (`shift` units further left, stepping aside from notes already there)
//
// Lives on the engine loop with the account's replica.
#pragma once

#include "live/engine_calls.h"
#include "live/live_queries.h"
#include "model/record.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class EntityStore;
class NotesSession;
class PreferencesStore;

// The canvas reaches this far from the origin on every side.
inline constexpr double kCloudLimit = 1000000;

struct CloudSize {
  double width = 220;
  double height = 120;
};

struct CloudPoint {
  double x = 0;
  double y = 0;
  bool operator==(const CloudPoint&) const = default;
};

// The box of one note in the current look (`look` is a cleaned cloud look): a card of the look's
// width, or the square around a graph dot.
CloudSize cloudItemSize(const json::object& look);

// Where the note at `index` of the cloud order stands while it has never been placed: four to a
// row, from (80, 80).
CloudPoint defaultCloudPosition(std::size_t index, CloudSize size);

// A top-left corner kept on the canvas with the whole box, rounded to whole units.
CloudPoint clampCloudPoint(CloudPoint point, CloudSize size);

// The note titles named by double-bracket references of a body ("[[Title]]", "[[Title|shown]]",
// "[[Title#part]]"), trimmed, each once, in the order they first appear.
std::vector<std::string> wikiLinkTitles(std::string_view body);

// Whether a note is shown in the cloud.
bool isCloudNote(const json::object& note);

struct CloudNote {
  Record record;
  std::string id;
  CloudPoint at;  // stored, or the default place
  bool placed = false;
  std::vector<std::string> linked;  // stored links to other cloud notes, in stored order
  std::size_t degree = 0;
};

struct CloudLink {
  std::string from;
  std::string to;
  bool stored = true;  // false for a double-bracket link, which is drawn but never stored
};

struct CloudScene {
  std::vector<CloudNote> notes;  // cloud order
  std::vector<CloudLink> links;  // stored links, then double-bracket ones

  const CloudNote* find(std::string_view id) const;
};

// The cloud as it stands in `store`.
CloudScene cloudScene(const EntityStore& store, CloudSize size, bool wikiLinks);

// What moves with a dragged note: the note, every cloud note linking to a member, repeated until
// nothing is added. The dragged note comes first.
std::vector<std::string> cloudDragGroup(const CloudScene& scene, std::string_view id);

struct CloudPlacement {
  std::string id;
  CloudPoint at;
  std::optional<std::string> pinTo;  // set when the note is pinned onto another
};

// The positions a drag of `id` by `offset` ends on. Dropped onto `target` (another cloud note out
// of the group) the note lands 36 units right of the target's left edge and 36 below its bottom and
// is pinned to it; otherwise it moves by the offset. The rest of the group moves as far as the note
// did. Every position is clamped. Nothing for a note that is not in the cloud.
std::vector<CloudPlacement> cloudDrop(const CloudScene& scene, std::string_view id, CloudPoint offset,
                                      const std::optional<std::string>& target, CloudSize size);

// The top-left corner of a note made at the view centre `centre`, `shiftLeft` units left of it:
// centred there, then stepped 36 right and 36 down while another note's corner lies within 24
// units on both axes; clamped.
CloudPoint cloudNewNotePoint(const CloudScene& scene, CloudPoint centre, double shiftLeft, CloudSize size);

// Registers "notes.cloud" on the account's queries.
void defineCloudQueries(LiveQueries& queries, const EntityStore& store);

// The calls above; `preferences` gives the look that sizes the notes.
EngineCalls cloudCalls(std::function<NotesSession&()> session, std::function<const PreferencesStore*()> preferences);

}  // namespace vorsel
