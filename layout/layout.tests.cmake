# Test support: made-up windows and a recording host, the real-window helpers.
add_library(layout_testing INTERFACE)
target_include_directories(layout_testing INTERFACE ${CMAKE_CURRENT_LIST_DIR}/testing)
target_link_libraries(layout_testing INTERFACE vrk_layout win32_base)

# Rules through the seams, in one process.
add_gtest(layout_unit_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/LayoutMessages_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowsHook_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowGeometry_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32Windows_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LayoutState_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LayoutClient_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LayoutServer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TableFiles_test.cpp
  LIBS vrk_layout layout_testing)

# Real windows in real processes: the same layout code in a hook module of
# its own that exports the native entry points, glued peer programs, and a
# host program that can be killed or frozen. They share the desktop.
add_library(vrk_layout_testmodule SHARED
  ${CMAKE_CURRENT_LIST_DIR}/VRKLibApp.cpp ${CMAKE_CURRENT_LIST_DIR}/testing/LayoutTestModule.cpp)
target_link_libraries(vrk_layout_testmodule PRIVATE vrk_layout)
set_target_properties(vrk_layout_testmodule PROPERTIES PREFIX "")

add_executable(layout_peer ${CMAKE_CURRENT_LIST_DIR}/testing/LayoutPeer.cpp)
add_executable(layout_host_peer ${CMAKE_CURRENT_LIST_DIR}/testing/LayoutHostPeer.cpp)
target_link_libraries(layout_host_peer PRIVATE win32_base)
add_dependencies(layout_host_peer vrk_layout_testmodule)
target_link_options(layout_peer PRIVATE -municode)
target_link_options(layout_host_peer PRIVATE -municode)

add_gtest(layout_windows_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/LayoutWindows_test.cpp
  LIBS layout_testing LOCK layout_desktop TIMEOUT 300)
add_dependencies(layout_windows_test vrk_layout_testmodule layout_peer layout_host_peer)

# The module under Windows node.exe, with a helper addon that gives the
# JavaScript thread an owner window, a message pump, peer lookups and the mouse.
if(TARGET vrkWrapper)
  add_node_addon(layout_node_helper SOURCES ${CMAKE_CURRENT_LIST_DIR}/testing/LayoutNodeHelper.cpp)
  target_link_libraries(layout_node_helper PRIVATE layout_testing)
  add_dependencies(layout_node_helper layout_peer vrkWrapper)
  add_node_test(NAME vrkWrapper_js DIR ${CMAKE_CURRENT_LIST_DIR}/test LOCK layout_desktop TIMEOUT 120
    ENV "VRK_WRAPPER=$<TARGET_FILE:vrkWrapper>" "LAYOUT_NODE_HELPER=$<TARGET_FILE:layout_node_helper>")
endif()

# Benchmark (not a test): scripts/bench-layout.sh runs it.
add_executable(layout_follow_bench ${CMAKE_CURRENT_LIST_DIR}/LayoutFollow_bench.cpp)
target_link_libraries(layout_follow_bench PRIVATE vrk_layout layout_testing)
add_dependencies(layout_follow_bench vrk_layout_testmodule layout_peer)
