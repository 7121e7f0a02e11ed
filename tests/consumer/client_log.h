// The client's own header, included before the library's: a function-local
// static object with a destructor, which makes the compiler refer to its
// module handle before any library header is seen.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string>& clientLog() {
    static std::vector<std::string> lines;
    return lines;
}
