# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the Debian package's staging
# tree, before it is archived: the programs stripped as Debian's dh_strip
# strips them (no symbols, no .comment or .note section), and every mode set
# from the kind of entry alone, whatever the umask of the one who builds.
set(root "${CPACK_TEMPORARY_DIRECTORY}")
if(NOT IS_DIRECTORY "${root}/usr/bin")
  message(FATAL_ERROR "deb-staging: no usr/bin in the staging tree '${root}'")
endif()

file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
foreach(entry IN LISTS entries)
  get_filename_component(folder "${entry}" DIRECTORY)
  if(IS_SYMLINK "${entry}")
    continue()
  elseif(IS_DIRECTORY "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                      WORLD_READ WORLD_EXECUTE)
  elseif(folder STREQUAL "${root}/usr/bin")
    execute_process(COMMAND "${CPACK_TI_STRIP}" --remove-section=.comment --remove-section=.note "${entry}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "deb-staging: ${CPACK_TI_STRIP} failed on ${entry}")
    endif()
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                      WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
