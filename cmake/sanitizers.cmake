# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build, so that
# the tests and the end-to-end runs of the binary are checked alike.
if(PLOTWEAVE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
