# The import and export tests read hand-written files from the source tree.
file(GLOB VORSEL_TRANSFER_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../tests/transfer_*_test.cpp)
set_source_files_properties(${VORSEL_TRANSFER_TESTS} PROPERTIES
  COMPILE_DEFINITIONS "VORSEL_TRANSFER_FIXTURES=\"${CMAKE_CURRENT_LIST_DIR}/../tests/fixtures/transfer\"")
