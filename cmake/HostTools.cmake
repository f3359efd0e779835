# Programs the build itself runs (generators of data and resource scripts).
# A cross build for Windows cannot run its own programs (i686 ones not at
# all on this machine), so it builds these for the build machine in a
# second, native build of the same sources under <build>/host.
#
#   host_program(<target> <var>)
#     Sets <var> to what COMMAND and DEPENDS of add_custom_command take: the
#     target itself in a native build, the native program's path in a cross
#     build.
#   add_host_programs()
#     Called once, after all folders are added: the native build of every
#     program asked for.

set(HOST_TOOLS_BINARY_DIR ${CMAKE_BINARY_DIR}/host)

function(host_program target var)
  if(NOT CMAKE_CROSSCOMPILING)
    set(${var} ${target} PARENT_SCOPE)
    return()
  endif()
  file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  set(path ${HOST_TOOLS_BINARY_DIR}/${rel}/${target})
  set_property(GLOBAL APPEND PROPERTY HOST_PROGRAMS ${target})
  set_property(GLOBAL APPEND PROPERTY HOST_PROGRAM_PATHS ${path})
  set(${var} ${path} PARENT_SCOPE)
endfunction()

function(add_host_programs)
  get_property(targets GLOBAL PROPERTY HOST_PROGRAMS)
  get_property(paths GLOBAL PROPERTY HOST_PROGRAM_PATHS)
  if(NOT targets)
    return()
  endif()
  include(ExternalProject)
  set(launcher "")
  if(CCACHE_PROGRAM)
    set(launcher -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM} -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
  endif()
  ExternalProject_Add(host_programs
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${HOST_TOOLS_BINARY_DIR}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF ${launcher}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${targets}
    BUILD_BYPRODUCTS ${paths}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
endfunction()
