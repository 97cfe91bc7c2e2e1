# Tests of the hidden-window link; the link tests start kpc_link_peer.exe from
# their own folder and broadcast on the desktop, so they share one lock.
add_executable(kpc_link_peer ${CMAKE_CURRENT_LIST_DIR}/testing/KPCLink_peer.cpp)
target_link_libraries(kpc_link_peer PRIVATE kpc_testing shell32)

add_gtest(kpc_link_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/KPCLink_test.cpp LIBS kpc_testing LOCK kpc_desktop TIMEOUT 300)
add_dependencies(kpc_link_test kpc_link_peer)

# Benchmark (not a test): scripts/bench-link.sh builds and runs it.
add_executable(kpc_link_bench ${CMAKE_CURRENT_LIST_DIR}/KPCLink_bench.cpp)
target_link_libraries(kpc_link_bench PRIVATE kpc_testing)
add_dependencies(kpc_link_bench kpc_link_peer)

add_gtest(kpc_wnd_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/KPCWnd_test.cpp LIBS kpc_testing LOCK kpc_desktop)
