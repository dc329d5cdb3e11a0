# The passcode's key derivation and the update signatures use libsodium.
if(NOT TARGET PkgConfig::SODIUM)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
endif()
target_link_libraries(vorsel_core PUBLIC PkgConfig::SODIUM)
