# In-process test programs built for Windows and run under the emulator
# (Wine). GoogleTest comes from its sources (Debian: the googletest package).
# Programs that start the real binary or use Unix calls (those that include
# support.h, <unistd.h> or <sys/...>, or real_code.h, which includes
# support.h) stay with the host build; the harness runs those against
# ondrel.exe.
set(ONDREL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS ${ONDREL_GTEST_SOURCE}/CMakeLists.txt)
  message(STATUS "No GoogleTest sources in ${ONDREL_GTEST_SOURCE}: no Windows test programs")
  return()
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ONDREL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

enable_testing()
include(GoogleTest)
file(GLOB test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*_test.cc)
foreach(src ${test_sources})
  file(READ ${src} text)
  if(text MATCHES "support\\.h|real_code\\.h|<unistd\\.h>|<sys/")
    continue()
  endif()
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ondrel_core gtest_main)
  target_compile_definitions(${name} PRIVATE ONDREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # One emulator start per program: a start per case would cost more than
  # the cases themselves.
  add_test(NAME ${name} COMMAND ${name})
endforeach()
