/*
 * Asks the Windows shell for the roaming application-data folder, creating it if needed; other
 * systems get an empty path.
 */
#include "portability/app_data.h"

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#endif

namespace vorsel::portability {

#ifdef _WIN32
std::filesystem::path roamingAppData() {
  PWSTR folder = nullptr;
  std::filesystem::path result;
  // The returned buffer is freed whether or not the call succeeded; freeing a null pointer does
  // nothing.
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &folder))) result = folder;
  ::CoTaskMemFree(folder);
  return result;
}
#else
std::filesystem::path roamingAppData() { return {}; }
#endif

}  // namespace vorsel::portability
