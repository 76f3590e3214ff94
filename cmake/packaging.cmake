# Installing and packaging the packer for installer authors (native build):
#   the manual page lvpack(1), made from docs/lvpack.1.in with the version;
#   the CMake package (lib/cmake/lvsfx/): lvsfx::lvpack, lvsfx_STUB and
#     lvsfx_add_installer(), and the mingw toolchain file;
#   the Debian package, cpack -G DEB: lvsfx_<version>_amd64.deb with the
#     above, lvpack, share/lvsfx/lvsfx.exe, the copyright and the changelog.
# lvpack and the stub are installed by tools/CMakeLists.txt.
include(CMakePackageConfigHelpers)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(LV_DOC_DIR share/doc/lvsfx)
set(LV_CMAKE_DIR lib/cmake/lvsfx)
set(LV_STUB_INSTALL_PATH share/lvsfx/lvsfx.exe)

# Debian keeps manual pages and changelogs compressed with gzip -9n (no
# name or time inside, so the bytes stay the same from build to build).
find_program(LV_GZIP gzip REQUIRED)
function(lv_gzipped_file input output)
  add_custom_command(OUTPUT ${output} COMMAND ${LV_GZIP} -9nc ${input} > ${output} DEPENDS ${input}
                     COMMENT "Compressing ${output}")
endfunction()
configure_file(${CMAKE_SOURCE_DIR}/docs/lvpack.1.in ${CMAKE_BINARY_DIR}/lvpack.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
lv_gzipped_file(${CMAKE_BINARY_DIR}/lvpack.1 ${CMAKE_BINARY_DIR}/packaging/lvpack.1.gz)
lv_gzipped_file(${CMAKE_BINARY_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_target(lvpack_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/lvpack.1.gz
                                          ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

install(FILES ${CMAKE_BINARY_DIR}/packaging/lvpack.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
              ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${LV_DOC_DIR})

# The CMake package. The version file ignores the pointer size: a project
# that cross-builds 32-bit Windows programs uses the host's lvpack.
install(EXPORT lvsfxTargets NAMESPACE lvsfx:: DESTINATION ${LV_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/lvsfxConfig.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/lvsfxConfig.cmake INSTALL_DESTINATION ${LV_CMAKE_DIR}
  PATH_VARS LV_STUB_INSTALL_PATH)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/lvsfxConfigVersion.cmake
  COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
# The mingw toolchain file goes beside it, for projects that build their
# own setup.exe (-DCMAKE_TOOLCHAIN_FILE=<prefix>/lib/cmake/lvsfx/mingw-i686.cmake).
install(FILES ${CMAKE_BINARY_DIR}/packaging/lvsfxConfig.cmake ${CMAKE_BINARY_DIR}/packaging/lvsfxConfigVersion.cmake
              ${CMAKE_SOURCE_DIR}/cmake/lvsfxInstaller.cmake ${CMAKE_SOURCE_DIR}/cmake/lvsfxPack.cmake
              ${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
        DESTINATION ${LV_CMAKE_DIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lvsfx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "lvsfx developers")
set(CPACK_PACKAGE_CONTACT "lvsfx developers <dev@lvsfx.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting installer stub for 32-bit Windows, and its packer")
# cpack puts the summary in front as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "lvpack packs a directory tree into a Windows installer: a small stub
(lvsfx.exe) followed by an LZMA and BCJ2 coded archive of the tree. When
the installer is started, the stub unpacks the tree into a fresh
temporary directory, runs setup.exe from there and removes the directory
afterwards. lvpack also lists, tests and extracts installers.
.
The package holds lvpack, the stub and a CMake package whose
lvsfx_add_installer() builds installers as part of a project's build.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# A package without the stub could build no installer: the Win32 build
# (build/win32) must have been built before cpack runs.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/check_package_contents.cmake)
include(CPack)
