# The Debian package (make package): the programs under /opt/kavo, commands in /usr/bin, a menu entry
# and hicolor icons rendered from packaging/kavo.svg. Its dependencies come from the libraries the
# programs link (dpkg-shlibdeps) plus what they load at run time.
if(NOT TARGET kavo)
    return()
endif()

find_package(Qt6 REQUIRED COMPONENTS Gui)
add_executable(kavo_render_icons ${CMAKE_SOURCE_DIR}/packaging/RenderIcons.cpp)
# A build tool, not part of the program folder; it takes only the warnings of kavo_flags so that a
# sanitizer build does not stop at Qt's start-up allocations when it runs.
target_link_libraries(kavo_render_icons PRIVATE kavo_warnings Qt6::Gui)
target_compile_definitions(kavo_render_icons PRIVATE QT_NO_CAST_FROM_ASCII)
set_target_properties(kavo_render_icons PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(KAVO_ICON_SIZES 16 22 24 32 48 64 128 256)
set(KAVO_ICON_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)
set(KAVO_ICON_FILES)
foreach(size ${KAVO_ICON_SIZES})
    list(APPEND KAVO_ICON_FILES ${KAVO_ICON_DIR}/${size}x${size}/apps/kavo.png)
endforeach()
add_custom_command(OUTPUT ${KAVO_ICON_FILES}
    COMMAND kavo_render_icons ${CMAKE_SOURCE_DIR}/packaging/kavo.svg ${KAVO_ICON_DIR} ${KAVO_ICON_SIZES}
    DEPENDS kavo_render_icons ${CMAKE_SOURCE_DIR}/packaging/kavo.svg
    COMMENT "Rendering kavo's icons")
add_custom_target(kavo_icons ALL DEPENDS ${KAVO_ICON_FILES})

# The folder is root's and nobody else may write it, and installed-by-package.txt marks it for root too:
# that makes a started copy an installed one, which keeps its data in the user's data folder and never
# updates itself.
install(TARGETS kavo kavo-cli RUNTIME DESTINATION opt/kavo)
install(TARGETS MsgDlg LIBRARY DESTINATION opt/kavo)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/installed-by-package.txt DESTINATION opt/kavo)
install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/bin\")
    foreach(program kavo kavo-cli)
        file(CREATE_LINK /opt/kavo/\${program} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/bin/\${program}\" SYMBOLIC)
    endforeach()")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kavo.desktop DESTINATION usr/share/applications)
install(DIRECTORY ${KAVO_ICON_DIR}/ DESTINATION usr/share/icons/hicolor)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kavo.svg DESTINATION usr/share/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "company directory harvester for a B2B wholesale marketplace")
set(CPACK_PACKAGE_DESCRIPTION "kavo harvests the companies that match a keyword, province, city,
business mode, staff size and turnover from a B2B wholesale marketplace into a
local database, then de-duplicates, formats and exports them (.xls, .xlsx, .txt,
.csv). kavo-cli does the same from scripts.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "kavo developers <kavo@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Chinese interface needs a CJK font; Qt's own dialogs in Chinese, and a browser for the help pages.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n, xdg-utils")
include(CPack)
