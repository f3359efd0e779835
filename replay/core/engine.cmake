# The replay engine's exported face: status and exceptions, buffers, engine
# and jobs, driver items, library binding; and the Tessaril module.

# Status, exceptions and buffers: the base every part of the replay engine
# builds on, buildable alone.
add_library(tessaril_status STATIC
  ${CMAKE_CURRENT_LIST_DIR}/status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_exception.cpp
  ${CMAKE_CURRENT_LIST_DIR}/byte_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bit_array.cpp
)
target_include_directories(tessaril_status PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tessaril_status PUBLIC platform_headers interfaces)

if(BUILD_TESTING)
  # Makes operator new fail on demand; link it only into tests that link the
  # replay code statically.
  add_library(tessaril_fail_new STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/fail_new.cpp)
  target_include_directories(tessaril_fail_new PUBLIC ${CMAKE_CURRENT_LIST_DIR}/tests)

  add_unit_test(NAME tessaril_status_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/status_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/buffers_test.cpp
    LIBS tessaril_status tessaril_fail_new)
endif()
