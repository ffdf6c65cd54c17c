# nme_platform: the display list, vector graphics recording, mouse dispatch,
# the frame loop with its offscreen and scripted runs, and PNG snapshots.
# The native module's loader (module.cmake) adds its source to this target.
find_package(PNG REQUIRED)

add_library(nme_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EventDispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DisplayObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DisplayObjectContainer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sprite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Stage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Graphics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Lib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlatformClasses.cpp)
target_include_directories(nme_platform PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(nme_platform PUBLIC nme_raster runtime PNG::PNG ${CMAKE_DL_LIBS})
