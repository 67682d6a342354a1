# The desktop window backend: SDL2 window and input, OpenGL ES 3.0 renderer, SDL2_mixer sound.
# Included by the top-level CMakeLists.txt when TILT_WINDOW is ON; defines the OBJECT library backend_sdl and
# tilt_link_window(target), which links it into an executable that already has tilt_link(target).
find_package(SDL2 CONFIG REQUIRED)
find_package(SDL2_mixer CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(STB REQUIRED stb) # checks that libstb-dev is there

file(GLOB BACKEND_SDL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(backend_sdl OBJECT ${BACKEND_SDL_SOURCES})
target_link_libraries(backend_sdl PUBLIC SDL2::SDL2 SDL2_mixer::SDL2_mixer PkgConfig::GLESV2 glm::glm)
# The stb headers are included as <stb/...> from /usr/include, a system folder, so their warnings stay quiet.
target_compile_definitions(backend_sdl PUBLIC TILT_HAVE_WINDOW=1)

function(tilt_link_window target)
  target_link_libraries(${target} PRIVATE backend_sdl)
endfunction()
