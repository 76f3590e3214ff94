# lvsfx_add_installer: a build target that packs a tree into an installer
# with lvsfx::lvpack, rebuilt whenever its inputs change.
#
#   lvsfx_add_installer(<name>
#     OUTPUT <file>              the installer (relative: to the current
#                                binary directory)
#     DIRECTORY <dir>            the tree, with setup.exe at its top
#                                (relative: to the current source directory)
#     [DEPENDS <target|file>...] what makes or changes the tree, such as the
#                                target that builds setup.exe into it
#     [ICON <file.ico>]          lvpack create --icon
#     [VERSION_INFO <KEY=VALUE>...]  lvpack create --version-info, one each
#     [EXECUTION_LEVEL <level>]  lvpack create --execution-level
#     [STUB <file>]              another stub (default: lvsfx_STUB)
#     [OPTIONS <option>...]      further lvpack create options (--level 9, ...)
#     [EXCLUDE_FROM_ALL])        not built by default
#
# Every file and folder below DIRECTORY is an input; the list is looked at
# again on each build, so that adding, changing or removing a file packs
# the installer anew. SOURCE_DATE_EPOCH in the build's environment gives
# reproducible installers.
function(lvsfx_add_installer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXCLUDE_FROM_ALL" "OUTPUT;DIRECTORY;ICON;EXECUTION_LEVEL;STUB"
                        "DEPENDS;VERSION_INFO;OPTIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "lvsfx_add_installer(${name}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_OUTPUT OR NOT arg_DIRECTORY)
    message(FATAL_ERROR "lvsfx_add_installer(${name}) needs OUTPUT <file> and DIRECTORY <dir>")
  endif()
  if(NOT TARGET lvsfx::lvpack)
    message(FATAL_ERROR "lvsfx_add_installer(${name}): lvsfx::lvpack is not defined; call find_package(lvsfx CONFIG) first")
  endif()
  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(directory "${arg_DIRECTORY}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(stub "${lvsfx_STUB}")
  if(arg_STUB)
    get_filename_component(stub "${arg_STUB}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()

  set(command lvsfx::lvpack create -q -o "${output}")
  set(inputs "${stub}")
  if(stub)
    list(APPEND command --stub "${stub}")
  endif()
  if(arg_ICON)
    get_filename_component(icon "${arg_ICON}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND command --icon "${icon}")
    list(APPEND inputs "${icon}")
  endif()
  foreach(entry IN LISTS arg_VERSION_INFO)
    list(APPEND command --version-info "${entry}")
  endforeach()
  if(arg_EXECUTION_LEVEL)
    list(APPEND command --execution-level "${arg_EXECUTION_LEVEL}")
  endif()
  list(APPEND command ${arg_OPTIONS} -- "${directory}")

  # The tree's entries, globbed anew before every build; the list itself
  # is written to a file that changes only when the list does, so that a
  # removed entry packs the installer anew as well.
  file(GLOB_RECURSE tree LIST_DIRECTORIES true CONFIGURE_DEPENDS "${directory}/*")
  list(SORT tree)
  set(tree_list "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.lvsfx-tree")
  string(REPLACE ";" "\n" tree_text "${tree}")
  file(CONFIGURE OUTPUT "${tree_list}" CONTENT "${tree_text}\n" @ONLY)

  add_custom_command(OUTPUT "${output}"
    COMMAND ${command}
    DEPENDS ${inputs} ${tree} "${tree_list}" "$<TARGET_FILE:lvsfx::lvpack>" ${arg_DEPENDS}
    COMMENT "Packing installer ${name}: ${arg_OUTPUT}"
    VERBATIM)
  if(arg_EXCLUDE_FROM_ALL)
    add_custom_target(${name} DEPENDS "${output}")
  else()
    add_custom_target(${name} ALL DEPENDS "${output}")
  endif()
endfunction()
