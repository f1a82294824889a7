# Installation and the Debian package.
#
#   cmake --install build [--prefix DIR]     library, header, pkg-config file, CMake package,
#                                            Kestrel, pmsim, pmctl, udev rule, desktop entry,
#                                            Python module pmcore, pmctl-serve.service and its
#                                            options (/etc/default/pmctl-serve)
#   (cd build && cpack -G DEB)               pmcore_<version>_<arch>.deb
#
# Kestrel binds libPmcore.so by its file name at run time: its installed run path names the
# library folder as well as its own, so the installed copy finds the installed library.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PMCORE_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Pmcore" CACHE STRING
    "Folder, under the prefix, of the CMake package files of Pmcore")
set(PMCORE_INSTALL_UDEVRULESDIR "lib/udev/rules.d" CACHE STRING
    "Folder, under the prefix, of the udev rule giving the logged-in user the unit's hidraw node")
mark_as_advanced(PMCORE_INSTALL_CMAKEDIR PMCORE_INSTALL_UDEVRULESDIR)

# ---- Library, header, CMake package, pkg-config file -----------------------------------------

install(TARGETS Pmcore EXPORT PmcoreTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pmcore)
# The library's own hidapi and its licence, in the library's folder of its own.
install(TARGETS hidapi_hidraw LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/${PMCORE_HIDAPI_FOLDER}
  COMPONENT Runtime NAMELINK_SKIP)
install(FILES ${CMAKE_BINARY_DIR}/bin/${PMCORE_HIDAPI_FOLDER}/hidapi-LICENSE.txt
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/${PMCORE_HIDAPI_FOLDER} COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/pmcore/pmapi.h ${PROJECT_SOURCE_DIR}/pmcore/pmapi_loader.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pmcore COMPONENT Development)

