# The Windows packages: a per-user NSIS installer (NSIS.template.in beside
# this file) and a zip of the program and its supervisor with an empty
# images folder, made by CPack; and the per-machine MSI (target msi). Each
# carries the licence, the third-party notices and the README beside the
# programs.
install(TARGETS ruvuzavizer ruvuzavizer-supervisor RUNTIME DESTINATION .)
install(DIRECTORY DESTINATION images)

# The licences of what is linked into the programs beside our own code:
# each cross-built library's, written from its own source by
# tools/cross-build-picture-libraries and tools/cross-build-curl, and the mingw-w64 run time's
# (winpthreads and the C run time), which -static links in.
set(RUVUZAVIZER_NOTICES ${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
file(GLOB library_notices ${CMAKE_BINARY_DIR}/picture-libraries/notices/*.txt ${CMAKE_BINARY_DIR}/curl/notices/*.txt)
execute_process(COMMAND dpkg-query -W -f=\${Version} mingw-w64-x86-64-dev OUTPUT_VARIABLE mingw_version)
set(rule "================================================================================")
file(WRITE ${RUVUZAVIZER_NOTICES} "Third-party notices\n\n"
  "ruvuzavizer.exe and ruvuzavizer-supervisor.exe contain, beside Ruvuzavizer's own code (LICENSE.txt),\n"
  "the libraries below; each one's licence texts follow its name and, in brackets, its library file.\n")
foreach(notice ${library_notices})
  file(READ ${notice} text)
  file(APPEND ${RUVUZAVIZER_NOTICES} "\n${rule}\n${text}")
endforeach()
file(READ /usr/share/doc/mingw-w64-x86-64-dev/copyright text)
file(APPEND ${RUVUZAVIZER_NOTICES} "\n${rule}\n"
  "The mingw-w64 run time, Debian package mingw-w64-x86-64-dev ${mingw_version} (libwinpthread.a)\n\n"
  "--- copyright\n\n${text}")
install(FILES ${RUVUZAVIZER_NOTICES} DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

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
  ${CMAKE_CURRENT_LIST_DIR}/LockPermissions.idt ${PROJECT_SOURCE_DIR}/src/platform/windows/ruvuzavizer.ico
  ${RUVUZAVIZER_NOTICES} ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md)
add_custom_command(OUTPUT ${RUVUZAVIZER_MSI}
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/build-msi ${PROJECT_VERSION} ${CMAKE_BINARY_DIR} ${RUVUZAVIZER_MSI}
  DEPENDS ruvuzavizer ruvuzavizer-supervisor ${RUVUZAVIZER_MSI_SOURCES}
  COMMENT "Building the MSI")
add_custom_target(msi DEPENDS ${RUVUZAVIZER_MSI})
