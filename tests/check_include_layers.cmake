# Every `#include "folder/..."` of the tree held to the order of the layers, each of which may
# include only itself and the layers before it: the machine's contract, the number formats,
# the display, the viewer, the platform; the folders after them (the page, the tools, the
# tests, the fuzz targets and the benchmarks) may include any layer. An include that runs the
# other way is named, and the check fails.
#   cmake -DROOT=<tree> -P check_include_layers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "check_include_layers.cmake: -DROOT=<tree> is missing")
endif()

set(layers machine numbers display viewer platform)
set(above web tools tests fuzz bench)
list(LENGTH layers top)

# The rank of a folder: its place among the layers, `top` for the folders above them, and
# nothing for a name that is not a folder of the tree (a system header, a file beside its
# includer, a generated header).
function(rank_of folder out)
  list(FIND layers "${folder}" index)
  if(index EQUAL -1)
    list(FIND above "${folder}" index)
    if(index EQUAL -1)
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    set(index ${top})
  endif()
  set(${out} ${index} PARENT_SCOPE)
endfunction()

set(upward "")
set(checked 0)
foreach(folder IN LISTS layers above)
  if(NOT IS_DIRECTORY "${ROOT}/${folder}")
    continue()
  endif()
  rank_of(${folder} own)
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/node_modules/")
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"([^\"/]+)/[^\"]*\"" included "${line}")
      set(target_folder "${CMAKE_MATCH_1}")
      rank_of("${target_folder}" rank)
      if(NOT rank STREQUAL "" AND rank GREATER own)
        list(APPEND upward "${source} includes ${included}: ${folder}/ lies below ${target_folder}/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "check_include_layers.cmake: no sources under ${ROOT}")
endif()
if(upward)
  list(JOIN upward "\n  " lines)
  message(FATAL_ERROR "includes that run upward:\n  ${lines}")
endif()
message(STATUS "${checked} files include only their own layer and those below it")
