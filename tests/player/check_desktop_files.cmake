# Checks the installed desktop files: the menu entry opens files with %F and names
# both MIME types, and the MIME package maps ".264" and ".cv1" to them once
# update-mime-database has read it.
#   cmake -DSOURCE=<player/resources> -DWORK=<folder> -P check_desktop_files.cmake
file(READ ${SOURCE}/lumo-player.desktop entry)
foreach(line "Exec=lumo_player %F" "MimeType=video/x-lumo-264;video/x-lumo-cv1;" "Icon=lumo-player")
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
file(READ ${WORK}/globs2 globs)
foreach(glob "video/x-lumo-264:*.264" "video/x-lumo-cv1:*.cv1")
  string(FIND "${globs}" "${glob}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the MIME database lacks ${glob}")
  endif()
endforeach()
file(READ ${WORK}/magic magic HEX)
string(FIND "${magic}" "4c554d4f4156461a" at)  # "LUMOAVF" 0x1A
if(at EQUAL -1)
  message(FATAL_ERROR "the MIME database lacks the container's magic")
endif()
