# The Linux install, which the Debian package (debian/) is made from.
#
# The program looks for images/ beside its own file, so it gets a folder of
# its own; bin/ holds a link to it (the link is resolved before the folder is
# looked up).
set(RUVUZAVIZER_INSTALL_FOLDER lib/ruvuzavizer)
# A package keeps the pictures where the screen's users may write and where
# an upgrade or a removal leaves them: images/ is then a link to that folder,
# which belongs to the group "ruvuzavizer" (made by systemd-sysusers, the
# folder by systemd-tmpfiles).
set(RUVUZAVIZER_SHARED_IMAGES "" CACHE PATH
    "Absolute folder for the pictures, shared by the group ruvuzavizer; empty: a plain images/ beside the program")
set(RUVUZAVIZER_SYSTEM_UNIT_FOLDER lib/systemd/system CACHE PATH
    "Folder of the system units, relative to the prefix or absolute")

install(TARGETS ruvuzavizer ruvuzavizer-message-box RUNTIME DESTINATION ${RUVUZAVIZER_INSTALL_FOLDER})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/launcher)
file(CREATE_LINK ../${RUVUZAVIZER_INSTALL_FOLDER}/ruvuzavizer ${CMAKE_BINARY_DIR}/launcher/ruvuzavizer SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/launcher/ruvuzavizer DESTINATION bin)
if(RUVUZAVIZER_SHARED_IMAGES)
  file(CREATE_LINK ${RUVUZAVIZER_SHARED_IMAGES} ${CMAKE_BINARY_DIR}/launcher/images SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/launcher/images DESTINATION ${RUVUZAVIZER_INSTALL_FOLDER})
  install(FILES packaging/linux/ruvuzavizer.sysusers DESTINATION lib/sysusers.d RENAME ruvuzavizer.conf)
else()
  install(DIRECTORY DESTINATION ${RUVUZAVIZER_INSTALL_FOLDER}/images)
endif()
install(FILES packaging/linux/ruvuzavizer.1 DESTINATION share/man/man1)

# The units and scripts name the program and the settings by their full
# paths, which are known only when installing (the Debian package installs
# under another prefix than the build's). They are written straight to their
# destination, so installs into several prefixes at once do not share a file.
# The settings live in /etc for the prefix /usr, in PREFIX/etc otherwise.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(programfolder \"\${prefix}/${RUVUZAVIZER_INSTALL_FOLDER}\")
  set(sysconfdir \"\${prefix}/etc\")
  if(prefix STREQUAL \"/usr\")
    set(sysconfdir /etc)
  endif()
  set(sharedimages \"${RUVUZAVIZER_SHARED_IMAGES}\")
  set(systemunits \"${RUVUZAVIZER_SYSTEM_UNIT_FOLDER}\")
  if(NOT IS_ABSOLUTE \"\${systemunits}\")
    set(systemunits \"\${prefix}/\${systemunits}\")
  endif()
  set(source \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux\")
  set(templates
    \"ruvuzavizer.service.in|\${prefix}/lib/systemd/user/ruvuzavizer.service\"
    \"ruvuzavizer-upgrade.path.in|\${prefix}/lib/systemd/user/ruvuzavizer-upgrade.path\"
    \"ruvuzavizer-upgrade.service.in|\${prefix}/lib/systemd/user/ruvuzavizer-upgrade.service\"
    \"ruvuzavizer-kiosk@.service.in|\${systemunits}/ruvuzavizer-kiosk@.service\"
    \"ruvuzavizer-kiosk-upgrade.path.in|\${systemunits}/ruvuzavizer-kiosk-upgrade.path\"
    \"ruvuzavizer-kiosk-upgrade.service.in|\${systemunits}/ruvuzavizer-kiosk-upgrade.service\"
    \"ruvuzavizer-launch.in|\${programfolder}/ruvuzavizer-launch|x\"
    \"ruvuzavizer-kiosk.in|\${programfolder}/ruvuzavizer-kiosk|x\"
    \"env|\${sysconfdir}/ruvuzavizer/env\")
  if(sharedimages)
    list(APPEND templates \"ruvuzavizer.tmpfiles.in|\${prefix}/lib/tmpfiles.d/ruvuzavizer.conf\")
  endif()
  foreach(entry IN LISTS templates)
    string(REPLACE \"|\" \";\" entry \"\${entry}\")
    list(GET entry 0 template)
    list(GET entry 1 destination)
    set(destination \"\$ENV{DESTDIR}\${destination}\")
    message(STATUS \"Installing: \${destination}\")
    set(permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(LENGTH entry fields)
    if(fields EQUAL 3)
      list(APPEND permissions OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
    endif()
    configure_file(\"\${source}/\${template}\" \"\${destination}\" @ONLY FILE_PERMISSIONS \${permissions})
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${destination}\")
  endforeach()
")
