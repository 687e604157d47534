# A project of its own that adds this tree with add_subdirectory and compiles a file of its
# own against the number formats: that file must get the flags the arithmetic needs from the
# target it links, since this tree sets them on no folder of the parent's. Configures the
# parent (with the same compiler) and reads its compile commands; builds nothing.
#   cmake -DSOURCE=<tree> -DWORK=<folder> -DCOMPILER=<c++> -P check_parent_project.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/parent)
file(WRITE ${WORK}/parent/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(parent LANGUAGES CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
add_subdirectory(\"${SOURCE}\" viewer)
add_executable(parent uses_numbers.cpp)
target_link_libraries(parent PRIVATE viewer_numbers)
")
file(WRITE ${WORK}/parent/uses_numbers.cpp "#include \"numbers/numbers.h\"
int main() { return 0; }
")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/parent -B ${WORK}/build
                        -DCMAKE_CXX_COMPILER=${COMPILER} -DVIEWER_WITH_SDL=OFF
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the parent project does not configure:\n${errors}")
endif()
file(READ ${WORK}/build/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(command "")
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  if(file MATCHES "uses_numbers\\.cpp$")
    string(JSON command GET "${commands}" ${i} command)
  endif()
endforeach()
if(command STREQUAL "")
  message(FATAL_ERROR "no compile command for the parent's own file")
endif()
foreach(flag -ffp-contract=off -fno-fast-math -fno-math-errno)
  string(FIND "${command}" " ${flag}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the parent's file is compiled without ${flag}: ${command}")
  endif()
endforeach()
message(STATUS "the parent's file gets the arithmetic's flags: ${command}")
