// Passwords too easy to guess: the well-known lists' leaders plus simple patterns.
#pragma once

#include <string_view>

namespace vorsel::service {

// True for a password found on the common lists (case-insensitive), or made of one repeated
// character, or a run of consecutive digits or keyboard letters.
bool isCommonPassword(std::string_view password);

}  // namespace vorsel::service
