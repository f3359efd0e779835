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
  add_unit_test(NAME files_streams_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/files_streams_test.cpp
    LIBS tessaril_files tessaril_status spoolwriter)
  add_unit_test(NAME files_spool_header_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/files_spool_header_test.cpp
    LIBS tessaril_files tessaril_status spoolwriter)
  add_unit_test(NAME record_stream_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/record_stream_test.cpp
    LIBS tessaril_files tessaril_status spoolwriter)
  add_unit_test(NAME record_runs_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/record_runs_test.cpp
    LIBS tessaril_files tessaril_status spoolwriter)
endif()
