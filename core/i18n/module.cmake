# The dictionaries are the pages' files; the engine carries a copy of their bytes, regenerated
# whenever a file changes.
if(DEFINED VORSEL_I18N_DIR)
  set(VORSEL_DICTIONARY_DIR "${VORSEL_I18N_DIR}")
else()
  set(VORSEL_DICTIONARY_DIR "${CMAKE_SOURCE_DIR}/web/assets/i18n")
endif()

set(VORSEL_DICTIONARY_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_dictionaries.cpp")
add_custom_command(
  OUTPUT "${VORSEL_DICTIONARY_SOURCE}"
  COMMAND "${CMAKE_COMMAND}"
          "-DRU_FILE=${VORSEL_DICTIONARY_DIR}/ru.json"
          "-DEN_FILE=${VORSEL_DICTIONARY_DIR}/en.json"
          "-DOUTPUT=${VORSEL_DICTIONARY_SOURCE}"
          -P "${CMAKE_CURRENT_LIST_DIR}/embed_dictionaries.cmake"
  DEPENDS "${VORSEL_DICTIONARY_DIR}/ru.json" "${VORSEL_DICTIONARY_DIR}/en.json"
          "${CMAKE_CURRENT_LIST_DIR}/embed_dictionaries.cmake"
  COMMENT "Embedding the dictionaries"
  VERBATIM)
target_sources(vorsel_core PRIVATE "${VORSEL_DICTIONARY_SOURCE}")
