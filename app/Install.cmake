# What installs with the application: on Linux the icon in the hicolor theme (the SVG and PNGs
# rendered from it), the desktop entry and the AppStream metadata, all named by the app's
# identifier; on macOS a bundle with its Info.plist and an .icns rendered from the same SVG.
# Included by app/CMakeLists.txt once the Tarnwick target exists.

set(TARNWICK_ICON_SVG "${CMAKE_CURRENT_SOURCE_DIR}/resources/quillmere.svg")
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert is missing: it renders the application icon's PNGs. Install it with "
                        "scripts/setup.sh (Debian: librsvg2-bin; Homebrew: librsvg)")
endif()

# Renders the icon as a square PNG of `size` pixels at `output`; appends it to the list `outputs`.
# The output's folder is made first: Ninja makes it by itself, the Makefile generators do not.
function(tarnwick_render_icon size output outputs)
    get_filename_component(folder "${output}" DIRECTORY)
    add_custom_command(OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
        COMMAND "${RSVG_CONVERT}" --width ${size} --height ${size} --output "${output}" "${TARNWICK_ICON_SVG}"
        DEPENDS "${TARNWICK_ICON_SVG}"
        COMMENT "Rendering the app icon at ${size} pixels"
        VERBATIM)
    set(${outputs} ${${outputs}} "${output}" PARENT_SCOPE)
endfunction()

if(APPLE)
    # The icon set iconutil expects: each size once and at twice the pixels, up to 1024.
    set(iconset "${CMAKE_CURRENT_BINARY_DIR}/Quillmere.iconset")
    set(icns "${CMAKE_CURRENT_BINARY_DIR}/Quillmere.icns")
    file(MAKE_DIRECTORY "${iconset}")
    set(pngs)
    foreach(size 16 32 128 256 512)
        math(EXPR double "${size} * 2")
        tarnwick_render_icon(${size} "${iconset}/icon_${size}x${size}.png" pngs)
        tarnwick_render_icon(${double} "${iconset}/icon_${size}x${size}@2x.png" pngs)
    endforeach()
    add_custom_command(OUTPUT "${icns}"
        COMMAND iconutil -c icns -o "${icns}" "${iconset}"
        DEPENDS ${pngs}
        VERBATIM)
    target_sources(Tarnwick PRIVATE "${icns}")
    set_source_files_properties("${icns}" PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
    set_target_properties(Tarnwick PROPERTIES
        OUTPUT_NAME Quillmere
        MACOSX_BUNDLE_INFO_PLIST "${CMAKE_CURRENT_SOURCE_DIR}/macos/Info.plist.in"
        MACOSX_BUNDLE_ICON_FILE Quillmere.icns
        MACOSX_BUNDLE_SHORT_VERSION_STRING "${PROJECT_VERSION}"
        MACOSX_BUNDLE_BUNDLE_VERSION "${PROJECT_VERSION}")
    # The disk image holds the bundle; the packaging step completes it with macdeployqt.
    install(TARGETS Tarnwick BUNDLE DESTINATION .)
else()
    set(pngs)
    foreach(size 16 24 32 48 64 128 256 512)
        set(png "${CMAKE_CURRENT_BINARY_DIR}/appicon/${size}x${size}/${QUILLMERE_APP_ID}.png")
        tarnwick_render_icon(${size} "${png}" pngs)
        install(FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
    endforeach()
    add_custom_target(tarnwick_icon_pngs ALL DEPENDS ${pngs})

    set(TARNWICK_METAINFO "${CMAKE_CURRENT_BINARY_DIR}/${QUILLMERE_APP_ID}.metainfo.xml")
    configure_file(linux/${QUILLMERE_APP_ID}.metainfo.xml.in "${TARNWICK_METAINFO}" @ONLY)

    install(TARGETS Tarnwick RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
    install(FILES "${TARNWICK_ICON_SVG}" RENAME "${QUILLMERE_APP_ID}.svg"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
    install(FILES linux/${QUILLMERE_APP_ID}.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    install(FILES "${TARNWICK_METAINFO}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

    # The desktop entry and the metadata as the desktop's own checkers read them; skipped where
    # the checkers (desktop-file-utils, appstream) are not installed.
    add_test(NAME desktop_entry_valid
             COMMAND sh -c "command -v desktop-file-validate >/dev/null || exit 77; desktop-file-validate \"$1\"" sh
                     "${CMAKE_CURRENT_SOURCE_DIR}/linux/${QUILLMERE_APP_ID}.desktop")
    add_test(NAME appstream_metainfo_valid
             COMMAND sh -c "command -v appstreamcli >/dev/null || exit 77; appstreamcli validate --no-net \"$1\"" sh
                     "${TARNWICK_METAINFO}")
    set_tests_properties(desktop_entry_valid appstream_metainfo_valid PROPERTIES SKIP_RETURN_CODE 77)
endif()
