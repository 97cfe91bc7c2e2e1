# libzip for the Windows build. Debian has no mingw build of it, so its Debian
# source package (the version the native build uses) is fetched into this build
# tree and built with the cross compiler: static, zlib only. The steps are
# stamped, so a later build does not repeat them.
include(ExternalProject)

find_library(MINGW_ZLIB NAMES libz.a REQUIRED)  # the static one: no zlib1.dll beside the program

execute_process(COMMAND dpkg-query -W -f=\${source:Version} libzip-dev
  OUTPUT_VARIABLE LIBZIP_DEB_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

set(LIBZIP_DEPS ${CMAKE_BINARY_DIR}/deps)
set(LIBZIP_INSTALL ${LIBZIP_DEPS}/libzip-install)
set(LIBZIP_BUILD_JOBS $ENV{JOBS})
if(LIBZIP_BUILD_JOBS)
  set(LIBZIP_BUILD_JOBS -j ${LIBZIP_BUILD_JOBS})
endif()

ExternalProject_Add(libzip_mingw_build
  PREFIX ${LIBZIP_DEPS}/libzip
  SOURCE_DIR ${LIBZIP_DEPS}/libzip-source/src
  DOWNLOAD_COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/fetch-deb-source.sh
    ${LIBZIP_DEPS}/apt ${LIBZIP_DEPS}/libzip-source libzip ${LIBZIP_DEB_VERSION}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=${LIBZIP_INSTALL}
    -DCMAKE_C_FLAGS=-w
    -DBUILD_SHARED_LIBS=OFF
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF
    -DENABLE_WINDOWS_CRYPTO=OFF
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
    -DZLIB_LIBRARY=${MINGW_ZLIB}
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
    -Wno-dev
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> ${LIBZIP_BUILD_JOBS}
  BUILD_BYPRODUCTS ${LIBZIP_INSTALL}/lib/libzip.a
  LOG_DOWNLOAD ON LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

file(MAKE_DIRECTORY ${LIBZIP_INSTALL}/include)
add_library(libzip_mingw STATIC IMPORTED GLOBAL)
set_target_properties(libzip_mingw PROPERTIES
  IMPORTED_LOCATION ${LIBZIP_INSTALL}/lib/libzip.a
  INTERFACE_INCLUDE_DIRECTORIES ${LIBZIP_INSTALL}/include
  INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC
  INTERFACE_LINK_LIBRARIES "${MINGW_ZLIB};advapi32")
add_dependencies(libzip_mingw libzip_mingw_build)
