// Reading a reset link back from the letters the service inside the program writes as files.
#include "account/local_mail.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vorsel::testing {
namespace {

// Writes a letter file with minimal headers, a CRLF blank line, then the body that holds the link.
void letter(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
  std::ofstream(dir / name) << "To: someone\r\nSubject: x\r\n\r\n" << body;
}

TEST(LocalMail, TakesTheNewestResetLinkOfTheAddress) {
  TempDir dir;
  const std::string link = "http://127.0.0.1:5/app/reset-password?token=";
  letter(dir.path(), "1700000000000-0-ann@example.com.eml", "open " + link + "old_Token-1\n\nbye");
  letter(dir.path(), "1700000000900-3-ann@example.com.eml", "open " + link + "new_Token-2\n\nbye");
  // Same millisecond as the letter above but a lower second number, so it counts as the older one.
  letter(dir.path(), "1700000000900-2-ann@example.com.eml", "open " + link + "older_Token\n");
  letter(dir.path(), "1700000005000-0-bob@example.com.eml", "open " + link + "bobs\n");
  // Newest of all, but a .tmp file is not read as a letter.
  letter(dir.path(), "1700000006000-0-ann@example.com.eml.tmp", "open " + link + "unfinished\n");
  // The newest finished letter for the address wins, and the token ends at the line break.
  EXPECT_EQ(mailedResetToken(dir.path().string(), "ann@example.com"), "new_Token-2");
  // Address matching ignores case.
  EXPECT_EQ(mailedResetToken(dir.path().string(), "Ann@Example.com"), "new_Token-2");
  EXPECT_EQ(mailedResetToken(dir.path().string(), "bob@example.com"), "bobs");
  EXPECT_EQ(mailedResetToken(dir.path().string(), "eve@example.com"), std::nullopt);
  letter(dir.path(), "1700000009000-0-eve@example.com.eml", "Your code: 123456\n");
  // A letter to the address that holds no reset link gives no token.
  EXPECT_EQ(mailedResetToken(dir.path().string(), "eve@example.com"), std::nullopt);
  // A directory that does not exist gives nullopt rather than an error.
  EXPECT_EQ(mailedResetToken((dir.path() / "missing").string(), "ann@example.com"), std::nullopt);
}

}  // namespace
}  // namespace vorsel::testing
