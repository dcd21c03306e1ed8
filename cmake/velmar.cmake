# velmar_package(NAME [STATIC] SOURCES ... DEPS ...): one library per package folder, named
# velmar_<NAME>, with the repository root on its include path ("internal/base/error.h").
# Sanitizer builds make the packages shared: every test binary would otherwise carry its own copy
# of the sanitizers' per-check data for the whole program, gigabytes over the build tree. STATIC
# keeps a package static anyway (one that carries GoogleTest, whose registry must exist once).
function(velmar_package name)
  cmake_parse_arguments(ARG "STATIC" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(type STATIC)
  if(VELMAR_SANITIZE AND NOT ARG_STATIC)
    set(type SHARED)
  endif()
  add_library(velmar_${name} ${type} ${ARG_SOURCES})
  target_include_directories(velmar_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(velmar_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# velmar_test(NAME SOURCES ... DEPS ... LABEL unit|integration|e2e [LOCK name]): one GoogleTest
# binary, registered with CTest test by test. A test that hangs is ended after five minutes, so that
# one stuck peer (a dialog that never closes, a server that never answers) cannot stall the whole
# run. Tests sharing a LOCK never run beside each other (CTest's RESOURCE_LOCK).
function(velmar_test name)
  cmake_parse_arguments(ARG "" "LABEL;LOCK" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 300 ${lock} DISCOVERY_TIMEOUT 60)
endfunction()
