# The Windows packages: a per-user NSIS installer (NSIS.template.in beside
# this file) and a zip of the program and its supervisor with an empty
# images folder, made by CPack; and the per-machine MSI (target msi).
install(TARGETS ruvuzavizer ruvuzavizer-supervisor RUNTIME DESTINATION .)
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

set(RUVUZAVIZER_MSI ${CMAKE_BINARY_DIR}/ruvuzavizer-${PROJECT_VERSION}-windows-x64.msi)
set(RUVUZAVIZER_MSI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/build-msi ${CMAKE_CURRENT_LIST_DIR}/ruvuzavizer.wxs
  ${CMAKE_CURRENT_LIST_DIR}/LockPermissions.idt ${PROJECT_SOURCE_DIR}/src/platform/windows/ruvuzavizer.ico)
add_custom_command(OUTPUT ${RUVUZAVIZER_MSI}
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/build-msi ${PROJECT_VERSION} ${CMAKE_BINARY_DIR} ${RUVUZAVIZER_MSI}
  DEPENDS ruvuzavizer ruvuzavizer-supervisor ${RUVUZAVIZER_MSI_SOURCES}
  COMMENT "Building the MSI")
add_custom_target(msi DEPENDS ${RUVUZAVIZER_MSI})
