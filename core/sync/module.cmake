# The application version every sync call carries ("x-vorsel-version").
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/sync_transport.cpp" PROPERTIES
  COMPILE_DEFINITIONS "VORSEL_APP_VERSION=\"${PROJECT_VERSION}\"")
