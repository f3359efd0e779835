# Helpers for modules (the project's DLLs), programs and tests.
#
#   add_win32_module(NAME <name> DEF <file.def> SOURCES ... [LIBS ...])
#     A shared library named <name>.so (<name>.dll on Windows) whose exports
#     are exactly the entries of its .def file. On Linux the .def becomes an
#     ordinal table that GetProcAddress consults.
#   add_win32_program(NAME <name> [DEF <file.def>] SOURCES ... [LIBS ...])
#     A program; with DEF, its exports can be bound through its instance handle.
#   add_unit_test(NAME <name> SOURCES ... [LIBS ...] [WINDOW])
#     A GoogleTest executable registered with CTest. WINDOW: its tests open
#     windows; under Wine it runs with a virtual X server of its own
#     (cmake/wine-run-display.sh).

set(_MODULES_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Where tests find the built modules, as the test program itself spells paths
# (under Wine the build tree is drive Z:).
if(WIN32 AND CMAKE_CROSSCOMPILING)
  string(REPLACE "/" "\\\\" _native "${CMAKE_BINARY_DIR}/modules")
  set(TEST_MODULE_DIR_NATIVE "Z:${_native}")
else()
  set(TEST_MODULE_DIR_NATIVE "${CMAKE_BINARY_DIR}/modules")
endif()

function(_export_table_source target def out)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${def} -DOUT=${out} -P ${_MODULES_CMAKE_DIR}/def_to_table.cmake
    DEPENDS ${def} ${_MODULES_CMAKE_DIR}/def_to_table.cmake
    COMMENT "Export table of ${target}"
    VERBATIM)
endfunction()

function(add_win32_module)
  cmake_parse_arguments(M "" "NAME;DEF" "SOURCES;LIBS" ${ARGN})
  get_filename_component(def ${M_DEF} ABSOLUTE)
  if(WIN32)
    # The module's static libraries are linked whole below; a source that is
    # also one of theirs would be defined twice.
    set(sources "")
    foreach(src IN LISTS M_SOURCES)
      get_filename_component(abs ${src} ABSOLUTE)
      set(dup FALSE)
      foreach(lib IN LISTS M_LIBS)
        if(TARGET ${lib})
          get_target_property(type ${lib} TYPE)
          if(type STREQUAL "STATIC_LIBRARY")
            get_target_property(lib_sources ${lib} SOURCES)
            get_target_property(lib_dir ${lib} SOURCE_DIR)
            foreach(ls IN LISTS lib_sources)
              get_filename_component(ls_abs ${ls} ABSOLUTE BASE_DIR ${lib_dir})
              if(ls_abs STREQUAL abs)
                set(dup TRUE)
              endif()
            endforeach()
          endif()
        endif()
      endforeach()
      if(NOT dup)
        list(APPEND sources ${src})
      endif()
    endforeach()
    set(M_SOURCES ${sources})
  endif()
  add_library(${M_NAME} SHARED ${M_SOURCES})
  set_target_properties(${M_NAME} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${MODULE_OUTPUT_DIR}
                                             RUNTIME_OUTPUT_DIRECTORY ${MODULE_OUTPUT_DIR})
  if(WIN32)
    target_sources(${M_NAME} PRIVATE ${def})
    set_target_properties(${M_NAME} PROPERTIES SUFFIX ".dll")
    # Only what the .def lists: a .def without exports must not make the
    # linker export every symbol instead.
    target_link_options(${M_NAME} PRIVATE -Wl,--exclude-all-symbols)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # .def names are undecorated; let the linker match them to the
      # stdcall-decorated symbols (Name@N) without warning.
      target_link_options(${M_NAME} PRIVATE -Wl,--enable-stdcall-fixup)
    endif()
    # The fix-up only matches symbols already linked: an undecorated .def name
    # pulls nothing out of a static library, so the module's own libraries
    # are linked whole.
    foreach(lib IN LISTS M_LIBS)
      if(TARGET ${lib})
        get_target_property(type ${lib} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
          target_link_options(${M_NAME} PRIVATE
                              "SHELL:-Wl,--whole-archive $<TARGET_FILE:${lib}> -Wl,--no-whole-archive")
        endif()
      endif()
    endforeach()
  else()
    set(table ${CMAKE_CURRENT_BINARY_DIR}/${M_NAME}_exports.cpp)
    _export_table_source(${M_NAME} ${def} ${table})
    target_sources(${M_NAME} PRIVATE ${table})
    set_target_properties(${M_NAME} PROPERTIES SUFFIX ".so")
    target_link_options(${M_NAME} PRIVATE -Wl,--no-undefined)
  endif()
  target_link_libraries(${M_NAME} PRIVATE platform ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY WIN32_MODULES "${M_NAME}|${def}")
endfunction()

# A test that loads every module built and resolves every ordinal and name of
# its .def file. Called once, after all folders are added.
function(add_module_exports_test)
  get_property(modules GLOBAL PROPERTY WIN32_MODULES)
  if(NOT BUILD_TESTING OR NOT modules)
    return()
  endif()
  set(text "// Generated: the modules of this build and their .def files.\n#pragma once\n")
  string(APPEND text "struct BuiltModule { const char* name; const char* def; };\n")
  string(APPEND text "inline constexpr BuiltModule kBuiltModules[] = {\n")
  set(targets "")
  foreach(entry IN LISTS modules)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 def)
    if(WIN32 AND CMAKE_CROSSCOMPILING)
      # As the test program under Wine spells it (drive Z: is the build's /).
      string(REPLACE "/" "\\\\" def "Z:${def}")
    endif()
    string(APPEND text "    {\"${name}\", \"${def}\"},\n")
    list(APPEND targets ${name})
  endforeach()
  string(APPEND text "};\n")
  file(WRITE ${CMAKE_BINARY_DIR}/generated/built_modules.h.tmp "${text}")
  file(COPY_FILE ${CMAKE_BINARY_DIR}/generated/built_modules.h.tmp ${CMAKE_BINARY_DIR}/generated/built_modules.h
       ONLY_IF_DIFFERENT)
  add_unit_test(NAME module_exports_test SOURCES ${CMAKE_SOURCE_DIR}/platform/tests/module_exports_test.cpp)
  target_include_directories(module_exports_test PRIVATE ${CMAKE_BINARY_DIR}/generated)
  add_dependencies(module_exports_test ${targets})
