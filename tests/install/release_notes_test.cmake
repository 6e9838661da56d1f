# The release notes that software centres show (the metainfo's releases, made
# from CHANGELOG.md) are written for users: none speaks of the program's
# insides, as its memory budgets, buffers and write sizes.
#   cmake -DCHANGELOG_MODULE=... -DCHANGELOG=CHANGELOG.md -DVERSION=... -P release_notes_test.cmake
include(${CHANGELOG_MODULE})
set(PROJECT_NAME traitement-images)
set(PROJECT_VERSION ${VERSION})
ti_read_changelog(${CHANGELOG} "Someone <someone@example.org>")
foreach(word "MiB" "KiB" "budget" "buffer" "worker" "read ahead" "read-ahead")
  string(FIND "${TI_RELEASES_XML}" "${word}" at)
  if(NOT at EQUAL -1)
    string(SUBSTRING "${TI_RELEASES_XML}" ${at} 120 context)
    message(SEND_ERROR "the release notes speak of \"${word}\": ...${context}")
  endif()
endforeach()
