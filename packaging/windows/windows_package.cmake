# The Windows packages: an NSIS installer (NSIS.template.in beside this file)
# and a zip of the program with an empty images folder.
install(TARGETS ruvuzavizer RUNTIME DESTINATION .)
install(DIRECTORY DESTINATION images)

set(CPACK_PACKAGE_NAME ruvuzavizer)
set(CPACK_PACKAGE_VENDOR "Morvelto")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Unattended picture rotation for an advertising screen")
set(CPACK_PACKAGE_FILE_NAME "ruvuzavizer-${PROJECT_VERSION}-windows-x64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Morvelto Ruvuzavizer")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "NSIS;ZIP")

# CPack takes NSIS.template.in from the module path before its own.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_NSIS_PACKAGE_NAME "Morvelto Ruvuzavizer")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/src/platform/windows/ruvuzavizer.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/src/platform/windows/ruvuzavizer.ico")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
