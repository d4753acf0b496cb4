# Installs the build into PREFIX afresh; when PROGRAM is not the installed
# projmk (the stand-in build), it is put in its place.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} failed: ${status}")
endif()
set(installed "${PREFIX}/${BIN_DIR}/projmk")
if(NOT EXISTS "${installed}")
  file(COPY_FILE "${PROGRAM}" "${installed}")
  file(CHMOD "${installed}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
foreach(needed "${installed}" "${PREFIX}/${BIN_DIR}/tlx" "${PREFIX}/registry.reg" "${PREFIX}/resources/forms/forms/proj_create.ui"
               "${PREFIX}/resources/messages/english/tlx2dfmes.msg" "${PREFIX}/qdl/lib/libhvqdl6.so" "${PREFIX}/qdl/lib/libhvqdlfm6.so")
  if(NOT EXISTS "${needed}")
    message(FATAL_ERROR "the installed product lacks ${needed}")
  endif()
endforeach()
