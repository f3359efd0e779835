# Band planning, dirty rectangles, band cell lists and the band renderers:
# how a sheet is cut into bands and each band drawn from its records.
add_library(tessaril_bands STATIC
  ${CMAKE_CURRENT_LIST_DIR}/band_planner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dirty_rect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/band_cells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/band_renderer.cpp
)
target_include_directories(tessaril_bands PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tessaril_bands PUBLIC tessaril_records tessaril_status platform)

if(BUILD_TESTING)
  add_library(tessaril_bands_testing STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/band_fakes.cpp)
  target_include_directories(tessaril_bands_testing PUBLIC ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_link_libraries(tessaril_bands_testing PUBLIC tessaril_bands tessaril_records_testing GTest::gtest)

  add_unit_test(NAME band_planning_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/band_planner_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/band_cells_test.cpp
    LIBS tessaril_bands_testing)
  add_unit_test(NAME band_renderer_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/band_renderer_test.cpp
    LIBS tessaril_bands_testing tessaril_fail_new)
  add_unit_test(NAME band_sheet_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/band_sheet_test.cpp
    LIBS tessaril_bands_testing)
endif()
