# Display list, events, dragging and the offscreen frame loop, in-process.
morvel_add_test(platform_display_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DisplayTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/LibTest.cpp
  LIBS nme_platform)
