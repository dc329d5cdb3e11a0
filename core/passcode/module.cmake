# The passcode's key derivation and the update signatures use libsodium.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(vorsel_core PUBLIC PkgConfig::SODIUM)
