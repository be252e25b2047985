# Building the playground's WebAssembly with Debian's clang 19 and wasm-ld 19
# (packages clang-19 and lld-19), against the headers and libraries of
# wasi-libc and libc++-19-dev-wasm32. The target is bare wasm32, no operating
# system: __wasi__ tells those headers which C library they describe. The
# run links no library at all and imports nothing; only the explanation's
# module links wasi-libc and libc++, for their allocator and formatting, and
# imports the three file functions of WASI that their unused stdio names
# (the page gives it stubs).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

find_program(CMAKE_CXX_COMPILER NAMES clang++-19 REQUIRED)
find_program(BOXES_WASM_LD NAMES wasm-ld-19 REQUIRED)
set(CMAKE_CXX_COMPILER_TARGET wasm32)

set(BOXES_WASI_SYSROOT /usr CACHE PATH "Where wasi-libc and libc++ for wasm32 are installed")
set(BOXES_WASM_CXX_INCLUDE ${BOXES_WASI_SYSROOT}/lib/llvm-19/include/wasm32-wasi/c++/v1)
set(BOXES_WASM_C_INCLUDE ${BOXES_WASI_SYSROOT}/include/wasm32-wasi)
set(BOXES_WASM_LIBS ${BOXES_WASI_SYSROOT}/lib/wasm32-wasi)
# The compiler's runtime (128-bit arithmetic for libc++'s number formatting).
set(BOXES_WASM_BUILTINS ${BOXES_WASI_SYSROOT}/lib/llvm-19/lib/clang/19/lib/wasi/libclang_rt.builtins-wasm32.a)

# Bulk memory turns memcpy and memset into single instructions, so that the run
# needs no C library to link. Exceptions stay off: nothing the modules call
# throws, and an allocation that fails traps.
set(CMAKE_CXX_FLAGS_INIT
    "-D__wasi__ -mbulk-memory -fno-exceptions -nostdlibinc -isystem ${BOXES_WASM_CXX_INCLUDE} -isystem ${BOXES_WASM_C_INCLUDE}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -fuse-ld=${BOXES_WASM_LD}")
# A test program cannot link without the C library and an entry point.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH ${BOXES_WASI_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
