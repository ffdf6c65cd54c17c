# The web build: Debian's emscripten (3.1.6) compiles to WebAssembly, run in
# a browser or under node. Its CMake toolchain does the work; this adds what
# every target of ours needs.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# Exceptions are off unless asked for in both the compile and the link
# flags (CMake passes these to both): a throw would abort. WebAssembly's
# own exceptions (-fwasm-exceptions, which node and Chromium run), not
# emscripten's emulation: that one sends every call made while a local waits
# for its destructor out to JavaScript and back, which made the wasm larger,
# slower and its stack shallower. The SSE2 scanners compile to WebAssembly
# SIMD.
set(CMAKE_C_FLAGS_INIT "-fwasm-exceptions -msimd128 -msse2")
set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions -msimd128 -msse2")
# ALLOW_MEMORY_GROWTH: the frame and a decoded text take what they need.
# EXIT_RUNTIME: main's status becomes node's exit status, and standard
# output is flushed. node-run.js (see there) hands node's environment and
# the .wasm file to every program.
# The optimiser inlines a function called from one place only when it is
# small (150): inlining every such function, its default, made the
# rasterizer one function of 37,000 instructions, which the browser compiles
# whole on its first call and optimises late, so a page's first frame waited
# for it (measured: the first frame 1.15x sooner with the limit).
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 --pre-js ${CMAKE_CURRENT_LIST_DIR}/web/node-run.js \
-sBINARYEN_EXTRA_PASSES=--one-caller-inline-max-function-size=150")

# emcc's JavaScript optimiser needs acorn, which Debian's node packages keep
# in /usr/share/nodejs, off the path of the machine's own node.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

# Programs (and gtest_discover_tests) run under node.
find_program(MORVEL_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVEL_NODE})

# stb's headers are the host's (header-only, as in the Windows build).
set(STB_INCLUDE_DIR /usr/include/stb CACHE PATH "stb_image_write.h and stb_image.h")
