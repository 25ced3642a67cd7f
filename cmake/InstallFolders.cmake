# Runs inside cmake --install (see KorvaneInstall.cmake): first with
# KORVANE_INSTALL_STEP begin, last with end. Every install script is one
# scope, so what begin notes is still there at the end.

set(korvane_folders_record "${KORVANE_BINARY_DIR}/install_folders.txt")
# The install's root as the record's first line: another prefix or DESTDIR
# starts a new record.
set(korvane_install_root "root: $ENV{DESTDIR} ${CMAKE_INSTALL_PREFIX}")

if(KORVANE_INSTALL_STEP STREQUAL "begin")
  # Every destination of the install rules, read from the generated scripts
  # with the install's own prefix.
  set(scripts "${KORVANE_BINARY_DIR}/cmake_install.cmake")
  set(destinations)
  while(scripts)
    list(POP_FRONT scripts script)
    file(STRINGS "${script}" lines REGEX "DESTINATION \"|include\\(\"[^\"]*cmake_install.cmake\"\\)")
    foreach(line IN LISTS lines)
      if(line MATCHES "include\\(\"([^\"]*cmake_install.cmake)\"\\)")
        list(APPEND scripts "${CMAKE_MATCH_1}")
      elseif(line MATCHES "DESTINATION \"([^\"]*)\"")
        string(CONFIGURE "${CMAKE_MATCH_1}" destination)
        list(APPEND destinations "$ENV{DESTDIR}${destination}")
      endif()
    endforeach()
  endwhile()
  # Each destination and its parents up to the first that exists.
  set(KORVANE_INSTALL_MISSING)
  foreach(path IN LISTS destinations)
    cmake_path(NORMAL_PATH path)
    string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
    while(NOT IS_DIRECTORY "${path}" AND NOT EXISTS "${path}" AND NOT path STREQUAL "/" AND NOT path STREQUAL "")
      list(APPEND KORVANE_INSTALL_MISSING "${path}")
      get_filename_component(path "${path}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES KORVANE_INSTALL_MISSING)
else()
  set(created)
  foreach(path IN LISTS KORVANE_INSTALL_MISSING)
    if(IS_DIRECTORY "${path}")
      list(APPEND created "${path}")
    endif()
  endforeach()
  # Installed again into the same root, the folders an earlier install made
  # exist now and stay its to remove.
  if(EXISTS "${korvane_folders_record}")
    file(STRINGS "${korvane_folders_record}" earlier)
    list(POP_FRONT earlier root)
    if(root STREQUAL korvane_install_root)
      foreach(path IN LISTS earlier)
        if(IS_DIRECTORY "${path}")
          list(APPEND created "${path}")
        endif()
      endforeach()
    endif()
  endif()
  list(REMOVE_DUPLICATES created)
  list(SORT created)
  list(PREPEND created "${korvane_install_root}")
  string(REPLACE ";" "\n" text "${created}")
  file(WRITE "${korvane_folders_record}" "${text}\n")
endif()
