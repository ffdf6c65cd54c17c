# The resource table with the font text embedded at build time.
set(MORVEL_EMBEDDED ${CMAKE_CURRENT_BINARY_DIR}/EmbeddedResources.cpp)
add_custom_command(
  OUTPUT ${MORVEL_EMBEDDED}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/morvel.txt
          -DTEMPLATE=${CMAKE_CURRENT_SOURCE_DIR}/EmbeddedResources.cpp.in
          -DOUTPUT=${MORVEL_EMBEDDED} -P ${CMAKE_CURRENT_SOURCE_DIR}/embed.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/morvel.txt ${CMAKE_CURRENT_SOURCE_DIR}/EmbeddedResources.cpp.in
          ${CMAKE_CURRENT_SOURCE_DIR}/embed.cmake
  COMMENT "Embedding the font resource morvel")
add_library(font_resources STATIC ${CMAKE_CURRENT_SOURCE_DIR}/Resource.cpp)
target_link_libraries(font_resources PUBLIC runtime)
# The table itself is its own library, so that a test can link another.
add_library(font_embedded STATIC ${MORVEL_EMBEDDED})
target_link_libraries(font_embedded PUBLIC font_resources)
