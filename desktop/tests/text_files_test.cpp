// Text files on disk: the five encodings and the line-ending styles read, edited and saved back
// byte for byte; detection; the size limit; and saves that fail or are cut short, which must never
// cost the old file.
#include "notes_app/text_files.h"
#include "platform/text_file_io.h"
#include "text_files_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <thread>

namespace vorsel::host {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

using testing::inChild;
using testing::put;
using testing::Scratch;
using testing::slurp;

// Independent forms of a UTF-8 text, written out here rather than taken from the code under test.
std::u32string codePoints(const std::string& utf8) {
  // Decodes by the lead byte alone: below 0x80 is one byte, below 0xE0 two, below 0xF0 three, else
  // four. For "é" (C3 A9), n is 2, cp starts as 0xC3 & 0x1F = 0x03, and (0x03 << 6) | (0xA9 &
  // 0x3F) gives 0xE9.
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += cp;
    i += n;
  }
  return out;
}

// Writes each code unit as two bytes, low byte first when `little`. Code points above the 16-bit
// range become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D
// and 0xDC00 + 0x200 = 0xDE00.
std::string utf16(const std::string& utf8, bool little) {
  std::string out;
  auto unit = [&](std::uint16_t u) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += little ? lo : hi;
    out += little ? hi : lo;
  };
  for (char32_t cp : codePoints(utf8)) {
    if (cp < 0x10000) {
      unit(static_cast<std::uint16_t>(cp));
    } else {
      unit(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      unit(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

// Code page 1251 for the characters the fixtures use: ASCII, А–я, Ё, ё and the em dash.
std::string cp1251(const std::string& utf8) {
  // The 64 letters from U+0410 to U+044F map in order onto bytes 0xC0 to 0xFF, so U+0410 becomes
  // 0xC0 and U+044F becomes 0xFF. Any other character fails the test instead of being guessed.
  std::string out;
  for (char32_t cp : codePoints(utf8)) {
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp >= 0x0410 && cp <= 0x044F) out += static_cast<char>(0xC0 + (cp - 0x0410));
    else if (cp == 0x0401) out += '\xA8';
    else if (cp == 0x0451) out += '\xB8';
    else if (cp == 0x2014) out += '\x97';
    else ADD_FAILURE() << "no fixture form for U+" << std::hex << static_cast<unsigned>(cp);
  }
  return out;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // matched again; replacing "\n" with "\r\n" would otherwise never end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One way a text can lie on disk: `reported` is the encoding name the file record must show,
// `onDisk` makes the bytes put in the file, and `saved` makes the bytes a save must leave behind.
struct Form {
  const char* name;
  const char* reported;
  std::string (*onDisk)(const std::string& text);
  std::string (*saved)(const std::string& text);  // what a save writes (UTF-16 gains its mark)
};

std::string asIs(const std::string& t) { return t; }
std::string withUtf8Mark(const std::string& t) { return "\xEF\xBB\xBF" + t; }
std::string le(const std::string& t) { return utf16(t, true); }
std::string be(const std::string& t) { return utf16(t, false); }
std::string leMarked(const std::string& t) { return "\xFF\xFE" + utf16(t, true); }
std::string beMarked(const std::string& t) { return "\xFE\xFF" + utf16(t, false); }

const Form kForms[] = {
    {"UTF-8", "UTF-8", asIs, asIs},
    {"UTF-8 with mark", "UTF-8 BOM", withUtf8Mark, withUtf8Mark},
    {"UTF-16 LE with mark", "UTF-16 LE", leMarked, leMarked},
    {"UTF-16 BE with mark", "UTF-16 BE", beMarked, beMarked},
    {"UTF-16 LE without mark", "UTF-16 LE", le, leMarked},
    {"UTF-16 BE without mark", "UTF-16 BE", be, beMarked},
    {"code page 1251", "ANSI", cp1251, cp1251},
};

// `crlf` is the line-ending style the record must report, and so the style a save writes back; a
// text with no break at all reports CR LF.
struct Endings {
  const char* name;
  std::string onDisk;  // the file's text, in UTF-8
  std::string read;    // what the window gets
  bool crlf;
};

// A mixed file counts as CR LF and its bare LF lines come back as CR LF after a save; a lone CR is
// no line break, stays in the text and is written back untouched.
const Endings kEndings[] = {
    {"CR LF", "Привет, мир\r\nВторая строка — ёж\r\nЁлка", "Привет, мир\nВторая строка — ёж\nЁлка", true},
    {"LF", "Привет, мир\nВторая строка — ёж\nЁлка\n", "Привет, мир\nВторая строка — ёж\nЁлка\n", false},
    {"no break", "Привет, мир — ёж", "Привет, мир — ёж", true},
    {"mixed", "Привет, мир\r\nВторая\nЁлка", "Привет, мир\nВторая\nЁлка", true},
    {"lone CR", "Привет,\rмир\r\nёж", "Привет,\rмир\nёж", true},
};

TEST(TextFiles, EveryEncodingAndLineEndingIsReadEditedAndSavedByteForByte) {
  Scratch dir;
  for (const Form& form : kForms) {
    for (const Endings& endings : kEndings) {
      SCOPED_TRACE(std::string(form.name) + ", " + endings.name);
      const fs::path file = dir / "case.txt";
      // The same file name is reused for every case, and a fresh registry is made each time, so
      // nothing carries over from the last case.
      put(file, form.onDisk(endings.onDisk));
      TextFiles files;
      files.put("txt-0", {file});
      json::object record = files.read("txt-0");
      EXPECT_EQ(record.at("name"), "case.txt");
      EXPECT_EQ(record.at("encoding"), form.reported);
      EXPECT_EQ(record.at("crlf"), endings.crlf);
      ASSERT_EQ(record.at("text"), json::value(endings.read));

      // The appended line adds one more break, so a save must turn at least one "\n" into the
      // file's own ending.
      const std::string edited = replaceAll(endings.read, "Привет", "Здравствуй") + "\nЕщё строка";
      json::object saved = files.write("txt-0", edited);
      EXPECT_EQ(saved.at("encoding"), form.reported);
      // Expected bytes: every "\n" becomes "\r\n" for CR LF files; the lone CR in the read text is
      // left as it is.
      const std::string lines = endings.crlf ? replaceAll(edited, "\n", "\r\n") : edited;
      EXPECT_EQ(slurp(file), form.saved(lines));
      // A finished save must leave no temporary file next to the target.
      EXPECT_FALSE(fs::exists(dir / "case.txt.vorsel-tmp"));
    }
  }
}

TEST(TextCodec, DetectsTheEncodingByTheFirstRuleThatMatches) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* encoding;
    std::string text;
    bool crlf;
    bool lossy;
  };
  std::string longCyrillic;
  for (int i = 0; i < 40; ++i) longCyrillic += "съешь ещё этих мягких булок ";
  // The search starts at byte 90 and stops on a space, so the bad byte goes in before an ASCII
  // space and never splits a two-byte Cyrillic character.
  const std::size_t at = longCyrillic.find(' ', 90);  // between two characters
  std::string broken = longCyrillic;
  broken.insert(at, "\xFF");
  // Each case expects the bad bytes to come out as U+FFFD (EF BF BD) with `lossy` set. An empty
  // file, and texts without LF-only breaks, report CR LF.
  const Case cases[] = {
      {"empty file", "", "UTF-8", "", true, false},
      {"UTF-16 LE mark", std::string("\xFF\xFE\x41\x00", 4), "UTF-16 LE", "A", true, false},
      {"zeros at odd offsets", std::string("\x41\x00\x42\x00", 4), "UTF-16 LE", "AB", true, false},
      {"zeros at even offsets", std::string("\x00\x41\x00\x42", 4), "UTF-16 BE", "AB", true, false},
      {"LF only", "a\nb\n", "UTF-8", "a\nb\n", false, false},
      {"one broken byte in long Cyrillic", broken, "UTF-8", longCyrillic.substr(0, at) + "\xEF\xBF\xBD" + longCyrillic.substr(at),
       true, true},
      {"code page 1251", cp1251("Съешь же ещё этих мягких булок"), "ANSI", "Съешь же ещё этих мягких булок", true, false},
      {"odd last byte of UTF-16", std::string("\xFF\xFE\x41\x00\x42", 5), "UTF-16 LE", "A", true, true},
      {"unpaired surrogate", std::string("\xFF\xFE\x00\xD8\x41\x00", 6), "UTF-16 LE", "\xEF\xBF\xBD" "A", true, true},
      {"a UTF-8 mark before broken bytes", "\xEF\xBB\xBF" "a\xC3", "UTF-8 BOM", "a\xEF\xBF\xBD", true, true},
  };
  for (const Case& c : cases) {
    DecodedText d = decodeTextFile(c.bytes);
    EXPECT_EQ(encodingName(d.encoding), c.encoding) << c.what;
    EXPECT_EQ(d.text, c.text) << c.what;
    EXPECT_EQ(d.crlf, c.crlf) << c.what;
    EXPECT_EQ(d.lossy, c.lossy) << c.what;
  }
}

TEST(TextCodec, InvalidSequencesAreCountedAsADecoderReplacesThem) {
  // A truncated three-byte sequence is one invalid sequence; a stray continuation byte another.
  EXPECT_EQ(countUtf8("\xE2\x82" "a\x80").invalid, 2u);
  // Counts characters, not bytes: the three-byte euro sign and the two-byte é make 2.
  EXPECT_EQ(countUtf8("\xE2\x82\xAC" "\xC3\xA9").nonAscii, 2u);
  // Surrogates and overlong forms are not valid UTF-8.
  EXPECT_EQ(countUtf8("\xED\xA0\x80").invalid, 3u);
  EXPECT_EQ(countUtf8("\xC0\xAF").invalid, 2u);
}

TEST(TextFiles, AnAnsiFileWithACharacterOutsideTheCodePageIsSavedAsUtf8WithMark) {
  Scratch dir;
  const fs::path file = dir / "ansi.txt";
  put(file, cp1251("Цена: 5 рублей"));
  TextFiles files;
  files.put("txt-0", {file});
  ASSERT_EQ(files.read("txt-0").at("encoding"), "ANSI");
  // The euro sign is in the code page; the check mark is not.
  EXPECT_EQ(files.write("txt-0", "Цена: 5 € — ок").at("encoding"), "ANSI");
  // The euro sign is written as its single code-page byte 0x88.
  EXPECT_EQ(slurp(file), cp1251("Цена: 5 ") + "\x88" + cp1251(" — ок"));
  // A character the code page lacks switches the whole save to UTF-8 with a mark, and the entry
  // keeps that encoding for later saves.
  EXPECT_EQ(files.write("txt-0", "Цена: 5 € ✓").at("encoding"), "UTF-8 BOM");
  EXPECT_EQ(slurp(file), "\xEF\xBB\xBF" "Цена: 5 € ✓");
  EXPECT_EQ(files.get("txt-0")->encoding, TextEncoding::Utf8Bom);
  // ASCII alone stays single-byte.
  files.update("txt-0", [](TextFileEntry& e) { e.encoding = TextEncoding::Ansi; });
  EXPECT_EQ(files.write("txt-0", "plain").at("encoding"), "ANSI");
}

TEST(TextFiles, FilesUpToTwentyMebibytesOpen) {
  Scratch dir;
  const fs::path file = dir / "big.txt";
  // Exactly the limit must open. The same entry is then read again after the file on disk has
  // grown by one byte.
  put(file, std::string(kTextFileLimit, 'a'));
  TextFiles files;
  files.put("txt-0", {file});
  EXPECT_EQ(files.read("txt-0").at("text").as_string().size(), kTextFileLimit);
  put(file, std::string(kTextFileLimit + 1, 'a'));
  try {
    files.read("txt-0");
    ADD_FAILURE() << "a file one byte over the limit opened";
  } catch (const TextFileError& e) {
    EXPECT_EQ(e.text, "too-large");
  }
}

// Returns the error text of a TextFileError, or "" if `f` throws nothing; any other exception
// passes through.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const TextFileError& e) {
    return e.text;
  }
  return "";
}

