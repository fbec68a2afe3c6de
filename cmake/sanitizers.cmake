# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build, so that
# the tests and the end-to-end runs of the binary are checked alike.
if(PLOTWEAVE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# ThreadSanitizer, for the tests that read one story from many threads; it
# cannot be combined with AddressSanitizer.
if(PLOTWEAVE_TSAN)
  if(PLOTWEAVE_SANITIZE)
    message(FATAL_ERROR "PLOTWEAVE_TSAN and PLOTWEAVE_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
