# Installation: both programs (CMakeLists.txt), their manual pages (built from man/*.1.scd with
# scdoc), this README and the example playlist as documentation, and the systemd unit. The Debian
# package (debian/) is made from these install rules by debhelper; the copyright file and the
# changelog are its own. The fuzz build has no use for any of it.
if(CUEMARK_FUZZ)
    return()
endif()

include(GNUInstallDirs)

# Where the unit goes: relative to the prefix, or absolute. Debian 12 keeps units in
# /lib/systemd/system, and debian/rules says so.
set(CUEMARK_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Where the systemd unit is installed (relative to the prefix, or absolute)")

# The date of debian/changelog's latest entry is the manual pages' date.
file(STRINGS "${PROJECT_SOURCE_DIR}/debian/changelog" changelog_lines)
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
        "debian/changelog: cannot read the date '${changelog_date}' of its latest entry")
endif()

find_program(CUEMARK_SCDOC scdoc)
if(NOT CUEMARK_SCDOC)
    message(FATAL_ERROR "scdoc not found: the manual pages are built from man/*.1.scd with it "
                        "(Debian package scdoc, which .ci/run installs)")
endif()
find_program(CUEMARK_GZIP gzip)
if(NOT CUEMARK_GZIP)
    message(FATAL_ERROR "gzip not found: the manual pages are installed gzipped")
endif()

# Debian wants them compressed with gzip -9n (no name, no time stamp).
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
add_custom_target(cuemark_docs ALL DEPENDS ${man_pages})

install(FILES README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES examples/playlist.json DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples")

# The unit names the server where it is installed, which is known only at install time
# (cmake --install --prefix DIR chooses it then).
set(unit "cuemark-test-server-basic.service")
install(CODE "
    set(CUEMARK_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/dist/${unit}.in\"
                   \"${CMAKE_CURRENT_BINARY_DIR}/dist/${unit}\" @ONLY)
")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/dist/${unit}" DESTINATION "${CUEMARK_SYSTEMD_UNIT_DIR}")
