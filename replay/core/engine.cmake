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
target_link_libraries(tessaril_status PUBLIC platform interfaces)

if(BUILD_TESTING)
  # Makes operator new fail on demand; link it only into tests that link the
  # replay code statically.
  add_library(tessaril_fail_new STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/fail_new.cpp)
  target_include_directories(tessaril_fail_new PUBLIC ${CMAKE_CURRENT_LIST_DIR}/tests)

  add_unit_test(NAME tessaril_status_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/status_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/buffers_test.cpp
    LIBS tessaril_status tessaril_fail_new LABELS threaded)
endif()

# Engine, jobs, driver items and library binding; the exports live here too,
# so tests can call them directly.
add_library(tessaril_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bitmap_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dll_binder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver_items.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library_set.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_handles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_sources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/placement_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress_binding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/property_binder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster_binder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_job.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_record_holder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_path.cpp
)
target_link_libraries(tessaril_core PUBLIC tessaril_status platform interfaces)
if(TARGET tessaril_records)
  target_link_libraries(tessaril_core PUBLIC tessaril_records)
endif()
# The documents draw their sheets band by band.
target_link_libraries(tessaril_core PUBLIC tessaril_bands)

set(_tessaril_libs tessaril_core)
foreach(lib tessaril_bands tessaril_records tessaril_files tessaril_raster tessaril_photo)
  if(TARGET ${lib})
    list(APPEND _tessaril_libs ${lib})
  endif()
endforeach()
# The exports are compiled into the module itself: a .def file names them but
# does not pull them out of a static library. On Windows the module links its
# static libraries whole, so the core library already brings them, and a
# second copy would be defined twice.
set(_tessaril_sources ${CMAKE_CURRENT_LIST_DIR}/dll_main.cpp)
if(NOT WIN32)
  list(APPEND _tessaril_sources ${CMAKE_CURRENT_LIST_DIR}/exports.cpp)
endif()
add_win32_module(NAME Tessaril DEF ${CMAKE_CURRENT_LIST_DIR}/Tessaril.def
  SOURCES ${_tessaril_sources}
  LIBS ${_tessaril_libs})

if(BUILD_TESTING)
  # Stand-ins the tests make the engine load by file name and ordinal.
  set(_fake ${CMAKE_CURRENT_LIST_DIR}/tests/modules)
  foreach(m TestQuillent TestQuillentNo201)
    add_win32_module(NAME ${m} DEF ${_fake}/${m}.def SOURCES ${_fake}/test_quillent.cpp LIBS interfaces)
    target_compile_definitions(${m} PRIVATE FAKE_MODULE_NAME="${m}")
  endforeach()
  foreach(m TestBrostain TestBrostainAlt)
    add_win32_module(NAME ${m} DEF ${_fake}/${m}.def SOURCES ${_fake}/test_brostain.cpp LIBS interfaces)
    target_compile_definitions(${m} PRIVATE FAKE_MODULE_NAME="${m}")
  endforeach()
  add_win32_module(NAME TestProgressHost DEF ${_fake}/TestProgressHost.def SOURCES ${_fake}/test_progress_host.cpp
    LIBS interfaces)
  add_win32_module(NAME TestDataLibrary DEF ${_fake}/TestDataLibrary.def SOURCES ${_fake}/test_data_library.cpp
    LIBS interfaces)
  # A data library holding watermark pictures.
  add_resource_module(NAME TestWatermarks SOURCE ${_fake}/TestWatermarks.rc)
  set(TESSARIL_TEST_MODULES Tessaril Sorvenic Hadrumel TestQuillent TestQuillentNo201 TestBrostain TestBrostainAlt
      TestProgressHost TestDataLibrary TestWatermarks)

  add_library(tessaril_test_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/engine_fixture.cpp)
  target_include_directories(tessaril_test_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR}/tests ${_fake})
  target_link_libraries(tessaril_test_fixture PUBLIC tessaril_core sorvenic_store hadrumel_store platform_testing spoolwriter
    GTest::gtest)

  add_unit_test(NAME tessaril_engine_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/exports_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/job_control_test.cpp
    LIBS tessaril_test_fixture tessaril_fail_new LABELS threaded)
  add_dependencies(tessaril_engine_test ${TESSARIL_TEST_MODULES})
  add_unit_test(NAME tessaril_binding_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/binding_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/module_test.cpp
    LIBS tessaril_test_fixture LABELS threaded)
  add_dependencies(tessaril_binding_test ${TESSARIL_TEST_MODULES})
  if(TARGET tessaril_bands_testing)
    add_unit_test(NAME tessaril_prepass_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/prepass_test.cpp
      LIBS tessaril_test_fixture tessaril_bands_testing)
    add_dependencies(tessaril_prepass_test ${TESSARIL_TEST_MODULES})
    add_unit_test(NAME tessaril_overlay_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/overlay_test.cpp
      LIBS tessaril_test_fixture tessaril_bands_testing)
    add_dependencies(tessaril_overlay_test ${TESSARIL_TEST_MODULES})
  endif()

  # Documents through the real modules of a print job, and through the
  # stand-ins for what the real ones cannot be made to do.
  add_library(tessaril_print_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/tests/print_fixture.cpp)
  target_include_directories(tessaril_print_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_link_libraries(tessaril_print_fixture PUBLIC tessaril_core sorvenic_store hadrumel_store platform_testing
    printer_data_decoder spoolwriter modeldata_install modeldata quillent_core propfile_writer GTest::gtest)
  target_compile_definitions(tessaril_print_fixture PUBLIC SAMPLE_MODEL="${PROJECT_SOURCE_DIR}/data/model/ij650.model")
  add_unit_test(NAME tessaril_document_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/print_pipeline_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/output_port_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/document_loop_test.cpp
    LIBS tessaril_print_fixture tessaril_test_fixture LABELS threaded)
  add_dependencies(tessaril_document_test ${TESSARIL_TEST_MODULES} Hadrumel Quillent Brostain Mordavin OV650RE
    OV650RAS OV650MDL)
endif()
