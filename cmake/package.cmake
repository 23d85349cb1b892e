# `cpack -G DEB` (Debian and Ubuntu) and `cpack -G NSIS` (Windows installer) from a packaged
# build (-DVANTOREL_PACKAGED=ON): see packaging/build-deb.sh and the README.
set(CPACK_PACKAGE_NAME vantorel)
set(CPACK_PACKAGE_VENDOR "Vantorel")
set(CPACK_PACKAGE_CONTACT "Vantorel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Short-drama batch workbench")
set(CPACK_PACKAGE_DESCRIPTION "Transcodes folders of short-drama episodes with FFmpeg into one delivery
format, extracts their subtitles and a cover, and writes editable HTML delivery
documents: a desktop client (vantorel) and a command line (vantorel-cli) on one
core. The interface is in Simplified Chinese.")
set(CPACK_STRIP_FILES ON)

# Debian: vantorel_3.0.1_amd64.deb. The shared libraries (among them FFmpeg's libavformat,
# libavcodec and libavutil, which the probes read media through) are found by dpkg-shlibdeps; what
# the programs load or run by name is listed by hand: the Qt platform plugins, Qt's Chinese
# translations, the FFmpeg programs, and the CJK fonts the interface is drawn in.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "ffmpeg, fonts-noto-cjk, qt6-qpa-plugins, qt6-translations-l10n, hicolor-icon-theme")
# xdg-open opens the output folders; the Wayland plugin spares a Wayland desktop XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland")

# Windows: an NSIS installer with a start-menu entry. Kept to ASCII names: CPack's NSIS script
# is not written as Unicode.
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Vantorel")
set(CPACK_PACKAGE_EXECUTABLES vantorel "Vantorel")
set(CPACK_NSIS_DISPLAY_NAME "Vantorel ${PROJECT_VERSION}")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/native/resources/app.ico")
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\vantorel.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)

include(CPack)
