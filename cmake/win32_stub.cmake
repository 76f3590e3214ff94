# The Win32 stub: lvsfx.exe, a PE32 i686 GUI program with its own entry
# point and no C or C++ run-time. It imports kernel32 and user32 only, the
# KnownDLLs that Windows always takes from its system directory (the common
# controls and advapi32 are loaded from there by full path at run time); the
# few run-time pieces the compiler needs come from sfx/win32_runtime.cpp
# and libgcc.
add_executable(lvsfx WIN32 sfx/entry.cpp sfx/win32_runtime.cpp)
target_compile_options(lvsfx PRIVATE ${LV_STUB_FLAGS})
set_source_files_properties(sfx/win32_runtime.cpp PROPERTIES
  COMPILE_OPTIONS "-ffreestanding;-fno-builtin;-fno-tree-loop-distribute-patterns")
# The stub's layers; the platform layer brings the system libraries that
# its references need, last on the line.
target_link_libraries(lvsfx PRIVATE lv_sfx)
target_link_options(lvsfx PRIVATE
  -nostdlib -nostartfiles -static-libgcc
  -Wl,-e,_StubEntry -Wl,--subsystem,windows
  # Checked where the code is made, at link time (see the stub flags).
  -Werror=frame-larger-than=4000
  -Wl,--gc-sections -s
  # No link time in the header: the same sources give the same bytes.
  -Wl,--no-insert-timestamp
  # Three sections (code with read-only data and imports, zero-filled
  # state, relocations): cmake/win32_stub.ld says why.
  -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/win32_stub.ld)
set_property(TARGET lvsfx APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/win32_stub.ld)
set_target_properties(lvsfx PROPERTIES
  OUTPUT_NAME lvsfx
  SUFFIX .exe
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The headers then fit 512 bytes, with room for the resource section,
# once the linker's DOS program behind the MZ header is gone.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(TARGET lvsfx POST_BUILD
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/compact_pe_headers.py $<TARGET_FILE:lvsfx>
  COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:lvsfx> -P ${CMAKE_SOURCE_DIR}/cmake/print_file_size.cmake
  VERBATIM)
