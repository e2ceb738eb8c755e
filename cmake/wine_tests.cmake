# Tests that run real Windows code under wine64: the contract tests of the Windows layer, and the
# end-to-end scenarios that run the programs themselves.
enable_testing()
find_program(WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINE64 NAMES wine64 REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Throwaway Wine prefix for tests")
set(FIXTURE_DIR "${CMAKE_BINARY_DIR}/fixtures")

# Small helper programs that the scenarios start or inspect.
file(GLOB FIXTURE_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/fixtures/*.c")
foreach(source ${FIXTURE_SOURCES})
  get_filename_component(name "${source}" NAME_WE)
  set(extra "")
  if(EXISTS "${CMAKE_SOURCE_DIR}/tests/fixtures/${name}.rc")
    set(extra "${CMAKE_SOURCE_DIR}/tests/fixtures/${name}.rc")
  endif()
  if(name MATCHES "_dll$")
    add_library(fixture_${name} SHARED ${source} ${extra})
    if(EXISTS "${CMAKE_SOURCE_DIR}/tests/fixtures/${name}.def")
      target_sources(fixture_${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/fixtures/${name}.def")
    endif()
    set_target_properties(fixture_${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  else()
    add_executable(fixture_${name} ${source} ${extra})
    set_target_properties(fixture_${name} PROPERTIES OUTPUT_NAME ${name})
  endif()
  set_target_properties(fixture_${name} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY "${FIXTURE_DIR}" LIBRARY_OUTPUT_DIRECTORY "${FIXTURE_DIR}")
  target_link_options(fixture_${name} PRIVATE -static -static-libgcc)
endforeach()

# Test-only builds of the programs that import version.dll the ordinary way. The planting
# scenarios run them to show that they catch that fault. They land among the fixtures and are
# never shipped.
function(add_plain_import_build name win32_sources)
  set(target ${name}_plain_import)
  add_executable(${target} ${name}/main.cpp ${win32_sources} ${COMMON_WIN32} ${name}/${name}.rc)
  target_include_directories(${target} PRIVATE common "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(${target} PRIVATE ${name}_logic version)
  target_link_options(${target} PRIVATE ${SHIPPED_LINK_OPTIONS})
  target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601
      PLAIN_VERSION_IMPORT)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${FIXTURE_DIR}")
  # The import check itself must refuse such a build.
  add_test(NAME dll_planting_import_check_refuses_${target}
      COMMAND "${CMAKE_SOURCE_DIR}/scripts/check_imports"
              --objdump "${CMAKE_OBJDUMP}" $<TARGET_FILE:${target}>)
  set_tests_properties(dll_planting_import_check_refuses_${target} PROPERTIES
      PASS_REGULAR_EXPRESSION "NOT ALLOWED: [Vv][Ee][Rr][Ss][Ii][Oo][Nn]\\.dll")
endfunction()

add_plain_import_build(uninstall "${UNINSTALL_WIN32}")
target_compile_definitions(uninstall_plain_import PRIVATE REPORT_HOST="${REPORT_HOST}")
if(TARGET install_program)
  add_plain_import_build(install "${INSTALL_WIN32}")
endif()

# The contract tests: each real primitive behaves as its fake does.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
# The win32 thread model, which keeps winpthread out, has no std::mutex. GoogleTest locks with
# Windows' own primitives; only its Notification needs std::mutex, so it gets one without.
target_compile_definitions(gtest PUBLIC GTEST_HAS_NOTIFICATION_=1)
target_compile_options(gtest PUBLIC
    -include "${CMAKE_SOURCE_DIR}/tests/contract/gtest_notification.h")
file(GLOB CONTRACT_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/contract/*.cpp")
file(GLOB CONTRACT_RESOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/contract/*.rc")
file(GLOB CONTRACT_FAKES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/fakes/*.cpp")
if(CONTRACT_SOURCES)
  add_executable(contract_tests ${CONTRACT_SOURCES} ${CONTRACT_RESOURCES} ${CONTRACT_FAKES})
  target_include_directories(contract_tests PRIVATE tests/fakes tests/contract)
  target_link_libraries(contract_tests PRIVATE common_win32 gtest_main)
  # The DLL search case loads the planted DLL from beside the test program.
  add_dependencies(contract_tests fixture_planted_version_dll)
  target_link_options(contract_tests PRIVATE -static -static-libgcc -static-libstdc++)
  set_target_properties(contract_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${FIXTURE_DIR}")
  add_test(NAME contract_tests
      COMMAND ${Python3_EXECUTABLE} "${CMAKE_SOURCE_DIR}/tests/e2e/wine_run.py"
              "${FIXTURE_DIR}/contract_tests.exe")
endif()

# End-to-end scenarios: one CTest entry per scenario file.
file(GLOB E2E_SCRIPTS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/e2e/test_*.py")
foreach(script ${E2E_SCRIPTS})
  get_filename_component(name "${script}" NAME_WE)
  add_test(NAME e2e_${name}
      COMMAND ${Python3_EXECUTABLE} -m unittest -v ${name}
      WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}/tests/e2e")
endforeach()

set(E2E_ENVIRONMENT
    "WINE64=${WINE64}" "WINEPREFIX=${WINE_PREFIX}" "PROGRAM_DIR=${OUTPUT_DIR}"
    "FIXTURE_DIR=${FIXTURE_DIR}" "REPORT_HOST=${REPORT_HOST}" "PYTHONPATH=${CMAKE_SOURCE_DIR}")
get_property(all_tests DIRECTORY PROPERTY TESTS)
set_tests_properties(${all_tests} PROPERTIES ENVIRONMENT "${E2E_ENVIRONMENT}" TIMEOUT 600)
