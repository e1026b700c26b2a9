# The Debian packages: cpack -G DEB in the build folder writes them to
# <build>/packages, each with a -dbgsym package that holds the debug
# information of its programs and libraries (found through their build ids).
# The build uses Debian's build flags (BuildFlags.cmake).
#
# The maintainer scripts of mirro (debian/) make the system user mirro, its
# folders and the override that gives /etc/mirro.conf to the group mirro, and
# carry debhelper's snippets for the systemd units, written out as the
# packages are built with CPack.

# Set aside by preinst, put back by postinst (see preinst.in).
set(MIRRO_CONF_SET_ASIDE .mirro-preinst)
list(JOIN MIRRO_SERVICE_UNITS " " MIRRO_SERVICE_UNITS)
set(control_files)
foreach(file preinst postinst prerm postrm conffiles)
  configure_file(debian/${file}.in ${CMAKE_CURRENT_BINARY_DIR}/debian/${file} @ONLY)
  list(APPEND control_files ${CMAKE_CURRENT_BINARY_DIR}/debian/${file})
endforeach()
set(MIRRO_UDF_FILE ${MIRRO_FIREBIRD_UDF_DIR}/mirro_udf.so)
configure_file(debian/udf-postinst.in ${CMAKE_CURRENT_BINARY_DIR}/debian-udf/postinst @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGE_CONTACT ${MIRRO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${MIRRO_PACKAGE_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${MIRRO_PACKAGE_COMPONENTS} system)
set(CPACK_COMPONENT_PROGRAMS_GROUP mirro)
set(CPACK_COMPONENT_SYSTEM_GROUP mirro)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE mirro)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Library dependencies come from dpkg-shlibdeps (libfbclient2, libfmt9,
# libcurl4, libqt6widgets6, libib-util, ...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debug information goes into the -dbgsym packages: the files must not be
# stripped before (no CPACK_STRIP_FILES). DebugPackages.cmake mends them.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/DebugPackages.cmake)

# Descriptions: the synopsis, then paragraphs that apt wraps (an empty line
# between them).
set(MIRRO_ABOUT "Mirro replicates changes between Firebird databases.")
set(programs "mirroc runs one replication task,")
if(TARGET mirrod)
  string(APPEND programs "\nmirrod runs every task of the settings file on its schedules and events,")
endif()

set(CPACK_DEBIAN_MIRRO_PACKAGE_NAME mirro)
set(CPACK_DEBIAN_MIRRO_DESCRIPTION "replication suite for Firebird databases
${MIRRO_ABOUT}
Triggers in the source database log every change of the replicated tables;
the replicator applies that log to the target databases online, through
offline packages carried by transfer plug-ins (a shared folder or FTP), or by
comparing and repairing tables. A configuration database describes schemas,
groups, databases and tables.

This package holds the programs: ${programs}
mirroinst installs the configuration and replication objects, mirroscr plays
the SQL scripts of script targets and mirropackage2xml shows offline packages
as XML. It brings the settings file /etc/mirro.conf, the system user mirro and
the systemd units that run the tasks as that user.")
set(CPACK_DEBIAN_MIRRO_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_MIRRO_PACKAGE_SUGGESTS "mirro-udf, mirro-manager")
set(CPACK_DEBIAN_MIRRO_PACKAGE_CONTROL_EXTRA ${control_files})

set(CPACK_DEBIAN_UDF_PACKAGE_NAME mirro-udf)
set(CPACK_DEBIAN_UDF_DESCRIPTION "server functions of the Mirro replication suite
${MIRRO_ABOUT}

This package holds mirro_udf.so, the functions that the replication triggers
of a source database call. The Firebird 3 server loads it from its UDF folder
where UdfAccess in firebird.conf allows it: install it on the machine of the
server that holds the source database.")
set(CPACK_DEBIAN_UDF_PACKAGE_DEPENDS firebird3.0-server-core)
set(CPACK_DEBIAN_UDF_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian-udf/postinst)

set(CPACK_DEBIAN_MANAGER_PACKAGE_NAME mirro-manager)
set(CPACK_DEBIAN_MANAGER_DESCRIPTION "graphical manager of the Mirro replication suite
${MIRRO_ABOUT}

MirroMan, a Qt 6 program, edits what the configuration database describes
(schemas, groups, databases, tables and fields), installs and removes the
replication objects of the databases, clones databases and shows the
statistics of the replicated changes.")
set(CPACK_DEBIAN_MANAGER_PACKAGE_DEPENDS "mirro (= ${PROJECT_VERSION})")

include(CPack)
