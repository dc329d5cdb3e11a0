/*
 * Splits a note body into titled blocks and writes blocks back, converts a body between plain and
 * blocks form, derives the one-line preview and applies single block-editor edits. parseBlocks
 * breaks the text into lines, finds the heading lines and cuts the body at each one. writeBlocks
 * does roughly the reverse, putting pinned blocks first and collapsing title spaces. editBlocks
 * works on a parsed list, and the pinned-first order it restores is the order writeBlocks writes
 * anyway. The functions share no state.
 */
#include "notes/note_blocks.h"

#include "model/values.h"

#include <algorithm>

namespace vorsel {

namespace {

constexpr std::string_view kHeading = "## ";

// Always returns at least one element. The empty text gives one empty line, and a trailing break
// gives a trailing empty line: "a\nb\n" gives "a", "b", "". The views point into `text` and must
// not outlive it.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

bool isHeading(std::string_view line) { return line.starts_with(kHeading); }

// The title of a heading line and whether it carries the pin mark.
std::pair<std::string, bool> headingTitle(std::string_view line) {
  // "## 📌  Plan" gives {"Plan", true}. The mark counts only when it is the first thing after the
  // trimmed "## ".
  std::string_view title = trimText(line.substr(kHeading.size()));
  bool pinned = false;
  if (title.starts_with(kBlockPinMark)) {
    pinned = true;
    title = trimText(title.substr(kBlockPinMark.size()));
  }
  return {std::string(title), pinned};
}

// Joins the half-open range [from, to) with single breaks and adds no trailing break. from == to
// gives the empty string.
std::string join(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out.append(lines[i]);
  }
  return out;
}

bool blank(std::string_view text) { return trimText(text).empty(); }

}  // namespace

bool isBlocksBody(std::string_view body) {
  for (std::string_view line : splitLines(body))
    if (isHeading(line)) return true;
  return false;
}

std::vector<NoteBlock> parseBlocks(std::string_view body) {
  const std::vector<std::string_view> lines = splitLines(body);
  std::vector<std::size_t> headings;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (isHeading(lines[i])) headings.push_back(i);

  // The body lines from `from` to `to`, with one trailing empty line dropped before a heading.
  auto bodyOf = [&](std::size_t from, std::size_t to) {
    if (to < lines.size() && to > from && lines[to - 1].empty()) --to;
    return join(lines, from, to);
  };

  std::vector<NoteBlock> blocks;
  // With no heading the whole text is the leading block, so a plain non-blank body parses as one
  // untitled block. A blank body parses to no blocks.
  const std::size_t first = headings.empty() ? lines.size() : headings.front();
  if (first > 0) {
    std::string lead = bodyOf(0, first);
    if (!blank(lead)) blocks.push_back(NoteBlock{"", std::move(lead), false});
  }
  for (std::size_t h = 0; h < headings.size(); ++h) {
    const std::size_t start = headings[h];
    const std::size_t end = h + 1 < headings.size() ? headings[h + 1] : lines.size();
    auto [title, pinned] = headingTitle(lines[start]);
    blocks.push_back(NoteBlock{std::move(title), bodyOf(start + 1, end), pinned});
  }
  return blocks;
}

std::string writeBlocks(const std::vector<NoteBlock>& blocks) {
  std::string out;
  auto write = [&](const NoteBlock& b) {
    // Puts an empty line between blocks. This is the separator that bodyOf strips again on the
    // next parse.
    if (!out.empty()) out += "\n\n";
    out += kHeading;
    if (b.pinned) {
      out += kBlockPinMark;
      out += ' ';
    }
    out += collapseSpaces(b.title);
    if (!b.body.empty()) {
      out += '\n';
      out += b.body;
    }
  };
  // Two passes write the pinned blocks first and then the rest, and each group keeps its relative
  // order.
  for (const NoteBlock& b : blocks)
    if (b.pinned) write(b);
  for (const NoteBlock& b : blocks)
    if (!b.pinned) write(b);
  return out;
}

std::string blocksFromPlain(std::string_view body) {
  // "hello" becomes "## \nhello". An empty or blank body becomes just "## ", because an empty
  // block body adds no break.
  return writeBlocks({NoteBlock{"", std::string(trimText(body)), false}});
}

std::string plainFromBlocks(std::string_view body) {
  std::string out;
  // The leading untitled block contributes only its body. Blocks that end up with neither a title
  // nor a body are skipped, so they add no extra separator.
  for (const NoteBlock& b : parseBlocks(body)) {
    std::string block;
    const std::string_view title = trimText(b.title);
    if (!title.empty()) block.append(title);
    if (!blank(b.body)) {
      if (!block.empty()) block += '\n';
      block += b.body;
    }
    if (block.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += block;
  }
  return out;
}

std::string notePreview(std::string_view body) {
  const std::string_view trimmed = trimText(body);
  // With no break, find gives npos and substr keeps the whole trimmed text.
  const std::string_view line = trimmed.substr(0, trimmed.find('\n'));
  if (isHeading(line)) return headingTitle(line).first;
  // A line of a body written on another system may end in a carriage return.
  return std::string(trimText(line));
}

std::vector<NoteBlock> editBlocks(std::vector<NoteBlock> blocks, const BlockEdit& edit) {
  using Kind = BlockEdit::Kind;
  // Handled before the index check so that Add works on an empty list. It appends an empty,
  // untitled, unpinned block.
  if (edit.kind == Kind::Add) {
    blocks.push_back(NoteBlock{});
    return blocks;
  }
  // For every other kind an index past the end leaves the list unchanged.
  if (edit.index >= blocks.size()) return blocks;
  auto at = blocks.begin() + static_cast<std::ptrdiff_t>(edit.index);
  switch (edit.kind) {
    case Kind::Add:
      break;
    case Kind::Remove:
      blocks.erase(at);
      break;
    case Kind::Title:
      // The cut counts UTF-16 units, to match kBlockTitleLimit.
      at->title = cutUtf16(edit.text, kBlockTitleLimit);
      break;
    case Kind::Body:
      at->body = edit.text;
      break;
    case Kind::Pin: {
      NoteBlock moved = std::move(*at);
      moved.pinned = edit.pinned;
      blocks.erase(at);
      // The count is taken after erasing, so the block lands at the end of the pinned group, which
      // is also the start of the unpinned ones. [P1,P2,U1] with U1 pinned stays at index 2.
      // [P1,P2,U1] with P1 unpinned becomes [P2,P1,U1].
      const auto pinnedCount = std::count_if(blocks.begin(), blocks.end(), [](const NoteBlock& b) { return b.pinned; });
      blocks.insert(blocks.begin() + pinnedCount, std::move(moved));
      break;
    }
    case Kind::Move: {
      NoteBlock moved = std::move(*at);
      blocks.erase(at);
      // The target is clamped against the shortened list, so a large `to` drops the block last.
      // The partition then moves pinned blocks back in front in their order: [P1,U1,U2] moving 0
      // to 2 gives [U1,U2,P1] and then [P1,U1,U2].
      const std::size_t to = std::min(edit.to, blocks.size());
      blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
      std::stable_partition(blocks.begin(), blocks.end(), [](const NoteBlock& b) { return b.pinned; });
      break;
    }
  }
  return blocks;
}

}  // namespace vorsel
