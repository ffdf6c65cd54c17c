# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS): the
# .deb packed again with two things less, as Debian's policy has it:
#  - the postinst and postrm CPack writes for any library below /usr/lib.
#    They run ldconfig, which has nothing to do here: the window module lies
#    in /usr/lib/morvel, off the library path on purpose;
#  - the LICENSE file in the documentation folder: Debian's copyright file
#    beside it carries that license in full.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm ${tree}/usr/share/doc/morvel-text/LICENSE)
  file(STRINGS ${tree}/DEBIAN/md5sums sums)
  list(FILTER sums EXCLUDE REGEX " usr/share/doc/morvel-text/LICENSE$")
  list(JOIN sums "\n" sums)
  file(WRITE ${tree}/DEBIAN/md5sums "${sums}\n")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b ${tree} ${package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
