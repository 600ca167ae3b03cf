# Installs the desktop entry into share/applications/ of the install prefix, its Exec naming the
# installed program. Run at install time with TEMPLATE (the entry with an @exec@ placeholder),
# ENTRY (the installed file's name) and SCRATCH (a folder for the written entry) set; the prefix is
# the one of this install, so the entry works wherever the program was installed.

# Sets OUT to why no desktop entry can name PATH, or to "" when one can.
function(unnameable_because path out)
  string(HEX "${path}" hex)
  # One character of well-formed UTF-8, in hex: no overlong form, surrogate or code point past
  # U+10FFFF, all of which GLib refuses in an entry.
  set(tail "[89ab][0-9a-f]")
  set(character "[0-7][0-9a-f]|(c[2-9a-f]|d[0-9a-f])${tail}|e0[ab][0-9a-f]${tail}|e[1-9a-cef]${tail}${tail}")
  string(APPEND character "|ed[89][0-9a-f]${tail}|f0(9[0-9a-f]|[ab][0-9a-f])${tail}${tail}")
  string(APPEND character "|f[1-3]${tail}${tail}${tail}|f48[0-9a-f]${tail}${tail}")
  set(reason "")
  if(NOT hex MATCHES "^(${character})*$")
    set(reason "is not UTF-8, and a desktop entry is UTF-8 text")
  # A control byte other than tab, line feed and carriage return, at a byte's place in the hex.
  elseif(hex MATCHES "^(..)*(0[0-8bcef]|1[0-9a-f]|7f)")
    set(reason "holds a control character, and a desktop entry can hold none but tab, line feed and \
carriage return")
  elseif(path MATCHES "%")
    set(reason "holds a '%', which Exec writes as '%%', and GLib, the desktop's launcher, looks for the program \
before it undoes that")
  endif()
  set(${out} "${reason}" PARENT_SCOPE)
endfunction()

# A relative prefix counts from the folder the install was started in.
get_filename_component(program "${CMAKE_INSTALL_PREFIX}/bin/morvelan-gui" ABSOLUTE)
unnameable_because("${program}" reason)
if(reason)
  message(WARNING "The menu entry was not installed: the path of the installed program, ${program}, ${reason}. "
                  "The program is installed all the same; install it under another prefix to have it in the "
                  "applications menu.")
  return()
endif()

# The Exec key's rules: a path with any other letter than the plain ones is quoted, with \ " ` $
# escaped inside the quotes; then, as in every string value, a backslash, line break, tab or
# carriage return is written as its escape.
set(exec "${program}")
if(NOT exec MATCHES "^[A-Za-z0-9/._+-]+$")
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
