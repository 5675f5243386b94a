# Precompiled headers. Every batch of a cold build parsed the standard
# library (and GoogleTest in test code) again: 2 to 3 s of each of its
# ~280 translation units, the largest share of small ones. Each flavour now
# parses them once per kind of code and every target reuses the result:
#   tuvo_pch_library[_qt]  the libraries' flags
#   tuvo_pch_test[_qt]     test code's flags, with GoogleTest
# (_qt: for code that builds on Qt, whose targets add -fPIC and its own
# headers). A reused header must have been made with the consumer's flags:
# clang refuses a mismatch, g++ warns (-Winvalid-pch, an error under
# -Werror), so a target whose flags differ fails its build instead of
# silently parsing twice. OFF compiles without them (a file that forgot an
# include of the standard library shows up there).
option(TUVO_PRECOMPILED_HEADERS "Reuse precompiled standard and GoogleTest headers" ON)

set(TUVO_PCH_STANDARD_HEADERS
    <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio>
    <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex>
    <optional> <set> <span> <sstream> <string> <string_view> <thread> <utility> <vector>)
set(TUVO_PCH_QT_HEADERS <QImage> <QWidget>)

if(TUVO_PRECOMPILED_HEADERS)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # The header's build time would be part of every consumer's cache key.
    add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  endif()
  foreach(qt IN ITEMS "" _qt)
    # An object library: no <target>_EXPORTS definition baked into the
    # header; position-independent exactly where the flavour's libraries are.
    add_library(tuvo_pch_library${qt} OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch_anchor.cpp)
    target_precompile_headers(tuvo_pch_library${qt} PRIVATE ${TUVO_PCH_STANDARD_HEADERS})
    # An executable, so that it is compiled as test programs are (PIE).
    add_executable(tuvo_pch_test${qt} ${CMAKE_CURRENT_LIST_DIR}/pch_anchor_main.cpp)
    target_link_libraries(tuvo_pch_test${qt} PRIVATE GTest::gtest Threads::Threads)
    target_compile_options(tuvo_pch_test${qt} PRIVATE ${TUVO_TEST_CODE_OPTIONS})
    target_precompile_headers(tuvo_pch_test${qt} PRIVATE ${TUVO_PCH_STANDARD_HEADERS} <gtest/gtest.h>)
  endforeach()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # g++ 12 loses the standard headers' system-header status when they come
    # from a precompiled header: its false bounds and overflow reports inside
    # inlined std::string code (fixed in 13, as -Wrestrict's) then reach ours
    # (std::string::replace at a found position, for one). Out-of-bounds
    # accesses of our own are still caught by ASan and clang's warnings.
    add_compile_options(-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  foreach(kind IN ITEMS library test)
    target_link_libraries(tuvo_pch_${kind}_qt PRIVATE Qt6::Widgets)
    target_precompile_headers(tuvo_pch_${kind}_qt PRIVATE ${TUVO_PCH_QT_HEADERS})
  endforeach()
endif()

# tuvo_use_pch(<target> library|test): noted here, applied by
# tuvo_apply_pch() once every target exists (whether a target builds on Qt
# is known only then).
function(tuvo_use_pch target kind)
  if(TUVO_PRECOMPILED_HEADERS)
    set_property(GLOBAL APPEND PROPERTY TUVO_PCH_USERS "${target}:${kind}")
  endif()
endfunction()

# Whether <target> compiles with Qt's usage requirements: Qt among its own
# libraries or the public ones of those, all the way down.
function(tuvo_builds_on_qt target out)
  set(seen)
  get_target_property(todo ${target} LINK_LIBRARIES)
  set(qt FALSE)
  while(todo)
    list(POP_FRONT todo lib)
    if(lib MATCHES "^Qt6::")
      set(qt TRUE)
      break()
    endif()
    if(NOT TARGET "${lib}" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(more ${lib} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND todo ${more})
    endif()
  endwhile()
  set(${out} ${qt} PARENT_SCOPE)
endfunction()

function(tuvo_apply_pch)
  get_property(users GLOBAL PROPERTY TUVO_PCH_USERS)
  foreach(user IN LISTS users)
    string(REPLACE ":" ";" user "${user}")
    list(GET user 0 target)
    list(GET user 1 kind)
    tuvo_builds_on_qt(${target} qt)
    if(qt)
      set(kind ${kind}_qt)
    endif()
    target_precompile_headers(${target} REUSE_FROM tuvo_pch_${kind})
  endforeach()
endfunction()
