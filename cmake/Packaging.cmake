# The Debian package: `cpack -G DEB` in the build directory (after a build) writes
# tavrine_<version>_<arch>.deb with the programs in /usr/bin, the device service in
# /usr/libexec/tavrine and the demo disc in /usr/share/tavrine.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrine)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The project's own address, on the domain its desktop and AppStream IDs (org.tavrine) name.
set(CPACK_PACKAGE_CONTACT "Tavrine developers <developers@tavrine.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio-CD player that remembers every disc")
# Lines within 80 columns, as Debian's description format wants them.
set(CPACK_PACKAGE_DESCRIPTION
    "Tavrine plays the audio tracks of a CD in a drive, or of a disc image,
on a dark LED-style panel, and remembers every disc it has seen in its
title database: titles and artists, the disc's play mode, a start track,
a selection of tracks, bookmarks and a play count. zuldo manages title
databases side by side; tavrdb reads and writes them from the command
line; tavr-rip rips a disc to tagged, verified FLAC files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# CPack's strip keeps the compilers' .comment sections, which Debian's own stripping removes.
set(CPACK_TAVR_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/StripComments.cmake)
# Everything but the portable program directory's tavr.ini: a packaged player keeps each
# user's files in that user's own data directory.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; Qt's platform plugins are loaded at run time, so
# they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# qt6-wayland: without it a Wayland session shows the windows through Xwayland only, where
# that is there at all.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-dejavu-core | fonts-liberation, pipewire-alsa | libasound2-plugins, qt6-wayland")

include(CPack)
