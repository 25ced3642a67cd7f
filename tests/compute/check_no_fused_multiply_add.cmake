# Checks that objects built from compute/ManyIntervals.cpp hold no fused
# multiply-add instruction: the file's own pragma keeps every product and
# sum rounded apart, whatever flags the build passes. Each object must hold
# the AVX-512 loop's code (zmm registers), so that a disassembly that missed
# it cannot pass.
#
#   cmake -DOBJDUMP=<objdump> "-DOBJECTS=<o1>;<o2>" -P check_no_fused_multiply_add.cmake
if(NOT OBJDUMP OR NOT OBJECTS)
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=... -DOBJECTS=... -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
set(checked 0)
foreach(object IN LISTS OBJECTS)
  if(NOT object MATCHES "ManyIntervals\\.cpp\\.o$")
    continue()
  endif()
  execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${object}"
                  OUTPUT_VARIABLE code RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJDUMP} could not read ${object}")
  endif()
  if(NOT code MATCHES "%zmm")
    message(FATAL_ERROR "${object} has no AVX-512 code: not the object of the grid's vector loops")
  endif()
  string(REGEX MATCHALL "[^\n]*\tv?f(n)?m(add|sub|addsub|subadd)[0-9]*[ps][sd][^\n]*" fused "${code}")
  if(fused)
    list(LENGTH fused count)
    list(GET fused 0 first)
    message(FATAL_ERROR "${object} holds ${count} fused multiply-add instructions, the first:\n${first}")
  endif()
  message(STATUS "${object}: no fused multiply-add")
  math(EXPR checked "${checked} + 1")
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no object of ManyIntervals.cpp among: ${OBJECTS}")
endif()
