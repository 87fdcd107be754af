# Compiles the routine files of one translated image, as many at a time as the machine has
# processors, into one thin archive (an index of the objects where they lie, which costs nothing to
# write; the link takes every object, because the dispatch table names every routine). The translation decides how many routine files the code
# fills (one per 1,000 instructions), which the build cannot know when it is configured, so one
# build step compiles whatever the translation wrote, and a small image compiles one file.
#
#   cmake -DLIST=<routine_files.txt> -DOUT=<routines.a> -DCOMPILER=<cc> [-DLAUNCHER=<ccache>]
#         -DFLAGS=<;-list> -DARCHIVER=<ar> -DJOBS=<n> -P CompileRoutines.cmake
#
# LIST names one routine file per line (its name, a space and the digest of its text), beside it.
#
# The step starts JOBS workers (this script again, with WORKER set), and each takes the next file
# nobody has taken yet from one queue, largest first: a processor that finishes early takes more
# files instead of waiting for the slowest compile of a batch, and the last compiles to start are
# the shortest, so no long one is left to run alone at the end.

cmake_policy(VERSION 3.25)

# One worker: takes files from QUEUE (one source per line) in turn until none is left. The next
# line to take is the number in NEXT, read and advanced under LOCK. SETTINGS holds the compiler,
# its launcher and its flags, and these three names.
function(_compile_routines_worker)
  include("${SETTINGS}")
  file(STRINGS "${QUEUE}" queue)
  list(LENGTH queue total)
  while(TRUE)
    file(LOCK "${LOCK}" GUARD FUNCTION TIMEOUT 3600 RESULT_VARIABLE locked)
    if(NOT locked EQUAL 0)
      message(FATAL_ERROR "cannot lock ${LOCK}: ${locked}")
    endif()
    file(READ "${NEXT}" next)
    string(STRIP "${next}" next)
    if(next LESS total AND NOT EXISTS "${NEXT}.failed")
      math(EXPR after "${next} + 1")
      file(WRITE "${NEXT}" "${after}")
    else()
      set(next -1)
    endif()
    file(LOCK "${LOCK}" RELEASE)
    if(next LESS 0)
      return()
    endif()
    list(GET queue ${next} src)
    string(REGEX REPLACE "\\.c$" ".o" obj "${src}")
    execute_process(COMMAND ${LAUNCHER} ${COMPILER} ${FLAGS} -c "${src}" -o "${obj}" RESULT_VARIABLE r)
    if(NOT r EQUAL 0)
      # The other workers start no further file: the build has failed anyway.
      file(WRITE "${NEXT}.failed" "${src}\n")
      message(FATAL_ERROR "compiling ${src} failed (${r})")
    endif()
  endwhile()
endfunction()

if(WORKER)
  _compile_routines_worker()
  return()
endif()

get_filename_component(dir "${LIST}" DIRECTORY)
file(STRINGS "${LIST}" lines)
set(keyed "")
set(objects "")
foreach(line ${lines})
  string(REGEX REPLACE " .*" "" name "${line}")
  set(src "${dir}/${name}")
  string(REGEX REPLACE "\\.c$" ".o" obj "${src}")
  list(APPEND objects "${obj}")
  # The compile of a routine file takes about as long as its text is long.
  file(SIZE "${src}" size)
  string(LENGTH "${size}" digits)
  math(EXPR pad "12 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  list(APPEND keyed "${zeros}${size} ${src}")
endforeach()
if(NOT objects)
  message(FATAL_ERROR "${LIST} names no routine file")
endif()
list(SORT keyed ORDER DESCENDING)
set(queue "")
foreach(k ${keyed})
  string(REGEX REPLACE "^[0-9]+ " "" src "${k}")
  string(APPEND queue "${src}\n")
endforeach()
set(QUEUE "${OUT}.queue")
set(NEXT "${OUT}.next")
set(LOCK "${OUT}.lock")
set(SETTINGS "${OUT}.settings.cmake")
file(WRITE "${QUEUE}" "${queue}")
file(WRITE "${NEXT}" "0")
file(REMOVE "${NEXT}.failed")
# The flags go to the workers in a file: a list does not survive as one argument of a command
# that is itself an element of a list.
set(settings "")
foreach(v COMPILER LAUNCHER FLAGS QUEUE NEXT LOCK)
  string(APPEND settings "set(${v} [==[${${v}}]==])\n")
endforeach()
file(WRITE "${SETTINGS}" "${settings}")

list(LENGTH objects total)
if(NOT JOBS OR JOBS LESS 1)
  set(JOBS 1)
endif()
if(JOBS GREATER total)
  set(JOBS ${total})
endif()
# The commands of one execute_process run at the same time (as a pipeline whose pipes the
# workers and the compiler leave unused); their results come back in order.
set(commands "")
foreach(k RANGE 1 ${JOBS})
  list(APPEND commands COMMAND "${CMAKE_COMMAND}" -DWORKER=1 "-DSETTINGS=${SETTINGS}" -P "${CMAKE_CURRENT_LIST_FILE}")
endforeach()
execute_process(${commands} RESULTS_VARIABLE results)
set(scratch "${QUEUE}" "${NEXT}" "${NEXT}.failed" "${LOCK}" "${SETTINGS}")
foreach(r ${results})
  if(NOT r EQUAL 0)
    set(failed "a worker (${r})")
    if(EXISTS "${NEXT}.failed")
      file(READ "${NEXT}.failed" failed)
      string(STRIP "${failed}" failed)
    endif()
    file(REMOVE ${scratch})
    message(FATAL_ERROR "compiling the routine files failed: ${failed}")
  endif()
endforeach()
file(REMOVE ${scratch})

# Joining the objects into one relocatable object instead would copy all of them (a 200,000
# instruction image: 270 MB, two seconds) for the link to read once more.
file(REMOVE "${OUT}.tmp")
execute_process(COMMAND ${ARCHIVER} qcsT "${OUT}.tmp" ${objects} RESULT_VARIABLE r)
if(NOT r EQUAL 0)
  message(FATAL_ERROR "indexing the routine objects in ${OUT} failed (${r})")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
