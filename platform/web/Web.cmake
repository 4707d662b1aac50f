# The web build (scripts/web, with Emscripten): the libraries come as static ones built from
# Debian's sources, so their usual target names are made here; the game links into kip.js and
# kip.wasm beside the packed assets (kip.data) and the page (index.html).

# Exceptions are part of the game's error handling (a broken template, a bad scene file):
# "wasm" uses WebAssembly's own exceptions (smaller and faster code, every browser since 2021),
# "js" Emscripten's older JavaScript ones.
set(KIP_WEB_EXCEPTIONS "js" CACHE STRING "how the web build throws: wasm or js")
if(KIP_WEB_EXCEPTIONS STREQUAL "wasm")
  add_compile_options(-fwasm-exceptions)
  add_link_options(-fwasm-exceptions)
else()
  add_compile_options(-fexceptions)
  add_link_options(-fexceptions)
endif()
set(KIP_WEB_DIR ${CMAKE_CURRENT_LIST_DIR})
# What this Emscripten's C++ library lacks (compat/), for the C++ sources only.
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${KIP_WEB_DIR}/compat/FloatCharconv.h>")

# SDL2_image reads PNG files with stb_image and writes them with miniz, but its installed
# configuration asks for libpng all the same.
if(NOT TARGET PNG::PNG)
  add_library(PNG::PNG INTERFACE IMPORTED)
endif()
foreach(lib SDL2_mixer SDL2_ttf SDL2_image)
  find_package(${lib} REQUIRED)
  if(NOT TARGET ${lib}::${lib} AND TARGET ${lib}::${lib}-static)
    add_library(${lib}::${lib} INTERFACE IMPORTED)
    set_target_properties(${lib}::${lib} PROPERTIES INTERFACE_LINK_LIBRARIES ${lib}::${lib}-static)
  endif()
endforeach()

set(KIP_WEB_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")
# The page's copy of it, where the game looks for it: scripts/web cuts it to the game's letters.
set(KIP_WEB_FONT_FILE "${KIP_WEB_FONT}" CACHE FILEPATH "the font file packed for the page")

# The page's executable: the browser's main loop, its storage and the packed files.
function(kip_web_page target)
  set_target_properties(${target} PROPERTIES SUFFIX ".js")
  target_link_options(${target} PRIVATE
    -sENVIRONMENT=web
    -sALLOW_MEMORY_GROWTH=1
    -sINITIAL_MEMORY=67108864
    -sEXPORTED_RUNTIME_METHODS=['FS']
    -lidbfs.js
    # The page makes the drawing context while the program downloads (pre.js).
    -sGL_PREINITIALIZED_CONTEXT=1
    # What SDL2's own web code calls from the page's JavaScript.
    # (in a file: their names start with '$', which no build tool passes on untouched)
    -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${KIP_WEB_DIR}/sdl-js-functions.json
    "SHELL:--pre-js ${KIP_WEB_DIR}/pre.js"
    # The assets where the game looks for them on the web, and the text font at its Debian path.
    "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/assets/scenes@/assets/scenes"
    "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/assets/templates@/assets/templates"
    "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/assets/sprites@/assets/sprites"
    "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/assets/sounds@/assets/sounds"
    "SHELL:--preload-file ${KIP_WEB_FONT_FILE}@${KIP_WEB_FONT}")
  # Packed at link time: a changed asset links the program again.
  file(GLOB_RECURSE packed CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/scenes/* ${PROJECT_SOURCE_DIR}/assets/templates/*
       ${PROJECT_SOURCE_DIR}/assets/sprites/* ${PROJECT_SOURCE_DIR}/assets/sounds/*)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${KIP_WEB_DIR}/pre.js ${KIP_WEB_DIR}/sdl-js-functions.json ${packed} ${KIP_WEB_FONT_FILE})
  # The page beside the program (copied again whenever it changes).
  configure_file(${KIP_WEB_DIR}/index.html ${CMAKE_BINARY_DIR}/index.html COPYONLY)
  if(KIP_WEB_SPLIT)
    kip_web_split(${target})
  endif()
endfunction()

# The page's program in two parts: kip.wasm, what the start, the first frame and the first
# seconds of play run (the functions named in startup-functions.txt), and kip.deferred.wasm, the
# rest, which the page fetches once its first frame is up (pre.js). On a phone's link the first
# frame then waits for little more than half of the program. The linker writes the whole program
# (kip.wasm.orig, its functions named) and a copy that notes which functions run
# (kip.instrumented.wasm): scripts/web --startup-profile runs that copy to write the list again.
# A function missing from the list still works: the page fetches the rest the moment it is called.
set(KIP_WEB_SPLIT ON CACHE BOOL "the page's program in two parts, the start's and the rest")
function(kip_web_split target)
  find_program(KIP_WASM_SPLIT wasm-split)
  find_program(KIP_NODE NAMES node nodejs)
  if(NOT KIP_WASM_SPLIT OR NOT KIP_NODE)
    message(FATAL_ERROR "wasm-split (Debian package binaryen) and Node.js split the page's program; or configure with -DKIP_WEB_SPLIT=OFF")
  endif()
  set(list ${KIP_WEB_DIR}/startup-functions.txt)
  target_link_options(${target} PRIVATE -sSPLIT_MODULE=1 -Wno-experimental --profiling-funcs)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list} ${KIP_WEB_DIR}/split.mjs)
  set(dir $<TARGET_FILE_DIR:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E rename ${dir}/kip.wasm ${dir}/kip.instrumented.wasm
    COMMAND ${KIP_NODE} ${KIP_WEB_DIR}/split.mjs ${dir} ${list}
    VERBATIM)
endfunction()

# The same game run headless under Node.js, with the machine's own files: scripts/cross-build
# replays recordings on it and compares its traces with the desktop builds'.
function(kip_node_runner target)
  set_target_properties(${target} PROPERTIES SUFFIX ".js")
  target_link_options(${target} PRIVATE
    -sENVIRONMENT=node
    -sNODERAWFS=1
    -sALLOW_MEMORY_GROWTH=1
    -sINITIAL_MEMORY=67108864
    -sEXIT_RUNTIME=1
    # Read and compiled at once from the file: this Emscripten would fetch() a path under Node.js.
    -sWASM_ASYNC_COMPILATION=0
    -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${KIP_WEB_DIR}/sdl-js-functions.json)
endfunction()
