# Every ctest entry of the tree is registered here, in one of three forms:
#
#   add_project_test(<name> SOURCES <file>... [LIBS <lib>...] <options>)
#       builds the GoogleTest program <name> (gtest_main and gmock linked) and
#       runs it; one program per entry: a Wine process start is the expensive part.
#   add_project_test(<name> COMMAND <program or target> [<arg>...] <options>)
#       runs a program already built or found: a peer-driven check, a script, or
#       a test program again under other settings (a target name runs that target).
#   add_project_test(<name> NODE_TEST <dir> [NODE_ARGS <option>...] <options>)
#       runs each node:test file under <dir> in Windows node.exe under the
#       build's Wine prefix (Windows configuration only; see cmake/node-test.sh),
#       labelled `node`. Under Wine node.exe cannot write to a pipe, so its output
#       goes to <name>.out and is printed afterwards.
#
# <options>:
#   LOCK <name>               ctest RESOURCE_LOCK: tests that share one desktop
#                             never overlap: kpc_desktop for those that broadcast
#                             on it, layout_desktop for those that show windows
#                             (a shown window may take the foreground)
#   TIMEOUT <s>               300 s by default for SOURCES and NODE_TEST entries;
#                             a COMMAND entry without it has ctest's own
#   ENV <VAR=value>...        ctest ENVIRONMENT (e.g. LC_ALL picks Wine's code page)
#   LABELS <label>...
#   WORKING_DIRECTORY <dir>
#
# Tests are registered in their folder's CMakeLists.txt, beside the code.
function(add_project_test name)
  cmake_parse_arguments(T "" "LOCK;TIMEOUT;NODE_TEST;WORKING_DIRECTORY"
    "SOURCES;LIBS;COMMAND;NODE_ARGS;ENV;LABELS" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_project_test(${name}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  set(labels ${T_LABELS})
  if(T_SOURCES)
    add_executable(${name} ${T_SOURCES})
    if(TARGET GTest::gtest_main)
      target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
    else()
      target_link_libraries(${name} PRIVATE ${T_LIBS} gtest_main gmock)
    endif()
    set(command ${name})
    if(NOT T_TIMEOUT)
      set(T_TIMEOUT 300)
    endif()
  elseif(T_NODE_TEST)
    if(NOT NODE_EXE)
      message(FATAL_ERROR "add_project_test(${name}): NODE_TEST needs the Windows configuration")
    endif()
    set(command sh ${CMAKE_SOURCE_DIR}/cmake/node-test.sh ${CMAKE_BINARY_DIR}/wine-run.sh ${NODE_EXE}
        ${CMAKE_CURRENT_BINARY_DIR}/${name}.out ${T_NODE_ARGS} --test ${T_NODE_TEST})
    list(APPEND labels node)
    if(NOT T_TIMEOUT)
      set(T_TIMEOUT 300)
    endif()
  elseif(T_COMMAND)
    set(command ${T_COMMAND})
  else()
    message(FATAL_ERROR "add_project_test(${name}): give SOURCES, COMMAND or NODE_TEST")
  endif()

  if(T_WORKING_DIRECTORY)
    add_test(NAME ${name} COMMAND ${command} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  else()
    add_test(NAME ${name} COMMAND ${command})
  endif()
  if(T_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
  if(T_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${T_LOCK})
  endif()
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()
