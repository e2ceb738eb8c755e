# The two programs, and on the x86_64 build the tests that run them under wine64.
enable_language(RC)

# One self-contained file each: the C and C++ runtimes linked in, system DLLs only.
set(SHIPPED_LINK_OPTIONS -static -static-libgcc -static-libstdc++ -Wl,--gc-sections -s)
add_compile_options(-ffunction-sections -fdata-sections)
# The logic libraries were declared before this file: give them the same sections, so that the
# linker drops what neither program calls.
foreach(library common_logic uninstall_logic install_logic)
  target_compile_options(${library} PRIVATE -ffunction-sections -fdata-sections)
endforeach()

add_library(common_win32 STATIC ${COMMON_WIN32})
target_include_directories(common_win32 PUBLIC common)
target_link_libraries(common_win32 PUBLIC common_logic)
target_compile_definitions(common_win32 PUBLIC WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)

# Both version resources take their version from here.
configure_file(cmake/program_version.h.in "${CMAKE_BINARY_DIR}/generated/program_version.h" @ONLY)

# The targets are <name>_program ("install" is a name CMake keeps for itself); the files are
# <name>.exe.
function(add_program name win32_sources)
  set(target ${name}_program)
  add_executable(${target} ${name}/main.cpp ${win32_sources} ${name}/${name}.rc
      common/program_runtime_win32.cpp)
  target_link_libraries(${target} PRIVATE ${name}_logic common_win32)
  target_link_options(${target} PRIVATE ${SHIPPED_LINK_OPTIONS})
  target_include_directories(${target} PRIVATE "${CMAKE_BINARY_DIR}/generated")
  target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name}
      RUNTIME_OUTPUT_DIRECTORY "${OUTPUT_DIR}")
  set_source_files_properties(${name}/${name}.rc PROPERTIES
      OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/${name}/${name}.manifest;${CMAKE_BINARY_DIR}/generated/program_version.h")
endfunction()

add_program(uninstall "${UNINSTALL_WIN32}")
target_compile_definitions(uninstall_program PRIVATE REPORT_HOST="${REPORT_HOST}")
set_property(SOURCE uninstall/uninstall.rc APPEND PROPERTY
    OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/uninstall/fullremoval.bat")
if(EXISTS "${CMAKE_SOURCE_DIR}/install/main.cpp")
  add_program(install "${INSTALL_WIN32}")
endif()

# The descriptions are the programs' FileDescription texts.
include(cmake/signing.cmake)
sign_program(uninstall_program "Uninstaller for tarnwick apps")
if(TARGET install_program)
  sign_program(install_program "tarnwick App Installer")
endif()

# The shipped programs import system DLLs only: anything else would be looked up beside them
# first, in folders that standard users can write to.
enable_testing()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(SHIPPED_PROGRAMS "${OUTPUT_DIR}/uninstall.exe")
if(TARGET install_program)
  list(APPEND SHIPPED_PROGRAMS "${OUTPUT_DIR}/install.exe")
endif()
add_test(NAME dll_planting_import_check
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/check_imports"
            --objdump "${CMAKE_OBJDUMP}" ${SHIPPED_PROGRAMS})

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  include(cmake/wine_tests.cmake)
  # Signing and the release check: a signed i686 build in a folder of its own.
  add_test(NAME signing
      COMMAND ${CMAKE_COMMAND} -E env "SIGNING_TEST_DIR=${CMAKE_BINARY_DIR}/signed-test"
              "CMAKE_COMMAND=${CMAKE_COMMAND}" ${Python3_EXECUTABLE} -m unittest -v test_signing
      WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}/tests/signing")
  set_tests_properties(signing PROPERTIES TIMEOUT 600)
endif()

# The demo app's program, which the demo package ships.
add_executable(demo_app examples/demo-app/demo.c examples/demo-app/demo.rc)
set_target_properties(demo_app PROPERTIES OUTPUT_NAME demo
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/demo-app")
target_link_options(demo_app PRIVATE -static -static-libgcc -s)
