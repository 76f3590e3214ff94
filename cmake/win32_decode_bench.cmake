# lvsfx-decode: the Win32 stub's decoding alone, for bench/unpack_floor.sh
# (bench/wine_decode.cpp). Built from the stub's own libraries with the
# stub's flags and link options, so that under Wine it decodes as the
# stub does; never installed.
add_executable(lvsfx-decode WIN32 bench/wine_decode.cpp sfx/win32_runtime.cpp)
target_compile_options(lvsfx-decode PRIVATE ${LV_STUB_FLAGS})
get_target_property(stub_link_options lvsfx LINK_OPTIONS)
target_link_options(lvsfx-decode PRIVATE ${stub_link_options})
target_link_libraries(lvsfx-decode PRIVATE lv_sfx -lkernel32 -lgcc)
set_target_properties(lvsfx-decode PROPERTIES SUFFIX .exe RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
