# Installs the desktop entry into share/applications/ of the install prefix, its Exec naming the
# installed program. Run at install time with TEMPLATE (the entry with an @exec@ placeholder),
# ENTRY (the installed file's name) and SCRATCH (a folder for the written entry) set; the prefix is
# the one of this install, so the entry works wherever the program was installed.

# A relative prefix counts from the folder the install was started in.
get_filename_component(program "${CMAKE_INSTALL_PREFIX}/bin/morvelan-gui" ABSOLUTE)
# The Exec key's rules: a literal % is doubled; a path with any other letter than the plain ones
# is quoted, with \ " ` $ escaped inside the quotes; then, as in every string value, a backslash,
# line break, tab or carriage return is written as its escape.
string(REPLACE "%" "%%" exec "${program}")
if(NOT exec MATCHES "^[A-Za-z0-9/._+%-]+$")
  string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\n" "\\n" exec "${exec}")
string(REPLACE "\t" "\\t" exec "${exec}")
string(REPLACE "\r" "\\r" exec "${exec}")

string(RANDOM LENGTH 12 unique)
set(written "${SCRATCH}/${unique}/${ENTRY}")
configure_file("${TEMPLATE}" "${written}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${written}")
file(REMOVE_RECURSE "${SCRATCH}/${unique}")
