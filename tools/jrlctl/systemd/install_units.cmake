# Run by `cmake --install`: the units name the program where this install puts it, so an
# install to another prefix gets units that run that program.
foreach(unit jrlctl-forward@.service jrlctl-serve.service)
  configure_file(${JRLCTL_UNIT_SRC}/${unit}.in $ENV{DESTDIR}${JRLCTL_UNIT_DEST}/${unit} @ONLY)
  message(STATUS "Installing: $ENV{DESTDIR}${JRLCTL_UNIT_DEST}/${unit}")
endforeach()
