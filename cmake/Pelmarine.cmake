# Build helpers shared by every folder.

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

# pelmarine_program(<name> <source>): an executable linked against every folder library.
function(pelmarine_program name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE pelmarine_core)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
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
