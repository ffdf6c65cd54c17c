# Rendering benchmarks: our rasterizer against Cairo on the same scene.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(bench PRIVATE nme_raster PkgConfig::CAIRO)
target_link_libraries(bench PRIVATE nme_platform font_decoder font_embedded)
