# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS): each
# -dbgsym package is mended to what Debian's own tools make. CPack lists the
# debug files in its md5sums by their paths in CPack's staging folder: the
# md5sums are written anew with the paths in the package. And
# usr/share/doc/<package>-dbgsym becomes a link to the documents (copyright,
# changelog) of the package it belongs to, which it depends on with the same
# version.
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  if(NOT file MATCHES "\\.ddeb$")
    continue()
  endif()
  set(tree ${file}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${file} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb -f ${file} Package
    OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "-dbgsym$" "" owner ${name})
  file(MAKE_DIRECTORY ${tree}/usr/share/doc)
  file(CREATE_LINK ${owner} ${tree}/usr/share/doc/${name} SYMBOLIC)
  execute_process(
    COMMAND sh -c "cd \"$1\" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum > DEBIAN/md5sums"
      md5sums ${tree}
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b ${tree} ${file}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
