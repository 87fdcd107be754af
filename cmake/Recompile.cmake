# Build integration of the recompiler: translate guest images at build time and link the
# translated routines, dispatch tables and symbol map into an executable.
#
#   pelmarine_translate_images(<target>
#       [CART <cartridge.gba> [CART_CONFIG <toml>]]
#       [BIOS <bios.bin> [BIOS_CONFIG <toml>]]
#       [FILES <n>] [RECORD_FRAMES <n>])
#
# One call per target. The target gets both dispatch tables: the translated ones, and an empty
# table for an image kind that was not given. FILES (default 4) is the number of routine files
# per image, compiled in parallel; FILES AUTO lets the translator choose one file per 1,000
# instructions (at most 256), and one build step compiles them, as many at a time as the machine
# has processors, into one object.
# Before a cartridge is translated it plays headless in the interpreter for RECORD_FRAMES frames
# (default PELMARINE_RECORD_FRAMES, 600; at most 20 s of host time; 0: not at all), and the code
# it runs from work RAM is translated too where the cartridge holds its bytes. Its interrupts and
# BIOS calls go to the target's BIOS, else to the free BIOS of the test data when it is there,
# else to the high-level BIOS calls alone.
#
#   pelmarine_translated_runner(<name> CART <cartridge.gba> [CART_CONFIG <toml>]
#       [BIOS <bios.bin> [BIOS_CONFIG <toml>]] [FILES <n>] [ANY_IMAGE])
#
# A general runner (pelmarine_run's entry point) with a cartridge translated into it. It runs
# that cartridge only: any other image is refused, because the translated code would not be its.
# ANY_IMAGE: the cartridge is made by the build (no digest is known when configuring), and the
# runner takes any image. Without BIOS, the free replacement BIOS of the test data is translated
# when it is there; the translated BIOS runs only with that BIOS image.
#
# A player builds the game from their own images with these cache variables:
#   PELMARINE_CART, PELMARINE_CART_CONFIG, PELMARINE_BIOS, PELMARINE_BIOS_CONFIG,
#   PELMARINE_TRANSLATE_FILES, PELMARINE_RECORD_FRAMES
# and translates any cartridge into the general runner pelmarine_run with:
#   PELMARINE_RUN_CART, PELMARINE_RUN_CART_CONFIG, PELMARINE_RUN_BIOS, PELMARINE_RUN_BIOS_CONFIG
# With none given, the programs' tables stay empty and everything runs through the interpreter.

set(PELMARINE_CART "" CACHE FILEPATH "Cartridge image to translate into the game program")
set(PELMARINE_CART_CONFIG "" CACHE FILEPATH "Translation configuration of the cartridge (TOML)")
set(PELMARINE_BIOS "" CACHE FILEPATH "BIOS image to translate into the game program")
set(PELMARINE_BIOS_CONFIG "" CACHE FILEPATH "Translation configuration of the BIOS (TOML)")
set(PELMARINE_TRANSLATE_FILES AUTO CACHE STRING "Routine files per translated image (AUTO: the translator's split)")
set(PELMARINE_RECORD_FRAMES 600 CACHE STRING "Frames a cartridge plays at build time to record the code it runs from work RAM (0: none)")
set(PELMARINE_RUN_CART "" CACHE FILEPATH "Any cartridge image to translate into the general runner pelmarine_run")
set(PELMARINE_RUN_CART_CONFIG "" CACHE FILEPATH "Translation configuration of PELMARINE_RUN_CART (TOML)")
set(PELMARINE_RUN_BIOS "" CACHE FILEPATH "BIOS image to translate into pelmarine_run (with PELMARINE_RUN_CART)")
set(PELMARINE_RUN_BIOS_CONFIG "" CACHE FILEPATH "Translation configuration of PELMARINE_RUN_BIOS (TOML)")

