# Rasterizer tests; Cairo serves as the correctness oracle (tests only).
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
morvel_add_test(platform_raster_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RasterizerTest.cpp
  LIBS nme_raster PkgConfig::CAIRO)
