# Writes the package's copyright file in Debian's machine-readable format
# from LICENSE, so that it states the terms and the holder LICENSE states.
#   cmake -DLICENSE=FILE -DCONTACT=NAME_AND_ADDRESS -DOUTPUT=FILE -P copyright.cmake
file(READ ${LICENSE} license)
# The format names the MIT terms "Expat"; other terms need another name.
if(NOT license MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "${LICENSE} is not the MIT licence under one copyright line: "
                      "give the copyright file its terms")
endif()
set(holder "${CMAKE_MATCH_1}")
set(terms "${CMAKE_MATCH_2}")
# The terms as a field's continuation lines: each indented by a blank, an
# empty one written as " .".
string(REGEX REPLACE "\n+$" "" terms "${terms}")
string(REPLACE "\n" "\n " terms " ${terms}")
while(terms MATCHES "\n \n")
  string(REPLACE "\n \n" "\n .\n" terms "${terms}")
endwhile()
file(WRITE ${OUTPUT} "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zeltext
Upstream-Contact: ${CONTACT}

Files: *
Copyright: ${holder}
License: Expat
${terms}
")
