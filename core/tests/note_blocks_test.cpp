// The blocks form of a note body: reading, writing back, the block editor's edits, the two
// conversions, and the preview line.
#include "notes/note_blocks.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

TEST(NoteBlocks, ReadAndWriteBack) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<NoteBlock> blocks;
    std::string written;
  };
  // Writing is not always the input: pinned blocks go first, an untitled lead is written under an
  // empty "## " heading, and runs of spaces in titles collapse to one.
  const Case cases[] = {
      {"an untitled lead and a pinned block, written pinned first", "intro\n## 📌 Todo\nmilk",
       {{"", "intro", false}, {"Todo", "milk", true}}, "## 📌 Todo\nmilk\n\n## \nintro"},
      {"one empty line between blocks is the separator", "## A\nfoo\n\n## B\nbar", {{"A", "foo", false}, {"B", "bar", false}},
       "## A\nfoo\n\n## B\nbar"},
      {"only one trailing empty line is dropped", "## A\nfoo\n\n\n## B", {{"A", "foo\n", false}, {"B", "", false}},
       "## A\nfoo\n\n\n## B"},
      {"a blank lead is not a block", "  \n\n## A", {{"A", "", false}}, "## A"},
      {"titles are trimmed, runs of spaces collapse on writing", "##   Мой   план  \nшаг", {{"Мой   план", "шаг", false}},
       "## Мой план\nшаг"},
      {"the pin mark may stand without a space", "## 📌Список", {{"Список", "", true}}, "## 📌 Список"},
      {"a heading needs its space", "##нет\n## да", {{"", "##нет", false}, {"да", "", false}}, "## \n##нет\n\n## да"},
      {"the last block keeps its trailing empty line", "## A\ntext\n", {{"A", "text\n", false}}, "## A\ntext\n"},
  };
  for (const Case& c : cases) {
    // Every case body counts as a blocks body, even one that starts with untitled text.
    EXPECT_TRUE(isBlocksBody(c.body)) << c.name;
    EXPECT_EQ(parseBlocks(c.body), c.blocks) << c.name;
    EXPECT_EQ(writeBlocks(c.blocks), c.written) << c.name;
  }
  // A hash not followed by a space, or "##" not at the start of a line, does not make a blocks
  // body.
  EXPECT_FALSE(isBlocksBody("просто текст\n#заголовок\n ## не в начале"));
  EXPECT_EQ(writeBlocks({}), "");
}

TEST(NoteBlocks, EditsKeepThePinnedGroupFirst) {
  const std::vector<NoteBlock> start = {{"P1", "", true}, {"A", "", false}, {"B", "", false}, {"C", "", false}};
  auto titlesOf = [](const std::vector<NoteBlock>& blocks) {
    std::string out;
    for (const NoteBlock& b : blocks) out += b.title + (b.pinned ? "*" : "") + " ";
    return out;
  };
  using K = BlockEdit::Kind;
  struct Case {
    const char* name;
    // The edit's positional fields are the kind, the block index, a target index for moves, the
    // pin flag, and text for title edits.
    BlockEdit edit;
    std::string expected;
  };
  const Case cases[] = {
      {"pinning goes to the end of the pinned group", {K::Pin, 2, 0, true, ""}, "P1* B* A C "},
      {"unpinning goes right after the pinned group", {K::Pin, 0, 0, false, ""}, "P1 A B C "},
      {"a block dragged above a pinned one falls back behind it", {K::Move, 3, 0, false, ""}, "P1* C A B "},
      {"a move inside the unpinned blocks", {K::Move, 1, 3, false, ""}, "P1* B C A "},
      {"removing", {K::Remove, 1, 0, false, ""}, "P1* B C "},
      {"adding an empty block at the end", {K::Add, 0, 0, false, ""}, "P1* A B C  "},
      {"an index past the end changes nothing", {K::Remove, 9, 0, false, ""}, "P1* A B C "},
  };
  // titlesOf marks pinned blocks with a star and follows each title with a space, so an added
  // empty block shows as a second trailing space.
  for (const Case& c : cases) EXPECT_EQ(titlesOf(editBlocks(start, c.edit)), c.expected) << c.name;

  // A 130-character title is cut to kBlockTitleLimit; with single-byte characters the byte size
  // equals the character count.
  std::vector<NoteBlock> long_ = editBlocks(start, {K::Title, 1, 0, false, std::string(130, 'x')});
  EXPECT_EQ(long_[1].title.size(), kBlockTitleLimit);
  // Removing the last block leaves an empty body.
  EXPECT_EQ(writeBlocks(editBlocks({{"A", "x", false}}, {K::Remove, 0, 0, false, ""})), "");
}

TEST(NoteBlocks, ConversionsAndPreview) {
  // Plain text is trimmed and wrapped in one untitled block; the reverse drops the heading markers
  // and pin mark and keeps one empty line between blocks.
  EXPECT_EQ(blocksFromPlain("  список\nдел  "), "## \nсписок\nдел");
  EXPECT_EQ(plainFromBlocks("## 📌 Todo\nmilk\n\n##  \nintro\n\n## Пусто"), "Todo\nmilk\n\nintro\n\nПусто");

  struct Case {
    std::string body;
    std::string preview;
  };
  for (const Case& c : std::vector<Case>{{"\n  первая строка  \nвторая", "первая строка"},
                                          {"## 📌 Покупки\nмолоко", "Покупки"},
                                          {"строка\r\nещё", "строка"},
                                          {"", ""}}) {
    // The preview is the first non-blank line, trimmed; a heading gives its title without the pin,
    // a carriage return ends the line, and an empty body gives an empty preview.
    EXPECT_EQ(notePreview(c.body), c.preview) << c.body;
  }
}

}  // namespace
}  // namespace vorsel
