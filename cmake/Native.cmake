# Native configuration: portable code with no Windows calls.
add_compile_options(-Wall -Wextra)
find_package(GTest REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/Testing.cmake)
