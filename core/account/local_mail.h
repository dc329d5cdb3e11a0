// Letters of the service inside the program: it writes each one as a file into a directory of this
// program's data, "<milliseconds>-<counter>-<address>.eml", so the program can read a reset link
// back instead of sending the user to a mailbox that does not exist.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorsel {

// The token of the password-reset link in the newest letter to `email` in `directory`; none when
// there is no such letter or it holds no link.
std::optional<std::string> mailedResetToken(const std::string& directory, std::string_view email);

}  // namespace vorsel
