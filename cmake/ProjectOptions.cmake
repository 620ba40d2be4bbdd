# Compiler settings shared by every target of the project.

if(TBX_SANITIZE)
  # The vptr check needs RTTI, which module code is built without.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(NOT TBX_SIMD)
  add_compile_definitions(TBX_NO_SIMD)
endif()

if(WIN32)
  # Single-precision floats in SSE registers, so that both builds round alike.
  add_compile_options(-msse2 -mfpmath=sse -mstackrealign)
  # No MinGW run-time DLLs to ship next to the binaries.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# Warnings for project code (third-party code such as GoogleTest is built without them).
function(tbx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TBX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Rules for code that becomes part of the extension module: no exceptions, no RTTI,
# nothing exported by default (the module exports exactly its entry points).
function(tbx_module_code target)
  tbx_warnings(${target})
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
    -fvisibility=hidden)
endfunction()
