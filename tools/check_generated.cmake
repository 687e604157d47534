# Runs the model generator and fails unless its output equals the committed source.
#   cmake -DGENERATOR=... [-DEMULATOR=program;option...] -DCOMMITTED=... -DREGENERATED=...
#         -P check_generated.cmake
# EMULATOR, a list, starts the generator of a cross build.
execute_process(COMMAND ${EMULATOR} ${GENERATOR} --out ${REGENERATED} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the generator failed (${status})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${COMMITTED} ${REGENERATED}
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not what the generator writes (see ${REGENERATED}); "
                      "run: modelgen --out ${COMMITTED}")
endif()
