# The decoder against RapidJSON (Debian's rapidjson-dev, benchmarks only).
find_package(RapidJSON CONFIG REQUIRED)
target_link_libraries(bench PRIVATE font_decoder)
target_include_directories(bench PRIVATE ${RAPIDJSON_INCLUDE_DIRS})
target_compile_definitions(bench PRIVATE "MORVEL_FONT_TEXT=\"${PROJECT_SOURCE_DIR}/font/morvel.txt\"")
