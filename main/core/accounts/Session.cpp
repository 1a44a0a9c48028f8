/*
 * Hands out the one Session of the process, built on first use.
 */
#include "core/accounts/Session.h"

namespace zendrik {

Session &Session::instance()
{
    static Session s;
    return s;
}

} // namespace zendrik
