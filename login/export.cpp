// The library's one export.
#include <new>

#include "login/oskel.h"

extern "C" OSKEL_API AuthorizeClient* OskelLib_GetAuthorize() { return new (std::nothrow) AuthorizeClient(); }
