# The tagged text decoder.
add_library(font_decoder STATIC ${CMAKE_CURRENT_SOURCE_DIR}/Unserializer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/UnserializerByName.cpp ${CMAKE_CURRENT_SOURCE_DIR}/Scanners.cpp)
target_link_libraries(font_decoder PUBLIC runtime)