TEST(TextFiles, FixedErrorsForWindowsWithoutAFileOrAnEntry) {
  TextFiles files;
  files.put("txt-0", {});
  // An entry with no path cannot be saved without a target, while ids the registry never got
  // report "unknown window" for reads and writes alike.
  EXPECT_EQ(errorOf([&] { files.write("txt-0", "x"); }), "no-path");
  EXPECT_EQ(errorOf([&] { files.read("txt-9"); }), "unknown window");
  EXPECT_EQ(errorOf([&] { files.write("txt-9", "x"); }), "unknown window");
  // An untitled text reads as empty with the entry's form.
  EXPECT_EQ(files.read("txt-0"), (json::object{{"name", nullptr}, {"text", ""}, {"encoding", "UTF-8"}, {"crlf", true}}));
}

TEST(TextFiles, BytesThatCouldNotBeShownAreNeverWrittenOver) {
  Scratch dir;
  const fs::path file = dir / "mixed.txt";
  // The byte 0xF6 is not valid UTF-8. It is read as a replacement character, so a plain save would
  // destroy it.
  const std::string original = "Grüße aus K\xF6ln: viele Grüße";  // one Latin-1 byte in UTF-8
  put(file, original);
  TextFiles files;
  files.put("txt-0", {file});
  ASSERT_EQ(files.read("txt-0").at("encoding"), "UTF-8");
  EXPECT_EQ(errorOf([&] { files.write("txt-0", "edited"); }), "unshown-bytes");
  EXPECT_EQ(slurp(file), original);
  // Saving under another name is the way out, and the window then shows that file.
  files.write("txt-0", "edited", dir / "copy.txt");
  EXPECT_EQ(slurp(dir / "copy.txt"), "edited");
  EXPECT_EQ(files.get("txt-0")->path, dir / "copy.txt");
  EXPECT_NO_THROW(files.write("txt-0", "again"));
}

