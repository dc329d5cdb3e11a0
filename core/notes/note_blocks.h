// The blocks form of a note body, and the one-line preview of a body.
//
// A body is in blocks form when at least one of its lines starts with "## " (a heading). Each
// heading starts a block; its title is the heading text trimmed, and a leading pin mark "📌" (with
// the spaces after it) makes the block pinned. The lines up to the next heading are the block's
// body, joined by line breaks; a block followed by another one loses one trailing empty line (the
// separator the writer puts between blocks). Lines before the first heading form a leading block
// with an empty title, kept only when they are not blank.
//
// Written back, pinned blocks come first, then the others, each group in its order; a block is
// "## " + ("📌 " when pinned) + its title with white space runs collapsed and trimmed, then a line
// break and its body when the body is not empty; blocks are separated by one empty line.
//
// Pure functions over UTF-8 text; safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

struct NoteBlock {
  std::string title;
  std::string body;
  bool pinned = false;

  bool operator==(const NoteBlock&) const = default;
};

// The pin mark of a heading.
inline constexpr std::string_view kBlockPinMark = "📌";
// The most characters (UTF-16 units) of a block title.
inline constexpr std::size_t kBlockTitleLimit = 120;

bool isBlocksBody(std::string_view body);
std::vector<NoteBlock> parseBlocks(std::string_view body);
// The body of the blocks; no blocks give the empty body.
std::string writeBlocks(const std::vector<NoteBlock>& blocks);

// "Split into blocks": one untitled block holding the trimmed body, written.
std::string blocksFromPlain(std::string_view body);
// "Remove blocks": per block its trimmed title and its body, the non-empty ones joined by a line
// break; blocks joined by an empty line.
std::string plainFromBlocks(std::string_view body);

// The first line of the trimmed body; for a heading line, the heading's title without the pin mark.
std::string notePreview(std::string_view body);

// An edit of the block list, as the block editor makes them. Indices outside the list do nothing.
struct BlockEdit {
  enum class Kind { Add, Remove, Pin, Move, Title, Body };
  Kind kind = Kind::Add;
  std::size_t index = 0;
  std::size_t to = 0;   // Move: where the block is dropped
  bool pinned = false;  // Pin: the new state
  std::string text;     // Title, Body: the new text
};

// Applies one edit. Pinning or unpinning moves the block to the end of the pinned group; after a
// move the pinned blocks are put first again; a title is cut to `kBlockTitleLimit`.
std::vector<NoteBlock> editBlocks(std::vector<NoteBlock> blocks, const BlockEdit& edit);

}  // namespace vorsel
