# Shared part of the mingw-w64 toolchain files: compilers of the posix-thread variant (std::thread
# and std::mutex), a static runtime so that what we build imports only system DLLs.
set(CMAKE_C_COMPILER ${PMCORE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PMCORE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PMCORE_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${PMCORE_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${PMCORE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
