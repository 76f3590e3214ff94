# Run by cpack before it builds the package: every file the package must
# hold is in the staged tree (the Win32 stub is installed only when its
# separate build exists).
file(GLOB_RECURSE staged RELATIVE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(required bin/lvpack share/lvsfx/lvsfx.exe share/man/man1/lvpack.1.gz lib/cmake/lvsfx/lvsfxConfig.cmake)
  set(found FALSE)
  foreach(path IN LISTS staged)
    if(path MATCHES "(^|/)${required}$")
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "the package would lack ${required}; build build/win32 (scripts/build.sh) before cpack")
  endif()
endforeach()
