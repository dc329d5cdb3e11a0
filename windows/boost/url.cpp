// Boost.URL compiled once for the Windows build (Debian ships only its Linux library).
#include <boost/url/src.hpp>
