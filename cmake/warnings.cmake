# Warnings for every target of ours. Whether they stop the build is decided by
# CMAKE_COMPILE_WARNING_AS_ERROR, which the presets take from PLOTWEAVE_WERROR.
function(plotweave_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  # g++ 12 at -O3 reports -Wrestrict inside std::string's operator+ where no
  # overlap is possible (a known false positive of that release).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