TEST(SafeSave, AKillBetweenWritingAndRenamingLeavesTheOriginal) {
  Scratch dir;
  const fs::path file = dir / "a.txt";
  put(file, "original");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child stops inside the save hook, after the temporary file is written and before it is
  // renamed. It reports through the pipe, then waits forever until it is killed.
  if (child == 0) {
    TextFiles files;
    files.put("txt-0", {file, false});
    files.setSaveHookForTesting([&](const fs::path&) {
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();  // killed here
    });
    files.write("txt-0", "the new text");
    ::_exit(0);
  }
  char c;
  // Blocks until the hook has run, so the kill lands at exactly that point.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // The child must have died from the signal, not finished the save.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(slurp(file), "original");
  // The stale temporary file holds the whole new text while the original stays untouched.
  EXPECT_EQ(slurp(dir / "a.txt.vorsel-tmp"), "the new text");

  // The next save replaces the stale temporary file and leaves none.
  TextFiles files;
  files.put("txt-0", {file, false});
  // A fresh registry stands in for a restarted program.
  files.write("txt-0", "saved at last");
  EXPECT_EQ(slurp(file), "saved at last");
  EXPECT_FALSE(fs::exists(dir / "a.txt.vorsel-tmp"));
}

TEST(SafeSave, KeepsThePermissionBitsAndSavesThroughALink) {
  Scratch dir;
  const fs::path file = dir / "script.txt";
  put(file, "old");
  fs::permissions(file, fs::perms(0640));
  fs::create_symlink(file, dir / "link.txt");
  // A false result means the save succeeded. The link must stay a link, and the file it points to
  // gets the new bytes and keeps mode 0640.
  ASSERT_FALSE(platform::saveFileSafely(dir / "link.txt", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(slurp(file), "new");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
}

TEST(SafeSave, AReadOnlyDirectoryIsWrittenInPlace) {
  Scratch dir;
  const fs::path sub = dir / "locked";
  fs::create_directory(sub);
  const fs::path file = sub / "a.txt";
  put(file, "old text");
  fs::permissions(file, fs::perms(0666));
  // With the directory at 0555 no temporary file can be made beside the target, but the file
  // itself is writable. The check runs in a child that drops root, since root ignores these bits.
  fs::permissions(sub, fs::perms(0555));
  EXPECT_EQ(inChild(
                [&]() -> std::string {
                  TextFiles files;
                  files.put("txt-0", {file, false});
                  try {
                    files.write("txt-0", "new text");
                  } catch (const TextFileError& e) {
                    return e.text;
                  }
                  return "";
                },
                true),
            "");
  // Written in place: the new text is there and no temporary file was left behind.
  EXPECT_EQ(slurp(file), "new text");
  EXPECT_FALSE(fs::exists(sub / "a.txt.vorsel-tmp"));
}

TEST(SafeSave, FailuresLeaveTheFileAndTheEntryAsTheyWere) {
  Scratch dir;
  // A file its owner made read-only is not swapped for a writable one.
  const fs::path readOnly = dir / "read-only.txt";
  put(readOnly, "keep me");
  fs::permissions(readOnly, fs::perms(0444));
  // The directory is writable, so replacing the file by rename would work; the save must still
  // refuse it.
  fs::permissions(dir.path(), fs::perms(0777));
  EXPECT_EQ(inChild(
                [&]() -> std::string {
                  TextFiles files;
                  files.put("txt-0", {readOnly, false, true});
                  std::string error = errorOf([&] { files.write("txt-0", "changed"); });
                  // A failed save must leave the entry dirty, as it was created.
                  if (!files.get("txt-0")->dirty) return "the entry lost its dirty flag";
                  return error;
                },
                true),
            "Permission denied");
  EXPECT_EQ(slurp(readOnly), "keep me");

  // A file whose directory vanished since it was opened.
  const fs::path gone = dir / "gone" / "a.txt";
  fs::create_directory(dir / "gone");
  put(gone, "x");
  TextFiles files;
  files.put("txt-0", {gone});
  fs::remove_all(dir / "gone");
  // The error text comes from the system, and the entry keeps its old path.
  EXPECT_EQ(errorOf([&] { files.write("txt-0", "text"); }), "No such file or directory");
  EXPECT_EQ(files.get("txt-0")->path, gone);

  // A file deleted since it was opened comes back.
  const fs::path deleted = dir / "deleted.txt";
  put(deleted, "x");
  files.put("txt-1", {deleted});
  fs::remove(deleted);
  // Only the file is gone, not its directory, so the save simply creates it again.
  EXPECT_NO_THROW(files.write("txt-1", "back"));
  EXPECT_EQ(slurp(deleted), "back");
}

TEST(SafeSave, AFullDiskLeavesTheOriginalAndNoTemporaryFile) {
  Scratch dir;
  const fs::path file = dir / "a.txt";
  put(file, "small original");
  // A cap on file sizes fails the write the way a full disk does (with EFBIG instead of ENOSPC).
  EXPECT_EQ(inChild([&]() -> std::string {
              ::signal(SIGXFSZ, SIG_IGN);
              rlimit cap{4096, 4096};
              if (::setrlimit(RLIMIT_FSIZE, &cap) != 0) return "no limit";
              TextFiles files;
              files.put("txt-0", {file, false});
              // 100,000 bytes is well past the 4096-byte cap, so writing the temporary file fails
              // partway.
              return errorOf([&] { files.write("txt-0", std::string(100'000, 'x')); });
            }),
            "File too large");
  EXPECT_EQ(slurp(file), "small original");
  // The half-written temporary file must be removed after the failure.
  EXPECT_FALSE(fs::exists(dir / "a.txt.vorsel-tmp"));
}

TEST(TextFiles, APoisonedRegistryAnswersItsOwnError) {
  TextFiles files;
  files.put("txt-0", {});
  // An exception thrown inside `update` poisons the registry, and every later call throws
  // TextFilesPoisoned.
  EXPECT_THROW(files.update("txt-0", [](TextFileEntry&) { throw std::runtime_error("failed inside"); }),
               std::runtime_error);
  EXPECT_THROW(files.get("txt-0"), TextFilesPoisoned);
  EXPECT_THROW(files.dirtyLabels(), TextFilesPoisoned);
}

}  // namespace
}  // namespace vorsel::host
