# The decoder and tagdump: TagdumpTest checks the JSON printer in-process and
# runs the built tool for the command line.
morvel_add_test(font_decoder_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UnserializerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TagdumpTest.cpp
  LIBS font_decoder tagdump_json runtime)
target_compile_definitions(font_decoder_tests PRIVATE "TAGDUMP_PATH=\"$<TARGET_FILE:tagdump>\"")
add_dependencies(font_decoder_tests tagdump)
