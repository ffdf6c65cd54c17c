# tagdump: the tagged text format as JSON (build/tagdump).
# The JSON printer, also used by the decoder's tests.
add_library(tagdump_json STATIC ${CMAKE_CURRENT_SOURCE_DIR}/TagJson.cpp)
target_link_libraries(tagdump_json PUBLIC runtime)

add_executable(tagdump ${CMAKE_CURRENT_SOURCE_DIR}/tagdump.cpp)
target_link_libraries(tagdump PRIVATE tagdump_json font_decoder runtime)
# The demo's class registry, for tags c, C, w and j.
if(TARGET demo_scene)
  target_link_libraries(tagdump PRIVATE demo_scene)
  target_compile_definitions(tagdump PRIVATE TAGDUMP_DEMO_CLASSES=1)
endif()
install(TARGETS tagdump RUNTIME DESTINATION bin)
