add_executable(glyphsheet ${CMAKE_CURRENT_SOURCE_DIR}/glyphsheet.cpp)
target_link_libraries(glyphsheet PRIVATE text font_decoder font_embedded nme_platform runtime)
