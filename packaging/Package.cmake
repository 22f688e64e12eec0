# The Debian package, built by CPack from the install rules:
#   cpack -G DEB --config build/CPackConfig.cmake -B DIR
# (scripts/package.sh does it). It carries the "runtime" and "debian"
# components; the companion player's setting is written by postinst instead,
# only when missing.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kovparlex)
set(CPACK_PACKAGE_VENDOR "Keldane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Keldane Support <support@keldane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion program of the Kov Call Tessel call recorder")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL runtime debian)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME kovparlex)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.keldane.example/")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kov Parlex finds the memory card of a Kov Call Tessel telephone call
recorder when it is attached and lists the recorded calls. From the list
recordings can be played with the desktop's audio player, copied to the
computer and deleted from the card, call logs kept elsewhere can be
opened, and the recorder's firmware can be updated from the maker's server.
Calls can be archived on the computer with their details and recordings,
so that they stay when the card is wiped.

The package also holds kovparlex-calls, which prints a call log as CSV,
archives a card's calls on the computer and lists the call archive, and
kovparlex-archive, which manages the call archive from the command line.")
# Libraries from shlibdeps; by hand, what the programs load or start at run
# time, which shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(kp_deb_runtime_depends
  qt6-qpa-plugins   # the platform plugins (xcb, wayland)
  libqt6svg6        # Qt's SVG image format plugin: the program's pictures, read on first use
  libqt6sql6-sqlite # Qt SQL's SQLite driver, a plugin: the call archive
  libqt6sql6-psql   # Qt SQL's PostgreSQL driver (and libpq): the shared archive, loaded only when a server is set
  libssl3           # libcrypto, loaded on the archive's first hash
  xdg-utils         # xdg-open plays recordings until a companion player is installed
  # The archive page's player (GStreamer, whose library shlibdeps finds):
  # playbin and decoding; WAV files and scaletempo, the speed's tempo filter.
  gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good
  # The archive page's statistics, a module loaded on first use.
  libqt6charts6
)
list(JOIN kp_deb_runtime_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Recommended: a Wayland session runs the program natively (without it Qt
# falls back to XWayland).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

# Maintainer scripts and the configuration file list, from the same names
# the install rules use.
if(IS_ABSOLUTE "${KP_INSTALL_XDG_CONFIG_DIR}")
  set(KP_DEB_XDG_CONFIG_DIR "${KP_INSTALL_XDG_CONFIG_DIR}")
else()
  set(KP_DEB_XDG_CONFIG_DIR "${CPACK_PACKAGING_INSTALL_PREFIX}/${KP_INSTALL_XDG_CONFIG_DIR}")
endif()
get_filename_component(KP_DEB_PLAYER_SETTINGS_DIR "${KP_DEB_XDG_CONFIG_DIR}/${KP_PLAYER_SETTINGS_FILE}" DIRECTORY)
set(KP_DEB_PLAYER_SETTINGS_TEMPLATE "${CPACK_PACKAGING_INSTALL_PREFIX}/${KP_PLAYER_SETTINGS_TEMPLATE}")
file(SHA256 ${CMAKE_CURRENT_SOURCE_DIR}/kov-desktop-global.xml KP_PLAYER_SETTINGS_SHA256)
set(kp_deb ${CMAKE_CURRENT_BINARY_DIR}/debian)
foreach(script conffiles postinst postrm)
  configure_file(debian/${script}.in ${kp_deb}/${script} @ONLY)
endforeach()
file(CHMOD ${kp_deb}/postinst ${kp_deb}/postrm
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${kp_deb}/conffiles;${kp_deb}/postinst;${kp_deb}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
