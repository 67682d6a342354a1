# The web build: the game, the SDL backend and the scenario driver compiled to WebAssembly by emscripten.
# Included by the top-level CMakeLists.txt instead of the desktop setup when the compiler is emscripten;
# scripts/web.sh configures it with TILT_WEB_DEPS, the prefix where SDL2, SDL2_mixer, Bullet and SQLite were
# built for wasm. Header-only libraries (nlohmann-json, glm, stb, tweeny) come from Debian's host packages,
# reached through a folder of links so that the host's C library headers stay out of the wasm build.
set(TILT_WEB_DEPS "" CACHE PATH "Prefix of SDL2, SDL2_mixer, Bullet and SQLite built for wasm")
if(NOT TILT_WEB_DEPS)
  message(FATAL_ERROR "the web build needs -DTILT_WEB_DEPS=<prefix>: build it with bash scripts/web.sh")
endif()

set(WEB_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${WEB_HEADERS})
foreach(dir nlohmann glm stb tweeny)
  if(NOT EXISTS ${WEB_HEADERS}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${WEB_HEADERS}/${dir} SYMBOLIC)
  endif()
endforeach()

# Exceptions are part of the code's contracts (the scene loader, the JSON reader, the audio opener).
set(WEB_FLAGS -fexceptions)
# Its libc++ has coroutines only in std::experimental (platform/core/compat.h), which this clang marks deprecated.
add_compile_options(${WEB_FLAGS} -Wno-deprecated-experimental-coroutine)
include_directories(${CMAKE_SOURCE_DIR})
include_directories(SYSTEM ${WEB_HEADERS} ${TILT_WEB_DEPS}/include ${TILT_WEB_DEPS}/include/SDL2
                    ${TILT_WEB_DEPS}/include/bullet)
add_compile_definitions(TILT_HAVE_WINDOW=1 TILT_SOURCE_DIR="/")

file(GLOB PLATFORM_SOURCES CONFIGURE_DEPENDS platform/core/*.cpp platform/services/*.cpp)
file(GLOB_RECURSE GAME_SOURCES CONFIGURE_DEPENDS game/*.cpp)
file(GLOB HEADLESS_SOURCES CONFIGURE_DEPENDS backend/headless/*.cpp)
file(GLOB SDL_SOURCES CONFIGURE_DEPENDS backend/sdl/*.cpp)
file(GLOB WEB_SOURCES CONFIGURE_DEPENDS backend/web/*.cpp)
file(GLOB APP_SOURCES CONFIGURE_DEPENDS app/*.cpp)

add_executable(tiltrun_web ${PLATFORM_SOURCES} ${GAME_SOURCES} ${HEADLESS_SOURCES} ${SDL_SOURCES} ${WEB_SOURCES}
                           ${APP_SOURCES})
set_target_properties(tiltrun_web PROPERTIES OUTPUT_NAME tiltrun SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY
                                                                            ${CMAKE_BINARY_DIR}/web)
# By file name: emcc reads -lSDL2 and -lSDL2_mixer as requests for its own downloaded ports.
set(WEB_LIBS SDL2_mixer SDL2 BulletDynamics BulletCollision LinearMath sqlite3)
list(TRANSFORM WEB_LIBS PREPEND ${TILT_WEB_DEPS}/lib/lib)
list(TRANSFORM WEB_LIBS APPEND .a)
target_link_libraries(tiltrun_web PRIVATE ${WEB_LIBS} idbfs.js)

# The scenario driver runs a script frame by frame, each frame a turn of the browser's event loop: the
# functions on its stack when a frame ends are the only ones Asyncify rewrites (the list keeps the module
# small and the interactive loop, which runs from the browser's animation frame, untouched).
set(WEB_ASYNC_ONLY
    "['main','tr::scenario::Driver::*','tr::web::*']")
set(WEB_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
target_link_options(
  tiltrun_web PRIVATE ${WEB_FLAGS} -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sFULL_ES3=1
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sASYNCIFY=1 -sASYNCIFY_ONLY=${WEB_ASYNC_ONLY}
  -sEXPORTED_RUNTIME_METHODS=['FS','callMain'] -sEXPORTED_FUNCTIONS=['_main','_malloc','_free']
  # SDL's audio calls these from its inline JavaScript, as emscripten's own SDL2 port provides (in a file:
  # CMake would escape the dollar signs).
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/backend/web/library_funcs.json
  -sFORCE_FILESYSTEM=1 -sENVIRONMENT=web "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets@/assets"
  "SHELL:--preload-file ${WEB_FONT}@/fonts/DejaVuSans-Bold.ttf")
option(TILT_WEB_ASSERTIONS "Emscripten's run-time checks and function names in the web build" OFF)
if(TILT_WEB_ASSERTIONS)
  target_link_options(tiltrun_web PRIVATE -sASSERTIONS=1 --profiling-funcs)
endif()
# The page loads tiltrun.js, which loads the module and the packed assets beside it.
add_custom_command(TARGET tiltrun_web POST_BUILD COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/backend/web/index.html
                                                         ${CMAKE_BINARY_DIR}/web/index.html)
