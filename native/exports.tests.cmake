# The DLL loads in a plain process and exports every function by name.
add_gtest(qorvi_exports_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qorviWrapper_exports_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/qorviWrapper_c_check.c LIBS qorvi_bridge)
target_include_directories(qorvi_exports_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
add_dependencies(qorvi_exports_test qorviWrapper)
target_compile_definitions(qorvi_exports_test PRIVATE QORVI_DLL_PATH=L"$<TARGET_FILE_NAME:qorviWrapper>")
