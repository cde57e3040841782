# The compile and link flags of the project's own targets, as interface
# libraries that each target links (included by the top CMakeLists.txt):
#
#   transit_flags      every library, the program, the tests, fuzz targets
#                      and benchmarks: the warnings, the arithmetic, and the
#                      sanitizer or fuzzing instrumentation of those builds;
#   transit_hardening  the code of the program that is installed and
#                      packaged, hardened the way Debian builds its own.

add_library(transit_flags INTERFACE)
# The results must be the same bytes on every build: no contraction into fused
# multiply-adds and no value-changing optimisations of the extended arithmetic.
target_compile_options(transit_flags INTERFACE -Wall -Wextra -Wpedantic -ffp-contract=off -fno-fast-math)
if(TRANSIT_SANITIZE)
  target_compile_options(transit_flags INTERFACE
                         -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(transit_flags INTERFACE -fsanitize=address,undefined)
endif()
if(TRANSIT_FUZZ)
  target_compile_options(transit_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  target_link_options(transit_flags INTERFACE -fsanitize=address,undefined)
endif()
if(TRANSIT_WERROR)
  target_compile_options(transit_flags INTERFACE -Werror)
endif()
if(WIN32)
  # Debug information for the lookup of a fault address; the code stays the same.
  target_compile_options(transit_flags INTERFACE -g)
endif()

# Position-independent, stack protector, checked string and memory calls, and
# a read-only relocation table bound at start. None of it touches the
# arithmetic. It applies to ELF/glibc builds; the sanitizer and fuzzing
# builds bring their own instrumentation.
add_library(transit_hardening INTERFACE)
if(NOT WIN32 AND NOT TRANSIT_SANITIZE AND NOT TRANSIT_FUZZ)
  include(CheckPIESupported)
  check_pie_supported()
  target_compile_options(transit_hardening INTERFACE -fstack-protector-strong -fstack-clash-protection
                         "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  target_link_options(transit_hardening INTERFACE -Wl,-z,relro -Wl,-z,now)
  set(TRANSIT_HARDENED ON)
else()
  set(TRANSIT_HARDENED OFF)
endif()

# Links the flags into a target of the program's code; hardened builds make
# it position-independent.
function(transit_program_code target)
  target_link_libraries(${target} PRIVATE transit_flags transit_hardening)
  if(TRANSIT_HARDENED)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
endfunction()
