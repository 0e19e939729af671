# The program's icons and the Windows resources of the app executable.
#
# assets/make_icons.py draws the icons when the project is built (assets/
# CMakeLists.txt runs it into <build>/assets). The tray loads "tray.ico" and
# "tray-warning.ico" from the directory of its executable:
#
#   tavlin_place_tray_icons(<target>)   copies both beside the target's executable
#   tavlin_add_app_resources(<target>)  links the application icon and the
#                                       application manifest into a Windows executable

# Debian's Python, never one that happens to come first on PATH.
set(TAVLIN_PYTHON /usr/bin/python3 CACHE FILEPATH "Python 3 interpreter that draws the icons")
if(NOT EXISTS "${TAVLIN_PYTHON}")
  message(FATAL_ERROR "TAVLIN_PYTHON (${TAVLIN_PYTHON}) does not exist; scripts/install-deps installs python3")
endif()

set(TAVLIN_ICONS_DIR ${PROJECT_BINARY_DIR}/assets)
set(TAVLIN_TRAY_ICON_FILES ${TAVLIN_ICONS_DIR}/tray.ico ${TAVLIN_ICONS_DIR}/tray-warning.ico)
set(TAVLIN_APP_ICON_FILE ${TAVLIN_ICONS_DIR}/app.ico)

function(tavlin_place_tray_icons target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(placed ${dir}/tray.ico ${dir}/tray-warning.ico)
  add_custom_command(OUTPUT ${placed}
    COMMAND ${CMAKE_COMMAND} -E copy ${TAVLIN_TRAY_ICON_FILES} ${dir}
    DEPENDS ${TAVLIN_TRAY_ICON_FILES}
    COMMENT "Placing the tray icons beside ${target}"
    VERBATIM)
  add_custom_target(${target}_tray_icons DEPENDS ${placed})
  add_dependencies(${target}_tray_icons tavlin_icons)
  add_dependencies(${target} ${target}_tray_icons)
endfunction()

function(tavlin_add_app_resources target)
  if(NOT TAVLIN_PLATFORM STREQUAL "windows")
    message(FATAL_ERROR "tavlin_add_app_resources: Windows executables only")
  endif()
  target_link_libraries(${target} PRIVATE tavlin_app_resources)
endfunction()
