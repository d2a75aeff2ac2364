# Writes the source file that holds the time of the build (the banner's
# "compiled" line and the tear line's date): run by the build, not by
# configure, and only when a source file of the program changed since the
# last time, so that a build with nothing to do compiles and links nothing.
# string(TIMESTAMP) takes SOURCE_DATE_EPOCH from the environment when it is
# set, so that a package build is reproducible.
#
#   cmake -DOUTPUT=<file.cc> -P BuildTime.cmake
string(TIMESTAMP month "%b")
string(TIMESTAMP day "%d")
string(REGEX REPLACE "^0" " " day "${day}")
string(TIMESTAMP year "%Y")
string(TIMESTAMP time "%H:%M:%S")
file(WRITE "${OUTPUT}" "// Written by cmake/BuildTime.cmake at build time; see core/build_time.h.
#include \"core/build_time.h\"

namespace zorvik {

const char kBuildDate[] = \"${month} ${day} ${year}\";
const char kBuildTime[] = \"${time}\";

}  // namespace zorvik
")
