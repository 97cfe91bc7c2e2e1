add_gtest(kpc_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextConvert_test.cpp LIBS kpc)
