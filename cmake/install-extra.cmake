# The commands q-vel and q-velmax on the PATH: each runs its program in the folder it is
# started in, its own files backed by the installed program folder (see data/q-vel-command.in). The way from the command's folder to the
# program folder is written into it relative, so that an install under another prefix
# (cmake --install --prefix, DESTDIR) works as well.
foreach(dir QVEL_INSTALL_DIR CMAKE_INSTALL_BINDIR)
  if(IS_ABSOLUTE "${${dir}}")
    set(${dir}_FULL "${${dir}}")
  else()
    set(${dir}_FULL "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
file(RELATIVE_PATH QVEL_FOLDER_FROM_BIN "${CMAKE_INSTALL_BINDIR_FULL}" "${QVEL_INSTALL_DIR_FULL}")
if(QVEL_FOLDER_FROM_BIN STREQUAL "")
  set(QVEL_FOLDER_FROM_BIN ".")
endif()

foreach(QVEL_PROGRAM q-vel q-velmax)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/data/q-vel-command.in
                 ${CMAKE_CURRENT_BINARY_DIR}/commands/${QVEL_PROGRAM} @ONLY)
  install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/commands/${QVEL_PROGRAM} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
