# What `cmake --install` puts where (GNUInstallDirs), and the Debian package CPack makes of it
# (scripts/package). The programs find their help document and FAQ in the data folder beside
# their own bin folder, so an installed copy runs from any prefix.
include(GNUInstallDirs)
# Installing (and packaging) needs only the two programs, which scripts/package builds; it does
# not build the tests and benchmarks first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(MAILVANE_DATA ${PROJECT_SOURCE_DIR}/data)
set(MAILVANE_APP_ID com.ombrix.Mailvane)

install(TARGETS mailvane mailvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/help/mailvane.html DESTINATION ${CMAKE_INSTALL_DATADIR}/mailvane/help)
install(FILES ${PROJECT_SOURCE_DIR}/help/FAQ.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/mailvane)
install(FILES ${MAILVANE_DATA}/${MAILVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${MAILVANE_DATA}/${MAILVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${MAILVANE_DATA}/icons/mailvane.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The PNG sizes are rendered from the SVG with rsvg-convert (data/icons/render) and kept here.
foreach(size 16 32 48 64 128 256)
  install(FILES ${MAILVANE_DATA}/icons/hicolor/${size}x${size}/mailvane.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${MAILVANE_DATA}/man/mailvane.1 ${MAILVANE_DATA}/man/mailvane-cli.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${MAILVANE_DATA}/completion/mailvane-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The systemd user units name the installed mailvane-cli by its full path, which is known only
# when installing (a package installs under its own prefix, not the configured one).
install(FILES ${MAILVANE_DATA}/systemd/mailvane-check.timer DESTINATION lib/systemd/user)
install(CODE "
  set(unit_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\")
  set(MAILVANE_CLI \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/mailvane-cli\")
  file(MAKE_DIRECTORY \"\${unit_dir}\")
  configure_file(\"${MAILVANE_DATA}/systemd/mailvane-check.service.in\" \"\${unit_dir}/mailvane-check.service\" @ONLY)
  message(STATUS \"Installing: \${unit_dir}/mailvane-check.service\")
")

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mailvane)
set(CPACK_PACKAGE_VENDOR Ombrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ombrix <support@ombrix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mailing-list manager run from a mailbox")
set(CPACK_PACKAGE_DESCRIPTION "Mailvane keeps a mailing list for one operator: it reads a mail folder for
subscribe and unsubscribe requests and delivery failures, applies them under the operator's
rules, forwards members' messages and sends the operator's mailings. mailvane-cli runs the
same operations from scripts, cron and systemd timers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "msmtp | sendmail")
set(CPACK_STRIP_FILES ON)
include(CPack)
