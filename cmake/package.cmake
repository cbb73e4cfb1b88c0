# The desktop's parts (icons, AppStream data, the thumbnailer) and the Debian package,
# `cpack -G DEB` in the build folder (scripts/make-package.sh does it all).

set(QVEL_HOMEPAGE "https://q-vel.invalid" CACHE STRING "The project's home page, named by the package and its AppStream data (none is published yet)")
set(QVEL_SCREENSHOTS "${QVEL_HOMEPAGE}/images" CACHE STRING "Where the README's pictures are published")
set(QVEL_MAINTAINER "q-vel developers <maintainers@q-vel.invalid>" CACHE STRING "The package's maintainer")
# The release this tree is; with the version above, the package's changelog and the
# AppStream release entry.
set(QVEL_RELEASE_DATE 2027-01-02)
set(QVEL_RELEASE_TEXT "The first release as a Debian package, with icons, AppStream data and\n    module thumbnails.")
set(QVEL_DEBIAN_REVISION 1)
set(QVEL_APP_ID org.qvel.qvel)

# The thumbnailer: the program folder is found from its own folder, as the commands find it.
add_executable(q-vel-thumbnailer tools/thumbnailer.cpp)
target_include_directories(q-vel-thumbnailer SYSTEM PRIVATE ${STB_INCLUDE_DIR})
target_compile_options(q-vel-thumbnailer PRIVATE ${QVEL_WARNINGS})
target_compile_definitions(q-vel-thumbnailer PRIVATE QVEL_FOLDER_FROM_BIN="${QVEL_FOLDER_FROM_BIN}")
set_target_properties(q-vel-thumbnailer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/tools)
install(TARGETS q-vel-thumbnailer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# It thumbnails what the desktop entry opens.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/data/q-vel.desktop desktop_entry)
string(REGEX MATCH "\nMimeType=([^\n]*)" found "${desktop_entry}")
set(QVEL_MIME_TYPES "${CMAKE_MATCH_1}")
set(DESKTOP_OUT ${CMAKE_CURRENT_BINARY_DIR}/desktop)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/data/q-vel.thumbnailer.in ${DESKTOP_OUT}/q-vel.thumbnailer @ONLY)
install(FILES ${DESKTOP_OUT}/q-vel.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/q-vel-thumbnailer.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Icons from the program's font and palette.
add_executable(make_icons tools/make_icons.cpp)
target_include_directories(make_icons SYSTEM PRIVATE ${STB_INCLUDE_DIR})
target_include_directories(make_icons PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_compile_options(make_icons PRIVATE ${QVEL_WARNINGS})
add_dependencies(make_icons font8x8_font)
set(ICON_SIZES 16 22 24 32 48 64 128 256)
set(ICON_FILES ${DESKTOP_OUT}/icons/q-vel.svg)
foreach(size ${ICON_SIZES})
  list(APPEND ICON_FILES ${DESKTOP_OUT}/icons/q-vel-${size}.png)
endforeach()
add_custom_command(OUTPUT ${ICON_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DESKTOP_OUT}/icons
  COMMAND make_icons ${DESKTOP_OUT}/icons
  DEPENDS make_icons COMMENT "Icons")
add_custom_target(icons ALL DEPENDS ${ICON_FILES})
foreach(size ${ICON_SIZES})
  install(FILES ${DESKTOP_OUT}/icons/q-vel-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME q-vel.png)
endforeach()
install(FILES ${DESKTOP_OUT}/icons/q-vel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# AppStream data, the copyright file and the package's changelog.
set(QVEL_PROVIDES_MEDIATYPES "")
foreach(type ${QVEL_MIME_TYPES})
  string(APPEND QVEL_PROVIDES_MEDIATYPES "    <mediatype>${type}</mediatype>\n")
endforeach()
string(REGEX REPLACE "\n$" "" QVEL_PROVIDES_MEDIATYPES "${QVEL_PROVIDES_MEDIATYPES}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/data/q-vel.metainfo.xml.in ${DESKTOP_OUT}/${QVEL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${DESKTOP_OUT}/${QVEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/data/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/q-vel)
# The changelog's date is the release's, not the build's: each build makes the same file.
execute_process(COMMAND date -u -R -d "${QVEL_RELEASE_DATE} 12:00:00" OUTPUT_VARIABLE QVEL_RELEASE_CHANGELOG_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/data/changelog.Debian.in ${DESKTOP_OUT}/changelog.Debian @ONLY)

# The package. Manual pages and the changelog are gzipped in the staging folder only, so
# that `cmake --install` keeps plain pages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME q-vel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QVEL_DEBIAN_REVISION})
set(CPACK_PACKAGE_CONTACT "${QVEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music module player with plasma, stars and 3D text")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "q-vel and q-velmax play music modules (MOD and NST, and XM, S3M, IT and the
other formats libopenmpt knows) the way a 1990s PC demo did: a plasma fractal
or a BMP picture behind the module's title in raised text, a starfield, colour
cycling and a palette that pulses with the channels. Started without a module
they show an 80x50 text-mode file browser.
.
The package also holds a thumbnailer that shows a module's title and sample
names in file managers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QVEL_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package-staging.cmake)
set(CPACK_QVEL_CHANGELOG ${DESKTOP_OUT}/changelog.Debian)
include(CPack)
