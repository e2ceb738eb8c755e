# The logic, built for Linux and tested against the fakes, under AddressSanitizer and UBSan.
find_package(GTest REQUIRED)
include(GoogleTest)
enable_testing()

set(SANITIZERS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
foreach(target common_logic uninstall_logic install_logic)
  target_compile_options(${target} PRIVATE ${SANITIZERS})
endforeach()

file(GLOB FAKE_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/fakes/*.cpp")
add_executable(unit_tests ${COMMON_TESTS} ${UNINSTALL_TESTS} ${INSTALL_TESTS} ${FAKE_SOURCES})
target_include_directories(unit_tests PRIVATE tests/fakes)
target_compile_options(unit_tests PRIVATE ${SANITIZERS})
target_link_options(unit_tests PRIVATE ${SANITIZERS})
target_link_libraries(unit_tests PRIVATE uninstall_logic install_logic GTest::gtest_main)
set_target_properties(unit_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${OUTPUT_DIR}")
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)

# The Python kit's own unit tests, which need no Wine: the app description and what make-package
# writes from it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME kit_unit_tests
    COMMAND ${Python3_EXECUTABLE} -m unittest discover -v -s "${CMAKE_SOURCE_DIR}/tests/kit"
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}/tests/kit")
set_tests_properties(kit_unit_tests PROPERTIES ENVIRONMENT "PYTHONPATH=${CMAKE_SOURCE_DIR}"
    TIMEOUT 120)
