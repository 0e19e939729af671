# cmake -DEXECUTABLES=<file listing one executable a line> -P CheckTerminalServerAware.cmake
# Fails unless every listed PE32+ executable has
# IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE (0x8000) in its optional
# header's DllCharacteristics.

# The little-endian number of `count` bytes at byte `offset` of a hex dump.
function(read_le hex offset count out)
  set(value "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    math(EXPR at "(${offset} + ${i}) * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    string(PREPEND value "${byte}")
  endforeach()
  math(EXPR value "0x${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# Sets `problem` to what keeps `exe` from passing, or to nothing.
function(check_executable exe problem)
  set(${problem} "" PARENT_SCOPE)
  if(NOT EXISTS "${exe}")
    set(${problem} "not built" PARENT_SCOPE)
    return()
  endif()
  file(READ "${exe}" dos LIMIT 64 HEX)
  string(LENGTH "${dos}" length)
  if(length LESS 128 OR NOT dos MATCHES "^4d5a")
    set(${problem} "no DOS header" PARENT_SCOPE)
    return()
  endif()
  read_le("${dos}" 60 4 pe_offset)  # e_lfanew
  # The signature, the 20-byte file header and the optional header up to
  # and including DllCharacteristics (offset 70).
  file(READ "${exe}" pe OFFSET ${pe_offset} LIMIT 96 HEX)
  string(LENGTH "${pe}" length)
  if(length LESS 192 OR NOT pe MATCHES "^50450000")
    set(${problem} "no PE header" PARENT_SCOPE)
    return()
  endif()
  read_le("${pe}" 24 2 magic)
  if(NOT magic EQUAL 523)  # 0x20b, PE32+
    set(${problem} "not a PE32+ image" PARENT_SCOPE)
    return()
  endif()
  read_le("${pe}" 94 2 characteristics)
  math(EXPR aware "${characteristics} & 0x8000")
  if(aware EQUAL 0)
    set(${problem} "not marked Terminal-Server-aware" PARENT_SCOPE)
  endif()
endfunction()

file(STRINGS "${EXECUTABLES}" executables)
if(NOT executables)
  message(FATAL_ERROR "no executable listed in ${EXECUTABLES}")
endif()
set(failures 0)
foreach(exe IN LISTS executables)
  check_executable("${exe}" problem)
  if(problem)
    message(SEND_ERROR "${exe}: ${problem}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "${exe}: Terminal-Server-aware")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} executable(s) without the Terminal-Server-aware flag")
endif()
