#!/usr/bin/env bash
# Stands in for the default browser under Wine: writes each address it is given, one a line,
# to the file named below (set by CMake when the script is copied into the build folder).
printf '%s\n' "$@" >>"@OPENED_FILE@"
