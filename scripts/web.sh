#!/usr/bin/env bash
# The web build: the game compiled to WebAssembly with Debian's emscripten, played in a browser.
#
#   bash scripts/web.sh          installs what it needs, builds, prints the folder to serve
#   bash scripts/web.sh serve    serves that folder on 127.0.0.1 and prints the address (Ctrl-C stops it)
#   bash scripts/web.sh test     headless Chromium runs scenario scripts on the served page; screenshots
#   bash scripts/web.sh bench    frame time, page load to first frame, download size
#
# SDL2, SDL2_mixer, Bullet and SQLite are built for wasm from Debian's own source packages (fetched with a
# private apt configuration that adds deb-src lines; the machine's sources stay as they are), once, and cached
# under build-web/deps. Emscripten's ports would download from elsewhere, which these machines cannot.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/build-web
deps=$out/deps
prefix=$deps/prefix
site=$out/site
jobs=$(bash "$root/scripts/jobs.sh")
# Debian's emscripten finds its acorn module through NODE_PATH when node is not Debian's own.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

setup() {
    bash scripts/setup.sh >/dev/null
    local packages=(emscripten chromium node-ws dpkg-dev tcl python3)
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "web: installing ${missing[*]}"
    mkdir -p "$out"
    { "${sudo[@]}" apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
        >"$out/apt.log" 2>&1 || { tail -20 "$out/apt.log"; return 1; }
}

# Debian's source package $1 unpacked (patches applied) into $deps/src/$1; prints that folder.
source_package() {
    local name=$1 apt=$deps/apt
    if [ ! -f "$deps/src/$name.done" ]; then
        mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$deps/src/$name.tmp"
        if [ ! -f "$apt/sources.list" ]; then
            cat >"$apt/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
        fi
        local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
            -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root)
        [ -f "$apt/updated" ] || { apt-get "${opts[@]}" -qq update >&2 && touch "$apt/updated"; }
        (cd "$deps/src/$name.tmp" && apt-get "${opts[@]}" -qq source "$name" >&2)
        rm -rf "$deps/src/$name"
        mv "$(find "$deps/src/$name.tmp" -mindepth 1 -maxdepth 1 -type d | head -1)" "$deps/src/$name"
        rm -rf "$deps/src/$name.tmp"
        touch "$deps/src/$name.done"
    fi
    echo "$deps/src/$name"
}

# A CMake project of a source package built with -Os for wasm and installed into $prefix.
cmake_dep() {
    local name=$1 stamp=$deps/$1.built
    shift
    [ -f "$stamp" ] && return
    local src
    src=$(source_package "$name")
    echo "web: building $name for wasm"
    emcmake cmake -S "$src" -B "$deps/build/$name" -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_C_FLAGS_MINSIZEREL=-Os -DCMAKE_CXX_FLAGS_MINSIZEREL=-Os "$@" >"$deps/$name.log" 2>&1 ||
        { tail -30 "$deps/$name.log"; return 1; }
    if [ -n "${only_targets:-}" ]; then
        # shellcheck disable=SC2086 # the target names are words
        cmake --build "$deps/build/$name" -j "$jobs" --target $only_targets >>"$deps/$name.log" 2>&1 ||
            { tail -30 "$deps/$name.log"; return 1; }
    else
        cmake --build "$deps/build/$name" -j "$jobs" --target install >>"$deps/$name.log" 2>&1 ||
            { tail -30 "$deps/$name.log"; return 1; }
    fi
    touch "$stamp"
}

