# nme: the platform's native half, a shared module loaded at run time
# (build/libnme.so). The only target that includes or links SDL2; it exports
# nothing but nme_module_api.
find_package(SDL2 REQUIRED CONFIG)

add_library(nme SHARED ${CMAKE_CURRENT_LIST_DIR}/module/NmeModule.cpp)
target_include_directories(nme PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(nme PRIVATE SDL2::SDL2 ${CMAKE_DL_LIBS})
set_target_properties(nme PROPERTIES
  OUTPUT_NAME nme
  PREFIX lib
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The loader that finds the module goes into the platform library; without
# that library (yet) it stands alone as nme_loader.
if(TARGET nme_platform)
  target_sources(nme_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ModuleLoader.cpp)
else()
  add_library(nme_loader STATIC ${CMAKE_CURRENT_LIST_DIR}/ModuleLoader.cpp)
  target_include_directories(nme_loader PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(nme_loader PUBLIC runtime ${CMAKE_DL_LIBS})
endif()
