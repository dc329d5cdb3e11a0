// The user's registry (HKEY_CURRENT_USER) as the host uses it: string values, whole trees.
// Windows only. Every function answers the system's error text on failure, nothing on success.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorsel::host::platform::win32 {

// UTF-8 <-> UTF-16.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The system's text for a Win32 error code, in UTF-8.
std::string errorText(unsigned long code);

// A string value (REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ) of `key` under HKEY_CURRENT_USER; an empty
// `name` is the key's default value. Read with a buffer that starts at 2048 bytes and grows as the
// system asks; trailing NULs dropped, the inner NULs of a multi-string turned into line feeds.
// Nothing when the key or value is missing or the value holds no string.
std::optional<std::wstring> readString(std::wstring_view key, std::wstring_view name);

// Writes `data` as REG_SZ, creating the key (and its parents) when missing.
std::optional<std::string> writeString(std::wstring_view key, std::wstring_view name, std::wstring_view data);

// Deletes one value; a missing key or value is no error.
std::optional<std::string> deleteValue(std::wstring_view key, std::wstring_view name);

// Deletes a key with everything below it; a missing key is no error.
std::optional<std::string> deleteTree(std::wstring_view key);

}  // namespace vorsel::host::platform::win32
