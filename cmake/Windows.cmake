# Windows (cross) configuration: static mingw binaries run under Wine.

add_compile_options(-Wall -Wextra)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# Everything static: a test or addon must not need libwinpthread-1.dll or libstdc++ DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)

# Header-only dependencies from Debian's packages. /usr/include holds glibc headers,
# so the cross compiler only sees a folder of links to the few libraries used.
set(DEP_INCLUDE ${CMAKE_BINARY_DIR}/depinclude)
file(MAKE_DIRECTORY ${DEP_INCLUDE})
foreach(dep spdlog fmt nlohmann rapidjson picojson.h boost)
  if(EXISTS /usr/include/${dep} AND NOT EXISTS ${DEP_INCLUDE}/${dep})
    file(CREATE_LINK /usr/include/${dep} ${DEP_INCLUDE}/${dep} SYMBOLIC)
  endif()
endforeach()
add_library(header_deps INTERFACE)
target_include_directories(header_deps SYSTEM INTERFACE ${DEP_INCLUDE})
target_compile_definitions(header_deps INTERFACE SPDLOG_HEADER_ONLY FMT_HEADER_ONLY)

# GoogleTest from Debian's sources, built with the cross compiler.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock gmock_main)
  if(TARGET ${t})
    target_compile_options(${t} PRIVATE -w)
  endif()
endforeach()

# Programs run under Wine through a wrapper that pins the build's private prefix;
# tests through one more that keeps ctest's pipe from Wine's processes.
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix used by tests")
set(WINE_RUN ${CMAKE_BINARY_DIR}/wine-run.sh)
foreach(wrapper wine-run wine-test)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/${wrapper}.sh.in ${CMAKE_BINARY_DIR}/${wrapper}.sh
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
    @ONLY)
endforeach()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-test.sh)

include(${CMAKE_CURRENT_LIST_DIR}/Testing.cmake)

# The native build's tests join this build's ctest run, so one run reports all.
set(NATIVE_TEST_DIR "" CACHE PATH "Build folder of the native configuration")
if(NATIVE_TEST_DIR)
  file(WRITE ${CMAKE_BINARY_DIR}/native-tests.cmake "subdirs(\"${NATIVE_TEST_DIR}\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/native-tests.cmake)
endif()

# Node-API addons and node.exe tests.
include(${CMAKE_CURRENT_LIST_DIR}/NodeAddon.cmake)
