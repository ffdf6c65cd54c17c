# morvel_web_page(target [INDEX]), for the web build: the program `target` as
# a page, build-web/<target>.html beside the <target>.js and <target>.wasm
# that emscripten links, and with INDEX the page also as index.html beside
# them (what a server shows for the folder). The page is app/demo.html.in with the script's name
# filled in. A page's program has no file system (-sFILESYSTEM=0): a page
# reads and writes no files, and emscripten's in-memory one was most of the
# script the browser evaluates before the program starts (its /dev, /proc
# and /tmp made on every load). Standard output and error still reach the
# page, line by line.
function(morvel_web_page target)
  target_link_options(${target} PRIVATE -sFILESYSTEM=0)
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

# morvel_node_program(target), for the web build: `target` run by node sees
# node's own files (node-files.js), so that NME_SNAPSHOT and NME_SCRIPT name
# the files they name natively. A page's program built again this way runs
# offscreen under node, beside the page that runs in a browser.
function(morvel_node_program target)
  target_link_options(${target} PRIVATE -lnodefs.js --pre-js ${PROJECT_SOURCE_DIR}/cmake/web/node-files.js)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/web/node-files.js)
endfunction()