# The C files of $src/src/DIR for each DIR given, compiled with -Os into the static library $prefix/lib/$lib.
compile_dep() {
    local lib=$1 src=$2 flags=$3
    shift 3
    local objs=$deps/build/${lib%.a}
    rm -rf "$objs"
    mkdir -p "$objs" "$prefix/lib"
    for d in "$@"; do
        for f in "$src/src/$d"/*.c; do [ -e "$f" ] && echo "$f"; done
    done | SRC=$src OBJS=$objs FLAGS=$flags xargs -P "$jobs" -I{} sh -c \
        'f={}; o="$OBJS/$(echo "${f#"$SRC"/}" | tr / _).o"; emcc -Os -w $FLAGS -c "$f" -o "$o" || exit 255'
    rm -f "$prefix/lib/$lib"
    emar rcs "$prefix/lib/$lib" "$objs"/*.o
}

build_deps() {
    mkdir -p "$deps" "$prefix"
    # SDL2 and SDL2_mixer from their sources as emscripten's own ports build them (SDL's configuration for
    # emscripten is its SDL_config_emscripten.h): no configure step, whose few hundred checks would each run
    # the wasm linker. Only the parts the browser uses; the mixer with its WAV loader alone.
    if [ ! -f "$deps/libsdl2.built" ]; then
        local sdl
        sdl=$(source_package libsdl2)
        echo "web: building libsdl2 for wasm"
        compile_dep libSDL2.a "$sdl" "-I$sdl/include" . atomic audio audio/emscripten audio/dummy audio/disk \
            cpuinfo dynapi events file filesystem/emscripten haptic haptic/dummy hidapi joystick \
            joystick/emscripten joystick/virtual loadso/dlopen locale locale/emscripten main/dummy misc \
            misc/emscripten power power/emscripten render render/software sensor sensor/dummy stdlib thread \
            thread/generic timer timer/unix video video/emscripten video/dummy video/yuv2rgb libm
        mkdir -p "$prefix/include/SDL2"
        cp "$sdl"/include/*.h "$prefix/include/SDL2/"
        touch "$deps/libsdl2.built"
    fi
    if [ ! -f "$deps/libsdl2-mixer.built" ]; then
        local mixer
        mixer=$(source_package libsdl2-mixer)
        echo "web: building libsdl2-mixer for wasm"
        compile_dep libSDL2_mixer.a "$mixer" "-I$prefix/include/SDL2 -I$mixer/include -I$mixer/src \
            -I$mixer/src/codecs -DMUSIC_WAV" . codecs
        cp "$mixer/include/SDL_mixer.h" "$prefix/include/SDL2/"
        touch "$deps/libsdl2-mixer.built"
    fi
    # Only the three libraries the game links (no soft bodies, demos, extras or tests), and their headers.
    if [ ! -f "$deps/bullet.installed" ]; then
        only_targets="LinearMath BulletCollision BulletDynamics" cmake_dep bullet -DBUILD_BULLET2_DEMOS=OFF \
            -DBUILD_EXTRAS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF \
            -DBUILD_PYBULLET=OFF -DBUILD_BULLET3=OFF -DBUILD_ENET=OFF -DBUILD_CLSOCKET=OFF -DUSE_GLUT=OFF \
            -DUSE_GRAPHICAL_BENCHMARK=OFF
        local bullet
        bullet=$(source_package bullet)
        mkdir -p "$prefix/include/bullet" "$prefix/lib"
        (cd "$bullet/src" && find LinearMath BulletCollision BulletDynamics -name '*.h' -exec cp --parents {} \
            "$prefix/include/bullet/" \; && cp btBulletCollisionCommon.h btBulletDynamicsCommon.h "$prefix/include/bullet/")
        find "$deps/build/bullet" -name 'lib*.a' -exec cp {} "$prefix/lib/" \;
        touch "$deps/bullet.installed"
    fi
    # One thread, no extension loading; exclusive locking, so that the write-ahead log needs no shared memory;
    # no fsync: the file lives in Emscripten's file system in one tab, and the page writes it to IndexedDB
    # after every commit (an fsync there would start that write from inside SQLite).
    local sqlite_flags="-DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_MEMSTATUS=0
        -DSQLITE_OMIT_DEPRECATED -DSQLITE_DEFAULT_LOCKING_MODE=1 -DSQLITE_NO_SYNC"
    if [ "$(cat "$deps/sqlite3.built" 2>/dev/null)" != "$sqlite_flags" ]; then
        local src
        src=$(source_package sqlite3)
        echo "web: building sqlite3 for wasm"
        # The amalgamation is generated by the source tree's own tools (tclsh, a native compiler).
        (cd "$src" && { [ -f sqlite3.c ] || { ./configure -q >/dev/null && make -s sqlite3.c >/dev/null; }; })
        mkdir -p "$prefix/include" "$prefix/lib" "$deps/build/sqlite3"
        # shellcheck disable=SC2086 # the flags are words
        emcc -Os -c "$src/sqlite3.c" -o "$deps/build/sqlite3/sqlite3.o" $sqlite_flags
        emar rcs "$prefix/lib/libsqlite3.a" "$deps/build/sqlite3/sqlite3.o"
        cp "$src/sqlite3.h" "$prefix/include/"
        echo "$sqlite_flags" >"$deps/sqlite3.built"
    fi
}

build() {
    setup
    build_deps
    echo "web: building the game" >&2
    emcmake cmake -S . -B "$out/game" -DCMAKE_BUILD_TYPE=MinSizeRel -DTILT_WEB_DEPS="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" >"$out/game.log" 2>&1 ||
        { tail -30 "$out/game.log"; exit 1; }
    cmake --build "$out/game" -j "$jobs" --target tiltrun_web >>"$out/game.log" 2>&1 ||
        { grep -E "error|Error" "$out/game.log" | head -40; exit 1; }
    rm -rf "$site"
    mkdir -p "$site"
    cp "$root/backend/web/index.html" "$out/game/web/tiltrun.js" "$out/game/web/tiltrun.wasm" \
        "$out/game/web/tiltrun.data" "$site/"
    echo "$site"
}

case "${1:-build}" in
build) build ;;
deps)
    setup
    build_deps
    ;;
serve)
    [ -f "$site/index.html" ] || build >/dev/null
    exec python3 tools/web/serve.py "$site" "${2:-0}"
    ;;
test)
    [ -f "$site/index.html" ] || build >/dev/null
    exec node tools/web/test.js "$site" "$root" "${2:-}"
    ;;
bench)
    [ -f "$site/index.html" ] || build >/dev/null
    exec node tools/web/bench.js "$site" "$root"
    ;;
*)
    echo "usage: bash scripts/web.sh [build|serve|test|bench]" >&2
    exit 2
    ;;
esac