# Translated C: optimised so that dispatch tail calls stay sibling calls, with unwind tables
# because the runtime may unwind through translated frames. Not sanitised: it is mechanical text
# and instrumentation would break the flat tail-call chains.
# -O1: -O2 doubles the compile of a routine file (its extra passes work through the frame code of
# every instruction) and makes the code no faster (bench_translated_vs_interpreted: the same host
# instructions within 1 %). -g1: line tables and function names for profiles and backtraces,
# without the variable locations whose tracking costs a sixth of a compile. -fPIE: the objects go
# into executables only, so globals and routines are reached directly rather than through the GOT,
# which makes the code smaller and faster and its compile shorter. -fno-tree-dominator-opts: the
# dominator pass threads the frame's repeated checks by copying blocks, which every later pass
# then works through: a tenth of the compile, for 2 % of the host instructions of the hot loop.
# -Wno-implicit-fallthrough: a routine is the body of its resume switch, and every instruction
# falls through into the next one's case.
set(PELMARINE_TRANSLATED_FLAGS -O1 -g1 -fPIE -fno-tree-dominator-opts -foptimize-sibling-calls -funwind-tables
    -fno-sanitize=all -Wno-unused-label -Wno-unused-variable -Wno-unused-but-set-variable -Wno-implicit-fallthrough)


# The compile of translated C outside an object library (FILES AUTO): the flags the object library
# gives its sources, as one list.
function(_pelmarine_translated_c_flags out_var)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_C_FLAGS} ${CMAKE_C_FLAGS_${config}}")
  get_property(options DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTY COMPILE_OPTIONS)
  list(APPEND flags ${options} -std=gnu${CMAKE_C_STANDARD} ${PELMARINE_TRANSLATED_FLAGS}
       -Werror=implicit-function-declaration "-I${CMAKE_SOURCE_DIR}/src")
  set(${out_var} ${flags} PARENT_SCOPE)
endfunction()
cmake_host_system_information(RESULT PELMARINE_ROUTINE_COMPILE_JOBS QUERY NUMBER_OF_LOGICAL_CORES)

# A program with a translated image links tens of megabytes of routines: LLD (or gold) links a
# 200,000-instruction image in less than half the time of the default linker.
include(CheckLinkerFlag)
set(PELMARINE_TRANSLATED_LINKER "")
foreach(ld lld gold)
  check_linker_flag(C "-fuse-ld=${ld}" PELMARINE_LINKER_${ld})
  if(PELMARINE_LINKER_${ld})
    set(PELMARINE_TRANSLATED_LINKER "-fuse-ld=${ld}")
    break()
  endif()
endforeach()

# Translates one image. out_var: the sources the target's object library compiles; objects_var:
# what the target links as it is (FILES AUTO: the routine files, compiled in one step, as a thin
# archive).
function(_pelmarine_translate_one target kind image config files record_frames record_bios out_var objects_var)
  set(dir "${CMAKE_BINARY_DIR}/translated/${target}/${kind}")
  set(${objects_var} "" PARENT_SCOPE)
  # The tables first: the build starts their compiles before those of the routine files, so that
  # none of them is left to run alone at the end.
  set(outputs "${dir}/routines.h")
  if(kind STREQUAL "bios")
    list(APPEND outputs "${dir}/bios_tables.c")
  else()
    list(APPEND outputs "${dir}/cart_tables.c" "${dir}/symbol_map.cpp")
  endif()
  set(args --image "${image}" --out "${dir}")
  if(files STREQUAL "AUTO")
    # The translator writes a routine file per 1,000 instructions, as many as the code fills;
    # one step compiles those it lists into one object.
    list(APPEND outputs "${dir}/routine_files.txt")
    _pelmarine_translated_c_flags(flags)
    add_custom_command(
      OUTPUT "${dir}/routines.a"
      COMMAND "${CMAKE_COMMAND}" "-DLIST=${dir}/routine_files.txt" "-DOUT=${dir}/routines.a"
              "-DCOMPILER=${CMAKE_C_COMPILER}" "-DLAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}" "-DFLAGS=${flags}"
              "-DARCHIVER=${CMAKE_AR}" "-DJOBS=${PELMARINE_ROUTINE_COMPILE_JOBS}"
              -P "${CMAKE_SOURCE_DIR}/cmake/CompileRoutines.cmake"
      DEPENDS "${dir}/routine_files.txt" "${CMAKE_SOURCE_DIR}/cmake/CompileRoutines.cmake"
      COMMENT "Compiling the translated routines of ${image}"
      VERBATIM)
    set(${objects_var} "${dir}/routines.a" PARENT_SCOPE)
  else()
    math(EXPR last "${files} - 1")
    foreach(i RANGE ${last})
      if(i LESS 10)
        set(i "0${i}")
      endif()
      list(APPEND outputs "${dir}/routines_${i}.c")
    endforeach()
    list(APPEND args --files ${files})
  endif()
  set(deps pelmarine_recompile "${image}")
  if(kind STREQUAL "bios")
    list(APPEND args --bios)
  else()
    list(APPEND args --record-frames ${record_frames})
    if(record_bios AND NOT record_frames EQUAL 0)
      list(APPEND args --record-bios "${record_bios}")
      list(APPEND deps "${record_bios}")
    endif()
  endif()
  if(config)
    list(APPEND args --config "${config}")
    list(APPEND deps "${config}")
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND pelmarine_recompile ${args}
    DEPENDS ${deps}
    COMMENT "Translating ${kind} image ${image}"
    VERBATIM)
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

