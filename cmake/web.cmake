# The browser edition: the same program compiled to WebAssembly on the page's
# host (src/host/web), and the static site around it in
# ${CMAKE_BINARY_DIR}/site. Included by the top-level list under emscripten,
# once the layers every platform shares are defined.

set(WEB_DIR ${PROJECT_SOURCE_DIR}/web)
set(SITE_DIR ${CMAKE_BINARY_DIR}/site)
find_program(NODE node REQUIRED)
find_program(NPM npm REQUIRED)
# Debian's own python, for which python3-fonttools is installed.
find_program(DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

# Asyncify, so that a wait yields to the page's event loop and resumes;
# exceptions, which the key handlers throw through those waits.
set(WEB_LINK_FLAGS -fexceptions -sASYNCIFY -sINITIAL_MEMORY=16MB -sTOTAL_STACK=1MB
    -sFILESYSTEM=0 -sEXIT_RUNTIME=0)

# Objects, not an archive: the page calls the keyboard's exports, which
# nothing in the program refers to.
file(GLOB WEB_HOST_SOURCES CONFIGURE_DEPENDS src/host/web/*.cpp)
add_library(web_host OBJECT ${WEB_HOST_SOURCES})
target_link_libraries(web_host PUBLIC host)

# The page starts main itself, once the terminal is there, and learns of
# the end from the promise it gets.
add_executable(cupidometron src/page_main.cpp)
set_property(TARGET cupidometron APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/asyncify-never-waits.json)
target_link_libraries(cupidometron PRIVATE web_host affinity)
# The page gives the program its memory, so that a new start reuses it
# (web/page.js). The arithmetic and the text screen, which the bar calls in
# every pass, never reach a wait (their errors end the program at once):
# left out of Asyncify's rewriting, the bar's script is about a tenth
# smaller. Whatever is listed must never come to a wait, or a wait's
# resume would find it undone.
target_link_options(cupidometron PRIVATE ${WEB_LINK_FLAGS} -sIMPORTED_MEMORY
  -sASYNCIFY_REMOVE=@${PROJECT_SOURCE_DIR}/cmake/asyncify-never-waits.json -sENVIRONMENT=web -sMODULARIZE=1
  -sEXPORT_NAME=createCupidometron -sINVOKE_RUN=0 -sEXPORTED_RUNTIME_METHODS=ccall,HEAPU8)

# Run under node at build time: the code page's glyphs, in byte order.
add_executable(glyph_list src/host/web/tools/glyph_list.cpp)
target_link_libraries(glyph_list PRIVATE machine)
target_link_options(glyph_list PRIVATE ${WEB_LINK_FLAGS} -sENVIRONMENT=node -sSINGLE_FILE=1)

# The browser tests' and benchmarks' drivers, from the lockfile, into the
# build folder; the site itself takes nothing from npm.
set(NPM_DIR ${CMAKE_BINARY_DIR}/npm)
add_custom_command(
  OUTPUT ${NPM_DIR}/node_modules/.package-lock.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NPM_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${WEB_DIR}/package.json ${WEB_DIR}/package-lock.json ${NPM_DIR}
  COMMAND ${NPM} ci --prefix ${NPM_DIR} --no-audit --no-fund --ignore-scripts
  DEPENDS ${WEB_DIR}/package.json ${WEB_DIR}/package-lock.json
  COMMENT "Installing the browser tests' drivers (npm ci)"
  VERBATIM)
add_custom_target(web_test_drivers ALL DEPENDS ${NPM_DIR}/node_modules/.package-lock.json)

# The page draws the code page's glyphs from GNU Unifont's bitmaps.
set(FONT_SOURCE /usr/share/fonts/opentype/unifont/unifont.otf)
set(FONT_COPYRIGHT /usr/share/doc/fonts-unifont/copyright)
add_custom_command(
  OUTPUT ${SITE_DIR}/glyphs.js
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SITE_DIR}
  COMMAND ${NODE} $<TARGET_FILE:glyph_list> > ${CMAKE_BINARY_DIR}/cp437-glyphs.txt
  COMMAND ${DEBIAN_PYTHON} ${WEB_DIR}/make-glyphs.py ${FONT_SOURCE}
          ${CMAKE_BINARY_DIR}/cp437-glyphs.txt ${SITE_DIR}/glyphs.js
  DEPENDS glyph_list ${WEB_DIR}/make-glyphs.py ${FONT_SOURCE}
  COMMENT "GNU Unifont's code page glyphs as bitmaps"
  VERBATIM)

set(PAGE_FILES index.html page.js screen.js reading.js share.js serving.js offline.js icon.svg
    manifest.webmanifest)
list(TRANSFORM PAGE_FILES PREPEND ${WEB_DIR}/ OUTPUT_VARIABLE PAGE_SOURCES)
add_custom_command(
  OUTPUT ${SITE_DIR}/index.html
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SITE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${PAGE_SOURCES} ${SITE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${FONT_COPYRIGHT} ${SITE_DIR}/unifont-copyright.txt
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:cupidometron>
          $<TARGET_FILE_DIR:cupidometron>/cupidometron.wasm ${SITE_DIR}
  DEPENDS ${PAGE_SOURCES} cupidometron
  COMMENT "Putting the site together"
  VERBATIM)
# Once every file is there: the icons, the service worker that names them
# all under a hash of their contents, and their gzip copies for hosts.
add_custom_command(
  OUTPUT ${SITE_DIR}/sw.js
  COMMAND ${DEBIAN_PYTHON} ${WEB_DIR}/finish-site.py ${SITE_DIR} ${WEB_DIR}/sw.js
  DEPENDS ${SITE_DIR}/index.html ${SITE_DIR}/glyphs.js ${WEB_DIR}/finish-site.py
          ${WEB_DIR}/sw.js
  COMMENT "Finishing the site: icons, service worker, compressed copies"
  VERBATIM)
add_custom_target(site ALL DEPENDS ${SITE_DIR}/sw.js)

# The arithmetic and number text unit tests, compiled to WebAssembly and run
# under node: the page's program must give the native program's digits.
option(CUPIDOMETRON_WEB_TESTS "Build the unit tests that run under node" ON)
# GoogleTest built from Debian's sources (libgtest-dev) with emscripten.
set(GTEST_SOURCE /usr/src/googletest/googletest)
if(CUPIDOMETRON_WEB_TESTS AND NOT EXISTS ${GTEST_SOURCE}/CMakeLists.txt)
  message(STATUS "WebAssembly unit tests skipped: no GoogleTest sources (libgtest-dev)")
elseif(CUPIDOMETRON_WEB_TESTS)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  enable_testing()
  foreach(test_name number_text_test extended_real_test program_arithmetic_test)
    add_executable(${test_name} tests/${test_name}.cpp tests/support/standalone_end.cpp)
    # As natively: references evaluated exactly as written.
    target_compile_options(${test_name} PRIVATE -fno-fast-math -ffp-contract=off)
    target_include_directories(${test_name} PRIVATE tests)
    target_link_libraries(${test_name} PRIVATE machine gtest_main)
    target_link_options(${test_name} PRIVATE ${WEB_LINK_FLAGS} -sENVIRONMENT=node -sSINGLE_FILE=1
      -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)
    add_test(NAME wasm_${test_name} COMMAND ${NODE} $<TARGET_FILE:${test_name}>)
    # A few times the slowest one's 40 s.
    set_tests_properties(wasm_${test_name} PROPERTIES TIMEOUT 180)
  endforeach()
endif()
