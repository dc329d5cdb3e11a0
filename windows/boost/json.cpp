// Boost.JSON compiled once for the Windows build (Debian ships only its Linux library).
#include <boost/json/src.hpp>
