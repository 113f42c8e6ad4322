# Runs quillane-diag with COMPUTERNAME and USERNAME unset and checks its output byte for byte.
# Invoked by CTest as: cmake -DDIAG=<path of quillane-diag> -P check_diag.cmake

function(fail message)
  message(FATAL_ERROR "${message}")
endfunction()

# The machine id text, as the tool reads it: the first readable file, without its final line feed.
set(guid_hash "")
foreach(candidate /etc/machine-id /var/lib/dbus/machine-id)
  if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
    file(READ "${candidate}" machine_id)
    string(REGEX REPLACE "\n$" "" machine_id "${machine_id}")
    string(SHA256 guid_hash "${machine_id}")
    break()
  endif()
endforeach()

# With the two variables unset, the machine's own host name and the running user's login name.
execute_process(COMMAND uname -n OUTPUT_VARIABLE host OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND id -un OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
if(host STREQUAL "" OR host STREQUAL "(none)")
  set(host "UNKNOWN")
endif()
if(user STREQUAL "")
  set(user "UNKNOWN")
endif()

set(expected "{\"clientVersion\":\"1.0.0\",\"deviceFingerprint\":\"desktop-${host}\",\"deviceName\":\"${host}\",")
string(APPEND expected "\"installId\":\"desktop-${user}\",\"machineGuidHash\":\"${guid_hash}\",")
string(APPEND expected "\"osVersion\":\"Microsoft Windows NT\",\"windowsUser\":\"${user}\"}\n")

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=COMPUTERNAME --unset=USERNAME ${DIAG}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("quillane-diag exited with ${status}: ${errors}")
endif()
if(NOT output STREQUAL expected)
  fail("descriptor differs\n  got:      ${output}\n  expected: ${expected}")
endif()

# The script carries the same descriptor text.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=COMPUTERNAME --unset=USERNAME ${DIAG} --script
  OUTPUT_VARIABLE script RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("quillane-diag --script exited with ${status}")
endif()
string(STRIP "${expected}" descriptor)
string(FIND "${script}" "${descriptor}" found)
if(found EQUAL -1)
  fail("the script does not hold the descriptor:\n${script}")
endif()

# An unknown argument: usage on the error stream, nothing on the output, a failure status.
execute_process(COMMAND ${DIAG} --bogus OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(status EQUAL 0 OR NOT output STREQUAL "" OR NOT errors MATCHES "unknown argument '--bogus'.*Usage: quillane-diag")
  fail("unknown argument: status ${status}, output '${output}', errors '${errors}'")
endif()

# Another descriptor, from a file: printed as given but for its final line feed; a file that
# holds anything but one JSON object, or none at all, prints nothing and fails.
set(scratch "${CMAKE_CURRENT_BINARY_DIR}/check_diag_descriptor.json")
file(WRITE "${scratch}" "{\"deviceName\":\"PUESTO-7\"}\n")
execute_process(COMMAND ${DIAG} --descriptor "${scratch}" OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT output STREQUAL "{\"deviceName\":\"PUESTO-7\"}\n")
  fail("--descriptor: status ${status}, output '${output}'")
endif()
foreach(content "[1]" "{\"a\":1} {}" "{\"a\":" "")
  file(WRITE "${scratch}" "${content}")
  execute_process(COMMAND ${DIAG} --script --descriptor "${scratch}" OUTPUT_VARIABLE output ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(status EQUAL 0 OR NOT output STREQUAL "" OR NOT errors MATCHES "does not hold one JSON object")
    fail("--descriptor with '${content}': status ${status}, output '${output}', errors '${errors}'")
  endif()
endforeach()
file(REMOVE "${scratch}")
execute_process(COMMAND ${DIAG} --descriptor "${scratch}" OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(status EQUAL 0 OR NOT output STREQUAL "")
  fail("--descriptor of a missing file: status ${status}, output '${output}'")
endif()
