# cmake -DOBJDUMP=... -DLIBRARY=... -P CheckNoFusedMultiplyAdd.cmake
# Fails when the aarch64 engine holds a fused multiply-add, scalar (fmadd,
# fmsub, fnmadd, fnmsub) or vector (fmla, fmls, by element too): GCC fuses
# a * b + c there by default, which rounds once instead of twice and so moves
# the engine's output off the reference by an ulp. -ffp-contract=off keeps
# every product rounded on its own.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR listing STREQUAL "")
  message(FATAL_ERROR "${OBJDUMP} -d ${LIBRARY} failed (${rc})")
endif()
string(REGEX MATCHALL "[^\n]*\t(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\t[^\n]*" fused "${listing}")
list(LENGTH fused count)
if(count GREATER 0)
  list(JOIN fused "\n" lines)
  message(FATAL_ERROR "${count} fused multiply-add instructions in ${LIBRARY}:\n${lines}")
endif()
string(REGEX MATCHALL "\tfmul\t" products "${listing}")
list(LENGTH products count)
# A listing without a single product would mean the check read nothing.
if(count EQUAL 0)
  message(FATAL_ERROR "no fmul in ${LIBRARY}: not the engine's code?")
endif()
message(STATUS "no fused multiply-add among ${count} fmul and the rest of ${LIBRARY}")
