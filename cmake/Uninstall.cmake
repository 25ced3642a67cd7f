# cmake -DKORVANE_BINARY_DIR=<build> -P Uninstall.cmake
#
# Removes the files the last cmake --install from that build wrote (its
# install_manifest.txt), then the folders it made for them (its
# install_folders.txt) where they are empty, deepest first; a folder that
# holds anything else stays, and is named. Python's byte-code cache, which
# an import writes beside the package, goes with the package's folder.

set(manifest "${KORVANE_BINARY_DIR}/install_manifest.txt")
set(record "${KORVANE_BINARY_DIR}/install_folders.txt")
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "Nothing to uninstall: ${manifest} is not there (run cmake --install first).")
endif()

file(STRINGS "${manifest}" files)
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      message(FATAL_ERROR "Cannot remove ${file}.")
    endif()
  endif()
endforeach()

set(folders)
if(EXISTS "${record}")
  file(STRINGS "${record}" folders)
  list(POP_FRONT folders root)
endif()
# A child sorts after its parent: the reverse order takes the deepest first.
list(SORT folders)
list(REVERSE folders)
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY "${folder}")
    continue()
  endif()
  set(cache "${folder}/__pycache__")
  if(IS_DIRECTORY "${cache}")
    file(GLOB cached LIST_DIRECTORIES true "${cache}/*" "${cache}/.*")
    file(GLOB compiled "${cache}/*.pyc")
    if(cached STREQUAL compiled)
      file(REMOVE_RECURSE "${cache}")
    endif()
  endif()
  file(GLOB entries LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
  if(entries)
    message(STATUS "Keeping ${folder}: it holds files that were not installed")
  else()
    message(STATUS "Removing ${folder}/")
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
file(REMOVE "${manifest}" "${record}")
