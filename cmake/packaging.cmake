# The Debian package: `cpack -G DEB` in a release build makes mvplayer_<version>_<arch>.deb
# with everything `cmake --install` puts in place, under /usr. Its Depends are computed by
# dpkg-shlibdeps from the libraries the program links (Qt, RtAudio, the codecs), so they
# follow the build machine's libraries rather than a hand-kept list.
string(REGEX REPLACE "^[a-zA-Z]+://([^/:?#]+).*" "\\1" MV_WEB_HOST "${MV_WEB_URL}")

set(CPACK_PACKAGE_NAME mvplayer)
set(CPACK_PACKAGE_VENDOR "MV Player developers")
set(CPACK_PACKAGE_CONTACT "MV Player developers <maintainers@${MV_WEB_HOST}>")
set(CPACK_PACKAGE_HOMEPAGE_URL "${MV_WEB_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop audio player for WAV, FLAC, Ogg Vorbis and tracker modules")
# The long description, wrapped as Debian wants it (each line becomes " line" in the control
# file, under 80 columns).
set(CPACK_PACKAGE_DESCRIPTION
    "MV Player plays WAV and FLAC files, Ogg Vorbis and IT, XM, MOD and S3M
tracker modules through an audio engine of its own, in one small window with
level bars, loop, slower and faster playback and ten presets. Command-line
modes inspect a file, play it without the window or render it to a WAV file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not needed to start: a sound server to hear anything, Arial's metric twin for the window's
# fonts, Wayland without XWayland, and the desktop's opener for WEB and "Edit the list".
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, fonts-liberation, qt6-wayland, xdg-utils")

include(CPack)
