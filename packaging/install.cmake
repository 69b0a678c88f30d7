# What `cmake --install` puts where, and the .deb that CPack makes of it.
# Included by the root CMakeLists.txt after every module, so the targets it
# installs are known here.
#
# <prefix>/bin                         norvane, norvane-cli
# <prefix>/share/norvane/Skin          the skin images (found as ../share/norvane/Skin from bin)
# <prefix>/share/applications          norvane.desktop
# <prefix>/share/icons/hicolor/NxN/apps norvane.png, one per size the build draws
# <prefix>/share/doc/norvane           copyright, changelog.gz
# <prefix>/share/man/man1              norvane.1.gz, norvane-cli.1.gz, norvane-cli-COMMAND.1.gz
# <prefix>/share/bash-completion/completions  norvane-cli

# Folders the install creates are world-readable whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(NV_SKIN_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/norvane/Skin)
# The program looks for its skin at this fixed place relative to its own folder
# (skin/skin_images.cpp), so the two install folders must keep that relation.
file(RELATIVE_PATH NV_SKIN_FROM_BIN
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${NV_SKIN_INSTALL_DIR})
if(NOT NV_SKIN_FROM_BIN STREQUAL "../share/norvane/Skin")
  message(FATAL_ERROR "The installed program would not find its skin: "
    "${CMAKE_INSTALL_BINDIR} and ${CMAKE_INSTALL_DATADIR} must be sibling folders named bin and share.")
endif()

# desktop_program: everything the installed program consists of, and what
# scripts/run.sh builds (no tests, benchmarks or gallery).
add_custom_target(desktop_program)
add_dependencies(desktop_program norvane-cli)
install(TARGETS norvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual pages and completion the build writes from the tool's own command
# definitions (cli/CMakeLists.txt).
add_dependencies(desktop_program cli_docs)
install(DIRECTORY ${NV_CLI_DOCS_DIR}/man1/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  FILES_MATCHING PATTERN "norvane-cli*.1.gz")
install(FILES ${NV_CLI_DOCS_DIR}/completions/norvane-cli
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

if(TARGET norvane)
  add_dependencies(desktop_program norvane skin_images)
  install(TARGETS norvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${NV_CLI_DOCS_DIR}/man1/norvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/Skin/ DESTINATION ${NV_SKIN_INSTALL_DIR})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/norvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The icon files the skin module draws (app_icon_<size>.png) and compiles into the program.
  get_directory_property(NV_ICON_FILES DIRECTORY ${PROJECT_SOURCE_DIR}/skin DEFINITION NV_ICON_FILES)
  foreach(icon ${NV_ICON_FILES})
    string(REGEX REPLACE ".*_([0-9]+)\\.png$" "\\1" size ${icon})
    install(FILES ${icon}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME norvane.png)
  endforeach()
endif()

# The file managers' menus "Shred with Norvane", "Encrypt with Norvane" and
# "Back up with Norvane", which run `norvane-cli open PAGE PATH...`:
# <prefix>/share/kio/servicemenus/norvane.desktop   Dolphin
# <prefix>/share/nemo/actions/norvane-*.nemo_action Nemo
# <prefix>/share/norvane/nautilus-scripts/*         Nautilus, which reads scripts only from each
#                                                   user's ~/.local/share/nautilus/scripts
#                                                   (the README says how to link them there)
if(TARGET norvane)
  set(NV_FILE_MANAGER_DIR ${CMAKE_CURRENT_LIST_DIR}/filemanager)
  install(FILES ${NV_FILE_MANAGER_DIR}/dolphin/norvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus)
  file(GLOB NV_NEMO_ACTIONS ${NV_FILE_MANAGER_DIR}/nemo/*.nemo_action)
  install(FILES ${NV_NEMO_ACTIONS} DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
  file(GLOB NV_NAUTILUS_SCRIPTS ${NV_FILE_MANAGER_DIR}/nautilus/*)
  install(PROGRAMS ${NV_NAUTILUS_SCRIPTS} DESTINATION ${CMAKE_INSTALL_DATADIR}/norvane/nautilus-scripts)
endif()

# Debian keeps a package's copyright and compressed changelog in its doc folder.
# gzip -n leaves out the time stamp, so the package is reproducible.
set(NV_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
execute_process(
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_LIST_DIR}/changelog
  OUTPUT_FILE ${NV_CHANGELOG_GZ}
  COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog NV_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT NV_CHANGELOG_TOP MATCHES "^norvane \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog must begin with an entry for version ${PROJECT_VERSION}.")
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${NV_CHANGELOG_GZ}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norvane)

# cpack -G DEB in the build folder. dpkg-shlibdeps derives the library
# packages from the binaries; what the program loads or calls at run time
# without linking is listed by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvane)
set(CPACK_PACKAGE_VENDOR "The Norvane developers")
set(CPACK_PACKAGE_CONTACT "Norvane developers <maintainers@norvane.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shreds, encrypts and backs up files, locks USB drives")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Norvane protects a user's files with four functions on one window:\n"
  "Shredder overwrites files with one of eight erase methods before it\n"
  "deletes them, Encryptor keeps chosen files and folders encrypted in\n"
  "place, Backup packs files into one password-protected image and\n"
  "restores it, and Locker makes a USB drive unusable until its password\n"
  "is given. The command-line tool norvane-cli offers the same functions.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://norvane.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Recommended, because every function but the Locker works without them: udev
# tells the Locker page of drives that come and go, udisks2 locks a drive
# without root rights; the Wayland plugin spares a Wayland desktop the X11
# bridge.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, udisks2, qt6-wayland, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
