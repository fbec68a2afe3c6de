# Installation rules, the CMake package config, pkg-config and CPack.
# Two components: "runtime" (the commands and their manual pages, Debian package
# plotweave-check) and "development" (the libraries, their headers, the CMake
# package and the pkg-config file, Debian package plotweave-dev).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PLOTWEAVE_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/plotweave")
set(PLOTWEAVE_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/plotweave")
set(plotweave_libraries plotweave_support plotweave_syntax plotweave_model plotweave_loader plotweave_check)

# --- The command and its manual pages -----------------------------------------

install(TARGETS plotweave-check plotweave RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)

# Pages are installed compressed, as Debian installs them; man reads both forms.
# One page a line.
set(plotweave_man_pages
  docs/man/plotweave-check.1
  docs/man/plotweave.5
  docs/man/plotweave.1
  docs/man/plotweave-explore.1
  docs/man/plotweave-lint.1
  docs/man/plotweave-lsp.1
  docs/man/plotweave-map.1
  docs/man/plotweave-diff.1
  docs/man/plotweave-play.1
)
find_program(PLOTWEAVE_GZIP gzip)
set(plotweave_compressed_pages)
foreach(page IN LISTS plotweave_man_pages)
  get_filename_component(page_name "${page}" NAME)
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section "${page_name}")
  if(PLOTWEAVE_GZIP)
    set(compressed "${PROJECT_BINARY_DIR}/man/${page_name}.gz")
    # -n leaves the name and time out of the header, so the package is reproducible.
    add_custom_command(OUTPUT "${compressed}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/man"
      COMMAND "${PLOTWEAVE_GZIP}" -9 -n -c "${PROJECT_SOURCE_DIR}/${page}" > "${compressed}"
      DEPENDS "${PROJECT_SOURCE_DIR}/${page}"
      COMMENT "Compressing manual page ${page_name}"
      VERBATIM)
    list(APPEND plotweave_compressed_pages "${compressed}")
    install(FILES "${compressed}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}"
      COMPONENT runtime)
  else()
    install(FILES "${page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}"
      COMPONENT runtime)
  endif()
endforeach()
if(plotweave_compressed_pages)
  add_custom_target(plotweave_man_pages ALL DEPENDS ${plotweave_compressed_pages})
endif()

# --- The libraries and their headers ------------------------------------------

# Consumers include "model/story_model.h", "loader/load_story.h" and so on, as
# the sources do; installed, those paths live under include/plotweave/.
foreach(library IN LISTS plotweave_libraries)
  target_include_directories(${library} PUBLIC $<INSTALL_INTERFACE:${PLOTWEAVE_INSTALL_INCLUDEDIR}>)
  string(REPLACE "plotweave_" "" export_name "${library}")
  set_target_properties(${library} PROPERTIES EXPORT_NAME "${export_name}")
endforeach()

install(TARGETS ${plotweave_libraries} EXPORT plotweaveTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development)

# The public API (docs/api.md) is these headers; everything they include from
# our tree is installed with them, found by following their quoted includes.
# Each header followed becomes a configure dependency, so a new include is
# picked up by the next build.
set(plotweave_public_headers
  model/story_model.h
  model/relations.h
  loader/story.h
  loader/load_story.h
  loader/load_error.h
  check/analysis.h
  check/report.h)
set(plotweave_installed_headers)
set(pending ${plotweave_public_headers})
while(pending)
  list(POP_FRONT pending header)
  if(header IN_LIST plotweave_installed_headers)
    continue()
  endif()
  if(NOT EXISTS "${PROJECT_SOURCE_DIR}/${header}")
    message(WARNING "Public header ${header} does not exist (yet); it is not installed")
    continue()
  endif()
  list(APPEND plotweave_installed_headers "${header}")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/${header}")
  file(STRINGS "${PROJECT_SOURCE_DIR}/${header}" include_lines
    REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS include_lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
    if(EXISTS "${PROJECT_SOURCE_DIR}/${included}")
      list(APPEND pending "${included}")
    endif()
  endforeach()
endwhile()
list(SORT plotweave_installed_headers)
foreach(header IN LISTS plotweave_installed_headers)
  get_filename_component(header_dir "${header}" DIRECTORY)
  install(FILES "${header}" DESTINATION "${PLOTWEAVE_INSTALL_INCLUDEDIR}/${header_dir}"
    COMPONENT development)
endforeach()
# Written for the tests, which compile every installed header on its own.
string(REPLACE ";" "\n" installed_header_lines "${plotweave_installed_headers}")
file(WRITE "${PROJECT_BINARY_DIR}/installed-headers.txt" "${installed_header_lines}\n")

install(FILES docs/api.md DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/plotweave-dev"
  COMPONENT development)

# --- find_package(plotweave) ---------------------------------------------------

install(EXPORT plotweaveTargets NAMESPACE plotweave:: DESTINATION "${PLOTWEAVE_INSTALL_CMAKEDIR}"
  COMPONENT development)
configure_package_config_file(packaging/plotweaveConfig.cmake.in
  "${PROJECT_BINARY_DIR}/plotweaveConfig.cmake"
  INSTALL_DESTINATION "${PLOTWEAVE_INSTALL_CMAKEDIR}")
# 0.x releases may change the API with every minor version.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/plotweaveConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/plotweaveConfig.cmake"
  "${PROJECT_BINARY_DIR}/plotweaveConfigVersion.cmake"
  DESTINATION "${PLOTWEAVE_INSTALL_CMAKEDIR}" COMPONENT development)

# --- pkg-config ------------------------------------------------------------------

# The prefix is found from the file's own place, so the same file serves
# `cmake --install --prefix` and the Debian package.
file(RELATIVE_PATH plotweave_pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" plotweave_pc_to_prefix "${plotweave_pc_to_prefix}")
configure_file(packaging/plotweave.pc.in "${PROJECT_BINARY_DIR}/plotweave.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/plotweave.pc"
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT development)

# --- Debian packages (cpack -G DEB) ---------------------------------------------

set(PLOTWEAVE_PACKAGE_CONTACT "plotweave maintainers <maintainers@plotweave.invalid>"
  CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_NAME plotweave-check)
set(CPACK_PACKAGE_VENDOR plotweave)
set(CPACK_PACKAGE_CONTACT "${PLOTWEAVE_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/packaging/cpack-options.cmake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out what the command links: ICU, fmt, Abseil, the C++ runtime.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME plotweave-check)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS man-db)
# The first line is the synopsis, the others the extended description.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION [=[checker for plotweave stories
plotweave-check loads a branching, state-based story written as plotweave
definition files, reports the first syntax problem with its file and line,
and prints a structural report: conditions that nothing brings about or
nothing requires, and events that are beginnings, unreachable or endings.]=])

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME plotweave-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The static libraries need these at link time, and their headers at compile time.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libexpected-dev, libfmt-dev, libicu-dev, libabsl-dev, libtbb-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION [=[plotweave story loader and checker libraries (development files)
Static libraries and C++20 headers to load plotweave stories from files,
read their aspects, events and alternatives, and run the structural
analysis of plotweave-check. Provides the CMake package plotweave
(targets plotweave::loader, plotweave::model, plotweave::check and
plotweave::syntax) and the pkg-config module plotweave.]=])

include(CPack)
