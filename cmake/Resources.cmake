# Resources of modules, compiled from one resource script per module
# (the format is described in tools/rescomp/README.md).
#
#   add_module_resources(TARGET <module> SOURCE <script.rc>)
#     Gives an existing module (add_win32_module or add_win32_program) the
#     resources of the script. On Linux, tools/rescomp compiles the script
#     into a resource pack that is added to the linked file as the ELF
#     section ".rsrc", where FindResourceA reads it. On Windows the script is
#     an ordinary resource script that windres compiles.
#   add_resource_module(NAME <name> SOURCE <script.rc>)
#     A module with resources and no code or exports (<name>.so / <name>.dll),
#     loaded with LoadLibraryExA(..., LOAD_LIBRARY_AS_DATAFILE) or LoadLibraryA.

set(_RESOURCES_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  enable_language(RC)  # windres; only at file scope
endif()

function(add_module_resources)
  cmake_parse_arguments(R "" "TARGET;SOURCE" "" ${ARGN})
  if(NOT R_TARGET OR NOT R_SOURCE)
    message(FATAL_ERROR "add_module_resources needs TARGET and SOURCE")
  endif()
  get_filename_component(script ${R_SOURCE} ABSOLUTE)
  if(WIN32)
    # File names in the script are relative to its folder, and its text is
    # UTF-8.
    get_filename_component(dir ${script} DIRECTORY)
    target_sources(${R_TARGET} PRIVATE ${script})
    set_property(SOURCE ${script} TARGET_DIRECTORY ${R_TARGET} APPEND PROPERTY COMPILE_OPTIONS
                 "-I${dir}" "--codepage=65001")
    return()
  endif()
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "add_module_resources needs objcopy")
  endif()
  set(pack ${CMAKE_CURRENT_BINARY_DIR}/${R_TARGET}.rsrc)
  add_custom_command(
    OUTPUT ${pack}
    COMMAND rescomp ${script} -o ${pack} --depfile ${pack}.d
    DEPENDS rescomp ${script}
    DEPFILE ${pack}.d
    COMMENT "Resources of ${R_TARGET}"
    VERBATIM)
  add_custom_target(${R_TARGET}_resources DEPENDS ${pack})
  add_dependencies(${R_TARGET} ${R_TARGET}_resources)
  # A changed pack relinks the module, and every link adds the pack again.
  set_property(TARGET ${R_TARGET} APPEND PROPERTY LINK_DEPENDS ${pack})
  add_custom_command(
    TARGET ${R_TARGET} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --add-section .rsrc=${pack} --set-section-flags .rsrc=contents,readonly
            $<TARGET_FILE:${R_TARGET}>
    VERBATIM)
endfunction()

function(add_resource_module)
  cmake_parse_arguments(R "" "NAME;SOURCE" "" ${ARGN})
  if(NOT R_NAME OR NOT R_SOURCE)
    message(FATAL_ERROR "add_resource_module needs NAME and SOURCE")
  endif()
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${R_NAME}.def)
  file(CONFIGURE OUTPUT ${def} CONTENT "LIBRARY ${R_NAME}\nEXPORTS\n")
  add_win32_module(NAME ${R_NAME} DEF ${def})
  # Only a resource object among its sources: the C driver links it (CMake
  # has no linker for RC alone).
  set_target_properties(${R_NAME} PROPERTIES LINKER_LANGUAGE C)
  add_module_resources(TARGET ${R_NAME} SOURCE ${R_SOURCE})
endfunction()
