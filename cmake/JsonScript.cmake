# Writes the JSON file INPUT as a script that sets the global NAME of a page to its value, so that a
# page and a C++ program can read one table.
file(READ "${INPUT}" json)
string(STRIP "${json}" json)
file(WRITE "${OUTPUT}" "window.${NAME} = ${json};\n")
