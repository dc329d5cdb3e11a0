// Where the program keeps its per-user files on Windows: the roaming application-data known folder.
#pragma once

#include <filesystem>

namespace vorsel::portability {

// FOLDERID_RoamingAppData (C:\Users\<name>\AppData\Roaming); empty when the shell cannot say.
std::filesystem::path roamingAppData();

}  // namespace vorsel::portability
