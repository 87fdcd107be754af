# Writes the translation configuration of the guest program rec_discovery from its symbols:
# the routines that discovery cannot reach by itself (an ARM switch that loads PC from its table,
# a routine reached only through a table of code pointers).
#   cmake -DNM=<nm> -DELF=<elf> -DOUT=<toml> -P rec_discovery_config.cmake
execute_process(COMMAND "${NM}" "${ELF}" OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read the symbols of ${ELF}")
endif()
foreach(name arm_switch als_table pt_b)
  string(REGEX MATCH "([0-9a-f]+) [Tt] ${name}\n" m "${syms}")
  if(NOT m)
    message(FATAL_ERROR "symbol ${name} missing in ${ELF}")
  endif()
  set(${name} "0x${CMAKE_MATCH_1}")
endforeach()
math(EXPR pt_b "${pt_b} & ~1" OUTPUT_FORMAT HEXADECIMAL)
file(WRITE "${OUT}.tmp"
  "# Generated from rec_discovery.elf\n"
  "[[extra_func]]\naddr = ${arm_switch}\nmode = \"arm\"\n\n"
  "[[jump_table]]\naddr = ${als_table}\nstride = 4\ncount = 3\nformat = \"abs32\"\nentries_mode = \"arm\"\n\n"
  "[[extra_func]]\naddr = ${pt_b}\nmode = \"thumb\"\n")
file(RENAME "${OUT}.tmp" "${OUT}")
