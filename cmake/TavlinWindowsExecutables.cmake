# Every Windows executable of the project is linked Terminal-Server-aware
# (mingw's linker does not set the flag by itself), whoever adds it: the
# option applies to each executable target of the directories below.
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:--tsaware>)

# tavlin_check_windows_executables(): a test that reads the PE headers of
# every executable target of the project, once they are built, and fails
# for one without the flag. Call it after the last add_subdirectory.
function(tavlin_check_windows_executables)
  set(executables "")
  set(directories ${CMAKE_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        string(APPEND executables "$<TARGET_FILE:${target}>\n")
      endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
  endwhile()
  set(list_file ${CMAKE_BINARY_DIR}/windows-executables.txt)
  file(GENERATE OUTPUT ${list_file} CONTENT "${executables}")
  add_test(NAME windows.executables_terminal_server_aware
           COMMAND ${CMAKE_COMMAND} -DEXECUTABLES=${list_file}
                   -P ${CMAKE_SOURCE_DIR}/cmake/CheckTerminalServerAware.cmake)
endfunction()
