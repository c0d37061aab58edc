# Installation and the Debian package: both programs, their manual pages (built from
# man/*.1.scd with scdoc), the example playlist and README as documentation, the systemd unit,
# and CPack's DEB settings. The fuzz build has no use for any of it.
if(CUEMARK_FUZZ)
    return()
endif()

include(GNUInstallDirs)

set(CUEMARK_PACKAGE_MAINTAINER "cuemark-test-server-basic maintainers <maintainers@cuemark.example>"
    CACHE STRING "The Maintainer field of the Debian package")

# The changelog's latest entry gives the package its version and the manual pages their date.
file(STRINGS "${PROJECT_SOURCE_DIR}/dist/changelog" changelog_lines)
list(GET changelog_lines 0 changelog_head)
if(NOT changelog_head MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "dist/changelog starts with '${changelog_head}', not an entry for "
                        "${PROJECT_NAME} ${PROJECT_VERSION} (the version in CMakeLists.txt)")
endif()
foreach(line IN LISTS changelog_lines)
    if(line MATCHES "^ -- .*>  (.+)$")
        set(changelog_date "${CMAKE_MATCH_1}")
        break()
    endif()
endforeach()
execute_process(COMMAND date -u -d "${changelog_date}" +%s
    OUTPUT_VARIABLE release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE date_status)
if(NOT date_status EQUAL 0)
    message(FATAL_ERROR
        "dist/changelog: cannot read the date '${changelog_date}' of its latest entry")
endif()

find_program(CUEMARK_SCDOC scdoc)
if(NOT CUEMARK_SCDOC)
    message(FATAL_ERROR "scdoc not found: the manual pages are built from man/*.1.scd with it "
                        "(Debian package scdoc, which .ci/run installs)")
endif()
find_program(CUEMARK_GZIP gzip)
if(NOT CUEMARK_GZIP)
    message(FATAL_ERROR "gzip not found: the manual pages and the changelog are installed gzipped")
endif()

# Debian wants both compressed with gzip -9n (no name, no time stamp).
set(doc_build_dir "${CMAKE_CURRENT_BINARY_DIR}/doc")
set(man_pages)
foreach(page cuemark-test-server-basic cuemark-playlist)
    set(source "${PROJECT_SOURCE_DIR}/man/${page}.1.scd")
    set(page_file "${doc_build_dir}/${page}.1")
    add_custom_command(OUTPUT "${page_file}" "${page_file}.gz"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${doc_build_dir}"
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${release_epoch}
                sh -c "\"$0\" < \"$1\" > \"$2\"" "${CUEMARK_SCDOC}" "${source}" "${page_file}"
        COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$1.gz\"" "${CUEMARK_GZIP}" "${page_file}"
        DEPENDS "${source}"
        COMMENT "Manual page ${page}(1)"
        VERBATIM)
    list(APPEND man_pages "${page_file}" "${page_file}.gz")
    install(FILES "${page_file}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endforeach()
add_custom_command(OUTPUT "${doc_build_dir}/changelog.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${doc_build_dir}"
    COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" "${CUEMARK_GZIP}"
            "${PROJECT_SOURCE_DIR}/dist/changelog" "${doc_build_dir}/changelog.gz"
    DEPENDS "${PROJECT_SOURCE_DIR}/dist/changelog"
    VERBATIM)
add_custom_target(cuemark_docs ALL DEPENDS ${man_pages} "${doc_build_dir}/changelog.gz")

install(FILES examples/playlist.json README.md dist/copyright "${doc_build_dir}/changelog.gz"
    DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The unit names the server where it is installed, which is known only at install time (CPack
# installs under its own prefix). systemd looks for units in <prefix>/lib/systemd/system.
set(unit "cuemark-test-server-basic.service")
install(CODE "
    set(CUEMARK_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/dist/${unit}.in\"
                   \"${CMAKE_CURRENT_BINARY_DIR}/dist/${unit}\" @ONLY)
")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/dist/${unit}" DESTINATION lib/systemd/system)

# lintian finds no error and no warning in the package (scripts/check-package fails on either).
# It does list a few tags of the lowest level, information, that we leave as they are:
# - hardening-no-fortify-functions, hardening-no-bindnow: the programs build with the project's
#   own flags (-O2, no _FORTIFY_SOURCE, lazy binding), the same that the tests and benchmarks
#   measure; a package build with other flags would ship code that was never tested.
# - binary-has-unneeded-section .comment: the compiler's version note, left by the strip CPack
#   does; harmless.
# - package-supports-alternative-init-but-no-init.d-script: the service is for systemd only.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${CUEMARK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "HTTP server that tells a media player which playlist item to play")
# The extended description, in lines of at most 80 characters as Debian wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A small HTTP server on 127.0.0.1:7878 for people who build and test media\n"
    "players. Its route /init places the player by the local wall-clock time, with\n"
    "the item playing now and the offset into it; /step hands out the next item.\n"
    "Its whole configuration is the file playlist.json in its working directory,\n"
    "its state the file index.txt beside it.\n"
    "The package also holds cuemark-playlist, which checks a playlist, prints or\n"
    "draws the day as the server lays it out and answers /init for a given time,\n"
    "and a systemd unit.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CUEMARK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
