# quillane_check_sign_in_hosts(<what> <entry>... [LOOPBACK])
#
# The sign-in hosts of a program (the identity provider's hosts where its window may go to sign
# in): each a host name in lower-case ASCII, or "*." followed by a domain of at least two labels
# (its subdomains). The program goes to them over https only; a loopback host (localhost,
# 127.x.x.x), which it may reach over plain http, is for the demo and test builds, which say
# LOOPBACK. Anything else stops configure, naming <what> and the entry.
#
# Run as a script (cmake -DQUILLANE_SIGN_IN_HOSTS=... [-DLOOPBACK=ON] -P SignInHosts.cmake), it
# checks that list alone.
function(quillane_check_sign_in_hosts what)
  cmake_parse_arguments(PARSE_ARGV 1 arg "LOOPBACK" "" "")
  set(label "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
  foreach(entry IN LISTS arg_UNPARSED_ARGUMENTS)
    if(entry MATCHES "^[a-zA-Z][a-zA-Z0-9+.-]*:")
      message(FATAL_ERROR "${what}: '${entry}' is an address; list the host alone (the program signs in over https)")
    endif()
    if(NOT entry MATCHES "^(\\*\\.${label}(\\.${label})+|${label}(\\.${label})*)$")
      message(FATAL_ERROR "${what}: '${entry}' is not a host name in lower-case ASCII nor '*.' followed by a domain "
        "of two labels or more")
    endif()
    if(entry MATCHES "^(localhost|127\\.[0-9.]+)$" AND NOT arg_LOOPBACK)
      message(FATAL_ERROR "${what}: '${entry}' is a loopback host, for the demo and test builds only")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  set(_loopback)
  if(LOOPBACK)
    set(_loopback LOOPBACK)
  endif()
  quillane_check_sign_in_hosts(QUILLANE_SIGN_IN_HOSTS ${QUILLANE_SIGN_IN_HOSTS} ${_loopback})
  message(STATUS "QUILLANE_SIGN_IN_HOSTS: ${QUILLANE_SIGN_IN_HOSTS}")
endif()
