# Where `cmake --install` puts Zorvik/2: the program, its manual pages, the
# example configuration and the sysop's documentation, in the places the
# Filesystem Hierarchy Standard gives them (GNUInstallDirs: /usr/local by
# default, /usr for a distribution package).
include(GNUInstallDirs)

option(ZORVIK_INSTALL_LICENSE
       "Install LICENSE with the documentation (a Debian package carries it in its copyright file instead)"
       ON)

install(TARGETS zorvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_SOURCE_DIR}/man/zorvik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/man/zorvik.cfg.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/doc/guide.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(ZORVIK_INSTALL_LICENSE)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The commented configuration, the small example node (its empty working
# directories are made by whoever copies it) and the files that wire the
# program to cron, systemd, binkd and logrotate.
install(FILES
          ${CMAKE_SOURCE_DIR}/examples/ZORVIK.CFG
          ${CMAKE_SOURCE_DIR}/examples/zorvik.cron
          ${CMAKE_SOURCE_DIR}/examples/zorvik-tick.service
          ${CMAKE_SOURCE_DIR}/examples/zorvik-tick.timer
          ${CMAKE_SOURCE_DIR}/examples/binkd-exec.cfg
          ${CMAKE_SOURCE_DIR}/examples/binkd-zorvik.conf
          ${CMAKE_SOURCE_DIR}/examples/zorvik.logrotate
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/node
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/examples/run-demo
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The log's rotation and the timer's units, where logrotate and systemd look
# for them. The units are installed only, never enabled: the sysop enables
# the timer once the node is set up. A Debian package gives the unit
# directory as /lib/systemd/system (debian/rules); a relative one is taken
# below the prefix at install time.
set(ZORVIK_SYSTEMD_UNITDIR "lib/systemd/system"
    CACHE STRING "Where the systemd service and timer are installed")
install(FILES ${CMAKE_SOURCE_DIR}/examples/zorvik.logrotate
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d RENAME zorvik)
install(FILES ${CMAKE_SOURCE_DIR}/examples/zorvik-tick.service
              ${CMAKE_SOURCE_DIR}/examples/zorvik-tick.timer
        DESTINATION ${ZORVIK_SYSTEMD_UNITDIR})

if(ZORVIK_TESTS)
  # The manual pages must format without a single warning.
  add_test(NAME man_pages
           COMMAND ${CMAKE_SOURCE_DIR}/tests/package/man_pages_test
                   ${CMAKE_SOURCE_DIR}/man/zorvik.1 ${CMAKE_SOURCE_DIR}/man/zorvik.cfg.5)
  set_tests_properties(man_pages PROPERTIES SKIP_RETURN_CODE 77)

  # Every file of `cmake --install` in its FHS place, staged as a packager does.
  add_test(NAME cmake_install
           COMMAND ${CMAKE_SOURCE_DIR}/tests/package/cmake_install_test ${CMAKE_BINARY_DIR})

  # systemd reads the example service and timer without a complaint.
  add_test(NAME systemd_units
           COMMAND ${CMAKE_SOURCE_DIR}/tests/package/systemd_units_test ${CMAKE_SOURCE_DIR}/examples)
  set_tests_properties(systemd_units PROPERTIES SKIP_RETURN_CODE 77)

  # Builds the Debian package from a copy of the source tree, unpacks it into
  # a scratch root and runs the installed program there. It compiles the
  # whole program once more: `ctest -LE package` leaves it out.
  add_test(NAME debian_package
           COMMAND ${CMAKE_SOURCE_DIR}/tests/package/debian_package_test ${CMAKE_SOURCE_DIR})
  set_tests_properties(debian_package PROPERTIES
                       SKIP_RETURN_CODE 77 TIMEOUT 1800 LABELS package RUN_SERIAL TRUE)
endif()
