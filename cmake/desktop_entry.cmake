# Run by `cmake --install`: writes the desktop entry with the installed program's absolute path, which is known only
# once the prefix is, as `cmake --install --prefix` may choose another.
#   LUMENO_DESKTOP_TEMPLATE   the entry, with @LUMENO_DESKTOP_EXEC@ for its command
#   LUMENO_DESKTOP_FILE       where it goes, relative to the prefix
#   LUMENO_PROGRAM            the program it starts, relative to the prefix

cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE prefix)
cmake_path(APPEND prefix "${LUMENO_PROGRAM}" OUTPUT_VARIABLE program)

# The command is quoted, escaped inside the quotes and then escaped again as a string of the entry, so that a prefix
# with spaces, quotes or dollar signs still names the program.
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${program}")
string(REPLACE "\\" "\\\\" LUMENO_DESKTOP_EXEC "\"${quoted}\"")

set(file "$ENV{DESTDIR}${prefix}/${LUMENO_DESKTOP_FILE}")
message(STATUS "Installing: ${file}")
configure_file("${LUMENO_DESKTOP_TEMPLATE}" "${file}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${file}")