install(EXPORT PmcoreTargets NAMESPACE Pmcore:: FILE PmcoreTargets.cmake
  DESTINATION ${PMCORE_INSTALL_CMAKEDIR} COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PmcoreConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/PmcoreConfig.cmake
  INSTALL_DESTINATION ${PMCORE_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/PmcoreConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/PmcoreConfig.cmake
              ${CMAKE_BINARY_DIR}/install/PmcoreConfigVersion.cmake
  DESTINATION ${PMCORE_INSTALL_CMAKEDIR} COMPONENT Development)

# The pkg-config file finds the prefix from its own folder, so an installed tree may move (and
# cmake --install --prefix, or CPack's staging, needs nothing rewritten).
file(RELATIVE_PATH PMCORE_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" PMCORE_PC_TO_PREFIX "${PMCORE_PC_TO_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(PMCORE_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(PMCORE_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/pmcore.pc.in ${CMAKE_BINARY_DIR}/install/pmcore.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/pmcore.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

# ---- Programs -------------------------------------------------------------------------------

file(RELATIVE_PATH PMCORE_BIN_TO_LIB
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(Kestrel PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/${PMCORE_BIN_TO_LIB}")
install(TARGETS Kestrel pmsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
# pmctl binds the library by file name as well, after looking beside itself.
set_target_properties(pmctl PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/${PMCORE_BIN_TO_LIB}")
install(TARGETS pmctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

# ---- Python module --------------------------------------------------------------------------

# Where Debian's python3 finds modules under /usr, whatever the library folder; under another
# prefix the folder goes on PYTHONPATH. The installed module finds the library by the relative
# path from its own folder to the library folder, written into _installed.py, so the tree may
# move as a whole (cmake --install --prefix, DESTDIR, CPack's staging).
set(PMCORE_INSTALL_PYTHONDIR "lib/python3/dist-packages" CACHE STRING
    "Folder, under the prefix, of the Python module pmcore")
mark_as_advanced(PMCORE_INSTALL_PYTHONDIR)
if(IS_ABSOLUTE "${PMCORE_INSTALL_PYTHONDIR}")
  set(pmcore_python_full "${PMCORE_INSTALL_PYTHONDIR}")
else()
  set(pmcore_python_full "${CMAKE_INSTALL_PREFIX}/${PMCORE_INSTALL_PYTHONDIR}")
endif()
file(RELATIVE_PATH PMCORE_PY_TO_LIB ${pmcore_python_full}/pmcore ${CMAKE_INSTALL_FULL_LIBDIR})
configure_file(${PROJECT_SOURCE_DIR}/python/pmcore/_installed.py.in
  ${CMAKE_BINARY_DIR}/install/pmcore/_installed.py @ONLY)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/pmcore/
  DESTINATION ${PMCORE_INSTALL_PYTHONDIR}/pmcore COMPONENT Runtime
  FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
install(FILES ${CMAKE_BINARY_DIR}/install/pmcore/_installed.py
  DESTINATION ${PMCORE_INSTALL_PYTHONDIR}/pmcore COMPONENT Runtime)

# ---- Desktop integration --------------------------------------------------------------------

install(FILES ${PROJECT_SOURCE_DIR}/packaging/70-pmcore.rules
  DESTINATION ${PMCORE_INSTALL_UDEVRULESDIR} COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kestrel.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT Runtime)

# ---- pmctl serve as a system service --------------------------------------------------------

# The unit finds pmctl on systemd's search path, so one file serves /usr and /usr/local alike;
# systemd reads units from lib/systemd/system under both.
set(PMCORE_INSTALL_SYSTEMDUNITDIR "lib/systemd/system" CACHE STRING
    "Folder, under the prefix, of the systemd unit pmctl-serve.service")
mark_as_advanced(PMCORE_INSTALL_SYSTEMDUNITDIR)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/pmctl-serve.service
  DESTINATION ${PMCORE_INSTALL_SYSTEMDUNITDIR} COMPONENT Runtime)
# Its options: /etc/default/pmctl-serve, where the unit reads them, when the prefix is /usr (the
# Debian package's too, whose staging prefix ends in /usr); under any other prefix etc/default
# inside it, a copy to adapt and put in /etc/default.
install(CODE "set(PMCTL_SERVE_DEFAULTS_FILE \"${PROJECT_SOURCE_DIR}/packaging/pmctl-serve.default\")"
  COMPONENT Runtime)
install(CODE [[
  if(CMAKE_INSTALL_PREFIX MATCHES "/usr/?$")
    get_filename_component(pmctl_serve_defaults "${CMAKE_INSTALL_PREFIX}/../etc/default" ABSOLUTE)
  else()
    set(pmctl_serve_defaults "${CMAKE_INSTALL_PREFIX}/etc/default")
  endif()
  file(INSTALL "${PMCTL_SERVE_DEFAULTS_FILE}" DESTINATION "${pmctl_serve_defaults}"
    RENAME pmctl-serve PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
]] COMPONENT Runtime)

# ---- Debian package -------------------------------------------------------------------------

# The service's options are the administrator's: an upgrade keeps them.
file(WRITE ${CMAKE_BINARY_DIR}/install/conffiles "/etc/default/pmctl-serve\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/install/conffiles)

set(CPACK_PACKAGE_NAME pmcore)
set(CPACK_PACKAGE_VENDOR "KVT")
set(CPACK_PACKAGE_CONTACT "Pmcore developers <pmcore@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Driver library and viewer for the KVT power controller unit")
set(CPACK_PACKAGE_DESCRIPTION
    "libPmcore.so, the driver library of the KVT power controller unit (a USB HID bench
instrument measuring RF power and switching RF ports), its C header, pkg-config file and
CMake package; Kestrel, the operator's viewer; pmctl, the unit from the command line and on
the network (pmctl serve: SCPI over TCP and Prometheus metrics, with a systemd unit);
pmsim, virtual units for programs to meet when no hardware is attached; and the udev rule
giving the logged-in user the unit.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries of Kestrel, pmsim and the library's own hidapi (libudev) come from
# dpkg-shlibdeps; the library binds that hidapi at run time and needs no other.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# avahi-daemon: pmctl serve announces itself on the network through it (it serves without).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "umockdev, avahi-daemon")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
