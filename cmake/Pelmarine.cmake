# Build helpers shared by every folder.
#
# Test data. The public test cartridges and the free BIOS live beside the checkout, in
# ../shared/testdata (PELMARINE_TESTDATA_DIR), never inside it. A fresh clone has no such folder:
# the programs build all the same, and whatever needs the data is left out of the build.
#
#   PELMARINE_HAVE_TESTDATA      TRUE when PELMARINE_TESTDATA_DIR is present.
#   pelmarine_needs_testdata(<out_var> <name>)
#       Sets <out_var> to PELMARINE_HAVE_TESTDATA; when the data is missing, also counts <name>
#       (a test program or a build option) as left out. Define the target only when <out_var> is
#       true:
#           pelmarine_needs_testdata(have test_foo)
#           if(have)
#             add_executable(test_foo ...)
#           endif()
#   pelmarine_report_left_out()
#       Called once at the end of the top-level CMakeLists: prints one line naming how much was
#       left out and where the data is expected, and registers the test "testdata_left_out",
#       which reports itself as skipped with that reason.
#
# Under CI (environment CI=true) the data must be present: configuring without it is an error.
# Tests that read the data at run time skip themselves (or fail under CI) through
# PELMARINE_NEEDS_TESTDATA() in tests/fixture/testdata.h.

get_filename_component(PELMARINE_TESTDATA_DIR "${CMAKE_SOURCE_DIR}/../shared/testdata" ABSOLUTE)
if(IS_DIRECTORY "${PELMARINE_TESTDATA_DIR}")
  set(PELMARINE_HAVE_TESTDATA TRUE)
else()
  set(PELMARINE_HAVE_TESTDATA FALSE)
  if("$ENV{CI}" AND PELMARINE_BUILD_TESTS)
    message(FATAL_ERROR "CI needs the test data in ${PELMARINE_TESTDATA_DIR}, and it is missing.")
  endif()
endif()
set_property(GLOBAL PROPERTY PELMARINE_LEFT_OUT "")

function(pelmarine_needs_testdata out_var name)
  if(NOT PELMARINE_HAVE_TESTDATA)
    set_property(GLOBAL APPEND PROPERTY PELMARINE_LEFT_OUT "${name}")
  endif()
  set(${out_var} ${PELMARINE_HAVE_TESTDATA} PARENT_SCOPE)
endfunction()

function(pelmarine_report_left_out)
  get_property(left_out GLOBAL PROPERTY PELMARINE_LEFT_OUT)
  list(LENGTH left_out count)
  if(count EQUAL 0)
    return()
  endif()
  set(reason "${count} test programs left out: they need the public test data, expected in ${PELMARINE_TESTDATA_DIR}")
  message(STATUS "${reason}")
  if(PELMARINE_BUILD_TESTS)
    string(REPLACE ";" " " names "${left_out}")
    add_test(NAME testdata_left_out COMMAND sh -c "echo 'SKIPPED: ${reason} (${names})'; exit 77")
    set_tests_properties(testdata_left_out PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()

set(PELMARINE_FOLDER_LIBRARIES "" CACHE INTERNAL "")

# pelmarine_folder_library(<name> [LINK <libs...>])
# One static library per source folder, made of every .c/.cpp file in it. Headers are included
# as "<folder>/<file>.h" from the src/ root.
function(pelmarine_folder_library name)
  cmake_parse_arguments(F "" "" "LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  # Files named *_main.cpp hold program entry points; the folder's CMakeLists makes them executables.
  list(FILTER srcs EXCLUDE REGEX "_main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}")
    target_compile_options(${name} PRIVATE -foptimize-sibling-calls)
    if(F_LINK)
      target_link_libraries(${name} PUBLIC ${F_LINK})
    endif()
    set(PELMARINE_FOLDER_LIBRARIES "${PELMARINE_FOLDER_LIBRARIES};${name}" CACHE INTERNAL "")
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}")
  endif()
endfunction()

# pelmarine_program(<name> <source>): an executable linked against every folder library. It
# exports its symbols: the overlay modules it may load bind to the runtime's.
function(pelmarine_program name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE pelmarine_core)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}" ENABLE_EXPORTS ON)
endfunction()

# pelmarine_core_group(<target>): an interface target that links every folder library as one
# link group, so that calls in both directions between them resolve.
function(pelmarine_core_group target)
  add_library(${target} INTERFACE)
  set(libs ${PELMARINE_FOLDER_LIBRARIES})
  list(REMOVE_ITEM libs "")
  list(REMOVE_DUPLICATES libs)
  target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}")
  if(libs)
    string(REPLACE ";" "," joined "${libs}")
    target_link_libraries(${target} INTERFACE "$<LINK_GROUP:RESCAN,${joined}>" Threads::Threads ${CMAKE_DL_LIBS})
  endif()
endfunction()

find_package(Threads REQUIRED)
