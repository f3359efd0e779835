# Drawing records, image helpers, the record store and page sources, and the
# drawing objects: what turns a sheet's files into raster-engine calls.
add_library(tessaril_records STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dib_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/draw_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/draw_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/correction_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photo_prepass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/corrected_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_source.cpp
)
target_include_directories(tessaril_records PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The page sources derive from the engine's PageSource (tessaril_core), which
# in turn makes them: the two static libraries name each other.
target_link_libraries(tessaril_records PUBLIC tessaril_files tessaril_status tessaril_raster tessaril_photo tessaril_core platform)

if(BUILD_TESTING)
  add_library(tessaril_records_testing STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/draw_fakes.cpp)
  target_include_directories(tessaril_records_testing PUBLIC ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_link_libraries(tessaril_records_testing PUBLIC tessaril_records spoolwriter GTest::gtest)

  add_unit_test(NAME dib_helpers_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/dib_helpers_test.cpp
    LIBS tessaril_records)
  foreach(test_name draw_records_test draw_lines_text_test store_records_test object_cache_test)
    add_unit_test(NAME ${test_name}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/${test_name}.cpp
      LIBS tessaril_records_testing)
  endforeach()
endif()
