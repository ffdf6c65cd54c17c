# morvel_web_page(target [INDEX]), for the web build: the program `target` as
# a page, build-web/<target>.html beside the <target>.js and <target>.wasm
# that emscripten links, and with INDEX the page also as index.html beside
# them (what a server shows for the folder). The page is app/demo.html.in with the script's name
# filled in; under node the program sees node's own files (node-files.js).
function(morvel_web_page target)
  target_link_options(${target} PRIVATE -lnodefs.js --pre-js ${PROJECT_SOURCE_DIR}/cmake/web/node-files.js)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/web/node-files.js)
  file(READ ${PROJECT_SOURCE_DIR}/app/demo.html.in page)
  string(REPLACE "@MORVEL_PAGE_SCRIPT@" "${target}.js" page "${page}")
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  endif()
  file(GENERATE OUTPUT ${dir}/${target}.html CONTENT "${page}")
  if("INDEX" IN_LIST ARGN)
    file(GENERATE OUTPUT ${dir}/index.html CONTENT "${page}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/demo.html.in)
endfunction()
