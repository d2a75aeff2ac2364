// The time of the build, for the banner's "compiled" line and the tear
// line. The definitions are written by the build into a generated source of
// this library (cmake/BuildTime.cmake) whenever a source of the program has
// changed, so that no header changes with the time and a build with nothing
// to do compiles and links nothing.
#ifndef ZORVIK_CORE_BUILD_TIME_H_
#define ZORVIK_CORE_BUILD_TIME_H_

namespace zorvik {

// "Mmm dd yyyy" (the day padded with a blank) and "hh:mm:ss".
extern const char kBuildDate[];
extern const char kBuildTime[];

}  // namespace zorvik

#endif  // ZORVIK_CORE_BUILD_TIME_H_
