# Warnings for every target of ours. Whether they stop the build is decided by
# CMAKE_COMPILE_WARNING_AS_ERROR, which the presets take from PLOTWEAVE_WERROR.
function(plotweave_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
endfunction()
