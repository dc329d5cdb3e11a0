/*
 * Flags passwords that are easy to guess in three ways: a match in a fixed word list, a password
 * made of one repeated character, or a run along the digits or a keyboard letter row. The word
 * list is held in a set that is built once. Every check runs on a copy that has only its ASCII
 * letters lowercased, so list entries match only when they are stored in lowercase.
 */
#include "common_passwords.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace vorsel::service {

namespace {

// Entries of 8 characters or more (shorter ones are refused for length anyway).
const char* const kCommon[] = {
    "password", "password1", "password12", "password123", "password!", "passw0rd", "p@ssw0rd", "p@ssword",
    "12345678", "123456789", "1234567890", "0123456789", "987654321", "87654321", "11111111", "00000000",
    "22222222", "88888888", "99999999", "12341234", "11223344", "12121212", "123123123", "1234512345",
    "12344321", "147258369", "159753456", "1q2w3e4r", "1q2w3e4r5t", "1q2w3e4r5t6y", "q1w2e3r4", "q1w2e3r4t5",
    "qwertyui", "qwertyuiop", "qwerty123", "qwerty12", "qwerty1234", "qwertyqwerty", "1qaz2wsx", "1qazxsw2",
    "zaq12wsx", "zaq1zaq1", "asdfghjk", "asdfghjkl", "asdf1234", "zxcvbnm1", "zxcvbnm123", "abc12345",
    "abcd1234", "abcdefgh", "aa123456", "a1b2c3d4", "iloveyou", "iloveyou1", "sunshine", "princess",
    "football", "baseball", "basketball", "welcome1", "welcome123", "letmein1", "trustno1", "superman",
    "batman123", "starwars", "whatever", "computer", "internet", "michelle", "jennifer", "corvette",
    "mercedes", "chocolate", "liverpool", "arsenal1", "chelsea1", "manchester", "pokemon1", "minecraft",
    "dragon123", "monkey123", "shadow123", "master123", "freedom1", "blink182", "qazwsxedc", "qazwsxedcrfv",
    "changeme", "changeme1", "administrator", "admin123", "admin1234", "root1234", "secret123", "default1",
    "passport", "password2", "111111111", "1111111111", "123654789", "741852963", "789456123", "123qweasd",
    "123qweasdzxc", "qweasdzxc", "q1w2e3r4t5y6", "1234qwer", "qwer1234", "vorsel123", "vorselvorsel",
    "йцукенгш", "йцукенгшщз", "пароль123", "парольпароль", "любовь123", "наташа123", "qwerty007",
    "marina123", "natasha1", "samsung1", "nokia123", "spartak1", "zenit123", "maksim123", "dima1234",
};

// Only bytes below 0x80 are lowercased. The bytes of multibyte UTF-8 characters pass through
// unchanged, so the Cyrillic entries match only exactly as they are written.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
  return out;
}

// True when s appears inside the alphabet written twice, read forward or backward, so a run may
// wrap around its end: with the digits, both "78901" and "10987" match. Texts shorter than 2
// characters never count as a run.
bool isRun(std::string_view s, std::string_view alphabet) {
  if (s.size() < 2) return false;
  std::string doubled = std::string(alphabet) + std::string(alphabet);
  std::string reversed(doubled.rbegin(), doubled.rend());
  return doubled.find(s) != std::string::npos || reversed.find(s) != std::string::npos;
}

}  // namespace

bool isCommonPassword(std::string_view password) {
  // The set is built on the first call and kept for every later call.
  static const std::unordered_set<std::string> kSet(std::begin(kCommon), std::end(kCommon));
  std::string p = lower(password);
  if (kSet.count(p)) return true;
  // An empty password also returns true here, because all_of holds on an empty range.
  if (std::all_of(p.begin(), p.end(), [&](char c) { return c == p[0]; })) return true;
  return isRun(p, "0123456789") || isRun(p, "abcdefghijklmnopqrstuvwxyz") || isRun(p, "qwertyuiop") ||
         isRun(p, "asdfghjkl") || isRun(p, "zxcvbnm");
}

}  // namespace vorsel::service
