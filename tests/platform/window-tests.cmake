# The native module: loader tests, and a real-window smoke test under Xvfb.

# Stand-ins for libnme.so that the loader must refuse, one per folder.
set(NME_FAKE_MODULES ${CMAKE_BINARY_DIR}/tests/fake-modules)
foreach(fake no-entry no-version)
  add_library(fake_nme_${fake} SHARED ${CMAKE_CURRENT_LIST_DIR}/FakeNativeModule.cpp)
  target_include_directories(fake_nme_${fake} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(fake_nme_${fake} PROPERTIES
    OUTPUT_NAME nme PREFIX lib CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${NME_FAKE_MODULES}/${fake})
endforeach()
target_compile_definitions(fake_nme_no-entry PRIVATE FAKE_MODULE_WITHOUT_ENTRY)

if(TARGET nme_platform)
  set(NME_LOADER_LIB nme_platform)
else()
  set(NME_LOADER_LIB nme_loader)
endif()

morvel_add_test(platform_module_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModuleLoaderTest.cpp
  LIBS ${NME_LOADER_LIB} runtime ${CMAKE_DL_LIBS})
target_compile_definitions(platform_module_tests PRIVATE
  NME_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}" NME_TEST_FAKE_MODULES="${NME_FAKE_MODULES}")
# The module looks up nme_runtime_api in the executable.
set_target_properties(platform_module_tests PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(platform_module_tests nme fake_nme_no-entry fake_nme_no-version)

find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  # The module's own window operations against a real (virtual) X server.
  add_test(NAME platform_module_real_window
    COMMAND ${XVFB_RUN} -a $<TARGET_FILE:platform_module_tests> --gtest_filter=RealWindow.*)
  set_tests_properties(platform_module_real_window PROPERTIES
    ENVIRONMENT "NME_MODULE_PATH=${CMAKE_BINARY_DIR}" TIMEOUT 120 RESOURCE_LOCK xvfb)
  # Again with no usable GL (no GLX vendor, no Mesa drivers): HARDWARE must
  # fall back to the software renderer and say so.
  add_test(NAME platform_module_real_window_without_gl
    COMMAND ${XVFB_RUN} -a $<TARGET_FILE:platform_module_tests> --gtest_filter=RealWindow.*)
  set_tests_properties(platform_module_real_window_without_gl PROPERTIES
    ENVIRONMENT "NME_MODULE_PATH=${CMAKE_BINARY_DIR};NME_TEST_EXPECT_SOFTWARE=1;LIBGL_DRIVERS_PATH=/nonexistent;__GLX_VENDOR_LIBRARY_NAME=none"
    TIMEOUT 120 RESOURCE_LOCK xvfb)
endif()

# window_smoke: the smoke test's own program, a draggable box in a real window.
if(TARGET nme_platform)
  add_executable(window_smoke ${CMAKE_CURRENT_LIST_DIR}/WindowSmoke.cpp)
  target_link_libraries(window_smoke PRIVATE nme_platform runtime)
  set_target_properties(window_smoke PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    ENABLE_EXPORTS ON)  # nme_runtime_api, for the module
  add_dependencies(window_smoke nme)

  if(XVFB_RUN)
    # The snapshots land in their own folder; stale ones are removed first so
    # that only this run's can pass the check.
    set(SMOKE_DIR ${CMAKE_BINARY_DIR}/tests/window-smoke)
    file(MAKE_DIRECTORY ${SMOKE_DIR})
    set(SMOKE_SHOTS window-smoke-before.png window-smoke-after.png)
    add_test(NAME window_smoke_clean COMMAND ${CMAKE_COMMAND} -E rm -f ${SMOKE_SHOTS}
      WORKING_DIRECTORY ${SMOKE_DIR})
    add_test(NAME window_smoke COMMAND ${XVFB_RUN} -a $<TARGET_FILE:window_smoke>
      WORKING_DIRECTORY ${SMOKE_DIR})
    add_test(NAME window_smoke_check COMMAND $<TARGET_FILE:window_smoke> --check ${SMOKE_SHOTS}
      WORKING_DIRECTORY ${SMOKE_DIR})
    set_tests_properties(window_smoke_clean PROPERTIES FIXTURES_SETUP window_smoke_clean)
    set_tests_properties(window_smoke PROPERTIES
      FIXTURES_REQUIRED window_smoke_clean FIXTURES_SETUP window_smoke_shots TIMEOUT 120 RESOURCE_LOCK xvfb
      ENVIRONMENT "NME_MODULE_PATH=${CMAKE_BINARY_DIR};NME_SCRIPT=${CMAKE_CURRENT_LIST_DIR}/data/window-drag.txt")
    set_tests_properties(window_smoke_check PROPERTIES FIXTURES_REQUIRED window_smoke_shots)
  endif()
endif()
