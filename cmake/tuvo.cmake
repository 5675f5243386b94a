# Helpers shared by every module's CMakeLists.

# tuvo_add_subdirectories([FIRST <folders...>])
# Adds every sub-folder of this folder that holds a CMakeLists.txt: the
# FIRST ones in the order given, then the others by name. A new module is a
# new folder; no list names it.
function(tuvo_add_subdirectories)
  cmake_parse_arguments(D "" "" "FIRST" ${ARGN})
  foreach(dir IN LISTS D_FIRST)
    add_subdirectory(${dir})
  endforeach()
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS entries)
    get_filename_component(leaf ${dir} NAME)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt AND NOT leaf IN_LIST D_FIRST)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# tuvo_add_library(<name> [STATIC] [SOURCES <files...>] [GLOB <patterns...>] [LIBS <targets...>])
# One module's library: its sources (listed, or the files the patterns
# match, relative to the calling folder), the top of the checkout as its
# include root (every include names its path from there) and the libraries
# it builds on, all public. Static when asked, else the flavour's type
# (shared in the sanitizer builds).
function(tuvo_add_library name)
  cmake_parse_arguments(L "STATIC" "" "SOURCES;GLOB;LIBS" ${ARGN})
  set(sources ${L_SOURCES})
  if(L_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS ${L_GLOB})
    list(APPEND sources ${globbed})
  endif()
  if(L_STATIC)
    add_library(${name} STATIC ${sources})
  else()
    add_library(${name} ${TUVO_LIBRARY_TYPE} ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  tuvo_use_pch(${name} library)
  if(L_LIBS)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  endif()
endfunction()

# Temporary folders of all tests live below the build tree and are emptied at
# the start of every ctest run (see CTestCustom.cmake.in).
set(TUVO_TEST_TMP ${CMAKE_BINARY_DIR}/test-tmp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/CTestCustom.cmake.in ${CMAKE_BINARY_DIR}/CTestCustom.cmake @ONLY)

# tuvo_test_labels(<name> <kind> <slow> [<more labels...>])
# Labels: the kind — "unit" (one GoogleTest program), "fuzz" (corpus replay)
# or "system" (black-box checks that start programs) —, "slow" when <slow>
# is true, and any more given. Slow tests get a high COST so that a parallel
# ctest starts them first even without timings of an earlier run.
# `ctest -L unit` or `ctest -LE slow` pick parts of the suite.
#
# Every test runs below a root of its own (TUVO_ROOT below the build's test
# folder), so that a test program, or a process it starts, that does not make
# its own never writes the machine's real folders. A test that sets its own
# TUVO_ROOT for its children still does so. A test that means the real
# folders carries the label "real-folders" (scripts/test refuses any other
# test without a root: scripts/lib/check_test_roots.py).
function(tuvo_test_labels name kind slow)
  set(labels ${kind} ${ARGN})
  if(slow)
    list(APPEND labels slow)
    set_tests_properties(${name} PROPERTIES COST 1000)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300)
  # A user's PATH lacks the system folders where ip, tc and nginx live: a test
  # would call them missing although their packages are installed.
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION "PATH=path_list_append:/usr/sbin"
               "PATH=path_list_append:/sbin")
  if(NOT "real-folders" IN_LIST labels)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION "TUVO_ROOT=set:${TUVO_TEST_TMP}/${name}/root")
  endif()
endfunction()

# Test code itself needs no optimising (the code under test is built in its
# library with the flavour's flags); unoptimised with line tables only, a
# GoogleTest file compiles in about half the time.
set(TUVO_TEST_CODE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release>:-O0> $<$<CONFIG:RelWithDebInfo,Release>:-g1>)

include(${CMAKE_CURRENT_LIST_DIR}/precompiled_headers.cmake)

