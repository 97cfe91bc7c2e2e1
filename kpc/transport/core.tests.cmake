add_gtest(kpc_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextConvert_test.cpp LIBS kpc)
add_gtest(kpc_datapack_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/DataPack_test.cpp LIBS kpc)
