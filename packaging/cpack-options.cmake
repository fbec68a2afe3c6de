# Read by cpack at packaging time (CPACK_PROJECT_CONFIG_FILE). Each Debian
# package has its own synopsis as the first line of its description; without
# this CPack would put the project's one summary in front of both.
if(CPACK_GENERATOR STREQUAL "DEB")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
