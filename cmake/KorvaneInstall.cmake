# What cmake --install needs beyond its own rules, and the uninstall target.
#
# cmake --install lists the files it wrote in install_manifest.txt, but not
# the folders it made for them. korvane_install_begin() adds install code
# that runs before every other rule: it chooses the Python package's folder
# by the prefix the install is given, and notes the folders the rules will
# write into that do not exist yet. korvane_install_end() adds code that
# runs after every other rule and keeps, of those, the folders the install
# made, in install_folders.txt beside install_manifest.txt. The uninstall
# target removes the files of the manifest and then those folders where
# they are empty, deepest first; a folder that was there before the install
# is never among them.

set(korvane_install_script "${CMAKE_CURRENT_LIST_DIR}/InstallFolders.cmake")
set(korvane_uninstall_script "${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake")

# Before any add_subdirectory: install code runs in the order it is declared.
function(korvane_install_begin)
  # Debian's python3 reads /usr/lib/python3/dist-packages for the packages
  # of the distribution and <prefix>/lib/python3.X/dist-packages (/usr/local
  # among them) for everything else. The prefix is the one given at install
  # time (cmake --install --prefix, or /usr in the Debian package), so the
  # choice is made then, unless KORVANE_PYTHON_INSTALL_DIR names a folder.
  # A build folder configured before kept the folder chosen then by the
  # configured prefix, under the help text of that time: that choice is
  # dropped, so that it follows the install's prefix as well.
  get_property(help CACHE KORVANE_PYTHON_INSTALL_DIR PROPERTY HELPSTRING)
  if(help STREQUAL "Where cmake --install puts the package korvane, relative to the install prefix")
    unset(KORVANE_PYTHON_INSTALL_DIR CACHE)
  endif()
  set(KORVANE_PYTHON_INSTALL_DIR "" CACHE STRING
      "Where cmake --install puts the package korvane, relative to the install prefix (empty: by the prefix)")
  set(versioned "lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/dist-packages")
  install(CODE "
if(NOT \"${KORVANE_PYTHON_INSTALL_DIR}\" STREQUAL \"\")
  set(KORVANE_PYTHON_SITE \"${KORVANE_PYTHON_INSTALL_DIR}\")
elseif(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
  set(KORVANE_PYTHON_SITE \"lib/python3/dist-packages\")
else()
  set(KORVANE_PYTHON_SITE \"${versioned}\")
endif()
set(KORVANE_INSTALL_STEP begin)
set(KORVANE_BINARY_DIR \"${PROJECT_BINARY_DIR}\")
include(\"${korvane_install_script}\")")
endfunction()

# After every add_subdirectory.
function(korvane_install_end)
  install(CODE "
set(KORVANE_INSTALL_STEP end)
include(\"${korvane_install_script}\")")
  add_custom_target(uninstall
    COMMAND "${CMAKE_COMMAND}" "-DKORVANE_BINARY_DIR=${PROJECT_BINARY_DIR}"
            -P "${korvane_uninstall_script}"
    COMMENT "Removing what the last cmake --install wrote"
    VERBATIM)
endfunction()
