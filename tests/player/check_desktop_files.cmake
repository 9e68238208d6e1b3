# Checks the installed desktop files: the menu entry opens files with %F and names
# the recordings' MIME type, and the MIME package, once update-mime-database has read
# it, tells a recording by the container's header and claims no file by its name.
#   cmake -DSOURCE=<player/resources> -DWORK=<folder> -P check_desktop_files.cmake
file(READ ${SOURCE}/lumo-player.desktop entry)
foreach(line "Exec=lumo_player %F" "MimeType=video/x-lumo-recording;" "Icon=lumo-player")
  string(FIND "${entry}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "lumo-player.desktop lacks \"${line}\"")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/packages)
configure_file(${SOURCE}/lumo-player-mime.xml ${WORK}/packages/lumo-player.xml COPYONLY)
execute_process(COMMAND update-mime-database ${WORK} RESULT_VARIABLE result ERROR_VARIABLE errors)
# It notes that the folder is not on the search path; anything else is a fault.
if(NOT result EQUAL 0 OR errors MATCHES "rror|nvalid|nknown")
  message(FATAL_ERROR "update-mime-database: ${result} ${errors}")
endif()
file(READ ${WORK}/types types)
string(FIND "${types}" "video/x-lumo-recording" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the MIME database lacks video/x-lumo-recording")
endif()
# A raw stream named .264 is not claimed: no glob names the recordings' type.
if(EXISTS ${WORK}/globs2)
  file(READ ${WORK}/globs2 globs)
  string(FIND "${globs}" "x-lumo" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the MIME database claims files by name: ${globs}")
  endif()
endif()
file(READ ${WORK}/magic magic HEX)
string(FIND "${magic}" "4c554d4f4156461a" at)  # "LUMOAVF" 0x1A
if(at EQUAL -1)
  message(FATAL_ERROR "the MIME database lacks the container's magic")
endif()
