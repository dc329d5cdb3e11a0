# The libraries of the Windows build, from the prefix windows/build-deps makes (see windows/README.md).
# They take the same target names as on Linux, so the rest of the build does not know the difference.
if(NOT VORSEL_WINDOWS_DEPS OR NOT EXISTS "${VORSEL_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "VORSEL_WINDOWS_DEPS must name a prefix made by windows/build-deps")
endif()
set(_deps "${VORSEL_WINDOWS_DEPS}")

# Windows 10 and later; no min/max macros; wide Win32 entry points are called explicitly.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX)

find_package(Threads REQUIRED)

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE "${_deps}/include")
target_compile_definitions(Boost::headers INTERFACE BOOST_ALL_NO_LIB)
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

# Boost.JSON and Boost.URL as Debian builds them, compiled here from their headers' src.hpp.
add_library(vorsel_boost_json STATIC "${CMAKE_CURRENT_LIST_DIR}/boost/json.cpp")
target_link_libraries(vorsel_boost_json PUBLIC Boost::headers)
add_library(Boost::json ALIAS vorsel_boost_json)
add_library(vorsel_boost_url STATIC "${CMAKE_CURRENT_LIST_DIR}/boost/url.cpp")
target_link_libraries(vorsel_boost_url PUBLIC Boost::headers)
add_library(Boost::url ALIAS vorsel_boost_url)

function(vorsel_windows_static_lib name file)
  add_library(${name} STATIC IMPORTED)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${_deps}/lib/${file}"
                                           INTERFACE_INCLUDE_DIRECTORIES "${_deps}/include")
  target_link_libraries(${name} INTERFACE ${ARGN})
endfunction()

vorsel_windows_static_lib(ICU::data libicudt.a)
vorsel_windows_static_lib(ICU::uc libicuuc.a ICU::data advapi32)
vorsel_windows_static_lib(ICU::i18n libicuin.a ICU::uc)
target_compile_definitions(ICU::uc INTERFACE U_STATIC_IMPLEMENTATION)
vorsel_windows_static_lib(SQLite::SQLite3 libsqlite3.a)
vorsel_windows_static_lib(OpenSSL::Crypto libcrypto.a ws2_32 crypt32 bcrypt user32 advapi32)
vorsel_windows_static_lib(OpenSSL::SSL libssl.a OpenSSL::Crypto)
vorsel_windows_static_lib(PkgConfig::SODIUM libsodium.a advapi32)
target_compile_definitions(PkgConfig::SODIUM INTERFACE SODIUM_STATIC)

set(GTest_DIR "${_deps}/lib/cmake/GTest")
find_package(GTest REQUIRED CONFIG)
