# cmake -DOUTPUT=<file> -DENTRIES=<title>|<licence file>@@... -P notices.cmake
# The third-party notices shipped beside quillane.exe: each component's licence, verbatim.
set(text "Quillane: third-party notices\n\nQuillane includes or ships beside it the following third-party software.\n")
string(REPLACE "@@" ";" entries "${ENTRIES}")
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 title)
  list(GET parts 1 licence)
  file(READ "${licence}" body)
  string(APPEND text "\n================================================================================\n${title}\n================================================================================\n\n${body}\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
