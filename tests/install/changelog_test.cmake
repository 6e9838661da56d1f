# The releases of a changelog read into the metainfo's <release> elements and
# the Debian changelog: several releases, an "Unreleased" part, links after
# the last release, items over several lines, marks and characters that XML
# or CMake's lists would take for their own, dates on every day of the week.
#   cmake -DCHANGELOG_MODULE=... -DWORK_DIR=... -P changelog_test.cmake
include(${CHANGELOG_MODULE})
set(PROJECT_NAME traitement-images)
set(PROJECT_VERSION 1.1.0)
set(failures 0)
macro(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${what}:\n--- expected\n${expected}\n--- actual\n${actual}")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

file(WRITE ${WORK_DIR}/CHANGELOG.md [=[
# Changelog

Text before the releases, with a [link](https://example.org).

## [Unreleased]

### Added
- Not out yet.

## [1.1.0] - 2027-03-01

### Fixed
- A mosaic of tiles & folders; with `<brackets>` [in the
  name](https://example.org/issue) and a word long enough to make this line wrap over.
- Two.

### Changed
* Three.

## [1.0.0] - 2026-12-22
- Without a group.

[1.1.0]: https://example.org/compare/1.0.0...1.1.0
[1.0.0]: https://example.org/releases/1.0.0
]=])
ti_read_changelog(${WORK_DIR}/CHANGELOG.md "Someone <someone@example.org>")

expect_equal("release date" "${TI_RELEASE_DATE}" "2027-03-01")
expect_equal("release epoch" "${TI_RELEASE_EPOCH}" "1803859200")
expect_equal("metainfo releases" "${TI_RELEASES_XML}" [=[
    <release version="1.1.0" date="2027-03-01">
      <description>
        <p>Fixed:</p>
        <ul>
          <li>A mosaic of tiles &amp; folders; with &lt;brackets&gt; in the name and a word long enough to make this line wrap over.</li>
          <li>Two.</li>
        </ul>
        <p>Changed:</p>
        <ul>
          <li>Three.</li>
        </ul>
      </description>
    </release>
    <release version="1.0.0" date="2026-12-22">
      <description>
        <ul>
          <li>Without a group.</li>
        </ul>
      </description>
    </release>]=])
expect_equal("Debian changelog" "${TI_DEBIAN_CHANGELOG}" [=[
traitement-images (1.1.0) unstable; urgency=medium

  * Fixed: A mosaic of tiles & folders; with <brackets> in the name and a word
    long enough to make this line wrap over.
  * Fixed: Two.
  * Changed: Three.

 -- Someone <someone@example.org>  Mon, 01 Mar 2027 00:00:00 +0000

traitement-images (1.0.0) unstable; urgency=medium

  * Without a group.

 -- Someone <someone@example.org>  Tue, 22 Dec 2026 00:00:00 +0000
]=])

# The day of the week and the epoch, on dates around leap days and the turn
# of a century: date, its day, its seconds since 1970.
foreach(row
    "1970-01-01 Thu 0" "2000-02-29 Tue 951782400" "2024-02-29 Thu 1709164800"
    "2024-03-01 Fri 1709251200" "2100-03-01 Mon 4107542400" "2026-01-04 Sun 1767484800"
    "2026-06-13 Sat 1781308800" "2026-12-23 Wed 1797984000")
  string(REPLACE " " ";" row "${row}")
  list(GET row 0 date)
  list(GET row 1 day)
  list(GET row 2 epoch)
  set(PROJECT_VERSION 2.0.0)
  file(WRITE ${WORK_DIR}/dated.md "## [2.0.0] - ${date}\n- One.\n")
  ti_read_changelog(${WORK_DIR}/dated.md "Someone <someone@example.org>")
  expect_equal("epoch of ${date}" "${TI_RELEASE_EPOCH}" "${epoch}")
  if(NOT TI_DEBIAN_CHANGELOG MATCHES "  ${day}, ")
    message(SEND_ERROR "${date} is a ${day}: ${TI_DEBIAN_CHANGELOG}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failures")
endif()
message(STATUS "changelog reading: all cases pass")
