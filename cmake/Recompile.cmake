# Build integration of the recompiler: translate guest images at build time and link the
# translated routines, dispatch tables and symbol map into an executable.
#
#   pelmarine_translate_images(<target>
#       [CART <cartridge.gba> [CART_CONFIG <toml>]]
#       [BIOS <bios.bin> [BIOS_CONFIG <toml>]]
#       [FILES <n>])
#
# One call per target. The target gets both dispatch tables: the translated ones, and an empty
# table for an image kind that was not given. FILES (default 4) is the number of routine files
# per image, compiled in parallel.
#
# A player builds the game from their own images with these cache variables:
#   PELMARINE_CART, PELMARINE_CART_CONFIG, PELMARINE_BIOS, PELMARINE_BIOS_CONFIG,
#   PELMARINE_TRANSLATE_FILES
# With none given, the program's tables stay empty and everything runs through the interpreter.

set(PELMARINE_CART "" CACHE FILEPATH "Cartridge image to translate into the game program")
set(PELMARINE_CART_CONFIG "" CACHE FILEPATH "Translation configuration of the cartridge (TOML)")
set(PELMARINE_BIOS "" CACHE FILEPATH "BIOS image to translate into the game program")
set(PELMARINE_BIOS_CONFIG "" CACHE FILEPATH "Translation configuration of the BIOS (TOML)")
set(PELMARINE_TRANSLATE_FILES 16 CACHE STRING "Routine files per translated image")
set(PELMARINE_GAME_TARGET TovikQuestRecomp CACHE STRING "Program that gets the player's translation")

# Translated C: optimised so that dispatch tail calls stay sibling calls, with unwind tables
# because the runtime may unwind through translated frames. Not sanitised: it is mechanical text
# and instrumentation would break the flat tail-call chains.
set(PELMARINE_TRANSLATED_FLAGS -O2 -foptimize-sibling-calls -funwind-tables -fno-sanitize=all
    -Wno-unused-label -Wno-unused-variable -Wno-unused-but-set-variable)

function(_pelmarine_translate_one target kind image config files out_var)
  set(dir "${CMAKE_BINARY_DIR}/translated/${target}/${kind}")
  set(outputs "${dir}/routines.h")
  math(EXPR last "${files} - 1")
  foreach(i RANGE ${last})
    if(i LESS 10)
      set(i "0${i}")
    endif()
    list(APPEND outputs "${dir}/routines_${i}.c")
  endforeach()
  set(args --image "${image}" --out "${dir}" --files ${files})
  set(deps pelmarine_recompile "${image}")
  if(kind STREQUAL "bios")
    list(APPEND outputs "${dir}/bios_tables.c")
    list(APPEND args --bios)
  else()
    list(APPEND outputs "${dir}/cart_tables.c" "${dir}/symbol_map.cpp")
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
  cmake_parse_arguments(T "" "CART;CART_CONFIG;BIOS;BIOS_CONFIG;FILES" "" ${ARGN})
  if(NOT T_FILES)
    set(T_FILES 4)
  endif()
  set(stub_dir "${CMAKE_BINARY_DIR}/translated/${target}")
  set(srcs "")
  foreach(kind cart bios)
    string(TOUPPER ${kind} K)
    if(T_${K})
      get_filename_component(image "${T_${K}}" ABSOLUTE)
      set(config "")
      if(T_${K}_CONFIG)
        get_filename_component(config "${T_${K}_CONFIG}" ABSOLUTE)
      endif()
      _pelmarine_translate_one(${target} ${kind} "${image}" "${config}" ${T_FILES} outs)
      list(APPEND srcs ${outs})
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
      configure_file("${stub}.in" "${stub}" COPYONLY)
      list(APPEND srcs "${stub}")
    endif()
  endforeach()
  set(lib ${target}_translated)
  add_library(${lib} OBJECT ${srcs})
  target_include_directories(${lib} PRIVATE "${CMAKE_SOURCE_DIR}/src")
  set_source_files_properties(${srcs} TARGET_DIRECTORY ${lib} PROPERTIES GENERATED TRUE)
  target_compile_options(${lib} PRIVATE ${PELMARINE_TRANSLATED_FLAGS})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${lib}>)
endfunction()

# The player's images go into the game program once every target is defined.
function(_pelmarine_translate_player_images)
  if(NOT PELMARINE_CART AND NOT PELMARINE_BIOS)
    return()
  endif()
  if(NOT TARGET ${PELMARINE_GAME_TARGET})
    message(WARNING "PELMARINE_CART/PELMARINE_BIOS given but there is no target ${PELMARINE_GAME_TARGET}")
    return()
  endif()
  set(args FILES ${PELMARINE_TRANSLATE_FILES})
  foreach(v CART CART_CONFIG BIOS BIOS_CONFIG)
    if(PELMARINE_${v})
      list(APPEND args ${v} "${PELMARINE_${v}}")
    endif()
  endforeach()
  pelmarine_translate_images(${PELMARINE_GAME_TARGET} ${args})
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _pelmarine_translate_player_images)