function(pelmarine_translate_images target)
  cmake_parse_arguments(T "" "CART;CART_CONFIG;BIOS;BIOS_CONFIG;FILES;RECORD_FRAMES" "" ${ARGN})
  if(NOT T_FILES)
    set(T_FILES 4)
  endif()
  if(NOT DEFINED T_RECORD_FRAMES)
    set(T_RECORD_FRAMES ${PELMARINE_RECORD_FRAMES})
  endif()
  _pelmarine_runner_bios("${T_BIOS}" record_bios)
  if(record_bios)
    get_filename_component(record_bios "${record_bios}" ABSOLUTE)
  endif()
  set(stub_dir "${CMAKE_BINARY_DIR}/translated/${target}")
  set(srcs "")
  set(objects "")
  foreach(kind cart bios)
    string(TOUPPER ${kind} K)
    if(T_${K})
      get_filename_component(image "${T_${K}}" ABSOLUTE)
      set(config "")
      if(T_${K}_CONFIG)
        get_filename_component(config "${T_${K}_CONFIG}" ABSOLUTE)
      endif()
      _pelmarine_translate_one(${target} ${kind} "${image}" "${config}" ${T_FILES} ${T_RECORD_FRAMES}
                               "${record_bios}" outs objs)
      list(APPEND srcs ${outs})
      list(APPEND objects ${objs})
    else()
      if(kind STREQUAL "bios")
        set(table kBiosDispatchTable)
      else()
        set(table kDispatchTable)
      endif()
      set(stub "${stub_dir}/empty_${kind}_tables.c")
      file(WRITE "${stub}.in"
        "/* No ${kind} image was translated into this program: an empty table. */\n"
        "#include \"runtime/runtime_arm.h\"\n"
        "const DispatchEntry ${table}[1] = {{0u, 0, 0, 0, 0}};\n"
        "const size_t ${table}Len = 0u;\n")
      if(kind STREQUAL "cart")
        file(APPEND "${stub}.in"
          "const RamGuard kRamGuardTable[1] = {{0u, 0u, 0}};\n"
          "const size_t kRamGuardTableLen = 0u;\n")
      endif()
      configure_file("${stub}.in" "${stub}" COPYONLY)
      list(APPEND srcs "${stub}")
    endif()
  endforeach()
  set(lib ${target}_translated)
  add_library(${lib} OBJECT ${srcs})
  target_include_directories(${lib} PRIVATE "${CMAKE_SOURCE_DIR}/src")
  set_source_files_properties(${srcs} TARGET_DIRECTORY ${lib} PROPERTIES GENERATED TRUE)
  # Position independent as a program's own code (-fPIE above), not as a shared library's.
  set_target_properties(${lib} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${lib} PRIVATE ${PELMARINE_TRANSLATED_FLAGS})
  # A routine file declares only the routines it names: a name it missed is an error, not a call
  # through an implicit declaration.
  target_compile_options(${lib} PRIVATE $<$<COMPILE_LANGUAGE:C>:-Werror=implicit-function-declaration>)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${lib}>)
  if(PELMARINE_TRANSLATED_LINKER)
    target_link_options(${target} PRIVATE ${PELMARINE_TRANSLATED_LINKER})
  endif()
  if(objects)
    # Listed with the objects, after the tables that name every routine of the archive, so the
    # link takes each of its objects and resolves theirs from the libraries that follow.
    set_source_files_properties(${objects} TARGET_DIRECTORY ${target} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(${target} PRIVATE ${objects})
  endif()
endfunction()

# The digests a translated runner expects of its cartridge and of its translated BIOS, fixed when
# the build is configured. A runner given another BIOS runs that BIOS's code in the interpreter.
function(_pelmarine_runner_expects target cart bios)
  if(cart)
    get_filename_component(cart "${cart}" ABSOLUTE)
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${cart}")
    file(SHA1 "${cart}" sha1)
    target_compile_definitions(${target} PRIVATE PELMARINE_RUN_TRANSLATED_SHA1="${sha1}")
  endif()
  if(bios)
    get_filename_component(bios "${bios}" ABSOLUTE)
    file(SHA1 "${bios}" bios_sha1)
    target_compile_definitions(${target} PRIVATE PELMARINE_RUN_TRANSLATED_BIOS_SHA1="${bios_sha1}")
  endif()
endfunction()

# The BIOS a translated runner gets when none is named: the free replacement BIOS of the test
# data when it is there, so that interrupt entry and return and the waits run natively with it.
function(_pelmarine_runner_bios named out_var)
  set(bios "${named}")
  if(NOT bios AND EXISTS "${PELMARINE_TESTDATA_DIR}/bios/free_bios.bin")
    set(bios "${PELMARINE_TESTDATA_DIR}/bios/free_bios.bin")
  endif()
  set(${out_var} "${bios}" PARENT_SCOPE)
endfunction()

function(pelmarine_translated_runner name)
  cmake_parse_arguments(R "ANY_IMAGE" "CART;CART_CONFIG;BIOS;BIOS_CONFIG;FILES" "" ${ARGN})
  if(NOT R_CART)
    message(FATAL_ERROR "pelmarine_translated_runner(${name}) needs CART")
  endif()
  pelmarine_program(${name} "${CMAKE_SOURCE_DIR}/src/programs/pelmarine_run_main.cpp")
  _pelmarine_runner_bios("${R_BIOS}" bios)
  if(R_ANY_IMAGE)
    # A cartridge the build itself makes has no digest at configure time: the runner takes any image.
    _pelmarine_runner_expects(${name} "" "${bios}")
  else()
    _pelmarine_runner_expects(${name} "${R_CART}" "${bios}")
  endif()
  set(args CART "${R_CART}")
  foreach(v CART_CONFIG BIOS_CONFIG FILES)
    if(R_${v})
      list(APPEND args ${v} "${R_${v}}")
    endif()
  endforeach()
  if(bios)
    list(APPEND args BIOS "${bios}")
  endif()
  pelmarine_translate_images(${name} ${args})
endfunction()

# The player's images go into the game program, and PELMARINE_RUN_CART into the general runner,
# once every target is defined.
function(_pelmarine_translate_player_images)
  foreach(target TovikQuestRecomp pelmarine_run)
    set(prefix PELMARINE)
    if(target STREQUAL "pelmarine_run")
      set(prefix PELMARINE_RUN)
      if(NOT PELMARINE_RUN_CART)
        if(PELMARINE_RUN_BIOS)
          message(FATAL_ERROR "PELMARINE_RUN_BIOS needs PELMARINE_RUN_CART")
        endif()
        continue()
      endif()
    elseif(NOT PELMARINE_CART AND NOT PELMARINE_BIOS)
      continue()
    endif()
    set(args FILES ${PELMARINE_TRANSLATE_FILES})
    foreach(v CART CART_CONFIG BIOS BIOS_CONFIG)
      if(${prefix}_${v})
        list(APPEND args ${v} "${${prefix}_${v}}")
      endif()
    endforeach()
    if(target STREQUAL "pelmarine_run")
      _pelmarine_runner_bios("${PELMARINE_RUN_BIOS}" bios)
      if(bios AND NOT PELMARINE_RUN_BIOS)
        message(STATUS "pelmarine_run: no PELMARINE_RUN_BIOS named; translating the free BIOS ${bios}")
        list(APPEND args BIOS "${bios}")
      endif()
      _pelmarine_runner_expects(pelmarine_run "${PELMARINE_RUN_CART}" "${bios}")
    endif()
    pelmarine_translate_images(${target} ${args})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _pelmarine_translate_player_images)
