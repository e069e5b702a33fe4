# The Windows console edition (the windows preset): the console host, the
# program as one static .exe, the arithmetic's unit tests run under Wine,
# and its ZIP (`cpack --preset windows-package`).

file(GLOB WINDOWS_HOST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/host/windows/*.cpp)
add_library(windows_host STATIC ${WINDOWS_HOST_SOURCES})
target_link_libraries(windows_host PUBLIC host Threads::Threads)
# The console API's wide-character entry points, and no min/max macros.
target_compile_definitions(windows_host PRIVATE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

add_executable(cupidometron src/windows_main.cpp src/command_line.cpp)
target_link_libraries(cupidometron PRIVATE affinity windows_host)
target_compile_definitions(cupidometron PRIVATE CUPIDOMETRON_VERSION="${PROJECT_VERSION}")
# One file that runs on its own: the C++ run time and the POSIX-threads
# library linked in, so that no DLL of the compiler's has to travel with it.
target_link_options(cupidometron PRIVATE -static)

install(TARGETS cupidometron RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows/LEGGIMI.txt
              ${PROJECT_SOURCE_DIR}/docs/windows/THIRD-PARTY-NOTICES.txt DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME cupidometron)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# GoogleTest is built from Debian's sources (libgtest-dev), as no package
# holds it built for Windows.
set(GTEST_SOURCES /usr/src/googletest)
if(NOT CUPIDOMETRON_TESTS)
  return()
endif()
if(NOT EXISTS ${GTEST_SOURCES}/CMakeLists.txt)
  if(CUPIDOMETRON_REQUIRE_TESTS)
    message(FATAL_ERROR "GoogleTest's sources (libgtest-dev) are needed for the tests")
  endif()
  message(STATUS "Tests skipped: GoogleTest's sources not found")
  return()
endif()
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)
enable_testing()
# The arithmetic's recorded results and the number text: the program's
# numbers as the Windows build computes them.
foreach(test_name number_text_test program_arithmetic_test)
  add_executable(${test_name} tests/${test_name}.cpp tests/support/standalone_end.cpp)
  target_link_libraries(${test_name} PRIVATE affinity GTest::gtest_main)
  target_include_directories(${test_name} PRIVATE tests)
  target_compile_options(${test_name} PRIVATE -fno-fast-math -ffp-contract=off)
  target_link_options(${test_name} PRIVATE -static)
  # Listed when the tests run, under the Wine that scripts/run-tests starts.
  gtest_discover_tests(${test_name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 300)
endforeach()

# What the end-to-end tests run beside the program under Wine.
add_executable(console_probe tests/e2e/windows/console_probe.cpp)
target_link_options(console_probe PRIVATE -static)
