/*
 * UTF-8/UTF-16 conversion and string-value registry helpers, all working under HKEY_CURRENT_USER.
 * Each registry helper opens and closes its own key through Key, and reports failure as the
 * system's message text from errorText, or nothing on success.
 */
#include "platform/win32/registry.h"

#include <windows.h>

#include <vector>

namespace vorsel::host::platform::win32 {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  // The first call, with no output buffer, returns the needed length in wide characters; the
  // second fills a string of exactly that length.
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::string errorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
  // through &buffer, hence the cast; LocalFree releases it.
  std::wstring text(buffer ? buffer : L"", length);
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  // A code the system has no text for still gives something readable: code 1234 yields "error
  // 1234".
  if (text.empty()) return "error " + std::to_string(code);
  return narrow(text);
}

namespace {

// Owns one opened key: out() is handed to the open or create call, and the destructor closes
// whatever it received.
class Key {
 public:
  ~Key() {
    if (key_) ::RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Copies a view into a wstring, so c_str() supplies the terminating null the API calls need.
std::wstring z(std::wstring_view text) { return std::wstring(text); }

}  // namespace

std::optional<std::wstring> readString(std::wstring_view keyName, std::wstring_view name) {
  Key key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, z(keyName).c_str(), 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring valueName = z(name);
  std::vector<BYTE> buffer(2048);
  DWORD type = 0;
  for (;;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    LSTATUS status = ::RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, buffer.data(), &size);
    if (status == ERROR_MORE_DATA) {
      // On ERROR_MORE_DATA, size holds the needed byte count; growing to at least double also
      // copes with a value that grows between calls.
      buffer.resize(std::max<std::size_t>(size, buffer.size() * 2));
      continue;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    buffer.resize(size);
    break;
  }
  // Only string types count; a DWORD stored under the name reads as missing.
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return std::nullopt;
  std::wstring text(reinterpret_cast<const wchar_t*>(buffer.data()), buffer.size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  for (auto& c : text) {
    if (c == L'\0') c = L'\n';
  }
  return text;
}

std::optional<std::string> writeString(std::wstring_view keyName, std::wstring_view name, std::wstring_view data) {
  Key key;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, z(keyName).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, key.out(), nullptr);
  if (status != ERROR_SUCCESS) return errorText(static_cast<unsigned long>(status));
  std::wstring text = z(data);
  status = ::RegSetValueExW(key.get(), z(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return errorText(static_cast<unsigned long>(status));
  return std::nullopt;
}

std::optional<std::string> deleteValue(std::wstring_view keyName, std::wstring_view name) {
  Key key;
  LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, z(keyName).c_str(), 0, KEY_SET_VALUE, key.out());
  // A missing key means the value is already gone, which counts as success.
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (status != ERROR_SUCCESS) return errorText(static_cast<unsigned long>(status));
  status = ::RegDeleteValueW(key.get(), z(name).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return errorText(static_cast<unsigned long>(status));
  return std::nullopt;
}

std::optional<std::string> deleteTree(std::wstring_view keyName) {
  LSTATUS status = ::RegDeleteTreeW(HKEY_CURRENT_USER, z(keyName).c_str());
  // Once the tree deletion succeeds, the key is deleted again by name; ERROR_FILE_NOT_FOUND from
  // either step counts as nothing left to delete.
  if (status == ERROR_SUCCESS) status = ::RegDeleteKeyW(HKEY_CURRENT_USER, z(keyName).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return errorText(static_cast<unsigned long>(status));
  return std::nullopt;
}

}  // namespace vorsel::host::platform::win32
