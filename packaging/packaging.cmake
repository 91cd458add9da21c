# The desktop application around the programs (whose own install rules live
# in app/app.cmake): the menu entry, the icons, the karaoke file type, the
# AppStream description, and the Debian package that carries all of it.
# Included last from the top-level CMakeLists, so CPack sees every install
# rule.
include(GNUInstallDirs)

# TOLVO_HOMEPAGE (the project website) is set in core/core.cmake: the About
# box names it too.
set(TOLVO_MAINTAINER "The Tolvo developers <tolvo@example.org>" CACHE STRING
    "Maintainer field of the Debian package")

set(_pkg ${CMAKE_CURRENT_LIST_DIR})
set(_gen ${CMAKE_BINARY_DIR}/packaging)

install(FILES ${_pkg}/${TOLVO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg}/${TOLVO_APP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${TOLVO_APP_ID}.xml)
install(FILES ${_pkg}/icons/${TOLVO_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${_pkg}/icons/${size}x${size}/${TOLVO_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

configure_file(${_pkg}/${TOLVO_APP_ID}.metainfo.xml.in ${_gen}/${TOLVO_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_gen}/${TOLVO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian wants the copyright notice and a changelog compressed with gzip -9n
# (no name, no time stamp: the same bytes on every build).
configure_file(${_pkg}/copyright.in ${_gen}/copyright @ONLY)
configure_file(${_pkg}/changelog.in ${_gen}/changelog @ONLY)
find_program(TOLVO_GZIP gzip)
# Compressed when CMake configures; an edit of the source configures again.
function(tolvo_install_gzipped source destination)
  get_filename_component(_name ${source} NAME)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND ${TOLVO_GZIP} -9nc ${source} OUTPUT_FILE ${_gen}/${_name}.gz RESULT_VARIABLE _status)
  if(_status EQUAL 0)
    install(FILES ${_gen}/${_name}.gz DESTINATION ${destination})
  endif()
endfunction()
if(TOLVO_GZIP)
  tolvo_install_gzipped(${_gen}/changelog ${CMAKE_INSTALL_DATADIR}/doc/tolvo)
  foreach(page Tolvo tolvo-play tolvo-check tolvo-check-setlists)
    tolvo_install_gzipped(${_pkg}/man/${page}.1 ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
endif()
install(FILES ${_gen}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvo)

# cpack -G DEB in the build folder. Shared libraries the programs link are
# found by dpkg-shlibdeps; what is loaded at run time is named here:
# FluidSynth (bound by dlopen), a General MIDI SoundFont for it, the JACK
# client library and Qt's platform plugins (without them no window opens).
# Ableton Link is compiled in from the headers of ableton-link-dev, a build
# dependency only (scripts/install-deps.sh installs it with the others).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvo)
set(CPACK_PACKAGE_VENDOR "The Tolvo developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TOLVO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MIDI player for live stage performance")
# The summary above is the first line of the package's description; this is
# the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tolvo plays Standard MIDI Files and karaoke files, alone or from setlists,\n\
to MIDI ports, a virtual port or its own FluidSynth synthesizer. A song is\n\
shaped live: transpose, channel mutes, instrument-family faders (also from\n\
a MIDI control surface) and drum-based volume normalization. Lyrics and\n\
chords are served in time to the band's tablets and phones on port 8765.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TOLVO_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLVO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libfluidsynth3, timgm6mb-soundfont | sf2-soundfont-gm, libjack-jackd2-0 | libjack-0.125, qt6-qpa-plugins")
# Without the Avahi daemon the lyrics page is not announced by name; its
# address and QR code still work.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, avahi-daemon")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
