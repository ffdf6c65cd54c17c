morvel_add_test(font_table_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FontTableTest.cpp
                LIBS font_decoder font_embedded)
