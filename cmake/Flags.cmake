# Flags live on INTERFACE targets so that each target states what it needs.

# Warnings for all of our own code.
add_library(qorv_warnings INTERFACE)
target_compile_options(qorv_warnings INTERFACE
  -Wall -Wextra -Wconversion -Wno-sign-conversion -Wdouble-promotion
  $<$<BOOL:${QORV_WERROR}>:-Werror>)

# The engine's results are fixed to the bit: IEEE rounding at every store,
# no contraction of a multiply and an add into one fused operation, no
# fast-math in any form. Every target that computes samples links this.
add_library(qorv_exact_float INTERFACE)
target_compile_options(qorv_exact_float INTERFACE
  -ffp-contract=off -fno-fast-math -fno-unsafe-math-optimizations
  -fno-finite-math-only)

# Sanitizers apply to every target of a sanitized build, the plug-in included,
# so that the test host and the .so it loads share one runtime.
add_library(qorv_sanitize INTERFACE)
if(QORV_SANITIZE)
  target_compile_options(qorv_sanitize INTERFACE
    -fsanitize=${QORV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(qorv_sanitize INTERFACE -fsanitize=${QORV_SANITIZE})
endif()

add_library(qorv_common INTERFACE)
target_link_libraries(qorv_common INTERFACE qorv_warnings qorv_exact_float qorv_sanitize)
