# tagdump: the tagged text format as JSON (build/tagdump).
add_executable(tagdump ${CMAKE_CURRENT_SOURCE_DIR}/tagdump.cpp)
target_link_libraries(tagdump PRIVATE font_decoder runtime)
# The demo's class registry, for tags c, C, w and j.
if(TARGET demo_scene)
  target_link_libraries(tagdump PRIVATE demo_scene)
  target_compile_definitions(tagdump PRIVATE TAGDUMP_DEMO_CLASSES=1)
endif()
install(TARGETS tagdump RUNTIME DESTINATION bin)
