# How everything in the image is compiled, the two libraries included.
#
# -mstrict-align is left out on purpose: UEFI allows unaligned access, and the flag makes decoding 2.5 times as slow.
add_compile_options(
  -O2 -g -fomit-frame-pointer -ffreestanding -nostdlibinc -fPIE -fvisibility=hidden
  -ffixed-x18 # UEFI reserves the platform register.
  -ffunction-sections -fdata-sections -fno-stack-protector -fno-unwind-tables -fno-asynchronous-unwind-tables
  "$<$<COMPILE_LANGUAGE:C,CXX>:--include=${CMAKE_CURRENT_LIST_DIR}/hidden_visibility.h>"
  "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti;-Wframe-larger-than=4096>")
include_directories(${PROJECT_SOURCE_DIR}/src/firmware_support/c_library)
