# Flags shared by every target of the project.
find_package(PkgConfig REQUIRED)

add_library(zavel_flags INTERFACE)
target_include_directories(zavel_flags INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(zavel_flags INTERFACE
  -Wall -Wextra -Wshadow -Wno-unused-parameter
  # Error reports carry project-relative source paths ("core/io/logger.cpp").
  -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
# CI turns every warning into an error, in each configuration it builds.
option(ZAVEL_WERROR "Treat compiler warnings as errors" OFF)
if(ZAVEL_WERROR)
  target_compile_options(zavel_flags INTERFACE -Werror)
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_definitions(zavel_flags INTERFACE DEBUG_ENABLED)
endif()
find_package(Threads REQUIRED)
target_link_libraries(zavel_flags INTERFACE Threads::Threads)

if(ZAVEL_SANITIZE)
  target_compile_options(zavel_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(zavel_flags INTERFACE -fsanitize=address,undefined)
endif()
if(ZAVEL_FUZZ)
  # Instrument every library for coverage; fuzz targets add -fsanitize=fuzzer at link time.
  target_compile_options(zavel_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(zavel_flags INTERFACE -fsanitize=address,undefined)
endif()

# zavel_add_area(NAME DIRS... DEPS ...): one static library from every .cpp in the given directories.
function(zavel_add_area name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "")
    list(APPEND srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC zavel_flags ${A_DEPS})
endfunction()
