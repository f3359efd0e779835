# Spool files and drawing-command records: the file header and probe, the
# file streams, the record table, the record stream and the run decoders.
add_library(tessaril_files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/file_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/buffered_file_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_decoder.cpp
)
target_include_directories(tessaril_files PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tessaril_files PUBLIC tessaril_status platform interfaces)

if(BUILD_TESTING)
  # Each test program is its one source file, over files written by the spool writer.
  foreach(test_name files_streams_test files_spool_header_test record_stream_test record_runs_test)
    add_unit_test(NAME ${test_name}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/${test_name}.cpp
      LIBS tessaril_files tessaril_status spoolwriter)
  endforeach()
endif()