endfunction()

function(add_win32_program)
  cmake_parse_arguments(M "" "NAME;DEF" "SOURCES;LIBS" ${ARGN})
  add_executable(${M_NAME} ${M_SOURCES})
  set_target_properties(${M_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MODULE_OUTPUT_DIR})
  if(M_DEF)
    get_filename_component(def ${M_DEF} ABSOLUTE)
    if(WIN32)
      # A .def among an executable's sources exports nothing; the linker reads
      # it from its command line.
      target_link_options(${M_NAME} PRIVATE ${def})
      set_property(TARGET ${M_NAME} APPEND PROPERTY LINK_DEPENDS ${def})
      if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        target_link_options(${M_NAME} PRIVATE -Wl,--enable-stdcall-fixup)
      endif()
    else()
      set(table ${CMAKE_CURRENT_BINARY_DIR}/${M_NAME}_exports.cpp)
      _export_table_source(${M_NAME} ${def} ${table})
      target_sources(${M_NAME} PRIVATE ${table})
      set_target_properties(${M_NAME} PROPERTIES ENABLE_EXPORTS ON)
    endif()
  endif()
  target_link_libraries(${M_NAME} PRIVATE platform ${M_LIBS})
endfunction()

function(add_unit_test)
  # NAMED: the program's name leads its tests' names ("prog.Suite.Test"),
  # so that a name pattern picks the program's tests.
  cmake_parse_arguments(T "WINDOW;NAMED" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE platform_testing platform ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE TEST_MODULE_DIR="${TEST_MODULE_DIR_NATIVE}"
                                               TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  if(WIN32)
    # Under Wine each process start is costly: one CTest entry per program.
    if(T_WINDOW AND CMAKE_CROSSCOMPILING)
      add_test(NAME ${T_NAME} COMMAND ${_MODULES_CMAKE_DIR}/wine-run-display.sh $<TARGET_FILE:${T_NAME}>)
    else()
      add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    endif()
    # A program that crashes under Wine can end with exit code 0 (the
    # debugger that reports the crash ends it): pass only on the test
    # framework's own summary, and fail on a failed test or a crash report.
    set_tests_properties(${T_NAME} PROPERTIES
      PASS_REGULAR_EXPRESSION "\\[  PASSED  \\]"
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\];Unhandled exception;Unhandled page fault")
    # The programs share one machine (the system directory that modules are
    # copied into, the registry, WIN.INI): one at a time.
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK windows_machine)
    if(T_LABELS)
      set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
  else()
    set(prefix)
    if(T_NAMED)
      set(prefix TEST_PREFIX ${T_NAME}.)
    endif()
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${prefix}
                         PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# Resources of modules: add_module_resources, add_resource_module.
include(${CMAKE_CURRENT_LIST_DIR}/Resources.cmake)
