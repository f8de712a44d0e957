# `cpack` in the build folder: on Linux two .deb packages, quillmere-cli (the command, its manual
# page and completions; no Qt) and quillmere (the app, which depends on it), their library
# dependencies found by dpkg-shlibdeps (from dpkg-dev); a drag-to-Applications disk image on macOS.
# With QUILLMERE_CLI_ONLY only quillmere-cli (on macOS a .tar.gz of the command). Included after
# every target, so the bundle is complete when macdeployqt runs.

set(QUILLMERE_PACKAGE_CONTACT "Quillmere developers <packages@quillmere.app>"
    CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR Quillmere)
set(CPACK_PACKAGE_CONTACT "${QUILLMERE_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Find and remove regenerable developer caches")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Quillmere finds the large caches that developer tools pile up in your account and build again "
    "when needed (Unity, Android, JetBrains IDEs, logs, installer downloads, render leftovers), shows "
    "what each would free and removes them behind a path guard. The desktop app is Tarnwick; the command "
    "quillmere runs the same engine in terminals and scripts.")
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(APPLE AND QUILLMERE_CLI_ONLY)
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME "quillmere-cli-${PROJECT_VERSION}-macos")
elseif(APPLE)
    # macdeployqt copies Qt, its plugins and the QML modules the views import into the bundle and
    # points the app and the command inside it at them.
    find_program(QUILLMERE_MACDEPLOYQT macdeployqt HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" REQUIRED)
    install(CODE "
        set(bundle \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/Quillmere.app\")
        execute_process(COMMAND \"${QUILLMERE_MACDEPLOYQT}\" \"\${bundle}\"
                                \"-qmldir=${PROJECT_SOURCE_DIR}/app/qml\"
                                \"-executable=\${bundle}/Contents/Helpers/quillmere\"
                        COMMAND_ERROR_IS_FATAL ANY)
    ")
    set(CPACK_GENERATOR DragNDrop)
    set(CPACK_DMG_VOLUME_NAME Quillmere)
    set(CPACK_PACKAGE_FILE_NAME "Quillmere-${PROJECT_VERSION}")
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

    set(CPACK_DEBIAN_CLI_PACKAGE_NAME quillmere-cli)
    # gdbus lets a scheduled clean send its notifications; without it, it sends none.
    set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "libglib2.0-bin")
    string(CONCAT CPACK_COMPONENT_CLI_DESCRIPTION
        "Find and remove regenerable developer caches from the command line\n"
        "The command quillmere scans and cleans the caches developer tools leave in your account, for "
        "terminals, scripts and build machines; it shares the settings, the lifetime total and the "
        "history with the desktop app. No graphical libraries are needed.")
    if(QUILLMERE_CLI_ONLY)
        set(CPACK_COMPONENTS_ALL cli)
    else()
        set(CPACK_COMPONENTS_ALL app cli)
        set(CPACK_DEBIAN_APP_PACKAGE_NAME quillmere)
        set(CPACK_COMPONENT_APP_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
        # What the linked libraries do not show: the command, and the QML modules the views import
        # and those they import in turn. dpkg-shlibdeps adds the libraries.
        string(CONCAT CPACK_DEBIAN_APP_PACKAGE_DEPENDS
            "quillmere-cli (= ${PROJECT_VERSION}), "
            "qml6-module-qtqml, qml6-module-qtqml-workerscript, qml6-module-qtquick, qml6-module-qtquick-window, "
            "qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, "
            "qml6-module-qtquick-shapes")
        # Qt's own words (the folder dialog's) in the languages the window speaks.
        set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
    endif()
endif()

include(CPack)
