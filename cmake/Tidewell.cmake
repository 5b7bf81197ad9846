# Helpers that keep every folder's CMakeLists.txt to a few lines.

function(tidewell_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(TIDEWELL_WERROR)
    # GCC 12 reports std::optional members as maybe-uninitialized when optimising;
    # those reports are false more often than not, so they stay warnings.
    target_compile_options(${target} PRIVATE -Werror -Wno-error=maybe-uninitialized)
  endif()
endfunction()

# Debug information stays in one .dwo file beside each object instead of being
# copied into every program and test binary that links it: the links are much
# quicker and a build tree a fraction of the size, while debuggers still find it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-gsplit-dwarf>)
endif()

if(TIDEWELL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Unity builds (the ci preset) compile a folder's sources a batch at a time, so
# that the Qt and GoogleTest headers are read once per batch instead of once per
# file. A file whose file-local names clash with another file of its folder is
# named in SEPARATE and compiled on its own.
function(tidewell_separate_sources)
  if(ARGN)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# tidewell_library(NAME tidewell_runtime DEPENDS Qt6::Core ... [SEPARATE file.cpp...])
# One static library per folder, built from every .cpp in it.
function(tidewell_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPENDS;PRIVATE_DEPENDS;SEPARATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${ARG_NAME} STATIC ${sources})
  tidewell_separate_sources(${ARG_SEPARATE})
  if(CMAKE_UNITY_BUILD)
    # In a batch GCC takes the included files for headers, and warns about every
    # class that holds a type from a file's anonymous namespace.
    target_compile_options(${ARG_NAME} PRIVATE -Wno-subobject-linkage)
  endif()
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  tidewell_warnings(${ARG_NAME})
endfunction()

# tidewell_test(NAME runtime_tests DEPENDS tidewell_runtime [WIDGETS | XVFB] [LAUNCHER command...])
# XVFB: the binary shows web pages and runs on the test run's X display.
# One GoogleTest binary per subsystem, built from every .cpp in the folder.
function(tidewell_test)
  cmake_parse_arguments(ARG "WIDGETS;XVFB" "NAME" "DEPENDS;LAUNCHER" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${ARG_NAME} ${sources})
  if(TIDEWELL_UNOPTIMISED_TESTS)
    # The code under test is optimised in its libraries; the tests' own code
    # compiles a third quicker without optimisation and runs about as fast.
    target_compile_options(${ARG_NAME} PRIVATE -O0)
  endif()
  if(ARG_XVFB)
    target_sources(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/main/WebTestSetup.cpp)
    target_link_libraries(${ARG_NAME} PRIVATE tidewell_web)
  endif()
  if(ARG_WIDGETS OR ARG_XVFB)
    target_link_libraries(${ARG_NAME} PRIVATE tidewell_testmain_widgets)
  else()
    target_link_libraries(${ARG_NAME} PRIVATE tidewell_testmain)
  endif()
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPENDS} tidewell_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(${ARG_NAME} PRIVATE TIDEWELL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  tidewell_warnings(${ARG_NAME})
  # Each binary gets a session bus of its own, so fake desktop services that
  # take a well-known name never meet those of a binary running beside it.
  find_program(TIDEWELL_DBUS_RUN_SESSION dbus-run-session)
  set(bus_launcher)
  if(TIDEWELL_DBUS_RUN_SESSION)
    set(bus_launcher ${TIDEWELL_DBUS_RUN_SESSION} --)
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${bus_launcher} ${ARG_LAUNCHER} $<TARGET_FILE:${ARG_NAME}>)
  set(env "QT_QPA_PLATFORM=offscreen")
  if(TIDEWELL_SANITIZE)
    list(APPEND env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0")
    if(ARG_XVFB)
      # The web engine's bundled Chromium frees some objects with another size than
      # it made them with and keeps its state until exit, with stacks the leak
      # checker cannot walk; memory errors are still caught in these binaries.
      list(APPEND env "ASAN_OPTIONS=new_delete_type_mismatch=0:detect_leaks=0")
    endif()
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()

# The article-view module (reader/CMakeLists.txt), which holds all the code that
# needs the web engine, and the programs that load it once their window shows.
set(TIDEWELL_ARTICLE_VIEW_NAME "tidewell-articleview")
set(TIDEWELL_ARTICLE_VIEW_BUILD_DIR "${PROJECT_BINARY_DIR}/modules")
function(tidewell_loads_article_view target)
  # The module finds the program's own code among the program's symbols.
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  if(TARGET tidewell_articleview)
    add_dependencies(${target} tidewell_articleview)
  endif()
endfunction()

# tidewell_dlopen_library(target PKG_TARGET pkgconfig_target NAME zip DEFINE TIDEWELL_LIBZIP_SONAME)
# A library the target loads with dlopen when first needed, instead of linking it: the
# target gets the library's headers, the loader and the file name with the major
# version it was built against (libzip.so.4) in DEFINE.
function(tidewell_dlopen_library target)
  cmake_parse_arguments(ARG "" "PKG_TARGET;NAME;DEFINE" "" ${ARGN})
  get_target_property(link ${ARG_PKG_TARGET} INTERFACE_LINK_LIBRARIES)
  list(FILTER link INCLUDE REGEX "/lib${ARG_NAME}\\.so$")
  file(REAL_PATH "${link}" file)
  get_filename_component(file "${file}" NAME)
  string(REGEX MATCH "^lib${ARG_NAME}\\.so\\.[0-9]+" soname "${file}")
  if(NOT soname)
    message(FATAL_ERROR "No versioned file name found for lib${ARG_NAME} (${link})")
  endif()
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${ARG_PKG_TARGET},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINE}="${soname}")
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()
