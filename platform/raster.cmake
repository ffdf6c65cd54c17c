# nme_raster: anti-aliased rasterizer, path bounds and hit testing.
# Standard library only; include paths are rooted at the repository
# ("platform/Rasterizer.h").
add_library(nme_raster STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Rasterizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PathGeometry.cpp)
target_include_directories(nme_raster PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_features(nme_raster PUBLIC cxx_std_20)
