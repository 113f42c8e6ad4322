# Desktop integration on Linux: the .desktop entry, the AppStream metainfo, the hicolor icons
# and the Debian package. Included from config/CMakeLists.txt.

# The window's class (WM_CLASS) is the program's file name with its first letter in upper
# case, which GTK takes when it starts; the end-to-end tests hold the variants to that rule.
set(QUILLANE_WM_CLASS "Quillane")

set(_out "${QUILLANE_GENERATED_DIR}/packaging")
set(QUILLANE_DESKTOP_FILE "${_out}/${QUILLANE_APP_ID}.desktop" CACHE INTERNAL "")
set(QUILLANE_METAINFO_FILE "${_out}/${QUILLANE_APP_ID}.metainfo.xml" CACHE INTERNAL "")
configure_file("${CMAKE_CURRENT_LIST_DIR}/quillane.desktop.in" "${QUILLANE_DESKTOP_FILE}" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/quillane.metainfo.xml.in" "${QUILLANE_METAINFO_FILE}" @ONLY)

if(NOT QUILLANE_BUILD_SHELL)
  return()
endif()

install(FILES "${QUILLANE_DESKTOP_FILE}" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${QUILLANE_METAINFO_FILE}" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(_icon IN ITEMS "32x32:32x32.png" "128x128:128x128.png" "256x256:128x128@2x.png")
  string(REPLACE ":" ";" _icon "${_icon}")
  list(GET _icon 0 _size)
  list(GET _icon 1 _file)
  install(FILES "${PROJECT_SOURCE_DIR}/icons/${_file}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}/apps
          RENAME "${QUILLANE_APP_ID}.png")
endforeach()

# What Debian asks of every package: the copyright file, a changelog and a manual page for each
# program, the last two compressed without a name or time in the gzip header.
set(_debian_doc "${CMAKE_INSTALL_DATADIR}/doc/${QUILLANE_PACKAGE_NAME}")
set(QUILLANE_DEB_MAINTAINER "${QUILLANE_VENDOR} <soporte@montavel.com>")
configure_file("${CMAKE_CURRENT_LIST_DIR}/copyright" "${_out}/copyright" COPYONLY)
file(WRITE "${_out}/changelog"
  "${QUILLANE_PACKAGE_NAME} (${PROJECT_VERSION}) stable; urgency=medium\n\n"
  "  * Versión ${PROJECT_VERSION}.\n\n"
  " -- ${QUILLANE_DEB_MAINTAINER}  ${QUILLANE_SOURCE_DATE_RFC2822}\n")
find_program(QUILLANE_GZIP gzip REQUIRED)
set(_compressed "${_out}/changelog.gz")
foreach(_page IN ITEMS quillane.1 quillane-diag.1)
  # The header line names the vendor and the product as the build declares them.
  configure_file("${CMAKE_CURRENT_LIST_DIR}/man/${_page}" "${_out}/${_page}" @ONLY)
  list(APPEND _compressed "${_out}/${_page}.gz")
endforeach()
foreach(_file IN LISTS _compressed)
  string(REGEX REPLACE "\\.gz$" "" _plain "${_file}")
  execute_process(COMMAND "${QUILLANE_GZIP}" -9 -n -c "${_plain}" OUTPUT_FILE "${_file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES "${_out}/copyright" "${_out}/changelog.gz" DESTINATION "${_debian_doc}")
install(FILES "${_out}/quillane.1.gz" "${_out}/quillane-diag.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# cpack -G DEB in the build folder makes quillane-desktop_<version>_<arch>.deb.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${QUILLANE_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${QUILLANE_VENDOR}")
set(CPACK_PACKAGE_CONTACT "${QUILLANE_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian wraps the long description at 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "Quillane muestra el servicio Quillane de Montavel en una ventana propia\ndel escritorio.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "web")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILLANE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Text fields are checked in Spanish and English unless the locale names other languages; the
# web engine reads the dictionaries through Enchant's Hunspell provider.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-es, hunspell-en-us | hunspell-dictionary")
# cpack dates every file of the package with SOURCE_DATE_EPOCH when it is set: the source's date.
file(WRITE "${_out}/cpack-project.cmake" "set(ENV{SOURCE_DATE_EPOCH} ${QUILLANE_SOURCE_DATE_EPOCH})\n")
set(CPACK_PROJECT_CONFIG_FILE "${_out}/cpack-project.cmake")
include(CPack)
