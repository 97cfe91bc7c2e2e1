# Tests of the C interface. The DLL loads in a plain process and exports every function by name.
add_gtest(qorvi_exports_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qorviWrapper_exports_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/qorviWrapper_c_check.c LIBS qorvi_bridge native_testing)
add_dependencies(qorvi_exports_test qorviWrapper)
target_compile_definitions(qorvi_exports_test PRIVATE QORVI_DLL_PATH=L"$<TARGET_FILE_NAME:qorviWrapper>")

# The C interface in one process, through a loopback processor.
add_gtest(qorvi_bridge_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qorviWrapper_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/qk_console_test.cpp LIBS qorvi_bridge native_testing)
add_gtest(qorvi_pointfile_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qk_pointfile_test.cpp LIBS qorvi_bridge native_testing)

# Text once per ANSI code page: Wine takes it from the locale.
add_gtest(qorvi_text_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qk_text_test.cpp LIBS qorvi_bridge native_testing TIMEOUT 60)
foreach(locale ja_JP ru_RU hi_IN)
  add_test(NAME qorvi_text_test_${locale} COMMAND qorvi_text_test)
  set_tests_properties(qorvi_text_test_${locale} PROPERTIES ENVIRONMENT "LC_ALL=${locale}.UTF-8" TIMEOUT 60)
endforeach()
set_tests_properties(qorvi_text_test PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8")

# Across processes: a viewer peer built from the library's viewer side.
add_executable(qorvi_viewer_peer ${CMAKE_CURRENT_SOURCE_DIR}/testing/QorviLink_peer.cpp)
target_link_libraries(qorvi_viewer_peer PRIVATE native_testing)
add_gtest(qorvi_link_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qorviWrapper_link_test.cpp LIBS qorvi_bridge native_testing
  LOCK kpc_desktop TIMEOUT 120)
add_dependencies(qorvi_link_test qorvi_viewer_peer)

# Benchmark (not a test): scripts/bench-bridge.sh builds and runs it.
add_executable(qorvi_bridge_bench ${CMAKE_CURRENT_SOURCE_DIR}/qorviWrapper_bench.cpp)
target_link_libraries(qorvi_bridge_bench PRIVATE qorvi_bridge native_testing)
add_dependencies(qorvi_bridge_bench qorvi_viewer_peer)
