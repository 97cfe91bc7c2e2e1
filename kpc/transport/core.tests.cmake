add_gtest(kpc_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextConvert_test.cpp LIBS kpc_testing)
# Again with a UTF-8 ANSI code page: Wine takes the code page from the locale.
add_test(NAME kpc_text_utf8_acp_test COMMAND kpc_text_test)
set_tests_properties(kpc_text_utf8_acp_test PROPERTIES ENVIRONMENT "LC_ALL=hi_IN.UTF-8" TIMEOUT 60)
add_gtest(kpc_datapack_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/DataPack_test.cpp LIBS kpc_testing)

# Peer program for the block and logger tests, started from the test's own folder.
add_executable(kpc_core_peer ${CMAKE_CURRENT_LIST_DIR}/testing/CoreTool_peer.cpp)
target_link_libraries(kpc_core_peer PRIVATE kpc_testing)
add_gtest(kpc_block_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SharedBlock_test.cpp LIBS kpc_testing)
add_gtest(kpc_log_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/KPCLog_test.cpp LIBS kpc_testing)
add_dependencies(kpc_block_test kpc_core_peer)
add_dependencies(kpc_log_test kpc_core_peer)

# Benchmark (not a test): scripts/bench.sh builds and runs it.
add_executable(kpc_datapack_bench ${CMAKE_CURRENT_LIST_DIR}/DataPack_bench.cpp)
target_link_libraries(kpc_datapack_bench PRIVATE kpc_testing)
