# The tagged text decoder.
add_library(font_decoder STATIC ${CMAKE_CURRENT_SOURCE_DIR}/Unserializer.cpp)
target_link_libraries(font_decoder PUBLIC runtime)