# tuvo_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [SLOW])
# One GoogleTest executable, registered as one CTest test, linked with the
# C++ testing library (framework/testing: shared fixtures, WaitUntil). The label
# "threaded" marks tests of code that runs several threads: the
# ThreadSanitizer build (`scripts/build tsan`) builds and runs those alone.
function(tuvo_add_test name)
  cmake_parse_arguments(T "SLOW" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tuvo_testing tuvo_test_hang_report GTest::gtest GTest::gtest_main
                                              Threads::Threads)
  target_compile_options(${name} PRIVATE ${TUVO_TEST_CODE_OPTIONS})
  tuvo_use_pch(${name} test)
  add_test(NAME ${name} COMMAND ${name})
  tuvo_test_labels(${name} unit "${T_SLOW}" ${T_LABELS})
  if("threaded" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY TUVO_THREADED_TESTS ${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY TUVO_UNIT_TEST_PROGRAMS ${name})
endfunction()

# tuvo_add_script_test(<name> SCRIPT <file.py> [ARGS <args...>] [ENV <VAR=value...>]
#                      [IMPORTS <folders...>] [SLOW])
# A black-box check in Python, run with Debian's interpreter (it sees
# Debian's python3 packages); exit code 77 means skipped. Its PYTHONPATH
# holds the shared test support (tests/support: `import tuvo_testing`) and
# kdsim's driver (`import kdsim`), so no test edits sys.path; IMPORTS names
# further folders whose test modules this one builds on. Byte code goes
# below the build tree, never beside the sources.
function(tuvo_add_script_test name)
  cmake_parse_arguments(S "SLOW" "SCRIPT" "ARGS;ENV;IMPORTS" ${ARGN})
  add_test(NAME ${name} COMMAND /usr/bin/python3 ${S_SCRIPT} ${S_ARGS})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  if(S_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${S_ENV}")
  endif()
  set(path ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/tools/kdsim/python ${S_IMPORTS})
  list(JOIN path ":" path)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION
               "PYTHONPATH=path_list_prepend:${path}" "PYTHONPYCACHEPREFIX=set:${CMAKE_BINARY_DIR}/pycache")
  tuvo_test_labels(${name} system "${S_SLOW}")
  tuvo_note_system_test_programs("${S_ARGS};${S_ENV}")
endfunction()

# A system test that drives a GoogleTest program (a control's live tests
# against the real services) names it as $<TARGET_FILE:...> among its
# arguments: that program is then built for the system tests too.
function(tuvo_note_system_test_programs text)
  string(REGEX MATCHALL "\\$<TARGET_FILE:[^>]+>" files "${text}")
  foreach(file IN LISTS files)
    string(REGEX REPLACE "^\\$<TARGET_FILE:([^>]+)>$" "\\1" target "${file}")
    set_property(GLOBAL APPEND PROPERTY TUVO_SYSTEM_TEST_PROGRAMS ${target})
  endforeach()
endfunction()

# tuvo_add_fuzz(<name> SOURCES <files...> LIBS <targets...> CORPUS <dir>)
# A parser of outside bytes gets an LLVMFuzzerTestOneInput entry. With
# TUVO_FUZZ (clang) it links libFuzzer; otherwise it becomes a replay
# program that feeds every file of its corpus once, run as a test.
# The replay program's main is compiled once and linked into every target.
if(NOT TUVO_FUZZ)
  add_library(tuvo_fuzz_replay_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_main.cpp)
endif()
# Benchmarks and fuzzers run by hand keep out of the machine's installation
# folders (see the file).
add_library(tuvo_private_root OBJECT ${CMAKE_CURRENT_LIST_DIR}/private_root.cpp)
function(tuvo_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(TUVO_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${F_SOURCES})
    # The replay's entry is test code too: the parser it feeds is built in
    # its library with the flavour's flags.
    target_compile_options(${name} PRIVATE ${TUVO_TEST_CODE_OPTIONS})
    target_link_libraries(${name} PRIVATE tuvo_fuzz_replay_main)
    add_test(NAME ${name} COMMAND ${name} ${F_CORPUS})
    tuvo_test_labels(${name} fuzz FALSE)
    set_property(GLOBAL APPEND PROPERTY TUVO_UNIT_TEST_PROGRAMS ${name})
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS} tuvo_private_root)
endfunction()

