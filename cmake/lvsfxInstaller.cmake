# lvsfx_add_installer: a build target that packs a tree into an installer
# with lvsfx::lvpack, packed again whenever its inputs change.
#
#   lvsfx_add_installer(<name>
#     OUTPUT <file>              the installer (relative: to the current
#                                binary directory)
#     DIRECTORY <dir>            the tree, with setup.exe at its top
#                                (relative: to the current source directory,
#                                or, with DEPENDS, to the current binary
#                                directory, where the build makes the tree)
#     [DEPENDS <target|file>...] what makes or changes the tree, such as the
#                                target that builds setup.exe into it
#     [ICON <file.ico>]          lvpack create --icon
#     [VERSION_INFO <KEY=VALUE>...]  lvpack create --version-info, one each
#     [EXECUTION_LEVEL <level>]  lvpack create --execution-level
#     [STUB <file>]              another stub (default: lvsfx_STUB)
#     [OPTIONS <option>...]      further lvpack create options (--level 9, ...)
#     [EXCLUDE_FROM_ALL])        not built by default
#
# On every build the target looks at the tree (each entry's size and time,
# following symbolic links as lvpack does), the stub, the icon, lvpack
# itself and the command line; when any of them changed since the last
# pack, or DEPENDS brought something up to date, it packs anew. So
# changing, adding or removing a file is enough, also in a tree that the
# build itself fills. SOURCE_DATE_EPOCH in the build's environment gives
# reproducible installers.
set(_lvsfx_pack_script "${CMAKE_CURRENT_LIST_DIR}/lvsfxPack.cmake")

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
  # A tree that the build makes or changes lies in the build tree.
  set(directory_base "${CMAKE_CURRENT_SOURCE_DIR}")
  if(arg_DEPENDS)
    set(directory_base "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  get_filename_component(directory "${arg_DIRECTORY}" ABSOLUTE BASE_DIR "${directory_base}")
  set(stub "${lvsfx_STUB}")
  if(arg_STUB)
    get_filename_component(stub "${arg_STUB}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()

  set(lvpack "$<TARGET_FILE:lvsfx::lvpack>")
  set(command "${lvpack}" create -q -o "${output}")
  set(inputs "${lvpack}")
  if(stub)
    list(APPEND command --stub "${stub}")
    list(APPEND inputs "${stub}")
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

  # DEPENDS (targets or files) touch a stamp when they change; the stamp
  # is one of the inputs that the pack script compares.
  set(files "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.lvsfx")
  add_custom_command(OUTPUT "${files}.depends" COMMAND "${CMAKE_COMMAND}" -E touch "${files}.depends"
                     DEPENDS ${arg_DEPENDS} VERBATIM)
  list(APPEND inputs "${files}.depends")
  string(REPLACE ";" "|" inputs_arg "${inputs}")
  set(all ALL)
  if(arg_EXCLUDE_FROM_ALL)
    set(all "")
  endif()
  add_custom_target(${name} ${all}
    COMMAND "${CMAKE_COMMAND}" "-DLVSFX_NAME=${name}" "-DLVSFX_TREE=${directory}" "-DLVSFX_INPUTS=${inputs_arg}"
            "-DLVSFX_STATE=${files}.state" "-DLVSFX_OUTPUT=${output}" -P "${_lvsfx_pack_script}" -- ${command}
    DEPENDS "${files}.depends"
    BYPRODUCTS "${output}"
    VERBATIM)
endfunction()
