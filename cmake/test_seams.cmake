# lvsfx_seams: the stub built a second time with the platform layer's test
# seams (platform/test_seams.h: LV_SEAM in the environment makes the first
# start report that elevation is needed, the elevated start declined, or
# the window station invisible). Only the tests run it; it is never
# installed, and the shipped lvsfx has none of the seam code. The sources
# of every layer are compiled again, as one library, with LV_TEST_SEAMS
# and the stub's flags.
add_library(lvcore_seams STATIC ${LV_CORE_SOURCES})
target_include_directories(lvcore_seams PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(lvcore_seams PRIVATE ${LV_STUB_FLAGS})
target_compile_definitions(lvcore_seams PRIVATE LV_TEST_SEAMS)
if(LV_WIN32)
  add_executable(lvsfx_seams WIN32 sfx/entry.cpp sfx/win32_runtime.cpp)
  get_target_property(stub_link_options lvsfx LINK_OPTIONS)
  target_link_options(lvsfx_seams PRIVATE ${stub_link_options})
  target_link_libraries(lvsfx_seams PRIVATE lvcore_seams -luser32 -lkernel32 -lgcc)
  set_target_properties(lvsfx_seams PROPERTIES SUFFIX .exe)
  add_custom_command(TARGET lvsfx_seams POST_BUILD
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/compact_pe_headers.py $<TARGET_FILE:lvsfx_seams>
    VERBATIM)
else()
  add_executable(lvsfx_seams sfx/entry.cpp)
  target_link_libraries(lvsfx_seams PRIVATE lvcore_seams)
endif()
target_compile_options(lvsfx_seams PRIVATE $<TARGET_PROPERTY:lvsfx,COMPILE_OPTIONS>)
set_target_properties(lvsfx_seams PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