# tuvo_add_bench(<name> SOURCES <files...> LIBS <targets...>)
function(tuvo_add_bench name)
  if(NOT TUVO_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads tuvo_private_root)
endfunction()

# tuvo_add_desktop_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [SLOW])
# A GoogleTest program of the desktop layer: its main makes the Qt
# application on an off-screen 1024x768 screen (no X server needed).
function(tuvo_add_desktop_test name)
  cmake_parse_arguments(T "SLOW" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tuvo_testing tuvo_desktop_test_main GTest::gtest Threads::Threads)
  target_compile_options(${name} PRIVATE ${TUVO_TEST_CODE_OPTIONS})
  tuvo_use_pch(${name} test)
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen;TUVO_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots")
  if(TUVO_SANITIZE_THREAD)
    # Qt itself is not instrumented; see the file for what is suppressed.
    list(APPEND env "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan-qt.supp")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  tuvo_test_labels(${name} unit "${T_SLOW}" ${T_LABELS})
  if("threaded" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY TUVO_THREADED_TESTS ${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY TUVO_UNIT_TEST_PROGRAMS ${name})
endfunction()

# The program folder (platform/folders' ProgramFolder, /opt/tuvo) as the
# build leaves it: build/opt/tuvo/ holds what the programs read at run time
# from there (texts, skin pictures, bin/RestartService.sh, ...), in the
# program folder's own layout. scripts/run copies it below its TUVO_ROOT;
# tests point TUVO_ROOT at a copy or read it in place.
set(TUVO_PROGRAM_FOLDER ${CMAKE_BINARY_DIR}/opt/tuvo)
if(NOT TARGET tuvo_program_folder)
  add_custom_target(tuvo_program_folder ALL)
endif()

# tuvo_program_files(DEST <folder below the program folder> FILES <files...>)
# Copies source files into the build's program folder whenever they change;
# generated files are made there by their own rule and added with
# add_dependencies(tuvo_program_folder <their target>).
function(tuvo_program_files)
  cmake_parse_arguments(P "" "DEST" "FILES" ${ARGN})
  set(outputs)
  foreach(file IN LISTS P_FILES)
    get_filename_component(source ${file} ABSOLUTE)
    get_filename_component(leaf ${file} NAME)
    set(target_file ${TUVO_PROGRAM_FOLDER}/${P_DEST}/${leaf})
    add_custom_command(OUTPUT ${target_file} DEPENDS ${source}
                       COMMAND ${CMAKE_COMMAND} -E copy ${source} ${target_file} VERBATIM)
    list(APPEND outputs ${target_file})
  endforeach()
  string(MAKE_C_IDENTIFIER "${CMAKE_CURRENT_SOURCE_DIR}/${P_DEST}" id)
  string(MD5 id "${id}${P_FILES}")
  add_custom_target(tuvo_program_files_${id} DEPENDS ${outputs})
  add_dependencies(tuvo_program_folder tuvo_program_files_${id})
endfunction()

# tuvo_add_system_tests_target(<name>)
# A target that builds what the system tests run: every program, tool,
# plug-in and generated file of the tree (the libraries come with them), and
# of the GoogleTest programs and corpus replays only those a system test
# drives. Called once every target exists.
function(tuvo_add_system_tests_target name)
  get_property(unit_programs GLOBAL PROPERTY TUVO_UNIT_TEST_PROGRAMS)
  get_property(driven GLOBAL PROPERTY TUVO_SYSTEM_TEST_PROGRAMS)
  add_custom_target(${name})
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
      if(excluded OR NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|UTILITY)$"
         OR target STREQUAL name OR target MATCHES "^tuvo_pch_")
        continue()
      endif()
      if(target IN_LIST unit_programs AND NOT target IN_LIST driven)
        continue()
      endif()
      add_dependencies(${name} ${target})
    endforeach()
  endwhile()
endfunction()
