# Compiles the routine files of one translated image into one relocatable object, as many at a
# time as the machine has processors. The translation decides how many routine files the code
# fills (one per 1,000 instructions), which the build cannot know when it is configured, so one
# build step compiles whatever the translation wrote, and a small image compiles one file.
#
#   cmake -DLIST=<routine_files.txt> -DOUT=<routines.o> -DCOMPILER=<cc> [-DLAUNCHER=<ccache>]
#         -DFLAGS=<;-list> -DLINKER=<ld> -DJOBS=<n> -P CompileRoutines.cmake
#
# LIST names one routine file per line (its name, a space and the digest of its text), beside it.
get_filename_component(dir "${LIST}" DIRECTORY)
file(STRINGS "${LIST}" lines)
set(sources "")
foreach(line ${lines})
  string(REGEX REPLACE " .*" "" name "${line}")
  list(APPEND sources "${dir}/${name}")
endforeach()
if(NOT sources)
  message(FATAL_ERROR "${LIST} names no routine file")
endif()
if(NOT JOBS OR JOBS LESS 1)
  set(JOBS 1)
endif()

set(objects "")
set(batch "")
set(count 0)
list(LENGTH sources total)
foreach(src ${sources})
  string(REGEX REPLACE "\\.c$" ".o" obj "${src}")
  list(APPEND objects "${obj}")
  list(APPEND batch "${src}")
  math(EXPR count "${count} + 1")
  list(LENGTH batch in_batch)
  if(in_batch EQUAL JOBS OR count EQUAL total)
    # The commands of one execute_process run at the same time (as a pipeline whose pipes the
    # compiler leaves unused); their results come back in order.
    set(commands "")
    foreach(s ${batch})
      string(REGEX REPLACE "\\.c$" ".o" o "${s}")
      list(APPEND commands COMMAND ${LAUNCHER} ${COMPILER} ${FLAGS} -c "${s}" -o "${o}")
    endforeach()
    execute_process(${commands} RESULTS_VARIABLE results)
    set(k 0)
    foreach(r ${results})
      list(GET batch ${k} s)
      if(NOT r EQUAL 0)
        message(FATAL_ERROR "compiling ${s} failed (${r})")
      endif()
      math(EXPR k "${k} + 1")
    endforeach()
    set(batch "")
  endif()
endforeach()

execute_process(COMMAND ${LINKER} -r -o "${OUT}.tmp" ${objects} RESULT_VARIABLE r)
if(NOT r EQUAL 0)
  message(FATAL_ERROR "joining the routine objects into ${OUT} failed (${r})")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
