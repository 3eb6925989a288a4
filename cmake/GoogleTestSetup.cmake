# GoogleTest for the host's test programs: the installed package where its
# CMake config is found, else a build of its sources (Debian's googletest
# package puts them in /usr/src/googletest), else no tests at all, said
# plainly, so that the program still builds with a compiler and CMake alone.
# -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE skips the package and takes the
# sources.
set(ONDREL_GTEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources, built where no installed GoogleTest is found")
find_package(GTest CONFIG QUIET)
if(GTest_FOUND)
  message(STATUS "GoogleTest: the installed package (${GTest_DIR})")
elseif(EXISTS ${ONDREL_GTEST_SOURCE}/CMakeLists.txt)
  message(STATUS "GoogleTest: no installed package; building it from ${ONDREL_GTEST_SOURCE}")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ONDREL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  message(WARNING
    "GoogleTest is not installed and its sources are not in ${ONDREL_GTEST_SOURCE}: "
    "the tests are off. To build them: bash tools/deps.sh (Debian: apt-get install libgtest-dev)")
  set(ONDREL_TESTS OFF)
endif()
