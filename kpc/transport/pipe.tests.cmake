# Tests of the named-pipe link; they start kpc_pipe_peer.exe from their own
# folder. Their hidden windows receive the link tests' broadcasts, so they share
# the desktop lock.
add_executable(kpc_pipe_peer ${CMAKE_CURRENT_LIST_DIR}/testing/KPCPipe_peer.cpp)
target_link_libraries(kpc_pipe_peer PRIVATE kpc_testing shell32)

add_gtest(kpc_pipe_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/KPCPipe_test.cpp LIBS kpc_testing LOCK kpc_desktop TIMEOUT 300)
add_dependencies(kpc_pipe_test kpc_pipe_peer)

# Benchmark (not a test): scripts/bench-pipe.sh builds and runs it.
add_executable(kpc_pipe_bench ${CMAKE_CURRENT_LIST_DIR}/KPCPipe_bench.cpp)
target_link_libraries(kpc_pipe_bench PRIVATE kpc_testing shell32)
add_dependencies(kpc_pipe_bench kpc_pipe_peer kpc_link_peer)
