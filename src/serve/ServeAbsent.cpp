// serve in a build without it (Windows): the command line still reads its
// options, and the program says that serve is not there.
#include "serve/Serve.h"

namespace serve {

std::string Unavailable()
{
    return "serve is not available on Windows: it needs libmosquitto and libmicrohttpd, which this build does not have";
}

int Serve(BoardLink&, const ServeOptions&, const std::string&, const std::function<void(const std::string&)>& complain)
{
    complain(Unavailable());
    return 2;  // as a usage error: this build cannot do what was asked
}

}  // namespace serve
