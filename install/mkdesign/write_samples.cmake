# Install-time step: the sample files that name installed folders, written
# with the final prefix (DESTDIR is honoured by file(INSTALL)).
get_filename_component(TLX_PREFIX "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)

configure_file("${MKDESIGN_SOURCE}/ntparams.dat.in" "${MKDESIGN_STAGE}/ntparams.dat" @ONLY NEWLINE_STYLE UNIX)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${MKDESIGN_BIN_DIR}" TYPE FILE
     FILES "${MKDESIGN_STAGE}/ntparams.dat")

foreach(GPO_PROJECT IN LISTS MKDESIGN_PROJECTS)
  configure_file("${MKDESIGN_SOURCE}/project.gpr.in" "${MKDESIGN_STAGE}/${GPO_PROJECT}.gpr" @ONLY
                 NEWLINE_STYLE UNIX)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/gpr" TYPE FILE FILES "${MKDESIGN_STAGE}/${GPO_PROJECT}.gpr")
endforeach()
